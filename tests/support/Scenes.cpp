/*
 * Builds nodes, groups, change packets and traversal states for tests. BoxNode rests on NodeOf and
 * MovePacket on PacketOf, so the rules for matrices and flags stand in one place. StateAt walks a
 * path as a traversal would, from the top down.
 */
#include <support/Scenes.h>

#include <qel/platform/devices/meshes/RenderItem.h>
#include <support/Geometry.h>
#include <support/Meshes.h>

namespace QEL::Testing {

using namespace Graphics;

AutoPtr<SharedMatrix> MovedBy(const vec3f& offset) {
    return Make<SharedMatrix>(mat4f::Translation(offset));
}

AutoPtr<GeometryNode> NodeOf(const AutoPtr<IRenderGeom>& geometry, const AutoPtr<EffectInstance>& effect,
                             const mat4f& placement) {
    const auto node = Make<GeometryNode>();
    node->RenderItem(Make<RenderItem>(geometry.Get(), effect.Get()).Get());
    if (!placement.IsIdentity()) node->WorldMatrix(Make<SharedMatrix>(placement).Get());
    return node;
}

AutoPtr<GeometryNode> BoxNode(const vec3f& corner, const AutoPtr<EffectInstance>& effect) {
    // The mesh stays where BoxMesh puts it; only the node's matrix carries the corner.
    return NodeOf(BoxMesh(), effect, mat4f::Translation(corner));
}

AutoPtr<GroupNode> GroupOf(const AutoPtr<IWorld>& world, const ListOfNodes& children, const mat4f& placement) {
    const auto group = Make<GroupNode>();
    // The world is set first, so the children join a group that already has it.
    group->World(world.Get());
    if (!placement.IsIdentity()) group->WorldMatrix(Make<SharedMatrix>(placement).Get());

    // A refused child fails the test, but the group still comes back with the others.
    for (const auto& child : children)
        EXPECT_TRUE(group->AddChild(child.Get(), true));
    return group;
}

AutoPtr<ChangePacket> PacketOf(ARenderNode& node, ChangeFlags flags) {
    const auto packet = node.NewChangePacket();
    packet->Flags(flags);
    return packet;
}

AutoPtr<ChangePacket> MovePacket(ARenderNode& node, const mat4f& placement) {
    const auto packet = PacketOf(node, ChangeFlags::Matrix);
    packet->NewMatrix(Make<SharedMatrix>(placement).Get());
    return packet;
}

TraversalStatePtr StateAt(ADrawContext& context, const ListOfNodes& path) {
    TraversalStatePtr state = TraversalState::NewTraversalState();
    // The state of a node is made from that of the node before it, so a parent's box is realized
    // before its child's. An empty path gives the bare first state.
    for (const auto& node : path) {
        state = TraversalState::NewTraversalState(*state);
        state->mpNode = node.Get();
        node->RealizeWorldBox(context, *state);
    }
    return state;
}

testing::AssertionResult Near(const SBox3& actual, const SBox3& expected, double tolerance) {
    // A failure at the minimum returns at once, and the maximum is then not compared.
    if (auto result = Near(actual.mMin, expected.mMin, tolerance); !result) return result << " at the minimum";
    return Near(actual.mMax, expected.mMax, tolerance) << " at the maximum";
}

} // namespace QEL::Testing
