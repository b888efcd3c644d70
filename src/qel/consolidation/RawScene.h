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

    /// The tree, under a node that drawing prunes.
    ISpatialNode* TreeNode() const { return mTreeNode.Get(); }

    /// Yields the given parts (the tree node among them, where it is wanted) in their order, then the nodes that stand
    /// outside the tree.
    IteratorPtr GetIterator(std::vector<ISpatialNode*> parts);
    /// The tree node and the nodes outside it.
    IteratorPtr GetIterator() { return GetIterator({TreeNode()}); }

private:
    AutoPtr<FilterNode> WrapTree() const { return MakeSceneNode(&mIndex.Root(), NodeFlags::DrawnByConsolidation); }

    SpatialIndex mIndex;
    AutoPtr<FilterNode> mTreeNode = WrapTree();
};

} // namespace QEL::Graphics
