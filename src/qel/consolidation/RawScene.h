#pragma once

#include <qel/toolkit/nodes/FilterNode.h>
#include <qel/toolkit/worlds/SpatialIndex.h>

namespace QEL::Graphics {

/// Wraps the root of a tree, for agents to recognise by `mark`.
AutoPtr<FilterNode> MakeSceneNode(AutoPtr<ISpatialNode> root, NodeFlags mark);

/// The nodes of a consolidating world as the host added them, for the passes that need each one.
class RawScene {
public:
    /// Not to be cleared other than through `Clear`.
    SpatialIndex& Index() { return mIndex; }
    int Count() const { return mIndex.Count(); }

    void Clear();

    /// Yields the merged parts, then with `includeTree` the tree under a node that drawing prunes, then the nodes that
    /// stand outside the tree.
    IteratorPtr GetIterator(std::vector<ISpatialNode*> mergedParts, bool includeTree);

private:
    AutoPtr<FilterNode> WrapTree() const { return MakeSceneNode(&mIndex.Root(), NodeFlags::DrawnByConsolidation); }

    SpatialIndex mIndex;
    AutoPtr<FilterNode> mTreeNode = WrapTree();
};

} // namespace QEL::Graphics
