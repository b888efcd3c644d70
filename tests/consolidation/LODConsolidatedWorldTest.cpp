/*
 * Checks a world that merges its members into shared meshes, level of detail by level of detail.
 * The tests add, move, hide and remove nodes, directly or as change packets through an object
 * manager, then render and compare draw counts, primitive counts and pixel colours. Few draws with
 * a full primitive count mean that members were merged; as many draws as members mean that they
 * were not. Bins and meshes are looked into after a render. The fixture holds one world, which
 * some tests replace, drop or set beside others, such as a filter world or an instancing world.
 */
#include "ConsolidationTest.h"

#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/consolidation/lod/LODConsolidationOption.h>
#include <qel/consolidation/lod/OccurrenceAgents.h>
#include <qel/consolidation/lod/OccurrenceNode.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ClassFactory.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/changes/ChangeNotice.h>
#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/RunOnThreads.h>

#include <atomic>
#include <functional>

namespace QEL::Testing {
namespace {

using testing::ElementsAre;

// A sphere that counts how often a walk realizes it, which shows whether a merge touched it again
// or reused what it had.
class CountingBall final : public SphereNode<float> {
public:
    CountingBall(const vec3f& center, EffectInstance* effect) : SphereNode(Make<Sphere<float>>(center, 8.0f)) {
        EffectInst(effect);
    }

    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override {
        ++mVisits;
        SphereNode::RealizeNode(context, state, extra);
    }

    int mVisits = 0;
};

class LODConsolidatedWorldTest : public ConsolidationTest {
protected:
    LODConsolidationNode& RootNode() const { return *mWorld->ConsolidatedScene().ConsolidationNode(); }
    // Looked up anew on each call; the tests that use it render first.
    const ConsolidationBin& FirstBin() const { return *RootNode().NoLODBins().at(0); }

    // Nodes stand 20 to a line, 6 apart in x and y, with sides of 4, so neighbours leave a gap of
    // 2. Triangle counts run 1, 2, 3, 1 and so on: a row of 3 has 6, a row of 200 has 66 * 6 + 1 +
    // 2 = 399. A second call puts its nodes exactly on those of the first.
    ListOfNodes AddRow(int count) {
        ListOfNodes row;
        for (int i = 0; i < count; ++i) {
            // Node 45, for example, has 1 triangle and lands at x = 5 * 6 - 60.2 = -30.2 and y = 2
            // * 6 - 60.1 = -48.1.
            row.push_back(Triangles(i % 3 + 1, {i % 20 * 6 - 60.2f, i / 20 * 6 - 60.1f, 0}, 4));
            mWorld->Add(row.back().Get());
        }
        return row;
    }

    // GoogleTest builds a new fixture for each test, so each one begins with an empty world.
    AutoPtr<LODConsolidatedWorld> mWorld = Make<LODConsolidatedWorld>();
};

TEST_F(LODConsolidatedWorldTest, SizesFollowTheOptions) {
    // Three times 10000 and 15425 make 45425, and all of it must be drawn even though one of the
    // four members stays unmerged. The first merged node has 20000, which is two of the members of
    // 10000.
    for (const int primitives : {10000, 10000, 10000, 15425})
        mWorld->Add(Triangles(primitives).Get());
    EXPECT_EQ(Render(*mWorld).primitives, 45425u);

    ASSERT_EQ(FirstBin().ConsolidationNodes().size(), 2u);
    EXPECT_EQ(FirstBin().ConsolidationNodes()[0]->PrimitiveCount(), 20000);
    EXPECT_EQ(FirstBin().UnconsolidatedItems().size(), 1u);

    // The factor does not keep growing in proportion: at the rate reached by 100'000, a million
    // would give 420, but 255 is expected.
    EXPECT_EQ(LODConsolidationCell::CapacityFactor(1000), 1);
    EXPECT_EQ(LODConsolidationCell::CapacityFactor(100'000), 42);
    EXPECT_EQ(LODConsolidationCell::CapacityFactor(1'000'000), 255);
}

TEST_F(LODConsolidatedWorldTest, ARemovalRewritesOnlyIndicesAndTheNextAdditionReclaimsTheVertices) {
    const ListOfNodes row = AddRow(3);
    Render(*mWorld);
    // Held across the next two changes, so that the checks below look at this same merged node and
    // not at a new one put in its place.
    const AutoPtr<ConsolidatedNode> merged = FirstBin().ConsolidationNodes()[0];
    const AutoPtr<AVertexBuffer> vertices = merged->Mesh()->VertexBuffer();

    // The row has 1, 2 and 3 triangles; without the middle one 4 are left. The vertex buffer must
    // still be the same object, with the 6 vertices of the removed node merely no longer referred
    // to.
    mWorld->Remove(row[1].Get());
    EXPECT_EQ(Render(*mWorld).primitives, 1u + 3);
    EXPECT_EQ(vertices, merged->Mesh()->VertexBuffer());

    // Now the vertices are packed again: 3 * (1 + 3 + 5) = 27, where keeping the 6 unused ones
    // would give 33.
    mWorld->Add(Triangles(5).Get());
    EXPECT_EQ(Render(*mWorld).draws, 1u);
    EXPECT_EQ(merged->Mesh()->VertexCount(), 3 * (1 + 3 + 5));
}

TEST_F(LODConsolidatedWorldTest, EachLevelIsMergedOnceAndANewMemberOutdatesTheOthers) {
    mWorld->RealizeAgents(CreateAgents({"DrawFilterAgent"_id, "RealizeBoxAgent"_id, "SwapAgent"_id}));
    const auto red = Solid(kRed);
    const auto old = Make<CountingBall>(vec3f(-30, 0, 20), red.Get());
    mWorld->Add(old.Get());
    const auto grouped = Make<CountingBall>(vec3f(0, 0, 20), red.Get());
    mWorld->Add(GroupOf(BSPWorldOf(), {grouped}).Get());

    // Two balls, one at the top and one below a group, take one draw at each level, hence 2 in
    // sum. The higher level number is the finer one.
    const Frame coarse = Render(*mWorld, 2);
    const Frame fine = Render(*mWorld, 6);
    EXPECT_EQ(coarse.draws + fine.draws, 2u);
    EXPECT_LT(coarse.primitives, fine.primitives);
    // Level 4 is as far from 2 as from 6, and the tie goes to the finer 6.
    EXPECT_EQ(RootNode().ClosestLOD(4), 6);

    testing::internal::CaptureStdout();
    mWorld->ConsolidatedScene().Dump(false, false);
    EXPECT_THAT(testing::internal::GetCapturedStdout(), testing::HasSubstr(">LOD Level 7, bin count = 1\n>  Bin #0,"));

    // The earlier renders have raised these counts, so they start again from zero. Two equal balls
    // make up fine.primitives, so three give half of it times 3. The added ball joins level 6
    // without a walk over the other two, while level 2, which now lacks a member, is dropped and
    // not extended.
    old->mVisits = 0;
    grouped->mVisits = 0;
    const auto added = Make<CountingBall>(vec3f(30, 0, 20), red.Get());
    mWorld->Add(added.Get());
    EXPECT_EQ(Render(*mWorld, 6).primitives, fine.primitives / 2 * 3);
    EXPECT_EQ(old->mVisits, 0);
    EXPECT_EQ(grouped->mVisits, 0);
    EXPECT_GT(added->mVisits, 0) << "the only member walked";
    EXPECT_FALSE(RootNode().HasLOD(2));

    // Two balls are left again, so level 2, built anew, has the count it had at first.
    mWorld->Remove(old.Get());
    EXPECT_EQ(Render(*mWorld, 2).primitives, coarse.primitives);
    // At the finest level the 2 remaining balls take 2 draws: here they are not merged.
    EXPECT_EQ(Render(*mWorld, kFinestLOD).draws, 2u);
}

TEST_F(LODConsolidatedWorldTest, AMemberThatIsTooSmallToSeeDuringTheRunIsMergedAllTheSame) {
    // Sides of 30 against sides of 0.01. The merge must not skip a member for its size in the
    // current view, because the mesh is used for later views too.
    mWorld->Add(Triangles(1, {}, 30).Get());
    mWorld->Add(Triangles(1, {}, 0.01f).Get());
    EXPECT_EQ(Render(*mWorld).primitives, 2u);
}

TEST_F(LODConsolidatedWorldTest, InTheBackgroundFramesDrawMembersUntilTheMeshesAreReady) {
    LODConsolidationOption::Instance().mBackgroundTask = true;
    const ListOfNodes row = AddRow(200);

    // The first render finds no mesh ready and draws each of the 200 members alone. After the wait
    // the same scene takes fewer than 20 draws, and not one pixel may differ.
    const Frame first = Render(*mWorld);
    mWorld->WaitForBackgroundRuns();
    const Frame later = Render(*mWorld);
    EXPECT_EQ(first.draws, 200u);
    EXPECT_LT(later.draws, 20u);
    EXPECT_EQ(CountDifferences(first.picture, later.picture), 0);

    // Both a removal and the world's end meet runs that have only just been started.
    AddRow(200);
    // The removal follows this render without a wait. Each row holds 399 triangles and node 0 has
    // 1 of them, so 2 * 399 - 1 = 797 are expected, whether members or meshes get drawn.
    Render(*mWorld);
    mWorld->Remove(row[0].Get());
    EXPECT_EQ(Render(*mWorld).primitives, 2 * first.primitives - 1);

    AddRow(200);
    Render(*mWorld);
    // Lets go of the world with no wait, while runs may still be going; the end of the world has
    // to cope with them.
    mWorld.Reset();
}

TEST_F(LODConsolidatedWorldTest, ANodeCanBeInSeveralWorldsAndUnderAGroupAtOnce) {
    const auto node = Triangles(1);
    // With a key for each node the two red nodes cannot share a bin, so this world needs 2 draws
    // where the default key would allow one.
    const auto other = Make<LODConsolidatedWorld>(std::make_unique<KeyByNode>());
    mWorld->Add(node.Get());
    other->Add(node.Get());
    other->Add(Triangles(1).Get());
    EXPECT_EQ(Render(*other).draws, 2u);
    EXPECT_EQ(Render(*mWorld).primitives, 1u);

    // The node now reaches this world on two paths, directly and through the group, and is drawn
    // on both. Removing it from the top must leave the path through the group alone.
    mWorld->Add(GroupOf(BSPWorldOf(), {node}, mat4f::Translation({9, 0, 0})).Get());
    EXPECT_EQ(Render(*mWorld).primitives, 2u);

    mWorld->Remove(node.Get());
    EXPECT_EQ(Render(*mWorld).primitives, 1u);
    other->Remove(node.Get());
    EXPECT_EQ(Render(*other).primitives, 1u);
    // The mapping goes with the last membership at the top of a world. The group still draws the
    // node in the first world, but that does not keep the mapping.
    EXPECT_FALSE(node->HasAttachment(ConsolidationMapping::InterfaceID()));
}

TEST_F(LODConsolidatedWorldTest, ANodeLeavesOnlyTheWorldThatItIsRemovedFrom) {
    for (const bool outside : {false, true}) {
        const auto node = Triangles(2);
        node->SetFlags(NodeFlags::HostKeepsOutside, outside);
        // The fixture's world serves in both rounds, so the removals at the end of the first must
        // leave it empty, or the counts of the second would be wrong.
        const AutoPtr<LODConsolidatedWorld> worlds[] = {mWorld, Make<LODConsolidatedWorld>(),
                                                        Make<LODConsolidatedWorld>()};
        for (const auto& world : worlds)
            world->Add(node.Get());

        // The middle one of the three goes first, which shows that neither the world joined before
        // it nor the one joined after it loses the node.
        EXPECT_TRUE(worlds[1]->Remove(node.Get()));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Render(*worlds[i]).primitives, i == 1 ? 0u : 2u) << "world " << i << ", outside " << outside;

        EXPECT_TRUE(worlds[0]->Remove(node.Get()));
        EXPECT_TRUE(worlds[2]->Remove(node.Get()));
        EXPECT_EQ(Render(*worlds[2]).primitives, 0u);
        EXPECT_FALSE(node->HasAttachment(ConsolidationMapping::InterfaceID()));
    }
}

TEST_F(LODConsolidatedWorldTest, ANodeAddedTwiceIsDrawnAndFollowedUntilItsLastCopyLeaves) {
    const auto node = Triangles(1, {}, 8);
    mWorld->Add(node.Get());
    mWorld->Add(node.Get());
    StandardObjectManager manager(mWorld);
    // The triangle has its corners at (0, 0), (0, 8) and (8, 0), so (2, 2) lies inside it; the
    // move by 20 carries that point to (22, 2).
    const vec3f before{2, 2, 0}, after{22, 2, 0};

    // One of the two copies goes. If this also ended the following of changes, the move below
    // would leave the triangle drawn at its old place.
    EXPECT_TRUE(mWorld->Remove(node.Get()));
    EXPECT_EQ(mWorld->Count(), 1);
    Render(*mWorld);
    EXPECT_THAT(ColorAt(before), IsColor(kRed));

    const auto move = node->NewChangePacket();
    move->NewMatrix(Make<SharedMatrix>(mat4f::Translation({20, 0, 0})).Get());
    move->SetFlags(ChangeFlags::Matrix);
    manager.ChangeNode(move);
    manager.SyncChanges();
    EXPECT_EQ(Render(*mWorld).primitives, 1u);
    EXPECT_THAT(ColorAt(before), IsColor(kBlack));
    EXPECT_THAT(ColorAt(after), IsColor(kRed));

    EXPECT_TRUE(mWorld->Remove(node.Get()));
    EXPECT_EQ(Render(*mWorld).primitives, 0u);
    EXPECT_FALSE(node->HasAttachment(ConsolidationMapping::InterfaceID()));
}

TEST_F(LODConsolidatedWorldTest, ANodeAddedTwiceWhileItsBoxWasNoNumberStaysUntilItsLastCopyLeaves) {
    // Such a node waits beside the tree, unfollowed, until a move gives it a box.
    const auto node = Triangles(1, {}, 8);
    // Scaling by NAN leaves the box without a usable x extent. Comparisons with such a number are
    // false, so the box cannot be sorted into a tree. The matrix has to be set before the node is
    // added.
    node->WorldMatrix(Make<SharedMatrix>(mat4f::Scaling({NAN, 1, 1})).Get());
    mWorld->Add(node.Get());
    mWorld->Add(node.Get());
    StandardObjectManager manager(mWorld);
    EXPECT_EQ(Render(*mWorld).primitives, 0u);

    // The move gives the node a proper box. It was added twice, yet it is drawn as a single
    // primitive.
    manager.ChangeNode(MovePacket(*node, mat4f::Translation({20, 0, 0})));
    manager.SyncChanges();
    EXPECT_EQ(Render(*mWorld).primitives, 1u);

    // The count falls to 1, while drawing and picking still find the node, and picking reports it
    // just once.
    manager.RemoveNode(node);
    manager.SyncChanges();
    EXPECT_EQ(mWorld->Count(), 1);
    EXPECT_EQ(Render(*mWorld).primitives, 1u);
    EXPECT_THAT(ColorAt({22, 2, 0}), IsColor(kRed));
    EXPECT_THAT(PickedNodes(*mWorld, *RegionAt({22, 2, 0})), ElementsAre(node.Get()));

    manager.RemoveNode(node);
    manager.SyncChanges();
    EXPECT_EQ(Render(*mWorld).primitives, 0u);
    EXPECT_THAT(PickedNodes(*mWorld, *RegionAt({22, 2, 0})), testing::IsEmpty());
}

TEST_F(LODConsolidatedWorldTest, AGroupsChildBroughtTwiceIsDrawnAndFollowedUntilItsLastCopyLeaves) {
    const auto node = Triangles(1, {}, 8);
    const auto group = GroupOf(BSPWorldOf(), {node});
    mWorld->Add(group.Get());
    StandardObjectManager manager(mWorld);
    // Adds or removes the same child through a packet addressed to the group, so the change
    // concerns the group's own world as well as the world that shows the group. It syncs at once,
    // so the result can be checked right after the call.
    const auto request = [&](bool add) {
        const auto packet = Make<GroupChangePacket>(*group);
        if (add)
            packet->ChildToAdd(node.Get());
        else
            packet->ChildToRemove(node.Get());
        manager.ChangeNode(packet);
        manager.SyncChanges();
    };
    const vec3f before{2, 2, 0}, after{22, 2, 0};
    Render(*mWorld);

    // The group began with one copy of the child; this makes it two and then one again.
    request(true);
    request(false);
    EXPECT_EQ(group->World()->Count(), 1);
    Render(*mWorld);
    EXPECT_THAT(ColorAt(before), IsColor(kRed));

    // The following must have outlived the removal of the other copy, or red would stay at the old
    // place and the new one would be black.
    manager.ChangeNode(MovePacket(*node, mat4f::Translation({20, 0, 0})));
    manager.SyncChanges();
    Render(*mWorld);
    EXPECT_THAT(ColorAt(before), IsColor(kBlack));
    EXPECT_THAT(ColorAt(after), IsColor(kRed));

    request(false);
    EXPECT_EQ(Render(*mWorld).primitives, 0u);
}

TEST_F(LODConsolidatedWorldTest, AFlushTakesAwayWhatLiesBelowTheNodeOnEveryPathToIt) {
    // A leaf in a group that stands at the top and also under two other groups, and a leaf of its own.
    const auto part = Triangles(1, {}, 8);
    const auto lone = Triangles(1, {0, -40, 0}, 8);
    const auto shared = GroupOf(BSPWorldOf(), {part});
    const auto left = GroupOf(BSPWorldOf(), {shared}, mat4f::Translation({-40, 0, 0}));
    const auto right = GroupOf(BSPWorldOf(), {shared}, mat4f::Translation({30, 0, 0}));
    // The shared leaf shows three times: at the top at x = 2, under the left group at 2 - 40 = -38
    // and under the right one at 2 + 30 = 32. The lone leaf shows at y = 2 - 40 = -38.
    const vec3f atTop{2, 2, 0}, onLeft{-38, 2, 0}, onRight{32, 2, 0}, alone{2, -38, 0};
    const std::vector everywhere{atTop, onLeft, onRight, alone};

    // Each copy is one triangle, so the primitive count equals the number of places. A place that
    // is not listed must be black, which catches a copy left behind. The lift applies to the
    // copies of the shared leaf only, as the lone one never moves.
    const auto expectDrawn = [&](IWorld& world, const std::vector<vec3f>& drawn, float lift = 0) {
        EXPECT_EQ(Render(world).primitives, drawn.size());
        for (const vec3f& place : everywhere) {
            const bool isDrawn = std::ranges::find(drawn, place) != drawn.end();
            const vec3f seen = place == alone ? place : place + vec3f(0, lift, 0);
            EXPECT_THAT(ColorAt(seen), IsColor(isDrawn ? kRed : kBlack)) << "at " << place.x << ", " << place.y;
        }
    };

    // A flush takes away what lies below a node, not a leaf itself. The shared group loses its
    // leaf on all three paths, the group above it only the copy on its own path, and a leaf or
    // null costs nothing.
    const struct {
        const char* flushed;
        ARenderNode* node;
        std::vector<vec3f> drawn;
    } cases[] = {
        {"the shared group", shared.Get(), {alone}},
        {"a group above it", left.Get(), {atTop, onRight, alone}},
        {"the shared leaf", part.Get(), everywhere},
        {"a leaf at the top", lone.Get(), everywhere},
        {"nothing", nullptr, everywhere},
    };
    for (const bool behindFilter : {false, true}) {
        for (const auto& [flushed, node, drawn] : cases) {
            SCOPED_TRACE(testing::Message() << "flushing " << flushed << (behindFilter ? ", behind a filter" : ""));
            const auto world = Make<LODConsolidatedWorld>();
            const AutoPtr<IWorld> filled = behindFilter ? AutoPtr<IWorld>(Make<Occurrences::OccurrenceFilterWorld>(
                                                              Occurrences::ListOfOccurrenceWorld{world}))
                                                        : AutoPtr<IWorld>(world);
            for (const ListOfNodes tops{shared, left, right, lone}; const auto& top : tops)
                filled->Add(top.Get());

            // The flush goes to the merging world itself, even where the nodes were added through
            // the filter.
            world->FlushCaches(node);
            expectDrawn(*world, drawn);

            // What went comes back with the next change below it, in its new place, once on each path.
            StandardObjectManager manager(filled);
            manager.ChangeNode(MovePacket(*part, mat4f::Translation({0, 20, 0})));
            manager.SyncChanges();
            expectDrawn(*world, everywhere, 20);
            // The nodes are shared by all cases, so the leaf has to return to its first place
            // before the next case begins.
            manager.ChangeNode(MovePacket(*part, {}));
            manager.SyncChanges();
            expectDrawn(*world, everywhere);
        }
    }
}

TEST_F(LODConsolidatedWorldTest, PathsMatchWhenTheSecondBeginsWithTheNodesOfTheFirst) {
    const auto a = Triangles(1), b = Triangles(1), c = Triangles(1);
    // Builds the chain from the outermost node inwards by walking the list backwards, each new
    // link taking the one made before it. The link returned is the innermost: a path of a and b
    // begins with a and leads on to b.
    const auto path = [](std::initializer_list<ARenderNode*> innermostFirst) {
        AutoPtr<Occurrence> link;
        for (auto node = std::rbegin(innermostFirst); node != std::rend(innermostFirst); ++node)
            link = Make<Occurrence>(link.Get(), **node);
        return link;
    };
    const AutoPtr<Occurrence> none;

    // Nodes are compared from the innermost outwards until the first path ends. Path a, b matches
    // a, b, c but not a, c, b, where c stands in second place; b fails against a, b at the first
    // node. An empty first path matches an empty or a longer second one, but not the other way
    // round.
    const struct {
        AutoPtr<Occurrence> first, second;
        bool matches;
    } cases[] = {
        {none, none, true},
        {none, path({a.Get()}), true},
        {path({a.Get()}), none, false},
        {path({a.Get(), b.Get()}), path({a.Get(), b.Get()}), true},
        {path({a.Get(), b.Get()}), path({a.Get(), b.Get(), c.Get()}), true},
        {path({a.Get(), b.Get(), c.Get()}), path({a.Get(), b.Get()}), false},
        {path({a.Get(), b.Get()}), path({a.Get(), c.Get(), b.Get()}), false},
        {path({b.Get()}), path({a.Get(), b.Get()}), false},
    };
    for (int i = 0; const auto& [first, second, matches] : cases)
        EXPECT_EQ(pathsMatch(first.Get(), second.Get()), matches) << "case " << i++;
}

TEST_F(LODConsolidatedWorldTest, AWalkMakesOccurrencesOnlyAtAndBelowTheChangeMark) {
    // Without the frustum agent a count of 0 cannot be the result of its culling, so it tells of
    // occurrences that were not made.
    mCulls = false;
    const auto aboutToChange = [](AutoPtr<ARenderNode> node) {
        node->SetFlags(NodeFlags::AboutToChange);
        return node;
    };
    const auto leaf = Triangles(1);
    const auto changingLeaf = Triangles(1);
    const auto changingChild = Triangles(1);

    // The marked node is the one that changes, or null if none does. The group above a changing
    // leaf has two children of one triangle each, yet 1 primitive is expected, because the
    // unchanged sibling gets no occurrence. The group filed whole differs: both its triangles
    // arrive although nothing in it is marked.
    const struct {
        const char* walked;
        AutoPtr<ARenderNode> node;
        ARenderNode* marked;
        std::uint64_t primitives;
    } cases[] = {
        {"a leaf", leaf, nullptr, 0},
        {"a leaf about to change", aboutToChange(Triangles(1)), nullptr, 0},
        {"a group about to change", aboutToChange(GroupOf(BSPWorldOf(), {Triangles(1)})), nullptr, 0},
        {"a changing leaf", changingLeaf, changingLeaf.Get(), 1},
        {"a group above a changing leaf", aboutToChange(GroupOf(BSPWorldOf(), {changingChild, Triangles(1)})),
         changingChild.Get(), 1},
        // Its notifier took it out as the change below it began, for its box may move.
        {"a group filed whole, about to change", aboutToChange(GroupOf(Make<LODConsolidatedWorld>(), {Triangles(2)})),
         nullptr, 2},
    };
    for (const auto& [walked, node, marked, primitives] : cases) {
        SCOPED_TRACE(walked);
        mWorld = Make<LODConsolidatedWorld>();
        {
            // The mark has to stand while AddNode walks and be gone before the render, hence the
            // inner scope. Where no node changes, it is set on the walked node with no flag.
            const ChangeMark mark(marked ? *marked : *node, marked ? NodeFlags::Changing : NodeFlags::None);
            mWorld->AddNode(node.Get(), false, true);
        }
        EXPECT_EQ(Render(*mWorld).primitives, primitives);
    }
}

// The host's mark of an image that is to be instanced shares its bit with the mark of a group above a change. The
// creation walks after a change beside such an image must take it for an unchanged leaf: not realize it again, nor
// walk on into it.
TEST_F(LODConsolidatedWorldTest, AnInstancedImageBesideAChangeIsNoGroupAboutToChange) {
    // The hook below captures nothing, so it reaches the local map through this static pointer.
    static std::map<const ARenderNode*, int>* sRealized = nullptr;
    std::map<const ARenderNode*, int> realized;
    sRealized = &realized;
    // Saves the old hook before the next statement replaces it. Declared after the map, the guard
    // runs first on the way out, so the counting hook is gone before the map it writes to.
    const ScopeGuard restore([hook = ARenderNode::mRealizeAttributesCB] { ARenderNode::mRealizeAttributesCB = hook; });
    ARenderNode::mRealizeAttributesCB = [](ADrawContext&, TraversalState&, ARenderNode* node) { ++(*sRealized)[node]; };

    for (const bool instancing : {false, true}) {
        SCOPED_TRACE(instancing ? "an instancing world behind a filter" : "a consolidated world");
        const auto image = Triangles(1);
        image->SetFlags(NodeFlags::InstancedImage);
        const auto moved = Triangles(1, {10, 0, 0});
        const auto group = GroupOf(BSPWorldOf(), {image, moved});
        const AutoPtr<IWorld> world =
            instancing ? AutoPtr<IWorld>(Make<Occurrences::OccurrenceFilterWorld>(
                             Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()}))
                       : AutoPtr<IWorld>(Make<LODConsolidatedWorld>());
        world->Add(group.Get());

        // Adding the group may have realized its nodes already; only what the change realizes is
        // to be counted.
        realized.clear();
        StandardObjectManager manager(world);
        manager.ChangeNode(MovePacket(*moved, mat4f::Translation({0, 4, 0})));
        manager.SyncChanges();
        // Looking up a node that was never realized adds an entry of 0, so the comparison also
        // holds for a missing one. The moved leaf must be realized exactly once.
        EXPECT_EQ(realized[image.Get()], 0);
        EXPECT_EQ(realized[moved.Get()], 1);
        // The walks must not clear the host's mark either, although groups above a change use the
        // same bit.
        EXPECT_TRUE(image->HasAll(NodeFlags::InstancedImage));
    }
}

TEST_F(LODConsolidatedWorldTest, AGroupThatLeavesTheTopStaysWhereAnotherGroupHoldsIt) {
    for (const bool behindFilter : {false, true}) {
        SCOPED_TRACE(behindFilter ? "behind a filter" : "alone");
        const auto part = Triangles(1, {}, 8);
        const auto shared = GroupOf(BSPWorldOf(), {part});
        const auto holder = GroupOf(BSPWorldOf(), {shared}, mat4f::Translation({30, 0, 0}));
        const auto world = Make<LODConsolidatedWorld>();
        const AutoPtr<IWorld> filled =
            behindFilter
                ? AutoPtr<IWorld>(Make<Occurrences::OccurrenceFilterWorld>(Occurrences::ListOfOccurrenceWorld{world}))
                : AutoPtr<IWorld>(world);
        filled->Add(shared.Get());
        filled->Add(holder.Get());
        EXPECT_EQ(Render(*world).primitives, 2u);

        // The removal may take only the path that starts at the shared group itself. The one
        // through its holder stays, at x = 30 + 2 = 32.
        EXPECT_TRUE(filled->Remove(shared.Get()));
        EXPECT_EQ(Render(*world).primitives, 1u);
        EXPECT_THAT(ColorAt({32, 2, 0}), IsColor(kRed));
        EXPECT_THAT(ColorAt({2, 2, 0}), IsColor(kBlack));
    }
}

TEST_F(LODConsolidatedWorldTest, AGroupWithAConsolidatedWorldIsFiledWholeAndFollowed) {
    // Both parts lie far out of view, at x = 500 and 510, so nothing is drawn at first.
    const auto part = Triangles(1, {500, 0, 0}, 10);
    const auto assembly = GroupOf(Make<LODConsolidatedWorld>(), {part, Triangles(1, {510, 0, 0}, 10)});
    mWorld->Add(GroupOf(BSPWorldOf(), {assembly}).Get());
    EXPECT_EQ(Render(*mWorld).draws, 0u);

    StandardObjectManager manager(mWorld);
    // Only this part moves to the origin; its sibling stays at 510. Still 2 primitives are counted
    // in 1 draw, because the assembly is drawn as one piece once some of it is in view.
    manager.ChangeNode(MovePacket(*part, {}));
    manager.SyncChanges();

    const Frame frame = Render(*mWorld);
    EXPECT_EQ(frame.draws, 1u);
    EXPECT_EQ(frame.primitives, 2u);
    EXPECT_THAT(ColorAt({2, 2, 0}), IsColor(kRed));
}

TEST_F(LODConsolidatedWorldTest, NodesMoveOutOfTheTreesAndBack) {
    const auto top = Triangles(1);
    const auto nested = Triangles(2);
    nested->SetFlags(NodeFlags::HostKeepsOutside);
    mWorld->Add(top.Get());
    mWorld->Add(GroupOf(BSPWorldOf(), {nested}).Get());

    for (const bool outside : {true, false}) {
        {
            // Mark and notice surround the flag change, so that the world hears of it. At the
            // closing brace the notice ends first and then the mark.
            const ChangeMark mark(*top);
            const ChangeNotice notice(*top, ChangeFlags::SetHostMark);
            top->SetFlags(NodeFlags::HostKeepsOutside, outside);
        }
        // Inside the trees or out of them, the node counts once and is drawn once: its 1 triangle
        // and the 2 of the nested node make 3.
        EXPECT_EQ(mWorld->Count(), 2);
        EXPECT_EQ(Render(*mWorld).primitives, 3u);
    }

    // The nested node belongs to the group and is no member of the world in its own right, so the
    // world warns and returns false.
    EXPECT_FALSE(mWorld->Remove(nested.Get()));
    EXPECT_THAT(Warnings(), ElementsAre("Attempting to remove a node that does not exist in this world."));
    // A value outside the enumeration is reported as an error, yet the caller still gets an
    // iterator and not null.
    EXPECT_TRUE(mWorld->GetIterator(ESceneFilter(4)));
    EXPECT_THAT(TakeErrors(), ElementsAre("Invalid scene filter."));
}

TEST_F(LODConsolidatedWorldTest, EachFilterYieldsItsPartsInTheirOrder) {
    // Two leaves are kept outside. This one is a member itself and is yielded as the very same
    // node; the one below the group is yielded as an occurrence node.
    const auto apart = Triangles(1);
    apart->SetFlags(NodeFlags::HostKeepsOutside);
    const auto nestedApart = Triangles(1);
    nestedApart->SetFlags(NodeFlags::HostKeepsOutside);
    mWorld->Add(Triangles(1).Get());
    mWorld->Add(apart.Get());
    mWorld->Add(GroupOf(BSPWorldOf(), {nestedApart}).Get());

    // Names the parts in the order in which the iterator yields them, until MoveNext returns null.
    // A part is told first by identity, then by type and last by its flags.
    const auto partsOf = [&](ESceneFilter filter) {
        std::vector<std::string> parts;
        const IteratorPtr iterator = mWorld->GetIterator(filter);
        for (ISpatialNode* part = iterator->MoveNext(); part; part = iterator->MoveNext()) {
            const ARenderNode* node = part->RenderNode();
            if (node == apart.Get())
                parts.emplace_back("outside node");
            else if (InterfaceCast<OccurrenceNode>(node))
                parts.emplace_back("outside occurrence");
            else if (node && node->HasAny(NodeFlags::MadeByConsolidation))
                parts.emplace_back("merged scene");
            else if (node && node->HasAny(NodeFlags::DrawnByConsolidation))
                parts.emplace_back("raw scene");
            else
                parts.emplace_back("something else");
        }
        return parts;
    };

    // The raw scene and the merged one come together only under All. The outside occurrence goes
    // with the merged scene, while the outside node is in each list, and last.
    const struct {
        ESceneFilter filter;
        std::vector<std::string> parts;
    } cases[] = {
        {ESceneFilter::Raw, {"raw scene", "outside node"}},
        {ESceneFilter::Drawing, {"merged scene", "outside occurrence", "outside node"}},
        {ESceneFilter::Selection, {"merged scene", "outside occurrence", "outside node"}},
        {ESceneFilter::All, {"raw scene", "merged scene", "outside occurrence", "outside node"}},
        {ESceneFilter(4), {"outside node"}},
    };
    for (const auto& [filter, parts] : cases)
        EXPECT_EQ(partsOf(filter), parts) << "filter " << int(filter);
    // Five filters leave a single error, so the four named ones report none.
    EXPECT_THAT(TakeErrors(), ElementsAre("Invalid scene filter."));
}

TEST_F(LODConsolidatedWorldTest, ACellDrawnAsItsImposterShowsNothingWhenEveryMemberIsHidden) {
    const ListOfAgents agents = StdDrawAgents();
    // The strategy is the first parameter of the level agent. A threshold as high as the number of
    // levels brings the cell to its imposter.
    FindAgent<LODAgent>(agents)->Parameters()[0]->AsObject<ILODStrategy>()->ImposterThreshold(kLODCount);
    const ListOfNodes row = AddRow(2);
    StandardObjectManager manager(mWorld);
    // Shown, hidden and shown again: the last round checks that the imposter comes back once its
    // members do. Both members change before the sync, so the cell is never half hidden when
    // drawn.
    for (const bool isHidden : {false, true, false}) {
        for (const auto& node : row) {
            const auto packet = node->NewChangePacket();
            packet->SetFlags(isHidden ? ChangeFlags::Hide : ChangeFlags::Show);
            manager.ChangeNode(packet);
        }
        manager.SyncChanges();
        for (const bool multiThreaded : {false, true}) {
            // Each pass counts for itself, so the two visible members must come out as 1 draw with
            // one thread as well as with several.
            Sys::Stats().ResetCounts();
            Draw(*mWorld, agents, multiThreaded);
            EXPECT_EQ(Sys::Stats().DrawCount(), isHidden ? 0u : 1u) << isHidden << multiThreaded;
        }
    }

    // Hidden before it arrives, the node makes a cell of its own.
    const auto hidden = Triangles(1, {30, 30, 0}, 4);
    // The flag is set before the node is added and without a packet, so this cell never has a
    // visible member.
    hidden->SetFlags(NodeFlags::Hidden);
    const auto alone = Make<LODConsolidatedWorld>();
    alone->Add(hidden.Get());
    Sys::Stats().ResetCounts();
    Draw(*alone, agents);
    EXPECT_EQ(Sys::Stats().DrawCount(), 0u);
}

TEST_F(LODConsolidatedWorldTest, WithoutItsAgentsItDrawsTheMembers) {
    AddRow(3);
    // The agent's class leaves the factory before the first render. The 3 members are then drawn
    // one by one, where a merged row takes a single draw.
    ObjModel::Factory().RemoveObject("LODConsolidation.PreConsolidationAgent"_id);
    EXPECT_EQ(Render(*mWorld).draws, 3u);
}

TEST_F(LODConsolidatedWorldTest, OneThreadFillsMergingWorldsWithGroupsOfAWorldThatOtherThreadsShare) {
    // Each group that goes on another thread hands the keeper's follow-ups over while a merging world follows the
    // same children, and a filter world the inner group among them.
    const auto shared = Make<BSPWorld>();
    // The keeper shows the shared world too and outlives the threads, so its own following of the
    // children has to survive all that the short-lived groups do.
    const auto keeper = Make<GroupNode>();
    keeper->World(shared.Get());
    // The first child is a group, which gives the walks a level below to go into. The six boxes
    // carry the mark that the instancing world looks for.
    ListOfNodes children{GroupOf(BSPWorldOf(), {BoxNode({0, 4, 0})})};
    for (int i = 0; i < 6; ++i) {
        children.push_back(BoxNode({float(i) * 2, 0, 0}));
        children.back()->SetFlags(NodeFlags::InstancingCandidate);
    }
    for (const auto& child : children)
        ASSERT_TRUE(keeper->AddChildAndNotifier(child.Get()));
    using Occurrences::ListOfOccurrenceWorld;
    using Occurrences::OccurrenceFilterWorld;
    // These are functions and not worlds, because each round fills a new one.
    const std::function<AutoPtr<AWorld>()> mergingWorlds[] = {
        [] { return Make<LODConsolidatedWorld>(); },
        [] { return Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{Make<LODConsolidatedWorld>()}); },
        [] { return Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()}); },
    };

    for (const auto& mergingWorld : mergingWorlds) {
        std::atomic<bool> filled = false;
        // Thread 0 does 1500 rounds and then sets the flag; the seven others go on making and
        // dropping groups until they see it. The merging thus meets their changes for as long as
        // it lasts.
        RunOnThreads(8, [&](int thread) {
            if (thread > 0) {
                while (!filled.load()) {
                    const auto group = Make<GroupNode>();
                    group->World(shared.Get());
                    // The handle to this world is a temporary that ends with the statement, while
                    // the handle to the group lasts until the brace. Each turn therefore sets up
                    // and takes down its following of the shared children.
                    Make<BSPWorld>()->Add(group.Get());
                }
                return;
            }
            for (int round = 0; round < 1500; ++round) {
                const auto group = Make<GroupNode>();
                group->World(shared.Get());
                mergingWorld()->Add(group.Get());
            }
            filled = true;
        });
    }

    // With the short-lived groups gone, each child must have exactly one notifier that belongs to
    // a group. Two would mean that one was left over, none that the keeper had lost its own.
    for (const auto& child : children) {
        int followUps = 0;
        NotifierList::ForEach(*child, [&](DependencyNotifier& notifier) { followUps += notifier.Group() != nullptr; });
        EXPECT_EQ(followUps, 1);
    }
}

TEST_F(LODConsolidatedWorldTest, MembersTakeTheLevelsTheyWouldHaveAloneWhereGroupsShowTheirWorld) {
    // Spheres one behind the other, so that a level measured anywhere else shows in the count; all in view, where the
    // camera would not cull any alone either.
    UseCamera(PerspectiveCamera(1, {.eye = {0, 30, -110}, .target = {0, 30, -75}}, 0.8f, 0.5f, 1000));
    const auto red = Solid(kRed);
    const mat4f moved = mat4f::Translation({0, 30, -75});
    // The matrices act at three depths: on the inner group, on the group that shows the merging
    // world, and on the group above that. Flattening sets z to 0, so that matrix has no inverse.
    // In the far case the centres first lie near x = 300000, where neighbouring floats are 1/32
    // apart, before the outer matrix brings them back.
    const struct Placements {
        const char* name;
        mat4f within, outer, top;
    } cases[] = {
        {"moved", {}, moved, {}},
        {"turned and scaled", {}, mat4f::Rotation(2, 0.6f) * mat4f::Scaling(0.6f) * moved, {}},
        {"mirrored", {}, mat4f::Scaling({-1, 1, 1}) * moved, {}},
        {"nested", {}, mat4f::Scaling(1.5f) * mat4f::Translation({0, 0, 20}), mat4f::Rotation(2, 0.3f) * moved},
        {"turned within and without", mat4f::Rotation(2, 0.5f), mat4f::Rotation(2, 0.4f) * moved, {}},
        {"flattened within", mat4f::Scaling({1, 1, 0}), moved, {}},
        {"far within, brought back without",
         mat4f::Translation({3e5, 0, 0}),
         mat4f::Translation({-3e5, 0, 0}) * moved,
         {}},
    };
    // The instancing world takes only the marked leaves, which the other passes by.
    const auto scene = [&](const AutoPtr<IWorld>& shown, bool marked, const Placements& placements) {
        ListOfNodes balls;
        for (int i = 0; i < 6; ++i) {
            // When simply moved, the centres stand at z = -75, -65 and so on to -25, which is 35
            // to 85 away from the eye at -110.
            balls.push_back(Make<CountingBall>(vec3f(0, 0, static_cast<float>(i * 10)), red.Get()));
            if (marked) balls.back()->SetFlags(NodeFlags::InstancingCandidate);
        }
        // The world under test sits in the middle group. The same scene with a plain world in its
        // place gives the count to compare with.
        const auto group = GroupOf(shown, {GroupOf(BSPWorldOf(), balls, placements.within)}, placements.outer);
        return BSPWorldOf({GroupOf(BSPWorldOf(), {group}, placements.top)});
    };
    // Draws without Render, whose fixed level would hide a wrong choice of level.
    const auto primitives = [&](IWorld& world) {
        Sys::Stats().ResetCounts();
        Draw(world);
        return Sys::Stats().PrimitiveCount();
    };

    for (const Placements& placements : cases) {
        for (const bool instancing : {false, true}) {
            const std::uint64_t alone = primitives(*scene(BSPWorldOf(), instancing, placements));
            const AutoPtr<IWorld> shown =
                instancing ? AutoPtr<IWorld>(Make<Occurrences::OccurrenceFilterWorld>(
                                 Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()}))
                           : AutoPtr<IWorld>(Make<LODConsolidatedWorld>());
            const AutoPtr<IWorld> merged = scene(shown, instancing, placements);
            // The second frame must agree as well, when meshes made in the first are there to be
            // used.
            for (int frame = 0; frame < 2; ++frame)
                EXPECT_EQ(primitives(*merged), alone) << placements.name << ", " << instancing << ", frame " << frame;
            // Equal primitives would also come from a world that merges nothing, so the draws are
            // checked too. The counts are reset before each drawing, so this reads the second
            // frame alone: fewer than 6 draws for 6 balls.
            if (!instancing) {
                EXPECT_LT(Sys::Stats().DrawCount(), 6u) << placements.name << ": merged";
            }
        }
    }
}

} // namespace
} // namespace QEL::Testing
