#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>

#include <vector>

namespace QEL::Graphics {

using ListOfNodes = std::vector<AutoPtr<ARenderNode>>;
/// For lists whose order means nothing, so that `RemoveUnordered` may be used on them.
using UnorderedListOfNodes = ListOfNodes;

/// An ordered list of nodes in which a removal only empties a slot. `Compress` closes the gaps, all at once.
class RenderNodeList {
public:
    /// The number of nodes.
    int LiveCount() const { return mLiveCount; }
    bool IsEmpty() const { return mLiveCount == 0; }

    /// Null where a node was removed since the last `Compress`.
    const ListOfNodes& Slots() const { return mSlots; }

    bool Contains(const ARenderNode& node) const;
    void Add(ARenderNode& node);
    /// Empties the node's first slot. False when it has none.
    bool Remove(const ARenderNode& node);
    void Clear();

    /// Keeps the order. Writes nothing when there are no gaps.
    void Compress();

private:
    ListOfNodes mSlots;
    int mLiveCount = 0;
};

} // namespace QEL::Graphics
