#pragma once

#include <qel/toolkit/nodes/RenderNodeList.h>

#include <span>

namespace QEL::Graphics {

/// Yields a leading node, if there is one, and then the nodes of one or two lists in their order. Empty slots are
/// passed over.
class NodeListIterator final : public IWorldIterator {
public:
    using Nodes = std::span<const AutoPtr<ARenderNode>>;
    /// Whether a parallel walk may share the nodes out among its threads, for lists whose order means nothing.
    enum class EOrder : bool { Kept, Free };

    NodeListIterator(ISpatialNode* leading, Nodes first, Nodes second = {}, EOrder order = EOrder::Kept)
        : mLeading(leading), mFirst(first), mSecond(second), mEnd(first.size() + second.size() + 1), mOrder(order) {}

    void MoveFirst(const vec3f&) override { mNext = mStart; }

    ISpatialNode* MoveNext() override {
        ISpatialNode* node = nullptr;
        while (!node && mNext < mEnd)
            node = At(mNext++);
        return node;
    }

    IteratorPtr SplitOff() override {
        // Below this many, a node's realization costs less than handing its share to another thread.
        constexpr std::size_t kWorthSplitting = 16;
        if (mOrder == EOrder::Kept || mEnd - mNext < kWorthSplitting) return nullptr;

        const std::size_t middle = mNext + (mEnd - mNext) / 2;
        IteratorPtr later(new NodeListIterator(*this, middle));
        mEnd = middle;
        return later;
    }

private:
    /// The part of `whole` from `start` on.
    NodeListIterator(const NodeListIterator& whole, std::size_t start)
        : mLeading(whole.mLeading),
          mFirst(whole.mFirst),
          mSecond(whole.mSecond),
          mStart(start),
          mEnd(whole.mEnd),
          mNext(start),
          mOrder(whole.mOrder) {}

    ISpatialNode* At(std::size_t position) const {
        if (position == 0) return mLeading;
        const std::size_t slot = position - 1;
        return (slot < mFirst.size() ? mFirst[slot] : mSecond[slot - mFirst.size()]).Get();
    }

    ISpatialNode* mLeading;
    Nodes mFirst;
    Nodes mSecond;
    /// Positions, the leading node's 0: this iterator yields those in [mStart, mEnd).
    std::size_t mStart = 0;
    std::size_t mEnd;
    std::size_t mNext = 0;
    EOrder mOrder;
};

} // namespace QEL::Graphics
