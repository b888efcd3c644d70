#pragma once

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/nodes/GeometryNode.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/nodes/RenderNodeList.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <gtest/gtest.h>

/// Small scenes for tests.
namespace QEL::Testing {

AutoPtr<SharedMatrix> MovedBy(const vec3f& offset);

/// The identity gives a node without a matrix.
AutoPtr<Graphics::GeometryNode> NodeOf(const AutoPtr<Devices::IRenderGeom>& geometry,
                                       const AutoPtr<Devices::EffectInstance>& effect = nullptr,
                                       const mat4f& placement = {});

/// The unit cube from `corner` on, placed by its matrix.
AutoPtr<Graphics::GeometryNode> BoxNode(const vec3f& corner = {},
                                        const AutoPtr<Devices::EffectInstance>& effect = nullptr);

/// A group that follows the changes of its children, which go into `world`.
AutoPtr<Graphics::GroupNode> GroupOf(const AutoPtr<IWorld>& world, const Graphics::ListOfNodes& children,
                                     const mat4f& placement = {});

AutoPtr<Graphics::ChangePacket> PacketOf(Graphics::ARenderNode& node, Graphics::ChangeFlags flags);
AutoPtr<Graphics::ChangePacket> MovePacket(Graphics::ARenderNode& node, const mat4f& placement);

/// The state at the last node of a path from the top of a world, with every box on the way realized.
Graphics::TraversalStatePtr StateAt(Devices::ADrawContext& context, const Graphics::ListOfNodes& path);

testing::AssertionResult Near(const SBox3& actual, const SBox3& expected, double tolerance = 1e-5);

} // namespace QEL::Testing
