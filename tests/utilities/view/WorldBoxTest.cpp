/*
 * Builds small scenes of boxes and checks the bounds that ViewHelper and the worlds report for
 * them. Expected values are either worked out by hand or, for turned groups, recomputed from
 * corner points by a local helper. Several cases run the same scene through both a BSPWorld and an
 * ARenderList, so the two kinds of storage must agree. Two cases replace static ARenderNode
 * callbacks through scoped values, which put the old callback back when the test ends.
 */
#include <qel/utilities/view/ViewHelper.h>

#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/Scenes.h>

namespace QEL::Utilities {
namespace {

using namespace Testing;

TEST(WorldBox, AMaskSelectsNodesInsideCellsAndBareGroupsButNeverBillboards) {
    const auto world = Make<BSPWorld>();
    for (int i = 0; i < 100; ++i) {
        const auto node = BoxNode({2.0f * i, 0, 0});
        // Marks boxes 40 to 59. Box i spans x from 2i to 2i + 1, so the marked ones cover 80 to
        // 119 and the whole row covers 0 to 199.
        node->SetFlags(NodeFlags::HostMark, i >= 40 && i < 60);
        world->Add(node.Get());
    }

    const auto bareGroup = Make<BaseGroupNode>();
    bareGroup->World(Make<ARenderList>().Get());
    // This child spans y from 9 to 10 and alone lifts the full box to y = 10, so losing the bare
    // group would show.
    bareGroup->AddChild(BoxNode({0, 9, 0}).Get(), false);
    world->Add(bareGroup.Get());

    // Far outside the row, so the minimum x would drop to -500 if a node with a billboard were
    // counted.
    const auto label = BoxNode({-500, 0, 0});
    label->AttachedBillboard(Make<Billboard>().Get());
    world->Add(label.Get());

    const SBox3 all({0, 0, 0}, {199, 10, 1});
    EXPECT_EQ(ViewHelper::GetWorldBox(0, NodeFlags::None, world.Get(), true), all);
    EXPECT_EQ(ViewHelper::GetWorldBox(0, NodeFlags::HostMark, world.Get(), true), SBox3({80, 0, 0}, {119, 1, 1}));
    // Asking for unmarked nodes still gives the full box, because both ends of the row and the
    // bare group are unmarked.
    EXPECT_EQ(ViewHelper::GetWorldBox(0, NodeFlags::HostMark, world.Get(), false), all);
    EXPECT_TRUE(ViewHelper::GetWorldBox(0, NodeFlags::GeometryRealized, world.Get(), false).IsEmpty());
    EXPECT_TRUE(ViewHelper::GetWorldBox(0, NodeFlags::None, nullptr, true).IsEmpty());
}

TEST(WorldBox, ChildrenInCellsAndInListsAreMeasuredInTheSameFrame) {
    const auto context = Make<ADrawContext>();

    for (const auto& world : std::vector<AutoPtr<IWorld>>{Make<BSPWorld>(), Make<ARenderList>()}) {
        const auto group = GroupOf(world, {BoxNode()}, mat4f::Translation({5, 0, 0}));
        SBox3 box;
        EXPECT_EQ(ViewHelper::GetBoxFromChildren(*context, *StateAt(*context, {group}), box), EBoxStatus::Realized);
        // The group's own translation is included: the unit box at the origin comes back at x = 5
        // to 6.
        EXPECT_EQ(box, SBox3({5, 0, 0}, {6, 1, 1}));
    }
}

/// The box around a box's corners once they are moved.
SBox3 Moved(const SBox3& box, const mat4f& placement) {
    // All corners are needed, since after a rotation any of them may become an extreme.
    SBox3 moved;
    for (int i = 0; i < SBox3::kCornerCount; ++i)
        moved.IncludePoint(vec3d(TransformPoint(vec3f(box[i]), placement)));
    return moved;
}

// Each group keeps a box in its parent's frame, the box around its children's boxes, whatever world holds them.
TEST(WorldBox, NestedTurnedGroupsAreBoxedLevelByLevel) {
    const mat4f outer = mat4f::Rotation(2, 0.5f) * mat4f::Translation({3, -1, 2});
    const mat4f inner = mat4f::Rotation(0, 0.9f) * mat4f::Translation({-4, 2, 0});
    const vec3f corners[] = {{1, 2, 3}, {-5, 0, 1}, {7, 7, 7}};
    const auto unit = [](const vec3f& corner) { return SBox3(vec3d(corner), vec3d(corner + vec3f(1, 1, 1))); };

    SBox3 innerBox = unit(corners[0]);
    innerBox.IncludeBox(unit(corners[1]));
    // Boxing again at this level can give a looser result than moving the original corners through
    // both matrices, so the order of these steps must follow the nesting.
    SBox3 outerBox = Moved(innerBox, inner);
    outerBox.IncludeBox(unit(corners[2]));
    const SBox3 expected = Moved(outerBox, outer);

    for (const bool inCells : {false, true}) {
        const auto innerGroup = GroupOf(Make<ARenderList>(), {BoxNode(corners[0]), BoxNode(corners[1])}, inner);
        const auto outerGroup = GroupOf(inCells ? AutoPtr<IWorld>(Make<BSPWorld>()) : Make<ARenderList>(),
                                        {innerGroup, BoxNode(corners[2])}, outer);
        const auto world = Make<ARenderList>();
        world->Add(outerGroup.Get());
        // The tolerance absorbs rounding from the float matrices and corners.
        EXPECT_TRUE(Near(ViewHelper::GetWorldBox(0, NodeFlags::None, world.Get(), true), expected, 1e-4)) << inCells;
    }
}

TEST(WorldBox, ANodeWithoutABoxAddsNothingAndTheFirstStatusIsPassedOn) {
    const ScopedValue hook(ARenderNode::mRealizeBoxCB, [](ADrawContext&, TraversalState&, ARenderNode* node) {
        return node->HasAny(NodeFlags::HostMark) ? EBoxStatus(7) : EBoxStatus::Realized;
    });
    const auto marked = BoxNode({5, 0, 0});
    marked->SetFlags(NodeFlags::HostMark, true);
    const auto context = Make<ADrawContext>();
    const auto group = GroupOf(Make<ARenderList>(), {BoxNode(), marked, BoxNode({0, 3, 0})});

    SBox3 box;
    EXPECT_EQ(ViewHelper::GetBoxFromChildren(*context, *StateAt(*context, {group}), box), EBoxStatus(7));
    // The marked box at x = 5 to 6 is left out, yet the child after it still counts and raises y
    // to 4.
    EXPECT_EQ(box, SBox3({0, 0, 0}, {1, 4, 1}));
}

TEST(WorldBox, AWorldMeasuresItselfOnceForEachTime) {
    static int sMeasured;
    // Being static, the counter is reachable from a lambda without captures; the scoped value
    // starts it at zero on every run.
    const ScopedValue count(sMeasured, 0);
    const ScopedValue hook(ARenderNode::mRealizeAttributesCB,
                           [](ADrawContext& context, TraversalState&, ARenderNode* node) {
                               ++sMeasured;
                               // Placing the node at x = time makes the box reveal which time it
                               // was measured for.
                               node->WorldMatrix(MovedBy({float(context.Time()), 0, 0}).Get());
                           });
    const auto world = Make<ARenderList>();
    world->Add(BoxNode().Get());

    EXPECT_EQ(world->WorldBox(3).mMin.x, 3);
    EXPECT_FALSE(world->Add(nullptr));
    EXPECT_EQ(world->WorldBox(3).mMin.x, 3);
    EXPECT_EQ(world->WorldBox(8).mMin.x, 8);
    // One measurement for time 3 and one for time 8: the repeated query reuses its result, and the
    // rejected null node does not discard it.
    EXPECT_EQ(sMeasured, 2);
}

} // namespace
} // namespace QEL::Utilities
