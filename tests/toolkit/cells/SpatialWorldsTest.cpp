/*
 * Checks how worlds that file scene nodes in cells keep count of them, yield them and let them go,
 * above all while nodes change. A test fills a world, then changes nodes between NodeAboutToChange
 * and NodeChanged, called directly or through a ChangeNotice or an object manager, and then walks
 * the world again. Two readings of a walk are compared: Yielded takes what the iterator itself
 * hands out, such as a tree's root cell, and YieldedThroughCells goes down through the cells to
 * the nodes. Where the first item is no cell, as in a plain render list, the checks on the tree
 * are skipped.
 */
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/worlds/ASynchronizedWorldIterator.h>
#include <qel/toolkit/cells/LocaleCell.h>
#include <qel/toolkit/cells/OrderedWorldCell.h>
#include <qel/toolkit/changes/ChangeNotice.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/OrderedWorld.h>

#include <support/BoxedNode.h>
#include <support/RunOnThreads.h>
#include <support/Scenes.h>

#include <gmock/gmock.h>

#include <random>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;
using Acceleration = ARenderList::AccelerationType;

AutoPtr<BoxedNode> OutsideNode(const vec3d& corner = {}) {
    auto node = BoxedNode::At(corner);
    node->SetFlags(NodeFlags::HostKeepsOutside);
    return node;
}

// Boxes are one unit wide and two units apart, so none touch: with side 10, node 23 stands at {6,
// 4, 0} and the grid fills {0..19, 0..19, 0..1}. The returned list shares ownership of the nodes;
// a caller that drops it leaves them to the world alone.
ListOfNodes FillWithGrid(IWorld& world, int side) {
    ListOfNodes nodes;
    for (int i = 0; i < side * side; ++i) {
        nodes.push_back(BoxedNode::At({2.0 * (i % side), 2.0 * (i / side), 0}));
        world.Add(nodes.back().Get());
    }
    return nodes;
}

/// The worlds that follow their nodes' changes: a BSP world, then a render list of each kind.
class ChangingWorlds : public testing::TestWithParam<int> {
protected:
    // Parameter -1 picks the BSP world; 0, 1 and 2 are cast to the acceleration type of a render
    // list.
    AutoPtr<AWorld> mWorld = GetParam() < 0 ? AutoPtr<AWorld>(Make<BSPWorld>())
                                            : AutoPtr<AWorld>(Make<ARenderList>(nullptr, Acceleration(GetParam())));

    /// Checks the world against the plain list of what it should hold.
    void ExpectContent(const ListOfNodes& nodes) {
        // The count must hold without a walk before it, so it is asked for first.
        EXPECT_EQ(mWorld->Count(), int(nodes.size()));
        const auto all = YieldedThroughCells(mWorld->GetIterator());
        const auto beside = Yielded(mWorld->GetIterator());
        // A fatal check, since a wrong size would make the single checks below misleading; it
        // leaves this helper only, not the test that called it.
        ASSERT_EQ(all.size(), nodes.size());

        // The list of expected nodes must not be empty for a plain render list, as front() needs
        // at least one item. A plain list yields a node first, whose SpatialCell() is null.
        ISpatialCell* const root = beside.front()->SpatialCell();
        for (const auto& node : nodes) {
            // As the sizes are equal and the expected nodes differ, finding each exactly once also
            // rules out a node that does not belong.
            EXPECT_EQ(std::ranges::count(all, node.Get()), 1);
            if (!root) continue;
            // A node is found in the tree exactly when it bears none of the OutsideTrees flags, so
            // one left on the wrong side after a change fails here.
            EXPECT_EQ(root->FindCellContainingNode(node.Get()) == nullptr, node->HasAny(NodeFlags::OutsideTrees));
        }
    }
};
// The range leaves out its end: -1, 0, 1 and 2 give four worlds.
INSTANTIATE_TEST_SUITE_P(All, ChangingWorlds, testing::Range(-1, 3));

TEST_P(ChangingWorlds, OverlappingChangesFileEachNodeOnceAndLetNoStrangerIn) {
    const ListOfNodes nodes = FillWithGrid(*mWorld, 10);
    // Has the very box of grid node 22, at {4, 4, 0}, so a search that went by the box alone would
    // take one for the other.
    const AutoPtr<ARenderNode> stranger = BoxedNode::At({4, 4, 0});
    // The fixed seed makes each run repeat the same changes.
    std::mt19937 random(7);

    for (int round = 0; round < 40; ++round) {
        const std::size_t first = random() % nodes.size();
        // The second index lies 1 to 50 places after the first, modulo 100, so the two nodes
        // always differ: first 99 with offset 1 gives node 0.
        const ListOfNodes changing = {nodes[first], stranger, nodes[(first + 1 + random() % 50) % nodes.size()]};
        const bool moves = random() % 2;
        const ChangeFlags flags = moves ? ChangeFlags::Matrix : ChangeFlags::Effect;

        // All three changes are announced before any is finished, so the world has to keep several
        // open at once and tell them apart.
        for (const auto& node : changing)
            mWorld->NodeAboutToChange(node.Get(), flags);
        for (const auto& node : changing) {
            if (moves) node->WorldBox(BoxedNode::At({double(random() % 200), double(random() % 200), 0})->WorldBox());
            // The flag may flip in a round that only announces Effect, so the world must move a
            // node in or out of the tree under either kind of change.
            node->SetFlags(NodeFlags::HostKeepsOutside, random() % 2);
        }
        for (const auto& node : changing)
            mWorld->NodeChanged(node.Get(), flags);
        ExpectContent(nodes);
    }

    EXPECT_FALSE(mWorld->Remove(stranger.Get()));
    // The second Remove must fail, which shows that no round left a node filed twice. The one
    // reference left is that of the list here, so the world has let go of all of its own.
    for (const auto& node : nodes) {
        EXPECT_TRUE(mWorld->Remove(node.Get()));
        EXPECT_FALSE(mWorld->Remove(node.Get()));
        EXPECT_EQ(node->RefCount(), 1);
    }
}

TEST_P(ChangingWorlds, TheWorldBoxFollowsNodesInsideAndOutsideTheTree) {
    for (const auto& node : {BoxedNode::At({0, 0, 0}), OutsideNode()}) {
        // Leaves one node at a time in the world, so that the world's box must equal that node's
        // box.
        mWorld->Clear();
        mWorld->Add(node.Get());
        EXPECT_EQ(mWorld->WorldBox(0.0), node->WorldBox());

        mWorld->NodeAboutToChange(node.Get(), ChangeFlags::Matrix);
        // The new box does not touch the old one. A world that only grew its box would answer {0,
        // 0, 0} to {6, 7, 8} and fail the comparison.
        node->WorldBox(SBox3({5, 5, 5}, {6, 7, 8}));
        mWorld->NodeChanged(node.Get(), ChangeFlags::Matrix);
        EXPECT_EQ(mWorld->WorldBox(0.0), node->WorldBox());
    }
}

TEST_P(ChangingWorlds, ANodeThatOnlyTheWorldHoldsSurvivesItsChange) {
    // The list returned here dies at the end of this statement, so the raw pointer stays valid
    // only through the world's own reference.
    ARenderNode* const node = FillWithGrid(*mWorld, 1).front().Get();
    mWorld->NodeAboutToChange(node, ChangeFlags::Matrix);
    // Makes the change carry the node from the tree to the outside. If the world dropped its
    // reference on the one side before taking one on the other, the node would be destroyed on the
    // way.
    node->SetFlags(NodeFlags::HostKeepsOutside);
    mWorld->NodeChanged(node, ChangeFlags::Matrix);
    ExpectContent({node});
}

TEST_P(ChangingWorlds, AClearedNodeStaysOutWhenItChangesLater) {
    // Set before the nodes are added, so that a notice on a node can reach the world without
    // naming it.
    mWorld->SupportsNotification(true);
    const ListOfNodes nodes = FillWithGrid(*mWorld, 2);
    mWorld->Clear();
    {
        // The notice spans the change: it announces it when built and finishes it when the scope
        // ends, which must happen before the count is read.
        const ChangeNotice notice(*nodes[0], ChangeFlags::Matrix);
    }
    EXPECT_EQ(mWorld->Count(), 0);
    // A world without nodes gives no iterator for this filter, so a caller has to test for null.
    EXPECT_EQ(mWorld->GetIterator(ESceneFilter::Selection), nullptr);

    mWorld->Add(nodes[1].Get());
    // The world goes while one of its nodes lives on. The notice below must then do without it;
    // nothing is compared, the test passes by running to its end. The notice is declared after the
    // nodes and so is finished before they are released.
    mWorld.Reset();
    const ChangeNotice afterTheWorld(*nodes[1], ChangeFlags::Matrix);
}

TEST_P(ChangingWorlds, SeveralThreadsMayStartAWalkAtOnce) {
    FillWithGrid(*mWorld, 20);
    // Added and taken out again before the first walk, so that the threads also meet a world that
    // has just lost a node.
    const auto removed = OutsideNode();
    mWorld->Add(removed.Get());
    mWorld->Add(OutsideNode().Get());
    mWorld->Remove(removed.Get());

    // No walk has run yet, so whatever the first one has to prepare, such as a render list's tree,
    // is wanted by eight threads at once. Each must see the 400 grid nodes and the one left
    // outside.
    RunOnThreads(8, [&](int) { EXPECT_EQ(YieldedThroughCells(mWorld->GetIterator()).size(), 401u); });
}

TEST(BSPWorld, AGroupThatGrewWithoutNoticeCanStillBeMoved) {
    const auto world = Make<BSPWorld>();
    const auto group = Make<GroupNode>();
    group->World(Make<ARenderList>().Get());
    // With false as the second argument the group grows without telling the world, here and below.
    group->AddChild(BoxedNode::At({0, 0, 0}).Get(), false);
    world->Add(group.Get());
    FillWithGrid(*world, 10);
    // A walk while the group's box is still small, so that it is filed by that box before it
    // grows.
    YieldedThroughCells(world->GetIterator());

    // Stretches the group to x = 501 before the announcement, so its present box need not lead to
    // the cell that holds it. The world must still take it out of there and file it once.
    group->AddChild(BoxedNode::At({500, 0, 0}).Get(), false);
    world->NodeAboutToChange(group.Get(), ChangeFlags::Matrix);
    world->NodeChanged(group.Get(), ChangeFlags::Matrix);
    EXPECT_NE(world->Root().FindCellContainingNode(group.Get()), nullptr);
    EXPECT_EQ(world->Count(), 101);

    // Now it holds a node kept outside, so it leaves the tree at its next change.
    group->AddChild(OutsideNode({-500, 0, 0}).Get(), false);
    world->NodeAboutToChange(group.Get(), ChangeFlags::Matrix);
    world->NodeChanged(group.Get(), ChangeFlags::Matrix);
    // Only the 100 grid nodes are left in the tree, while the walk below still yields the group
    // once, from beside it.
    EXPECT_EQ(world->Root().TotalMemberCount(), 100);
    EXPECT_EQ(std::ranges::count(YieldedThroughCells(world->GetIterator()), group.Get()), 1);
    EXPECT_TRUE(world->Remove(group.Get()));
    EXPECT_EQ(world->Count(), 100);
}

// A group's box leaves out the nodes that stand beside trees, so a cell that it files the group in may be culled with
// them: a group that holds one, at any depth, stands beside the tree too, and follows its children's changes there.
TEST_P(ChangingWorlds, AGroupOfNodesKeptOutsideStandsBesideTheTreeAsTheyDo) {
    mWorld->SupportsNotification(true);
    const auto child = OutsideNode();
    // The child lies two groups deep, so its flag has to be passed up through the inner and the
    // outer group.
    const auto outer = GroupOf(Make<ARenderList>(nullptr, Acceleration::BSP), {GroupOf(Make<BSPWorld>(), {child})});
    mWorld->Add(outer.Get());
    FillWithGrid(*mWorld, 4);
    // Checks that the tree and HoldsNodesOutsideTrees() agree, then returns the latter. No grid
    // node is kept outside, so the answer depends on the outer group alone.
    const auto standsBeside = [&] {
        ISpatialCell* const root = Yielded(mWorld->GetIterator()).front()->SpatialCell();
        EXPECT_TRUE(!root ||
                    (root->FindCellContainingNode(outer.Get()) == nullptr) == mWorld->HoldsNodesOutsideTrees());
        return mWorld->HoldsNodesOutsideTrees();
    };
    EXPECT_TRUE(standsBeside());

    // The child starts out kept outside, so each of the three steps is a real change of sides.
    for (const bool outside : {false, true, false}) {
        {
            // Only the child is announced; the news has to climb through both groups to reach the
            // world.
            const ChangeNotice notice(*child, ChangeFlags::Matrix);
            child->SetFlags(NodeFlags::HostKeepsOutside, outside);
        }
        EXPECT_EQ(standsBeside(), outside) << outside;
        EXPECT_EQ(YieldedThroughCells(mWorld->GetIterator()).size(), 17u);
    }
    EXPECT_TRUE(mWorld->Remove(outer.Get()));
    EXPECT_EQ(mWorld->Count(), 16);
}

TEST_P(ChangingWorlds, ANodeWhoseBoxIsNotANumberWaitsBesideTheTreeUntilItIsOne) {
    FillWithGrid(*mWorld, 10);
    // The tree as the walk yields it first, which a render list compiles anew after each change; null for a plain list.
    const auto root = [&] { return Yielded(mWorld->GetIterator()).front()->SpatialCell(); };
    // Kept by value, since the tree it came from may be replaced. The empty box for a plain list
    // is never compared.
    const SBox3 treeBox = root() ? root()->WorldBox() : SBox3();
    const SBox3 lostBox({1, 2, NAN}, {2, 3, NAN});
    const auto lost = BoxedNode::At({});
    lost->WorldBox(lostBox);

    mWorld->Add(lost.Get());
    EXPECT_EQ(mWorld->Count(), 101);
    EXPECT_EQ(YieldedThroughCells(mWorld->GetIterator()).size(), 101u);
    // The lost node counts and is yielded, yet the tree must not take it in: its box would spoil
    // the tree's own, as comparisons with a NaN are false.
    if (root()) {
        EXPECT_EQ(root()->FindCellContainingNode(lost.Get()), nullptr);
        EXPECT_EQ(root()->TotalMemberCount(), 100);
        EXPECT_EQ(root()->WorldBox(), treeBox);
    }

    // The node goes into the tree and out again. The good box lies within the grid's {0..19,
    // 0..19, 0..1}, so the tree's box must come out the same at the end.
    for (const SBox3& box : {SBox3({1, 2, 0}, {2, 3, 1}), lostBox}) {
        mWorld->NodeAboutToChange(lost.Get(), ChangeFlags::Matrix);
        lost->WorldBox(box);
        mWorld->NodeChanged(lost.Get(), ChangeFlags::Matrix);
        EXPECT_EQ(YieldedThroughCells(mWorld->GetIterator()).size(), 101u);
        if (root()) {
            EXPECT_EQ(root()->FindCellContainingNode(lost.Get()) != nullptr, box == SBox3({1, 2, 0}, {2, 3, 1}));
        }
    }
    if (root()) {
        EXPECT_EQ(root()->WorldBox(), treeBox);
    }
    // Removal must work while the box is not a number, when no search by box could lead to the
    // node.
    EXPECT_TRUE(mWorld->Remove(lost.Get()));
    EXPECT_EQ(mWorld->Count(), 100);
    EXPECT_EQ(YieldedThroughCells(mWorld->GetIterator()).size(), 100u);
    EXPECT_EQ(lost->RefCount(), 1);
}

// A node whose setters changed its box at once, with no packet before: its plain packet of the box's flags reaches the
// tree only when the box is already the new one, which leads to none of the cells that filed the node by the old. Each
// copy must still leave, and come back where a walk culls and a pick finds it by the new box, as when the box changes
// between the notices; with notifiers, each copy's notifier hears of the change, and without, the world hears once.
TEST(BSPWorld, EveryCopyOfANodeIsFiledAnewWhetherItsBoxChangedBeforeTheNoticesOrBetween) {
    for (const bool before : {true, false})
        for (const bool notifiers : {false, true})
            for (const int copies : {1, 2}) {
                // Names the combination in a failure message, as the same checks run for all
                // eight.
                SCOPED_TRACE(testing::Message() << (before ? "before" : "between") << ", notifiers " << notifiers
                                                << ", copies " << copies);
                const auto world = Make<BSPWorld>();
                world->SupportsNotification(notifiers);
                StandardObjectManager manager(world);
                FillWithGrid(*world, 10);
                const auto grown = BoxedNode::At({4, 4, 0});
                for (int i = 0; i < copies; ++i)
                    world->Add(grown.Get());
                YieldedThroughCells(world->GetIterator());

                // Keeps the old corner but reaches x = 40, past the grid's end at 19, so the
                // tree's own box has to grow too.
                const SBox3 box({4, 4, 0}, {40, 5, 1});
                if (before) {
                    grown->WorldBox(box);
                    // The box is already new when the packet is made; the packet brings only the
                    // flags, and SyncChanges makes the manager carry it out.
                    const auto packet = grown->NewChangePacket();
                    packet->SetFlags(ChangeFlags::Geometry);
                    manager.ChangeNode(packet);
                    manager.SyncChanges();
                } else {
                    // Without notifiers the world is named here, or it would not hear of the
                    // change; with them it must not be named, or it would hear twice.
                    const ChangeNotice notice(*grown, ChangeFlags::Geometry, notifiers ? nullptr : world.Get());
                    grown->WorldBox(box);
                }

                // The search by the present box passes only cells whose boxes hold it, as the cull and the pick do.
                EXPECT_NE(world->Root().FindCellContainingNode(grown.Get()), nullptr);
                EXPECT_EQ(std::ranges::count(YieldedThroughCells(world->GetIterator()), grown.Get()), copies);
                EXPECT_EQ(world->Count(), 100 + copies);
                EXPECT_TRUE(world->WorldBox(0.0).Contains(grown->WorldBox()));
                for (int i = 0; i < copies; ++i) {
                    world->Remove(grown.Get());
                    // One Remove takes out one copy: of two, the node is still found after the
                    // first call and gone after the second.
                    EXPECT_EQ(world->Root().FindCellContainingNode(grown.Get()) != nullptr, i + 1 < copies) << i;
                }
                EXPECT_EQ(world->Root().TotalMemberCount(), 100);
            }
}

TEST(RenderList, YieldsItsNodesInOrderWithOutsideOnesLastAndSoDoesItsClone) {
    const auto a = BoxedNode::At({0, 0, 0}), b = BoxedNode::At({2, 0, 0}), c = OutsideNode();
    const auto list = Make<ARenderList>();
    // The outside node is added first, so its last place in the walk cannot come from the order of
    // adding.
    for (const auto& node : {c, a, b})
        list->Add(node.Get());

    EXPECT_THAT(Yielded(list->GetIterator()), ElementsAre(a.Get(), b.Get(), c.Get()));
    // Cloned before the removal below, which must leave the clone's own list as it was.
    const auto clone = list->Clone();
    list->Remove(a.Get());
    EXPECT_THAT(Yielded(list->GetIterator()), ElementsAre(b.Get(), c.Get()));
    EXPECT_THAT(Yielded(clone->GetIterator()), ElementsAre(a.Get(), b.Get(), c.Get()));
    EXPECT_NE(clone->UID(), list->UID());
}

TEST(RenderList, TheCostIsThatOfTheLatestTree) {
    const auto list = Make<ARenderList>(nullptr, true);
    list->CompileBSP();
    EXPECT_EQ(list->GetCost(), 0.0f);

    FillWithGrid(*list, 2);
    // Adding nodes makes the cost of the earlier, empty tree void at once: until the next compile
    // the list counts as a plain one, at 1.
    EXPECT_EQ(list->GetCost(), 1.0f);
    list->CompileBSP();
    EXPECT_FLOAT_EQ(list->GetCost(), 1.0f);

    FillWithGrid(*list, 30);
    list->CompileBSP();
    // With 904 nodes the tree pays off: its cost falls below three tenths of the plain list's.
    EXPECT_LT(list->GetCost(), 0.3f);

    // A box without end leaves no share to tell: the tree is taken as costing what the plain list costs.
    for (const double end : {SBox3::kInfinity, -SBox3::kInfinity}) {
        const auto endless = BoxedNode::At({});
        // Orders the two ends, so the box runs from 0 to infinity in one round and from minus
        // infinity to 0 in the other, never inside out.
        endless->WorldBox(SBox3({0, 0, std::min(end, 0.0)}, {1, 1, std::max(end, 0.0)}));
        list->Add(endless.Get());
        list->CompileBSP();
        EXPECT_EQ(list->GetCost(), 1.0f) << end;
        list->Remove(endless.Get());
    }
}

TEST(RenderList, LocalesGetATreeEachAndAreHandedOutOneAfterTheOther) {
    GridLocaleStrategy strategy;
    ALocale* const locales[] = {nullptr, strategy.GetLocale(vec3d(1e9, 0, 0)), strategy.GetLocale(vec3d(0, 1e9, 0))};
    const auto list = Make<ARenderList>(nullptr, Acceleration::Locales);
    int index = 0;
    // The locales are set after the nodes were added and without a notice, which is enough here
    // because the first walk comes later. Of 144 nodes each locale, null included, gets 48.
    for (const auto& node : FillWithGrid(*list, 12))
        node->Locale(locales[index++ % 3]);

    auto* const cell = InterfaceCast<LocaleCell>(Yielded(list->GetIterator()).at(0));
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(cell->ChildCount(), 3);
    EXPECT_EQ(cell->WorldBox(), SBox3({0, 0, 0}, {23, 23, 1}));
    for (ISpatialNode* const tree : Yielded(cell->GetIterator())) {
        const auto members = YieldedThroughCells(tree->GetIterator());
        EXPECT_EQ(members.size(), 48u);
        for (ISpatialNode* const member : members)
            EXPECT_EQ(member->RenderNode()->Locale(), members.front()->RenderNode()->Locale());
    }

    const IteratorPtr iterator = cell->GetIterator();
    // While someone holds this object the iterator reports its next tree as deferred; letting go
    // of it, as Reset() does below, frees the next one.
    AutoPtr<ITraversalSyncObject> stateBelow = iterator->SyncObject();
    EXPECT_TRUE(iterator->IsNextDeferred());
    stateBelow.Reset();
    EXPECT_FALSE(iterator->IsNextDeferred());
}

TEST(LocaleCell, AddsOneNodeAtATimeToItsLocaleTreeAndFindsItOnlyThere) {
    GridLocaleStrategy strategy;
    ALocale* const far = strategy.GetLocale(vec3d(1e9, 0, 0));
    const auto cell = Make<LocaleCell>();
    // With no trees yet the cell counts as a leaf itself; once it has children it counts as
    // interior.
    EXPECT_EQ(cell->TotalLeafCellCount(), 1);
    EXPECT_EQ(cell->TotalInteriorCellCount(), 0);

    ListOfNodes nodes;
    for (int i = 0; i < 6; ++i) {
        nodes.push_back(BoxedNode::At({2.0 * i, 0, 0}));
        nodes.back()->Locale(i % 2 ? far : nullptr);
        cell->AddMember(nodes.back().Get());
    }
    // A null member is ignored: the counts below are those of the six nodes.
    cell->AddMember(nullptr);
    ASSERT_EQ(cell->ChildCount(), 2);
    EXPECT_EQ(cell->TotalMemberCount(), 6);
    EXPECT_EQ(cell->TotalLeafCellCount(), 2);
    EXPECT_EQ(cell->TotalInteriorCellCount(), 1);
    EXPECT_EQ(cell->WorldBox(), SBox3({0, 0, 0}, {11, 1, 1}));
    // Trees stand in the order in which their locales first came: null with node 0, the far one
    // with node 1.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(cell->FindCellContainingNode(nodes[i].Get()), cell->Child(i % 2 ? 1 : 0)) << i;

    // RemoveMember looks only at the cell's own members, and the nodes lie in its children;
    // RemoveFromTree goes down to them.
    EXPECT_FALSE(cell->RemoveMember(nodes[0].Get()));
    EXPECT_TRUE(cell->RemoveFromTree(nodes[1].Get()));
    EXPECT_FALSE(cell->RemoveFromTree(nodes[1].Get()));
    EXPECT_EQ(cell->TotalMemberCount(), 5);

    // A node that moved to another locale is looked for in that locale's tree only.
    nodes[2]->Locale(far);
    EXPECT_EQ(cell->FindCellContainingNode(nodes[2].Get()), nullptr);
    EXPECT_FALSE(cell->RemoveFromTree(nodes[2].Get()));
    // This locale has no tree in the cell at all, which must end the search just as quietly. The
    // node stays counted where it was filed.
    nodes[2]->Locale(strategy.GetLocale(vec3d(0, 1e9, 0)));
    EXPECT_FALSE(cell->RemoveFromTree(nodes[2].Get()));
    EXPECT_EQ(cell->TotalMemberCount(), 5);
}

TEST(OrderedWorld, ItsCellsCountAndNameTheirMembersAndWeighTheirBoxes) {
    const auto world = Make<OrderedWorld>(2, 2);
    ListOfNodes nodes;
    for (int i = 0; i < 5; ++i) {
        nodes.push_back(BoxedNode::At({2.0 * i, 0, 0}));
        world->Add(nodes.back().Get());
    }
    const auto cells = Yielded(world->GetIterator());
    ASSERT_EQ(cells.size(), 5u);
    // The cast is unchecked and relies on this world's walk yielding nothing but ordered cells;
    // at() throws on a bad index.
    const auto cellAt = [&](int index) { return static_cast<OrderedWorldCell*>(cells.at(index)); };

    // The root holds no member itself; below it lie all five nodes, four of them under its first child.
    ASSERT_NE(cellAt(0)->Parent(), nullptr);
    EXPECT_EQ(cellAt(0)->Parent()->TotalMemberCount(), 5);
    EXPECT_EQ(cellAt(0)->TotalMemberCount(), 1);
    EXPECT_EQ(cellAt(2)->TotalMemberCount(), 4);
    OrderedWorldCell* const oldest = cellAt(4);
    EXPECT_EQ(oldest->TotalMemberCount(), 2);
    EXPECT_EQ(oldest->Member(0), nodes[0].Get());
    EXPECT_EQ(oldest->Member(1), nodes[1].Get());
    EXPECT_EQ(oldest->Member(2), nullptr);
    EXPECT_EQ(oldest->Member(-1), nullptr);
    // Node 4 lies in another leaf, yet this one answers with itself: here a result other than null
    // does not prove that the cell holds the node.
    EXPECT_EQ(oldest->FindCellContainingNode(nodes[4].Get()), oldest);

    // Box {0..3, 0..1, 0..1}: the lengths sum to 5, weighed by two members.
    EXPECT_FLOAT_EQ(oldest->GeometricProbability(), 5.0f);
    EXPECT_FLOAT_EQ(oldest->TotalProbabilityCost(), 10.0f);
    // The cost weighs a cell's own members only; the four nodes below this interior cell do not
    // count.
    EXPECT_FLOAT_EQ(cellAt(2)->TotalProbabilityCost(), 0.0f);
}

// A cell of one child would make every new leaf a chain as deep as the tree: a world asked for one is given two.
TEST(OrderedWorld, AFanOutOfOneGrowsATreeOfCellsInProportionToItsNodes) {
    const auto world = Make<OrderedWorld>(1, 1);
    EXPECT_EQ(world->FanOut(), 2);
    ListOfNodes nodes;
    for (int i = 0; i < 1000; ++i) {
        nodes.push_back(BoxedNode::At({2.0 * i, 0, 0}));
        world->Add(nodes.back().Get());
    }
    const auto cells = Yielded(world->GetIterator());
    // Even with a leaf for each node, 1000 leaves under cells of two children need about 1000
    // interior cells, and the bound leaves room for some cells not yet full.
    EXPECT_LT(cells.size(), 2100u);
    EXPECT_EQ(static_cast<OrderedWorldCell*>(cells.front())->Parent()->TotalMemberCount(), 1000);
}

TEST(OrderedWorld, YieldsItsCellsFromTheNewestLeafToTheOldest) {
    const auto world = Make<OrderedWorld>(2, 2);
    // Plain pointers, kept alive by the world alone; they must not be followed after Clear().
    std::vector<ISpatialNode*> n;
    for (int i = 0; i < 5; ++i) {
        const auto node = BoxedNode::At({2.0 * i, 0, 0});
        world->Add(node.Get());
        n.push_back(node.Get());
    }

    std::vector<std::vector<ISpatialNode*>> contents;
    const auto cells = Yielded(world->GetIterator());
    for (ISpatialNode* const cell : cells)
        contents.push_back(Yielded(cell->GetIterator()));
    // The empty entries are interior cells, which have no members of their own and are yielded
    // before the cells below them.
    EXPECT_THAT(contents, ElementsAre(ElementsAre(), ElementsAre(n[4]), ElementsAre(), ElementsAre(n[2], n[3]),
                                      ElementsAre(n[0], n[1])));
    EXPECT_EQ(cells[2]->WorldBox(), SBox3({0, 0, 0}, {7, 1, 1}));

    // The interior cell holds the newest leaf, and the old root the two full leaves before it.
    const auto cellAt = [&](int index) { return static_cast<OrderedWorldCell*>(cells.at(index)); };
    ASSERT_EQ(cells.size(), 5u);
    EXPECT_EQ(cellAt(0)->ChildCount(), 1);
    EXPECT_EQ(cellAt(0)->Child(0), cellAt(1));
    EXPECT_EQ(cellAt(2)->ChildCount(), 2);
    // Children are stored from the oldest to the newest, the reverse of the order in which the
    // walk yields them.
    EXPECT_EQ(cellAt(2)->Child(0), cellAt(4));
    EXPECT_EQ(cellAt(2)->Child(1), cellAt(3));
    EXPECT_EQ(cellAt(0)->Parent(), cellAt(2)->Parent());

    // This world does not take out single nodes: Remove fails even for one it holds.
    EXPECT_FALSE(world->Remove(n[0]));
    world->Clear();
    // A cleared world still yields one cell, so a walk over it is not empty.
    EXPECT_EQ(Yielded(world->GetIterator()).size(), 1u);
}

} // namespace
} // namespace QEL::Graphics
