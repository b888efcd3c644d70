/*
 * Pins down how a change packet folds later requests into itself and what it then does to its
 * node. The tests build a packet for a node, often feed it further packets through MergeChanges,
 * apply the outcome with UpdateNode and compare flags, boxes, cached render data or children.
 * Order matters throughout, since a later request can cancel or replace an earlier one. Packets
 * are also asked, before they are applied, for the box they expect, and group packets are checked
 * for counting their requests per child.
 */
#include <qel/toolkit/changes/ChangePacket.h>

#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/ItemChangePacket.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <support/BoxedNode.h>
#include <support/Meshes.h>
#include <support/Scenes.h>

#include <gmock/gmock.h>

#include <string>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using Change = ChangeFlags;

// Hosts work with these numbers.
static_assert(ToUnderlying(Change::AffectingWorldBox) == 0x3c80c003);
static_assert(ToUnderlying(Change::AffectingConsolidation) == 0x3cfc3c37);
// The same bits as the consolidation mask less 0x08000000. Moving a flag's bit stops the build at
// these asserts instead of failing a test at run time.
static_assert(ToUnderlying(Change::AffectingInstancing) == 0x34fc3c37);

// A removal cancels an addition that waits before it, along with what came with it: Add | Hide,
// then Remove, leaves None. A removal that comes first masks later requests without forgetting
// them: Remove, Hide reads as Remove and leaves the node unhidden, yet a following Add brings the
// Hide back. Of the switches tried in both positions, the shadow pair alone keeps both bits.
TEST(ChangePacket, RequestsMergeIntoWhatTheyAmountTo) {
    const struct {
        // In the order asked. The list must not be empty, as the loop makes the packet from its
        // first entry.
        std::vector<Change> requests;
        Change merged;
        NodeFlags applied;
    } cases[] = {
        {{Change::Hide, Change::Show}, Change::Show, NodeFlags::None},
        {{Change::Show, Change::Hide}, Change::Hide, NodeFlags::Hidden},
        {{Change::MakeSelectable, Change::MakeUnselectable}, Change::MakeUnselectable, NodeFlags::NotSelectable},
        {{Change::ClearHostMark, Change::SetHostMark}, Change::SetHostMark, NodeFlags::HostMark},
        {{Change::HostSwitchOn, Change::HostSwitchOff}, Change::HostSwitchOff, NodeFlags::None},
        {{Change::CastShadowOff, Change::ReceiveShadowsOff},
         Change::CastShadowOff | Change::ReceiveShadowsOff,
         NodeFlags::CastsNoShadow | NodeFlags::ReceivesNoShadows},
        {{Change::CastShadowOn, Change::CastShadowOff}, Change::CastShadowOn | Change::CastShadowOff, NodeFlags::None},
        {{Change::Remove, Change::Add | Change::Hide}, Change::Hide, NodeFlags::Hidden},
        {{Change::Add | Change::Hide, Change::Remove}, Change::None, NodeFlags::None},
        {{Change::Remove, Change::Hide}, Change::Remove, NodeFlags::None},
        {{Change::Remove, Change::Hide, Change::Add}, Change::Hide, NodeFlags::Hidden},
        {{Change::Hide, Change::Remove, Change::Show, Change::Add}, Change::Show, NodeFlags::None},
        {{Change::Add, Change::Remove, Change::Add}, Change::Add, NodeFlags::None},
    };

    for (const auto& [requests, merged, applied] : cases) {
        const auto node = BoxedNode::At({});
        const auto packet = PacketOf(*node, requests.front());
        // Later requests travel in packets of their own, so the merge meets them one at a time;
        // folding them into one flag word first would lose the order that Remove, Hide, Add
        // depends on.
        for (const Change later : std::span(requests).subspan(1))
            packet->MergeChanges(*PacketOf(*node, later));

        EXPECT_EQ(packet->Flags(), merged);
        packet->UpdateNode();
        EXPECT_EQ(node->Flags(), applied);
    }
}

TEST(ChangePacket, MergedValuesReachTheNodeAndNullTakesThemAway) {
    constexpr Change kAttachments = Change::ClippingPlanes | Change::GraphicScheme | Change::Billboard;
    const auto node = BoxNode();
    const auto planes = Make<XPlaneSet<float>>();
    const auto scheme = Make<GraphicScheme>();
    const auto billboard = Make<Billboard>();

    const auto later = Make<ItemChangePacket>(*node);
    // Raising a flag and setting its value are separate steps. Both are done here, while the last
    // packet of this test raises flags and sets no values.
    later->Flags(kAttachments | Change::Geometry | Change::Matrix);
    later->NewClippingPlanes(planes.Get());
    later->NewGraphicScheme(scheme.Get());
    later->NewBillboard(billboard.Get());
    // The test keeps no handle on this mesh, so the packet has to hold it until the update.
    later->NewRenderGeometry(BoxMesh({0, 0, 0}, {2, 2, 2}).Get());
    later->NewDoubleMatrix(mat4d::Translation({5, 0, 0}), nullptr);

    // The scaling by 9 has to give way to the double matrix of the later packet; had it won, the
    // box below would reach 18 instead of 7.
    const auto packet = MovePacket(*node, mat4f::Scaling(9));
    packet->MergeChanges(*later);
    EXPECT_TRUE(packet->UpdateNode());

    EXPECT_TRUE(Near(node->WorldBox(), {{5, 0, 0}, {7, 2, 2}}));
    EXPECT_EQ(planes, node->ClippingPlanes());
    EXPECT_EQ(scheme, node->LocalGraphicScheme());
    EXPECT_EQ(billboard, node->AttachedBillboard());

    // With no values set, the raised flags stand for null, which detaches the three attachments
    // and the geometry. Matrix is not raised, so the node's matrix is not part of the request.
    PacketOf(*node, kAttachments | Change::Geometry)->UpdateNode();
    EXPECT_EQ(node->Flags(), NodeFlags::WorldBoxValid);
    EXPECT_FALSE(node->HasAttachments());
}

TEST(ChangePacket, AnEqualMatrixIsSkippedUnlessTheNodeLiesInALocale) {
    GridLocaleStrategy strategy;
    const auto node = BoxNode({1, 2, 3});
    // BoxNode has already placed the node with this very translation, so UpdateNode reports that
    // there was nothing to do.
    EXPECT_FALSE(MovePacket(*node, mat4f::Translation({1, 2, 3}))->UpdateNode());

    node->WorldMatrix(mat4d::Translation({1e7, 0, 0}), &strategy);
    const mat4f local = *node->WorldMatrix();
    // The numbers equal those the node holds, but there they count from its locale. Sent as a
    // plain matrix they name another place, so skipping them as equal would leave the box where
    // the locale had put it.
    EXPECT_TRUE(MovePacket(*node, local)->UpdateNode());
    EXPECT_EQ(node->WorldBox().mMin, vec3d(local.Origin()));
}

TEST(ItemChangePacket, AMoveLeavesTheItemAsTheOnlyBaseDataWhateverTheCacheHeld) {
    using Cache = AttributeLODList;
    // The fill functions are plain pointers and cannot capture, so this object and the node's own
    // item reach them as arguments.
    const AutoPtr<ARefCounted> other = Make<RenderItem>();
    const struct {
        const char* held;
        void (*fill)(Cache& cache, ARefCounted* item, ARefCounted* other);
    } cases[] = {
        {"the item, as made", [](Cache&, ARefCounted*, ARefCounted*) {}},
        {"the item at a coarser level",
         [](Cache& cache, ARefCounted* item, ARefCounted*) {
             cache.ClearAll();
             // The right object under another level: finding the item in the cache is not enough,
             // as the check at the end asks for kFinestLOD.
             cache.AddCache(Cache::BaseDataID(), Cache::UnstylizedID(), item, 0);
         }},
        {"another object beside it",
         [](Cache& cache, ARefCounted*, ARefCounted* other) {
             cache.AddCache(Cache::BaseDataID(), Cache::UnstylizedID(), other, kFinestLOD);
         }},
        {"the item for one visit",
         [](Cache& cache, ARefCounted* item, ARefCounted*) {
             // Emptied first, or the lasting entry that the node was made with would hide the loss
             // of the temporary one.
             cache.ClearAll();
             cache.AddCache(Cache::BaseDataID(), Cache::UnstylizedID(), item, kFinestLOD, true);
         }},
        {"what a style made of it",
         [](Cache& cache, ARefCounted*, ARefCounted* other) {
             cache.AddCache(Cache::BaseDataID(), "Styled"_id, other, kFinestLOD);
         }},
    };
    for (const auto& [held, fill] : cases) {
        SCOPED_TRACE(held);
        const auto node = BoxNode();
        Cache& cache = *node->AttributeList();
        fill(cache, node->RenderItem(), other.Get());

        EXPECT_TRUE(MovePacket(*node, mat4f::Translation({3, 0, 0}))->UpdateNode());
        // Drops what was good for one visit, so that an item still marked temporary after the move
        // fails the check below.
        cache.ClearTemporary();
        std::vector<IRenderItem*> items;
        cache.ForEachRenderItem([&](IRenderItem& item) { items.push_back(&item); });
        EXPECT_THAT(items, testing::ElementsAre(node->RenderItem()));
        EXPECT_TRUE(cache.IsValid(Cache::BaseDataID(), Cache::UnstylizedID(), kFinestLOD));
        EXPECT_FALSE(cache.IsValid(Cache::BaseDataID(), "Styled"_id, Cache::kAnyLOD));
    }
}

// A batch fetches ahead by the box that a packet foretells, so a foretold box must be the one that the node then
// measures; a packet that cannot tell foretells none.
TEST(ItemChangePacket, AForetoldBoxIsTheOneThatTheUpdateGives) {
    GridLocaleStrategy strategy;
    // After a turn, the corners of the new box are not the old corners transformed, so foretelling
    // by moving mMin and mMax alone would not pass.
    const mat4f turn = mat4f::Rotation(2, 0.5f) * mat4f::Scaling(vec3f{2, 3, 4}) * mat4f::Translation({5, -6, 7});
    const struct {
        const char* packet;
        void (*fill)(ItemChangePacket& packet, GeometryNode& node, const mat4f& turn, ALocaleStrategy& strategy);
        bool foretells;
    } cases[] = {
        {"a move",
         [](ItemChangePacket& packet, GeometryNode&, const mat4f&, ALocaleStrategy&) {
             // The matrix replaces the node's {1, 2, 3} and does not add to it: the unit box is
             // foretold from {3, 4, 5} to {4, 5, 6}.
             packet.NewMatrix(Make<SharedMatrix>(mat4f::Translation({3, 4, 5})).Get());
         },
         true},
        {"a turn and a scaling",
         [](ItemChangePacket& packet, GeometryNode&, const mat4f& turn, ALocaleStrategy&) {
             packet.NewMatrix(Make<SharedMatrix>(turn).Get());
         },
         true},
        {"the matrix taken away",
         [](ItemChangePacket& packet, GeometryNode&, const mat4f&, ALocaleStrategy&) { packet.NewMatrix(nullptr); },
         false},
        {"a double matrix",
         [](ItemChangePacket& packet, GeometryNode&, const mat4f&, ALocaleStrategy& strategy) {
             packet.NewDoubleMatrix(mat4d::Translation({1e7, 0, 0}), &strategy);
         },
         false},
        {"a move and a new geometry",
         [](ItemChangePacket& packet, GeometryNode&, const mat4f&, ALocaleStrategy&) {
             packet.NewMatrix(Make<SharedMatrix>(mat4f::Translation({3, 4, 5})).Get());
             packet.NewRenderGeometry(BoxMesh({0, 0, 0}, {9, 9, 9}).Get());
             packet.SetFlags(Change::Geometry);
         },
         false},
        {"a move of a node in a locale",
         [](ItemChangePacket& packet, GeometryNode& node, const mat4f&, ALocaleStrategy& strategy) {
             // The node enters the locale after the packet was made, so what the packet could see
             // of it at construction is not enough to decide by.
             node.WorldMatrix(mat4d::Translation({1e7, 0, 0}), &strategy);
             packet.NewMatrix(Make<SharedMatrix>(mat4f::Translation({3, 4, 5})).Get());
         },
         false},
    };
    for (const auto& [packet, fill, foretells] : cases) {
        SCOPED_TRACE(packet);
        const auto node = BoxNode({1, 2, 3});
        const auto change = Make<ItemChangePacket>(*node);
        change->SetFlags(Change::Matrix);
        fill(*change, *node, turn, strategy);

        const SBox3 foretold = change->UpcomingWorldBox();
        change->UpdateNode();
        if (foretells) {
            // Compared exactly, not with Near: the packet has to round just as the node does.
            EXPECT_EQ(foretold.mMin, node->WorldBox().mMin);
            EXPECT_EQ(foretold.mMax, node->WorldBox().mMax);
        } else {
            EXPECT_TRUE(foretold.IsEmpty());
        }
    }
    // A packet that moves nothing foretells nothing.
    EXPECT_TRUE(Make<ItemChangePacket>(*BoxNode())->UpcomingWorldBox().IsEmpty());
}

TEST(GroupChangePacket, OppositeRequestsForAChildCancelAlsoAcrossPackets) {
    const auto kept = BoxNode();
    const auto dropped = BoxNode();
    const auto added = BoxNode();
    const auto group = GroupOf(Make<ARenderList>(), {kept, dropped});

    auto packet = Make<GroupChangePacket>(*group);
    packet->ChildToRemove(kept.Get());
    packet->ChildToAdd(added.Get());

    GroupChangePacket later(*group);
    later.ChildToAdd(dropped.Get());
    later.ChildToRemove(dropped.Get());
    // An addition and a removal of the same child leave no trace, in the flags either, so the
    // packet counts as empty again.
    EXPECT_EQ(later.Flags(), Change::None);
    later.ChildToAdd(kept.Get());
    later.ChildToAdd(added.Get());
    later.ChildToRemove(dropped.Get());

    // Here the removal of kept in the first packet meets its addition in the second, and the two
    // requests for added pile up.
    packet->MergeChanges(later);
    packet->UpdateNode();
    // Asked for twice, the new child comes twice.
    EXPECT_THAT(Yielded(group->GetIterator()), testing::ElementsAre(kept.Get(), added.Get(), added.Get()));

    // UpdateNode leaves the new child marked as changing; the mark goes with the packet, even
    // though the merged one is still alive.
    EXPECT_TRUE(added->HasAny(NodeFlags::Changing));
    packet.Reset();
    EXPECT_FALSE(added->HasAny(NodeFlags::Changing));
}

// A group's world may hold a child more than once, and each request adds or takes one copy, in one packet or merged
// from several: two requests of one kind must not count as one.
TEST(GroupChangePacket, EachRequestForAChildMovesOneCopy) {
    struct Case {
        std::string requests;
        int copies;
    };
    // The child starts with two copies.
    for (const auto& [requests, copies] :
         {Case{"++", 4}, Case{"++-", 3}, Case{"++--", 2}, Case{"--", 0}, Case{"--+", 1}, Case{"+-+", 3}}) {
        // Runs the same requests collected in one packet and then spread over packets of one
        // request each; the results must agree.
        for (const bool merged : {false, true}) {
            const auto child = BoxNode();
            const auto group = GroupOf(Make<ARenderList>(), {child, child});
            auto packet = Make<GroupChangePacket>(*group);
            for (const char request : requests) {
                GroupChangePacket later(*group);
                GroupChangePacket& target = merged ? later : *packet;
                if (request == '+')
                    target.ChildToAdd(child.Get());
                else
                    target.ChildToRemove(child.Get());
                if (merged) packet->MergeChanges(later);
            }
            packet->UpdateNode();
            // For "++-" that is 2 + 2 - 1 = 3. Treating the requests as a set would cancel the
            // plus against the minus and leave 2.
            EXPECT_EQ(std::ranges::count(Yielded(group->GetIterator()), child.Get()), copies)
                << requests << (merged ? " merged" : " in one packet");
        }
    }
}
} // namespace
} // namespace QEL::Graphics
