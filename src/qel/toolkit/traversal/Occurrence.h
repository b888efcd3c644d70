#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

/// One link of the path of groups under which a walk met a node, innermost first. Immutable; holds its node and the
/// rest of the path.
class Occurrence final : public Identified<Occurrence, ARefCounted, "Occurrence">, public FixedBlockAllocated {
public:
    Occurrence(Occurrence* parent, ARenderNode& node) : mpParent(parent), mpNode(&node) {}

    /// Null at the top of the world.
    Occurrence* Parent() const { return mpParent.Get(); }
    ARenderNode* RenderNode() const { return mpNode.Get(); }
    /// Null when the node is no group.
    BaseGroupNode* Group() const;

private:
    AutoPtr<Occurrence> mpParent;
    AutoPtr<ARenderNode> mpNode;
};

} // namespace QEL::Graphics
