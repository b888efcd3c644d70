#include <qel/toolkit/changes/StandardObjectManager.h>

#include <qel/toolkit/changes/GroupChangePacket.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/BoxedNode.h>
#include <support/RunOnThreads.h>
#include <support/Scenes.h>

#include <gmock/gmock.h>

#include <random>
#include <string>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;

/// One node, and what a series of requests should have made of it.
struct Subject {
    AutoPtr<GeometryNode> node = BoxNode();
    bool inWorld = false;
    bool hidden = false;
    float x = 0;
};

void EditAtRandom(StandardObjectManager& manager, Subject& subject, std::mt19937& random) {
    if (!std::exchange(subject.inWorld, true)) manager.AddNode(subject.node);

    for (int edit = 0; edit < 5; ++edit) {
        if (random() % 2) {
            subject.x = float(random() % 1000);
            manager.ChangeNode(MovePacket(*subject.node, mat4f::Translation({subject.x, 0, 0})));
        } else {
            subject.hidden = random() % 2;
            manager.ChangeNode(PacketOf(*subject.node, subject.hidden ? ChangeFlags::Hide : ChangeFlags::Show));
        }
    }
}

TEST(StandardObjectManager, PacketsFromEightThreadsGiveTheSerialResult) {
    constexpr int kThreads = 8;
    const auto world = Make<BSPWorld>();
    world->SupportsNotification(true);
    StandardObjectManager manager(world);
    std::vector<Subject> subjects(400);

    for (int round = 0; round < 3; ++round) {
        RunOnThreads(kThreads, [&](int thread) {
            std::mt19937 random(round * kThreads + thread);
            for (std::size_t i = thread; i < subjects.size(); i += kThreads) {
                if (subjects[i].inWorld && random() % 4 == 0) {
                    manager.RemoveNode(subjects[i].node);
                    subjects[i].inWorld = false;
                } else {
                    EditAtRandom(manager, subjects[i], random);
                }
            }
        });
        EXPECT_EQ(manager.ChangePacketCount(), std::ssize(subjects));
        manager.SyncChanges();
        EXPECT_EQ(manager.ChangePacketCount(), 0);

        const auto held = YieldedThroughCells(world->GetIterator());
        for (const Subject& subject : subjects) {
            EXPECT_EQ(std::ranges::count(held, subject.node.Get()), subject.inWorld ? 1 : 0);
            EXPECT_EQ(subject.node->WorldBox().mMin.x, subject.x);
            EXPECT_EQ(subject.node->HasAny(NodeFlags::Hidden), subject.hidden);
            EXPECT_FALSE(subject.node->HasAny(NodeFlags::Changing | NodeFlags::AboutToChange));
        }
    }
}

// The waiting packets are found by node in a table that grows with a batch and is let go after a small one: no batch
// may merge into the packets of the one before.
TEST(StandardObjectManager, PacketsMergeByNodeInBatchesOfEverySize) {
    const auto world = Make<BSPWorld>();
    StandardObjectManager manager(world);
    std::vector<Subject> subjects(3000);
    for (Subject& subject : subjects)
        world->Add(subject.node.Get());

    for (const std::size_t batch : {3000, 10, 3000, 2}) {
        for (std::size_t i = 0; i < batch; ++i) {
            Subject& subject = subjects[i];
            subject.x = float(batch + i);
            subject.hidden = !subject.hidden;
            manager.ChangeNode(MovePacket(*subject.node, mat4f::Translation({subject.x - 1, 0, 0})));
            manager.ChangeNode(PacketOf(*subject.node, subject.hidden ? ChangeFlags::Hide : ChangeFlags::Show));
            manager.ChangeNode(MovePacket(*subject.node, mat4f::Translation({subject.x, 0, 0})));
        }
        EXPECT_EQ(manager.ChangePacketCount(), int(batch));
        manager.SyncChanges();
        for (const Subject& subject : subjects) {
            EXPECT_EQ(subject.node->WorldBox().mMin.x, subject.x);
            EXPECT_EQ(subject.node->HasAny(NodeFlags::Hidden), subject.hidden);
        }
    }
    EXPECT_EQ(int(YieldedThroughCells(world->GetIterator()).size()), std::ssize(subjects));
}

/// Logs what reaches the world.
class LoggingManager : public StandardObjectManager {
public:
    LoggingManager() : StandardObjectManager(Make<BSPWorld>()) {}

    std::vector<std::string> Sync() {
        SyncChanges();
        return std::exchange(mLog, {});
    }

private:
    void AddToWorld(ARenderNode&) override { mLog.push_back("add"); }
    void AddToWorld(ARenderNode&, ARenderNode* reference, bool side) override {
        mLog.push_back(reference && side ? "add beside" : "add astray");
    }
    void RemoveFromWorld(ARenderNode&) override { mLog.push_back("remove"); }
    void WorldAboutToChange(IChangePacket&) override { mLog.push_back("change"); }

    std::vector<std::string> mLog;
};

TEST(StandardObjectManager, OnlyPacketsOfOneClassMergeAndNoneWhoseOrderMatters) {
    LoggingManager manager;
    const auto node = BoxNode();

    manager.RemoveNode(node);
    manager.AddNode(node);
    EXPECT_THAT(manager.Sync(), ElementsAre("change"));

    manager.AddNode(node);
    manager.ChangeNode(Make<ChangePacket>(*node));
    EXPECT_THAT(manager.Sync(), ElementsAre("add", "change"));

    const auto beside = PacketOf(*node, ChangeFlags::Add | ChangeFlags::NextToReference | ChangeFlags::ReferenceSide);
    beside->ReferenceNode(BoxNode().Get());
    manager.RemoveNode(node);
    manager.ChangeNode(beside);
    manager.ChangeNode(PacketOf(*node, ChangeFlags::Hide));
    // The world may hold the node already, so it hears of the change that comes with the addition.
    EXPECT_THAT(manager.Sync(), ElementsAre("remove", "change", "add beside"));
    EXPECT_TRUE(node->HasAny(NodeFlags::Hidden));

    manager.RemoveNode(node);
    manager.AddNode(node);
    EXPECT_THAT(manager.Sync(), ElementsAre("change"));
}

// A node taken out and put back within one batch never leaves, so what was asked of it meanwhile must reach it.
TEST(StandardObjectManager, ANodeTakenOutAndPutBackInOneBatchKeepsWhatWasAskedMeanwhile) {
    const auto world = Make<BSPWorld>();
    const auto node = BoxNode();
    world->Add(node.Get());
    StandardObjectManager manager(world);

    manager.RemoveNode(node);
    manager.ChangeNode(MovePacket(*node, mat4f::Translation({20, 0, 0})));
    manager.AddNode(node);
    manager.SyncChanges();
    EXPECT_EQ(world->Count(), 1);
    EXPECT_TRUE(Near(node->WorldBox(), {{20, 0, 0}, {21, 1, 1}}));
    EXPECT_TRUE(Near(world->WorldBox(0), {{20, 0, 0}, {21, 1, 1}}));

    manager.RemoveNode(node);
    manager.ChangeNode(MovePacket(*node, mat4f::Translation({30, 0, 0})));
    manager.SyncChanges();
    EXPECT_EQ(world->Count(), 0);
    EXPECT_TRUE(Near(node->WorldBox(), {{20, 0, 0}, {21, 1, 1}}));
}

// A node may be in a world more than once, and each request adds or takes one copy, whether the requests share a batch
// or not: two additions in one batch must not merge into one, nor two removals.
TEST(StandardObjectManager, EachAdditionAndRemovalInOneBatchMovesOneCopy) {
    struct Case {
        std::string requests;
        int copies;
    };
    // The node starts with two copies.
    for (const auto& [requests, copies] : {Case{"++", 4}, Case{"++-", 3}, Case{"++--", 2}, Case{"+--", 1},
                                           Case{"--", 0}, Case{"--+", 1}, Case{"-+-", 1}, Case{"+-+-+", 3}}) {
        const auto world = Make<BSPWorld>();
        const auto node = BoxNode();
        world->Add(node.Get());
        world->Add(node.Get());
        StandardObjectManager manager(world);

        for (const char request : requests) {
            if (request == '+')
                manager.AddNode(node);
            else
                manager.RemoveNode(node);
        }
        manager.SyncChanges();
        EXPECT_EQ(world->Count(), copies) << requests;
        EXPECT_EQ(std::ranges::count(YieldedThroughCells(world->GetIterator()), node.Get()), copies) << requests;
    }
}

// A change that comes in the batch of an addition may be one of a node that is held already, here by a group and by
// the world itself: they must hear of it as of any other change.
TEST(StandardObjectManager, AChangeThatComesWithAnAdditionReachesWhoeverHoldsTheNode) {
    for (const bool notifying : {false, true}) {
        const auto leaf = BoxNode();
        const auto group = GroupOf(Make<BSPWorld>(), {leaf});
        const auto world = Make<BSPWorld>();
        world->SupportsNotification(notifying);
        world->Add(group.Get());
        StandardObjectManager manager(world);
        EXPECT_TRUE(Near(world->WorldBox(0), {{0, 0, 0}, {1, 1, 1}}));

        manager.AddNode(leaf);
        manager.ChangeNode(MovePacket(*leaf, mat4f::Translation({20, 0, 0})));
        manager.SyncChanges();
        EXPECT_TRUE(Near(group->WorldBox(), {{20, 0, 0}, {21, 1, 1}}));
        EXPECT_TRUE(Near(world->WorldBox(0), {{20, 0, 0}, {21, 1, 1}}));

        // Now that the world holds the node itself, as a second copy.
        manager.AddNode(leaf);
        manager.ChangeNode(MovePacket(*leaf, mat4f::Translation({30, 0, 0})));
        manager.SyncChanges();
        EXPECT_TRUE(Near(world->WorldBox(0), {{30, 0, 0}, {31, 1, 1}}));
    }
}

TEST(StandardObjectManager, AWorldWithoutNotifiersHearsOnceOfEveryPacket) {
    struct CountingWorld : BSPWorld {
        void NodeChanged(ISpatialNode* node, ChangeFlags flags) override {
            BSPWorld::NodeChanged(node, flags);
            changed.push_back(node);
        }
        std::vector<ISpatialNode*> changed;
    };
    const auto world = Make<CountingWorld>();
    const auto group = GroupOf(Make<BSPWorld>(), {});
    const auto wrapper = GroupOf(world, {group});
    StandardObjectManager manager(world);

    const auto packet = Make<GroupChangePacket>(*group);
    packet->ChildToAdd(BoxNode().Get());
    wrapper->ClearNotifiers();
    manager.ChangeNode(packet);
    manager.SyncChanges();
    EXPECT_THAT(world->changed, ElementsAre(group.Get()));
    world->changed.clear();

    // This node reaches the world through the wrapper's notifier as well.
    const auto leaf = BoxNode();
    wrapper->AddChild(leaf.Get(), true);
    manager.ChangeNode(PacketOf(*group, ChangeFlags::Hide));
    manager.ChangeNode(PacketOf(*leaf, ChangeFlags::Hide));
    manager.SyncChanges();
    EXPECT_EQ(std::ranges::count(world->changed, group.Get()), 1);
    EXPECT_EQ(std::ranges::count(world->changed, leaf.Get()), 1);
}

// A world that does not follow notices hears of every edited node, also of the children of its groups, which lie in the
// groups' own trees; one child lies in the world's tree as well. Moves through the manager must leave each tree holding
// just its own nodes where they now are, and the groups filed by their new boxes.
TEST(StandardObjectManager, MovedChildrenOfGroupsLeaveEachTreeWithItsOwnNodesInPlace) {
    const auto world = Make<BSPWorld>();
    StandardObjectManager manager(world);
    std::vector<AutoPtr<GroupNode>> groups;
    ListOfNodes children;
    for (int group = 0; group < 60; ++group) {
        ListOfNodes own;
        for (int child = 0; child < 4; ++child)
            own.push_back(BoxNode({float(8 * group + 2 * child), float(3 * group), 0}));
        groups.push_back(GroupOf(Make<BSPWorld>(), own));
        world->Add(groups.back().Get());
        children.insert(children.end(), own.begin(), own.end());
    }
    ARenderNode& twice = *children[17];
    world->Add(&twice);
    YieldedThroughCells(world->GetIterator());

    std::mt19937 random(3);
    for (int round = 0; round < 4; ++round) {
        for (int move = 0; move < 40; ++move) {
            ARenderNode& child = move == 0 ? twice : *children[random() % children.size()];
            const vec3f place{float(random() % 500), float(random() % 200), 0};
            manager.ChangeNode(MovePacket(child, mat4f::Translation(place)));
        }
        manager.SyncChanges();

        std::vector<ISpatialNode*> expected = {&twice};
        for (const auto& group : groups)
            expected.push_back(group.Get());
        auto held = YieldedThroughCells(world->GetIterator());
        std::ranges::sort(held);
        std::ranges::sort(expected);
        EXPECT_EQ(held, expected);
        EXPECT_NE(world->Root().FindCellContainingNode(&twice), nullptr);
        for (const auto& group : groups) {
            EXPECT_NE(world->Root().FindCellContainingNode(group.Get()), nullptr);
            auto& inside = static_cast<BSPWorld&>(*group->World());
            for (ISpatialNode* const child : YieldedThroughCells(inside.GetIterator())) {
                EXPECT_TRUE(group->WorldBox().Contains(child->WorldBox()));
                EXPECT_NE(inside.Root().FindCellContainingNode(child), nullptr);
            }
        }
    }
}

// A host may write into a matrix that it made and a node holds, and then send the node that same matrix: the world must
// file the node where the new values put it.
TEST(StandardObjectManager, ANodeMovedByWritingIntoItsOwnMatrixIsFiledAnew) {
    const auto world = Make<BSPWorld>();
    StandardObjectManager manager(world);
    ListOfNodes nodes;
    for (int i = 0; i < 400; ++i) {
        nodes.push_back(BoxNode({float(2 * (i % 20)), float(2 * (i / 20)), 0}));
        world->Add(nodes.back().Get());
    }
    YieldedThroughCells(world->GetIterator());

    ARenderNode& node = *nodes[21];
    node.WorldMatrix()->Values() = mat4f::Translation({300, 0, 0});
    const auto packet = node.NewChangePacket();
    packet->NewMatrix(node.WorldMatrix());
    packet->SetFlags(ChangeFlags::Matrix);
    manager.ChangeNode(packet);
    manager.SyncChanges();

    EXPECT_EQ(node.WorldBox().mMin, vec3d(300, 0, 0));
    EXPECT_NE(world->Root().FindCellContainingNode(&node), nullptr);
    EXPECT_TRUE(world->WorldBox(0.0).Contains(node.WorldBox()));
}

TEST(StandardObjectManager, CallbacksRunBeforeTheFirstPacketAndOnlyWhenThereIsOne) {
    static std::vector<int> sCountsSeen;
    const auto note = [](IBaseInterface* world) { sCountsSeen.push_back(InterfaceCast<IWorld>(world)->Count()); };

    const auto world = Make<BSPWorld>();
    StandardObjectManager manager(world);
    manager.RegisterChangedCallback(note, world.Get());
    manager.RegisterChangedCallback(note, world.Get());
    manager.RegisterChangedCallback(nullptr, world.Get());
    manager.SyncChanges();

    manager.AddNode(BoxNode());
    manager.AddNode(BoxNode());
    manager.SyncChanges();

    EXPECT_TRUE(manager.UnregisterChangedCallback(note, world.Get()));
    EXPECT_FALSE(manager.UnregisterChangedCallback(note, nullptr));
    manager.AddNode(BoxNode());
    manager.SyncChanges();

    EXPECT_THAT(std::exchange(sCountsSeen, {}), ElementsAre(0, 0, 2));
}

} // namespace
} // namespace QEL::Graphics
