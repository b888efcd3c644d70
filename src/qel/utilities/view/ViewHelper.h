#pragma once

#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Utilities {

using namespace Graphics;

/// Grows `box` by the nodes that the iterator yields, placed by `state`; null does nothing. Billboards are left out.
///
/// With a mask, only nodes that have one of its flags count, or if `include` is false only those that have none.
/// Answers the first status of a node that is not `Realized`.
EBoxStatus GetWorldBox(IWorldIterator* nodes, ADrawContext& context, const TraversalState& state, SBox3& box,
                       NodeFlags mask, bool include);

/// Measures scenes. Holds no state; a world must not change while it is measured.
class ViewHelper {
public:
    ViewHelper() = delete;

    /// The box of a world at that time; empty for null. `mask` and `include` are as above.
    static SBox3 GetWorldBox(double time, NodeFlags mask, IWorld* world, bool include);

    /// Grows `box` by the children of the state's node.
    static EBoxStatus GetBoxFromChildren(ADrawContext& context, const TraversalState& state, SBox3& box);
};

} // namespace QEL::Utilities
