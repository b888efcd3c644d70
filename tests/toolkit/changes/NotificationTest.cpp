/*
 * Checks that whoever lies above a changed node, groups and worlds alike, learns of the change and
 * keeps its box and its filing right. Most tests build a small tree of groups, send one packet at
 * a time through a StandardObjectManager and compare world boxes with values worked out by hand.
 * News travels either by notifiers hung on the nodes or by the manager telling the world, and the
 * parameterized tests run both ways. The last tests look at the notifiers themselves: when they
 * are dropped, who hears the end of a change, and how their list behaves while it is walked.
 */
#include <qel/toolkit/changes/ChangeNotice.h>

#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/BoxedNode.h>
#include <support/LiveObjects.h>
#include <support/Scenes.h>

#include <gmock/gmock.h>

#include <algorithm>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;

template <class World>
AutoPtr<World> WorldOf(const ListOfNodes& nodes, bool notifying = true) {
    const auto world = Make<World>();
    // Set before the nodes are added, so that they come in under the chosen way of following.
    world->SupportsNotification(notifying);
    for (const auto& node : nodes)
        world->Add(node.Get());
    return world;
}

// A new manager for each call makes the packet a batch of its own, with nothing left waiting on
// return. The world may be null, in which case just the notifiers on the node can pass the news
// on.
void Apply(const AutoPtr<IWorld>& world, const AutoPtr<ChangePacket>& packet) {
    StandardObjectManager manager(world);
    manager.ChangeNode(packet);
    manager.SyncChanges();
}

/// Writes its name into a log: "<a" before a change, "a>" after it.
class LoggingNotifier : public DependencyNotifier {
public:
    // The log is held by reference and must outlive the notifier, which can stay on its node until
    // the node goes.
    LoggingNotifier(ARefCounted& owner, std::string name, std::vector<std::string>& log)
        : DependencyNotifier(owner), mName(std::move(name)), mLog(log) {}

    void NodeAboutToChange(ARenderNode&, ChangeFlags) override { mLog.push_back("<" + mName); }
    void NodeChanged(ARenderNode&, ChangeFlags) override { mLog.push_back(mName + ">"); }

private:
    std::string mName;
    std::vector<std::string>& mLog;
};

/// With true the world hangs notifiers on its nodes; with false the manager tells it.
class NestedChanges : public testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Notifying, NestedChanges, testing::Bool());

// Matrices apply from the leaf upwards: x from 10 to 11, doubled by the inner group, gives 20 to
// 22, and with a scaling of 3 gives 30 to 33. The outer move then replaces the shift of 100 in y,
// which is why y falls back to 0 while z starts at -50.
TEST_P(NestedChanges, TheWorldBoxFollowsALeafAndTheGroupsAboveIt) {
    const auto leaf = BoxNode();
    const auto inner = GroupOf(Make<BSPWorld>(), {leaf}, mat4f::Scaling(2));
    const auto outer = GroupOf(Make<ARenderList>(), {inner}, mat4f::Translation({0, 100, 0}));
    const auto world = WorldOf<BSPWorld>({outer}, GetParam());
    EXPECT_TRUE(Near(world->WorldBox(0), {{0, 100, 0}, {2, 102, 2}}));

    Apply(world, MovePacket(*leaf, mat4f::Translation({10, 0, 0})));
    EXPECT_TRUE(Near(world->WorldBox(0), {{20, 100, 0}, {22, 102, 2}}));

    Apply(world, MovePacket(*inner, mat4f::Scaling(3)));
    EXPECT_TRUE(Near(world->WorldBox(0), {{30, 100, 0}, {33, 103, 3}}));

    Apply(world, MovePacket(*outer, mat4f::Translation({0, 0, -50})));
    EXPECT_TRUE(Near(world->WorldBox(0), {{30, 0, -50}, {33, 3, -47}}));

    // Filing a node anew must neither lose it nor leave a second entry behind.
    EXPECT_EQ(world->Count(), 1);
    EXPECT_EQ(inner->World()->Count(), 1);
    for (const auto& node : ListOfNodes{leaf, inner, outer})
        EXPECT_FALSE(node->HasAny(NodeFlags::Changing | NodeFlags::AboutToChange));
    // The tree has to find the group under its present box after three moves, which fails if one
    // of them left it filed by an old one.
    EXPECT_TRUE(world->Remove(outer.Get()));
}

TEST_P(NestedChanges, AGroupReachedOverTwoPathsIsFiledWithItsWholeBox) {
    const auto leaf = BoxNode();
    const auto left = GroupOf(Make<BSPWorld>(), {leaf}, mat4f::Translation({-10, 0, 0}));
    const auto right = GroupOf(Make<BSPWorld>(), {leaf}, mat4f::Translation({10, 0, 0}));
    const auto world = WorldOf<BSPWorld>({GroupOf(Make<BSPWorld>(), {left, right})}, GetParam());
    // Called so that the world has measured itself before the move; a box first measured
    // afterwards would be right even if nobody had passed on the news.
    world->WorldBox(0);

    Apply(world, MovePacket(*leaf, mat4f::Translation({0, 7, 0})));
    // The leaf shows up at x -10 to -9 and at 10 to 11, both now at y 7. A group filed after
    // hearing from one path alone would still reach down to y 0 through the other.
    EXPECT_TRUE(Near(world->WorldBox(0), {{-10, 7, 0}, {11, 8, 1}}));
}

// Packets that only bring or take children change the group's box all the same: a world without notifiers, told
// directly, must keep its box and file the group anew, or the group's next move looks for it where it never was.
TEST_P(NestedChanges, ChildrenBroughtAndTakenByPacketsMoveTheWorldBoxAndTheGroupsFiling) {
    const auto group = GroupOf(Make<BSPWorld>(), {BoxNode()});
    const auto world = WorldOf<BSPWorld>({group, BoxNode({-5, 0, 0})}, GetParam());
    EXPECT_TRUE(Near(world->WorldBox(0), {{-5, 0, 0}, {1, 1, 1}}));

    const auto far = BoxNode({40, 0, 0});
    const auto bring = Make<GroupChangePacket>(*group);
    bring->ChildToAdd(far.Get());
    Apply(world, bring);
    EXPECT_TRUE(Near(world->WorldBox(0), {{-5, 0, 0}, {41, 1, 1}}));

    Apply(world, MovePacket(*group, mat4f::Translation({0, 10, 0})));
    // The group now spans {0, 10, 0} to {41, 11, 1}; the lower corner comes from the lone node at
    // -5, which did not move.
    EXPECT_TRUE(Near(world->WorldBox(0), {{-5, 0, 0}, {41, 11, 1}}));
    // Counted cell by cell, so an entry left in a former cell would show as a second copy.
    EXPECT_EQ(std::ranges::count(YieldedThroughCells(world->GetIterator()), group.Get()), 1);

    const auto take = Make<GroupChangePacket>(*group);
    take->ChildToRemove(far.Get());
    Apply(world, take);
    EXPECT_TRUE(Near(world->WorldBox(0), {{-5, 0, 0}, {1, 11, 1}}));
    EXPECT_EQ(std::ranges::count(YieldedThroughCells(world->GetIterator()), group.Get()), 1);
}

// Groups may share one world; its children hang a notifier for the group that brought them only, yet every group
// that holds them is changed with them.
TEST_P(NestedChanges, GroupsThatShareAWorldAllFollowItsChildren) {
    const auto leaf = BoxNode();
    const AutoPtr<IWorld> shared = Make<BSPWorld>();
    const auto left = GroupOf(shared, {leaf}, mat4f::Translation({-10, 0, 0}));
    // Brings no children itself, so it depends on being told about those that the left group put
    // into the shared world.
    auto right = GroupOf(shared, {}, mat4f::Translation({10, 0, 0}));
    const auto world = WorldOf<BSPWorld>({left, right}, GetParam());
    EXPECT_TRUE(Near(world->WorldBox(0), {{-10, 0, 0}, {11, 1, 1}}));

    Apply(world, MovePacket(*leaf, mat4f::Translation({0, 40, 0})));
    EXPECT_TRUE(Near(right->WorldBox(), {{10, 40, 0}, {11, 41, 1}}));
    EXPECT_TRUE(Near(world->WorldBox(0), {{-10, 40, 0}, {11, 41, 1}}));

    const auto bring = Make<GroupChangePacket>(*left);
    bring->ChildToAdd(BoxNode({0, 0, 30}).Get());
    Apply(world, bring);
    // Within the shared world the leaf lies at y 40 to 41 and the new node at z 30 to 31, together
    // {0, 0, 0} to {1, 41, 31}; this group adds 10 in x.
    EXPECT_TRUE(Near(right->WorldBox(), {{10, 0, 0}, {11, 41, 31}}));
    EXPECT_TRUE(Near(world->WorldBox(0), {{-10, 0, 0}, {11, 41, 31}}));
    for (const auto& group : {left, right})
        EXPECT_EQ(std::ranges::count(YieldedThroughCells(world->GetIterator()), group.Get()), 1);

    // The group that brought the children lets go of the world: the others still follow them, and go on doing so
    // when the one that took them over is gone.
    const auto last = GroupOf(shared, {});
    // The left group swaps its world for an empty one, so the leaf can no longer be followed on
    // its behalf.
    left->World(Make<BSPWorld>().Get());
    Apply(world, MovePacket(*leaf, mat4f::Translation({0, 20, 0})));
    EXPECT_TRUE(Near(right->WorldBox(), {{10, 0, 0}, {11, 21, 31}}));

    // Both the world and the test's own handle have to let go before the group can die and leave
    // the last one alone with the shared world.
    EXPECT_TRUE(world->Remove(right.Get()));
    right.Reset();
    EXPECT_TRUE(Near(last->WorldBox(), {{0, 0, 0}, {1, 21, 31}}));
    // The last group was not added to the outer world, so its box can follow just through what
    // hangs on the leaf.
    Apply(world, MovePacket(*leaf, mat4f::Translation({0, 0, 0})));
    EXPECT_TRUE(Near(last->WorldBox(), {{0, 0, 0}, {1, 1, 31}}));
}

// A world may hold a child more than once, each copy followed from when a group brings it until one takes it away,
// whichever of the groups that share the world do so.
TEST_P(NestedChanges, EachCopyOfAChildIsFollowedUntilItLeaves) {
    struct Case {
        const char* name;
        int byOther, byOwn;
        bool otherLetsGo;
    };
    for (const auto& [name, byOther, byOwn, otherLetsGo] : {
             Case{"twice by the group", 0, 2, false},
             Case{"once by each of two groups", 1, 1, false},
             Case{"once by each, the other letting go", 1, 1, true},
             Case{"twice by the other, which lets go, and once by the group", 2, 1, true},
         }) {
        SCOPED_TRACE(name);
        const auto leaf = BoxNode();
        const AutoPtr<IWorld> shared = Make<BSPWorld>();
        const auto other = GroupOf(shared, {});
        const auto group = GroupOf(shared, {});
        // The first byOther copies come from the other group and the rest from the group under
        // test: with 2 and 1, copies 0 and 1 are the other's and copy 2 is the group's.
        for (int copy = 0; copy < byOther + byOwn; ++copy)
            (copy < byOther ? other : group)->AddChildAndNotifier(leaf.Get());
        const auto world = WorldOf<BSPWorld>({group}, GetParam());
        // The copies that the other group brought stay in the shared world and still have to be
        // followed.
        if (otherLetsGo) other->World(Make<BSPWorld>().Get());

        for (int copies = byOther + byOwn; copies > 0; --copies) {
            // A new place for each round, 30, 20 and 10 with three copies, so a box left over from
            // the round before cannot match.
            const float x = 10.0f * static_cast<float>(copies);
            Apply(world, MovePacket(*leaf, mat4f::Translation({x, 0, 0})));
            EXPECT_TRUE(Near(shared->WorldBox(0), {{x, 0, 0}, {x + 1, 1, 1}})) << copies << " copies";
            EXPECT_TRUE(Near(world->WorldBox(0), {{x, 0, 0}, {x + 1, 1, 1}})) << copies << " copies";

            // The group takes away copies that the other one brought as well; following must stop
            // by copy, not by who added it.
            const auto take = Make<GroupChangePacket>(*group);
            take->ChildToRemove(leaf.Get());
            Apply(world, take);
            EXPECT_EQ(shared->Count(), copies - 1);
        }
        // With the last copy gone, no notifier may stay behind on the leaf.
        EXPECT_EQ(NotifierList::Of(*leaf)->Count(), 0);
    }
}

TEST_P(NestedChanges, ASingleNodeWorldsBoxFollowsItsNode) {
    const auto leaf = BoxNode();
    const auto world = WorldOf<SingleNodeWorld>({leaf}, GetParam());
    EXPECT_TRUE(Near(world->WorldBox(0), {{0, 0, 0}, {1, 1, 1}}));

    Apply(world, MovePacket(*leaf, mat4f::Translation({10, 0, 0})));
    EXPECT_TRUE(Near(world->WorldBox(0), {{10, 0, 0}, {11, 1, 1}}));
}

TEST(Notification, ChildrenThatComeAndGoReachTheWorldAboveAndAreFollowedMeanwhile) {
    const auto group = GroupOf(Make<BSPWorld>(), {BoxNode()});
    const auto world = WorldOf<BSPWorld>({group});
    const auto child = BoxNode({4, 0, 0});

    const auto packet = Make<GroupChangePacket>(*group);
    packet->ChildToAdd(child.Get());
    Apply(world, packet);
    EXPECT_EQ(world->WorldBox(0).mMax.x, 5);
    // The mark is cleared although the test still holds the packet: syncing through the manager
    // ends the child's change, whereas a bare UpdateNode leaves it open until the packet is gone.
    EXPECT_FALSE(child->HasAny(NodeFlags::Changing));

    Apply(world, MovePacket(*child, mat4f::Translation({8, 0, 0})));
    EXPECT_EQ(world->WorldBox(0).mMax.x, 9);

    // A direct edit without a packet must reach the world above just the same; the box shrinks to
    // the first child, which ends at 1.
    EXPECT_TRUE(group->RemoveChild(child.Get(), true));
    EXPECT_EQ(world->WorldBox(0).mMax.x, 1);
    EXPECT_EQ(NotifierList::Of(*child)->Count(), 0);

    EXPECT_TRUE(group->AddChild(child.Get(), true));
    // The child kept its matrix while it was out, so it returns at x 8 and ends at 9.
    EXPECT_EQ(world->WorldBox(0).mMax.x, 9);
}

TEST(Notification, OwnersThatAreGoneOrHaveLetGoAreNeverCalled) {
    // Declared first and so destroyed last, after the nodes and worlds of this test.
    const LiveObjects<DependencyNotifier> notifiers;
    const auto leaf = BoxNode();

    // These three owners die at the end of their statements, while the leaf that they followed
    // lives on.
    GroupOf(Make<BSPWorld>(), {leaf});
    WorldOf<BSPWorld>({leaf});
    WorldOf<SingleNodeWorld>({leaf});

    const auto refitted = GroupOf(Make<BSPWorld>(), {leaf});
    refitted->World(Make<BSPWorld>().Get());
    const auto cleared = WorldOf<SingleNodeWorld>({leaf});
    cleared->Clear();
    // A single-node world has room for one, so the second node pushes the leaf out.
    const auto replaced = WorldOf<SingleNodeWorld>({leaf, BoxNode()});

    const auto host = Make<BSPWorld>();
    const auto notifier = Make<DependencyNotifier>(*host);
    // The object given here dies at once while the host stays alive: the notifier must end with
    // either of them.
    notifier->EndWith(*Make<BSPWorld>());
    NotifierList::Attach(*leaf, notifier);

    // Without a world to tell, this change walks just the leaf's notifiers, which is when the
    // stale ones have to go.
    Apply(nullptr, MovePacket(*leaf, mat4f::Scaling(2)));
    EXPECT_EQ(NotifierList::Of(*leaf)->Count(), 0);
    EXPECT_EQ(refitted->World()->Count(), 0);
    // The test's own handle is the last one; a former owner still holding the leaf would raise the
    // count.
    EXPECT_EQ(leaf->RefCount(), 1);
}

TEST(Notification, ExactlyThoseWhoHeardTheStartOfAChangeHearItsEnd) {
    std::vector<std::string> log;
    const auto node = BoxNode();
    auto owner = Make<SingleNodeWorld>();
    const auto attach = [&](const char* name) {
        const auto notifier = Make<LoggingNotifier>(*owner, name, log);
        NotifierList::Attach(*node, notifier);
        return notifier;
    };

    const auto removedMeanwhile = attach("a");
    attach("removedBefore")->MarkRemoved();
    attach("b");

    const int worlds = SingleNodeWorld::CurObjectCount();
    {
        // The notice tells the start when it is made and the end when it leaves the scope, so what
        // happens in between falls within the change.
        const ChangeNotice notice(*node, ChangeFlags::Hide);
        removedMeanwhile->MarkRemoved();
        attach("late");
        owner.Reset();
        // Letting go of the owner does not destroy it yet: the notice keeps it alive, as its
        // notifiers are still to hear the end.
        EXPECT_EQ(SingleNodeWorld::CurObjectCount(), worlds);
    }
    // "a" hears the end although it was removed meanwhile, and "late" does not, having missed the
    // start. The one removed beforehand hears neither.
    EXPECT_THAT(log, ElementsAre("<a", "<b", "a>", "b>"));
    EXPECT_EQ(SingleNodeWorld::CurObjectCount(), worlds - 1);
}

TEST(NotifierList, RemovedNotifiersStayUntilTheOutermostWalkEnds) {
    const auto node = BoxNode();
    const auto owner = Make<SingleNodeWorld>();
    std::vector<DependencyNotifier*> all;
    for (int i = 0; i < 4; ++i) {
        all.push_back(new DependencyNotifier(*owner));
        NotifierList::Attach(*node, all.back());
    }

    std::vector<DependencyNotifier*> visited;
    NotifierList::ForEach(*node, [&](DependencyNotifier& notifier) {
        visited.push_back(&notifier);
        if (&notifier == all[1]) notifier.MarkRemoved();
        // This inner walk ends while the outer one is under way. Clearing out all[1] at that point
        // would shift the list under the outer walk, which could then miss a notifier.
        NotifierList::ForEach(*node, [](DependencyNotifier&) {});
    });
    EXPECT_EQ(std::exchange(visited, {}), all);

    NotifierList::ForEach(*node, [&](DependencyNotifier& notifier) { visited.push_back(&notifier); });
    // The last notifier has moved into the gap at index 1, so removal does not keep the order of
    // the rest.
    EXPECT_THAT(visited, ElementsAre(all[0], all[3], all[2]));
}

} // namespace
} // namespace QEL::Graphics
