#pragma once

#include <qel/toolkit/worlds/AWorld.h>

namespace QEL::Graphics {

/// A world of at most one node, so that a pipeline can be run over that node alone.
class SingleNodeWorld : public Identified<SingleNodeWorld, AWorld, "SingleNodeWorld"> {
public:
    /// Takes the place of the node held so far; null empties the world. Always true.
    bool AddNode(ARenderNode* node) override;
    /// True also for a node that is not held.
    bool RemoveNode(ARenderNode* node) override;
    void Clear() override;
    int Count() const override { return mNode ? 1 : 0; }
    bool HoldsNodesOutsideTrees() const override { return mNode && mNode->HasAny(NodeFlags::OutsideTrees); }

    using AWorld::GetIterator;
    IteratorPtr GetIterator(ESceneFilter filter) override;

    void NodeChanged(ISpatialNode* node, ChangeFlags flags) override;

private:
    AutoPtr<ARenderNode> mNode;
};

} // namespace QEL::Graphics
