#pragma once

#include <qel/toolkit/nodes/GeometryNode.h>

namespace QEL::Graphics {

/// A node that draws one of the state's items, placed and clipped as the walk has it. The item stays as it is: a
/// geometry node keeps its matrix in its item, so the node gets one of its own.
AutoPtr<GeometryNode> NodeWithCopyOf(IRenderItem& item, const TraversalState& state);

} // namespace QEL::Graphics
