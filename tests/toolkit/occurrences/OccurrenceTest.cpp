/*
 * Checks occurrence nodes on their own, by capturing the state of one walk and replaying it in
 * another, and then a filter world that turns the nodes added to it into occurrences in the worlds
 * it feeds. The filter world tests build small group trees, add their tops, edit them directly or
 * through packets, and read where the occurrences in the fed world begin. Offsets there run along
 * x, so an expected place is the sum of the offsets on the path down to the leaf. Notifiers on the
 * nodes keep the occurrences current, which is why some tests count them too.
 */
#include <qel/consolidation/instancing/LODInstancingCell.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/occurrences/AOccurrenceNode.h>
#include <qel/toolkit/occurrences/GroupOccurrenceNotifier.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <support/BoxedNode.h>
#include <support/CapturedReports.h>
#include <support/LiveObjects.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace Occurrences;
using testing::ElementsAre;
using testing::IsEmpty;

mat4f Along(float x) {
    return mat4f::Translation({x, 0, 0});
}

class OccurrenceNodes : public ToolkitTest {
protected:
    ADrawContext mContext;
};

TEST_F(OccurrenceNodes, PlaceTheirNodeAsItsPathDid) {
    const mat4f turned = mat4f::Rotation(2, 0.7f) * Along(5);
    // The last matrix flattens z and has no inverse, so a placement worked out by undoing the
    // leaf's own matrix would fail here.
    for (const mat4f& own : {mat4f(), mat4f::Scaling({1, 2, 3}) * Along(2), mat4f::Scaling({1, 1, 0})}) {
        const auto leaf = NodeOf(BoxNode()->RenderGeometry(), nullptr, own);
        const auto group = GroupOf(ListWorldOf(), {leaf}, turned);
        const auto outer = GroupOf(ListWorldOf(), {}, mat4f::Scaling(2));

        const TraversalStatePtr met = StateAt(mContext, {group, leaf});
        // The occurrence and the selection state must be in place before the node is made from the
        // state; the last check expects the selection to reappear in the replay.
        met->mpOccurrence = Make<Occurrence>(nullptr, *group);
        met->Attach(SelectionState::InterfaceID());
        const auto occurrence = Make<AOccurrenceNode>(*met);

        // The occurrence takes the group's position in the path, so the outer scale of 2 has to
        // apply on top of what was captured.
        const TraversalStatePtr replayed = StateAt(mContext, {outer, occurrence, leaf});
        EXPECT_TRUE(Near(occurrence->WorldBox(), met->mWorldBox));
        EXPECT_TRUE(Near(replayed->mWorldBox, StateAt(mContext, {outer, group, leaf})->mWorldBox));
        EXPECT_TRUE(replayed->FindClientState<SelectionState>());
    }
}

TEST_F(OccurrenceNodes, PlaceANodeInALocaleWithoutAMatrixOfItsOwnAsItsPathDid) {
    GridLocaleStrategy strategy;
    const auto leaf = NodeOf(BoxNode()->RenderGeometry());
    // The leaf's distance comes from its locale alone, and the group's turn and shift still have
    // to be combined with it.
    leaf->Locale(strategy.GetLocale(vec3d(3e6, 0, 0)));
    const auto group = GroupOf(ListWorldOf(), {leaf}, mat4f::Rotation(2, 0.7f) * Along(5));

    const TraversalStatePtr met = StateAt(mContext, {group, leaf});
    met->mpOccurrence = Make<Occurrence>(nullptr, *group);
    const auto occurrence = Make<AOccurrenceNode>(*met);
    EXPECT_TRUE(Near(occurrence->WorldBox(), met->mWorldBox));
    EXPECT_TRUE(Near(StateAt(mContext, {occurrence, leaf})->mWorldBox, met->mWorldBox));
}

TEST_F(OccurrenceNodes, WithoutAPathMatrixKeepTheLocaleOfTheWalk) {
    GridLocaleStrategy strategy;
    const auto far = GroupOf(ListWorldOf(), {});
    // Neighbouring floats near 1e9 lie 64 apart, so the 0.25 is lost as soon as the offset passes
    // through a float matrix.
    far->WorldMatrix(mat4d::Translation({1e9 + 0.25, 0, 0}), &strategy);

    const auto leaf = NodeOf(BoxNode()->RenderGeometry());
    const auto occurrence = Make<AOccurrenceNode>(*StateAt(mContext, {leaf}));
    EXPECT_NEAR(StateAt(mContext, {far, occurrence, leaf})->mWorldBox.mMin.x, 1e9 + 0.25, 1e-3);
}

class FilterWorld : public ToolkitTest {
protected:
    // The box begins at x and is one unit wide. A later move to Along(y) replaces x instead of
    // adding to it, so the box then begins at y.
    static AutoPtr<GeometryNode> Leaf(float x = 0) {
        const auto leaf = BoxNode({x, 0, 0});
        leaf->SetFlags(NodeFlags::InstancingCandidate);
        return leaf;
    }

    /// Where the occurrences begin, in ascending order.
    std::vector<double> Places() const { return PlacesIn(*mFed); }

    // Reads the cells of a fed world, so it shows what arrived there. Equal places are kept, so
    // doubled occurrences show up, and sorting hides the order of the cells.
    static std::vector<double> PlacesIn(const Instancing::LODInstancingWorld& world) {
        std::vector<double> places;
        for (ISpatialNode* node : YieldedThroughCells(world.RootCell().GetIterator(ESceneFilter::Raw)))
            places.push_back(node->WorldBox().mMin.x);
        std::ranges::sort(places);
        return places;
    }

    /// The places of a filter world that is filled anew with the same nodes.
    static std::vector<double> PlacesAfresh(const ListOfNodes& tops) {
        const auto fed = Make<Instancing::LODInstancingWorld>();
        const auto world = Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{fed});
        for (const auto& top : tops)
            world->Add(top.Get());
        return PlacesIn(*fed);
    }

    int GroupNotifiersOn(ARenderNode& node) const {
        int count = 0;
        NotifierList::ForEach(node, [&](DependencyNotifier& notifier) {
            const auto* ofGroup = InterfaceCast<GroupOccurrenceNotifier>(&notifier);
            // A notifier of another kind casts to null, and one for another world, such as a
            // nested filter world, fails Serves; neither is counted.
            count += ofGroup && ofGroup->Serves(*mWorld);
        });
        return count;
    }

    // Syncs before it returns, so a test can read the places right away. The manager is built for
    // each call and so uses whichever world mWorld holds at that moment.
    void Apply(const AutoPtr<ChangePacket>& packet) {
        StandardObjectManager manager(mWorld);
        manager.ChangeNode(packet);
        manager.SyncChanges();
    }

    // Has to stay declared before mWorld, whose initializer reads it.
    AutoPtr<Instancing::LODInstancingWorld> mFed = Make<Instancing::LODInstancingWorld>();
    AutoPtr<OccurrenceFilterWorld> mWorld = Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{mFed});
};

TEST_F(FilterWorld, EachPathHasAnOccurrenceOfItsOwn) {
    const auto leaf = Leaf(1);
    const auto shared = GroupOf(BSPWorldOf(), {leaf}, Along(2));
    const auto left = GroupOf(BSPWorldOf(), {shared}, Along(10));
    const auto right = GroupOf(BSPWorldOf(), {shared}, Along(20));
    // The leaf is reached in three ways: 1 + 2 = 3 through shared itself, 13 through left and 23
    // through right.
    for (const auto& top : {shared, left, right})
        mWorld->Add(top.Get());
    EXPECT_EQ(mWorld->Count(), 3);
    EXPECT_THAT(Places(), ElementsAre(3, 13, 23));

    Apply(MovePacket(*leaf, Along(2)));
    // Taken after a first change has settled; ten more changes of the leaf must not pile up
    // notifiers on a group two levels above it.
    const int notifiers = NotifierList::Of(*left)->Count();
    for (int i = 0; i < 10; ++i)
        Apply(PacketOf(*leaf, ChangeFlags::MakeUnselectable));
    EXPECT_EQ(NotifierList::Of(*left)->Count(), notifiers);
    EXPECT_THAT(Places(), ElementsAre(4, 14, 24));

    mWorld->Remove(shared.Get());
    EXPECT_THAT(Places(), ElementsAre(14, 24));
    // This edit uses neither packet nor manager, so the world can learn of it only from its
    // notifiers.
    left->RemoveChild(shared.Get(), true);
    EXPECT_THAT(Places(), ElementsAre(24));

    // The path through right is the last one left, and the flush drops it although shared is no
    // longer a top itself.
    mWorld->FlushCaches(shared.Get());
    EXPECT_THAT(Places(), IsEmpty());
}

// The walk follows each group once for each path to it, and passes over what it has no need to see: a group that is
// not drawn (whose occurrences would be drawn all the same), and a known group beside the change. What its notifiers
// take away, and what the walks after a change bring back, are what a world filled anew holds.
TEST_F(FilterWorld, GroupsAreFollowedOnceOnEachPathAndNothingBelowThemIsMissed) {
    const auto leaf = Leaf(1), otherLeaf = Leaf(2), deepLeaf = Leaf(3);
    const auto inner = GroupOf(BSPWorldOf(), {deepLeaf});
    const auto hidden = GroupOf(BSPWorldOf(), {inner}, Along(10));
    const auto changed = GroupOf(BSPWorldOf(), {leaf}, Along(20));
    const auto beside = GroupOf(BSPWorldOf(), {GroupOf(BSPWorldOf(), {otherLeaf})}, Along(30));
    const auto top = GroupOf(BSPWorldOf(), {hidden, changed, beside});
    const auto sharedLeaf = Leaf(4);
    const auto shared = GroupOf(BSPWorldOf(), {sharedLeaf});
    const auto left = GroupOf(BSPWorldOf(), {shared}, Along(40));
    const auto right = GroupOf(BSPWorldOf(), {shared}, Along(50));
    const auto outside = GroupOf(BSPWorldOf(), {Leaf(5)}, Along(60));
    outside->SetFlags(NodeFlags::HostKeepsOutside);
    // Seven occurrences at the start: 13, 21 and 32 below top, 4, 44 and 54 by way of shared, and
    // 65 below outside.
    const ListOfNodes tops{top, shared, left, right, outside};
    for (const auto& node : tops)
        mWorld->Add(node.Get());

    const auto changeBeside = [&] {
        for (int i = 0; i < 5; ++i)
            Apply(MovePacket(*leaf, Along(float(i))));
    };
    // Alternates between the leaf and its group, so each change meets what the one before it left
    // on all three paths.
    const auto runOverShared = [&] {
        for (int i = 0; i < 5; ++i) {
            Apply(PacketOf(*sharedLeaf, ChangeFlags::MakeUnselectable));
            Apply(PacketOf(*shared, ChangeFlags::MakeSelectable));
        }
    };
    // The steps run in order on one world and build on each other: showing the group needs the
    // step that hid it.
    const struct {
        const char* edit;
        std::function<void()> apply;
        std::size_t occurrences;
        // A drawn group has one notifier for each path to it, hence three on shared. A hidden
        // group keeps its own, or showing it would go unnoticed, while inner below it drops to
        // none.
        std::vector<std::pair<AutoPtr<GroupNode>, int>> notifiers;
    } cases[] = {
        {"hiding a group", [&] { Apply(PacketOf(*hidden, ChangeFlags::Hide)); }, 6, {{hidden, 1}, {inner, 0}}},
        {"a change inside the hidden group", [&] { Apply(MovePacket(*deepLeaf, Along(1))); }, 6, {{inner, 0}}},
        {"showing it again", [&] { Apply(PacketOf(*hidden, ChangeFlags::Show)); }, 7, {{hidden, 1}, {inner, 1}}},
        {"changes beside a group", changeBeside, 7, {{top, 1}, {changed, 1}, {beside, 1}}},
        {"a change of that group", [&] { Apply(MovePacket(*beside, Along(35))); }, 7, {{beside, 1}}},
        {"runs over a group on three paths", runOverShared, 7, {{shared, 3}, {left, 1}, {right, 1}}},
        {"a change of that group", [&] { Apply(MovePacket(*shared, Along(1))); }, 7, {{shared, 3}}},
        {"a change of a group outside the trees", [&] { Apply(MovePacket(*outside, Along(65))); }, 7, {{outside, 1}}},
    };
    for (const auto& [edit, apply, occurrences, notifiers] : cases) {
        SCOPED_TRACE(edit);
        apply();
        EXPECT_EQ(Places().size(), occurrences);
        // Also covers the move made while the group was hidden: once shown, deepLeaf must appear
        // at 1 + 10 = 11.
        EXPECT_EQ(Places(), PlacesAfresh(tops));
        for (const auto& [group, count] : notifiers)
            EXPECT_EQ(GroupNotifiersOn(*group), count);
    }
}

// Removing one copy ends every notifier that leads to the world, those of the other copies and of the fed worlds too.
TEST_F(FilterWorld, ANodeAddedTwiceStaysAndIsFollowedUntilItsLastCopyLeaves) {
    const auto leaf = Leaf(1), child = Leaf(1);
    const auto group = GroupOf(BSPWorldOf(), {child});
    // The first pair moves the added node itself, the second a child below the added group; both
    // begin at 1, so they share the expected places.
    const std::pair<AutoPtr<ARenderNode>, AutoPtr<GeometryNode>> cases[] = {{leaf, leaf}, {group, child}};
    for (const auto& [top, moved] : cases) {
        SCOPED_TRACE(top->ClassName());
        mWorld->Add(top.Get());
        mWorld->Add(top.Get());
        EXPECT_TRUE(mWorld->Remove(top.Get()));
        EXPECT_EQ(mWorld->Count(), 1);
        EXPECT_THAT(Places(), ElementsAre(1));

        Apply(MovePacket(*moved, Along(5)));
        EXPECT_THAT(Places(), ElementsAre(5));
        Apply(MovePacket(*moved, Along(1)));

        EXPECT_TRUE(mWorld->Remove(top.Get()));
        EXPECT_EQ(mWorld->Count(), 0);
        EXPECT_THAT(Places(), IsEmpty());
    }
}

// What the outer world draws below a group stands for all of it, so it captures the nodes of a filter world there as
// the host added them, also after they change.
TEST_F(FilterWorld, CapturesTheNodesOfAFilterWorldThatAGroupBelowItHolds) {
    const auto innerFed = Make<Instancing::LODInstancingWorld>();
    const AutoPtr<IWorld> inner = Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{innerFed});
    const auto leaf = Leaf(1);
    const auto group = GroupOf(inner, {leaf}, Along(10));
    // The wrapping group is a temporary, so only the world's hold keeps it alive after this
    // statement.
    mWorld->Add(GroupOf(BSPWorldOf(), {group}).Get());
    EXPECT_THAT(Places(), ElementsAre(11));

    Apply(MovePacket(*leaf, Along(2)));
    EXPECT_THAT(Places(), ElementsAre(12));
    const auto packet = InterfaceCast<GroupChangePacket>(group->NewChangePacket());
    packet->ChildToAdd(Leaf(5).Get());
    Apply(packet);
    EXPECT_THAT(Places(), ElementsAre(12, 15));
    // The inner fed world lies below the group's shift of 10, so it has 2 and 5 where the outer
    // one has 12 and 15.
    EXPECT_THAT(PlacesIn(*innerFed), ElementsAre(2, 5));
}

TEST_F(FilterWorld, ANodeOutsideTheTreeHasOnePlaceAndIsFollowed) {
    const auto group = Make<BaseGroupNode>();
    group->World(ListWorldOf().Get());
    mWorld->Add(group.Get());
    // The group was empty when it was added, so place 7 appears only if the world follows it.
    group->AddChildAndNotifier(Leaf(7).Get());
    EXPECT_EQ(mWorld->Count(), 1);
    EXPECT_THAT(Places(), ElementsAre(7));

    EXPECT_TRUE(mWorld->Remove(group.Get()));
    EXPECT_THAT(Places(), IsEmpty());

    // Capturing has to begin before the second Remove, which returns false and warns because the
    // node is gone.
    const CapturedReports reports;
    EXPECT_FALSE(mWorld->Remove(group.Get()));
    EXPECT_THAT(reports.Warnings(), ElementsAre(testing::HasSubstr("does not exist in this world")));
}

TEST_F(FilterWorld, ANodeThatNobodyHoldsSurvivesItsArrival) {
    const LiveObjects<GeometryNode> nodes;
    // Nothing else holds the node, so a reference taken and dropped within Add, before the world
    // has its own, would destroy it.
    EXPECT_TRUE(mWorld->Add(new GeometryNode));
    EXPECT_EQ(nodes.Added(), 1);
    mWorld->Clear();
}

TEST_F(FilterWorld, NodesOutliveEveryWayOfEmptyingIt) {
    const auto leaf = Leaf();
    const auto group = GroupOf(BSPWorldOf(), {leaf});
    // Replacing the world has to stay last: the new one feeds nothing, so a later round would no
    // longer exercise mFed.
    const std::function<void()> endings[] = {[&] { mWorld->Clear(); },
                                             [&] { mWorld->UpdateWorldList(mWorld->GetWorldList()); },
                                             [&] { mWorld = Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{}); }};
    for (const auto& end : endings) {
        const LiveObjects<AOccurrenceNode> occurrences;
        mWorld->Add(group.Get());
        // Leaves begin at 2, 4 and so on up to 198, which makes 100 nodes with the group and an
        // end at 199. In later rounds the group's leaf begins at 1 + 1 = 2, still inside that
        // range.
        for (int i = 1; i < 100; ++i)
            mWorld->Add(Leaf(2.0f * i).Get());
        EXPECT_EQ(YieldedThroughCells(mWorld->GetIterator(ESceneFilter::Raw)).size(), 100u);
        EXPECT_EQ(mWorld->WorldBox(0).mMax.x, 199);

        end();
        // The test still holds both nodes, so a notifier left on them could bring occurrences back
        // into the emptied world.
        Apply(MovePacket(*leaf, Along(1)));
        Apply(MovePacket(*group, Along(1)));
        EXPECT_EQ(mWorld->Count(), 0);
        EXPECT_TRUE(mWorld->WorldBox(0).IsEmpty());
    }
    // The last ending released the filter world that fed mFed, so no pointer to it may remain.
    EXPECT_EQ(mFed->FilterWorld(), nullptr);
}

} // namespace
} // namespace QEL::Testing
