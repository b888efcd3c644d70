#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace QEL::Graphics {

using ListOfNodes = std::vector<AutoPtr<ARenderNode>>;
/// For lists whose order means nothing, so that `RemoveUnordered` may be used on them.
using UnorderedListOfNodes = ListOfNodes;

/// An ordered list of nodes in which a removal only empties a slot. `Compress` closes the gaps, all at once.
/// A long list finds the slot to empty through an index of where each node lies, made at its first removal.
class RenderNodeList {
public:
    /// The number of nodes.
    int LiveCount() const { return mLiveCount; }
    bool IsEmpty() const { return mLiveCount == 0; }

    /// Null where a node was removed since the last `Compress`.
    const ListOfNodes& Slots() const { return mSlots; }
    /// The number of slots, null ones included.
    int Count() const { return static_cast<int>(mSlots.size()); }
    /// The number of slots that the list holds room for.
    int Capacity() const { return static_cast<int>(mSlots.capacity()); }
    void Reserve(int capacity) { mSlots.reserve(static_cast<std::size_t>(std::max(capacity, 0))); }

    /// Sets the number of slots. New slots are null; the nodes of the slots that go are released, from the last.
    /// A negative count, or one beyond the capacity (`Reserve` first), is ignored.
    void SetCount(int count);

    bool Contains(const ARenderNode& node) const;
    void Add(ARenderNode& node);
    /// Empties the node's first slot. False when it has none.
    bool Remove(const ARenderNode& node);
    void Clear();

    /// Keeps the order. Writes nothing when there are no gaps.
    void Compress();

private:
    /// The first and the last slot that hold one node.
    struct Copies {
        int mFirst;
        int mLast;
    };

    /// From this number of slots on, a search for a node costs more than the index does.
    static constexpr int kIndexedFrom = 64;

    void IndexSlots();
    void FileInIndex(int slot);
    void DropIndex();

    ListOfNodes mSlots;
    int mLiveCount = 0;
    /// Where each node lies, while `mIndexed`: its first and last slot, and for each slot the next one that holds
    /// the same node (-1 after the last).
    std::unordered_map<const ARenderNode*, Copies> mCopies;
    std::vector<int> mNextCopy;
    bool mIndexed = false;
};

} // namespace QEL::Graphics
