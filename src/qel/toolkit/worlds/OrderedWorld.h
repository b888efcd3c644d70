#pragma once

#include <qel/toolkit/cells/OrderedWorldCell.h>
#include <qel/toolkit/worlds/AWorld.h>

namespace QEL::Graphics {

/// A world that a serial walk visits in the order in which its nodes were added, and can still cull: runs of nodes
/// share a leaf with a box, in a tree that grows only at its right edge.
///
/// Nodes leave only all at once, keep their order, and are not followed when they change. A cell keeps the reach of its
/// members' strokes beside its box, as they were when they came.
class OrderedWorld : public Identified<OrderedWorld, AWorld, "OrderedWorld"> {
public:
    /// The most members of a leaf, at least 1, and the most children of a cell, at least 2: with one child a cell, each
    /// new leaf would hang at the end of a chain as deep as the tree.
    OrderedWorld(int leafCapacity, int fanOut);

    int LeafCapacity() const { return mLeafCapacity; }
    int FanOut() const { return mFanOut; }

    bool AddNode(ARenderNode* node) override;
    void Clear() override;
    /// Always -1: the world does not count, and so never supports notification.
    int Count() const override { return -1; }

    /// Yields every cell but the root, the newest leaf first; a walk takes the last cell that it met first. The filter
    /// is not used.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using AWorld::GetIterator;

    // The order is fixed: these change nothing and answer false.

    bool RemoveNode(ARenderNode*) override { return false; }
    using AWorld::Remove;
    bool Remove(int) { return false; }
    bool Insert(ARenderNode*, int) { return false; }
    bool Promote(ARenderNode*) { return false; }
    bool Demote(ARenderNode*) { return false; }
    bool PopToFront(ARenderNode*) { return false; }
    bool PushToBack(ARenderNode*) { return false; }
    bool MoveAfter(ARenderNode*, ARenderNode*) { return false; }
    bool MoveBefore(ARenderNode*, ARenderNode*) { return false; }

private:
    AutoPtr<OrderedWorldCell> NewCell(AutoPtr<OrderedWorldCell> firstChild = nullptr) const;
    void Initialize();
    /// Starts a new leaf to the right of all others.
    void GrowTree();

    int mLeafCapacity;
    int mFanOut;
    AutoPtr<OrderedWorldCell> mRoot;
    OrderedWorldCell* mCurrentLeaf = nullptr;
};

} // namespace QEL::Graphics
