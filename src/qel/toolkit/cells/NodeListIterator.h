#pragma once

#include <qel/toolkit/nodes/RenderNodeList.h>

#include <span>

namespace QEL::Graphics {

/// Yields a leading node, if there is one, and then the nodes of one or two lists in their order. Empty slots are
/// passed over.
class NodeListIterator final : public IWorldIterator {
public:
    using Nodes = std::span<const AutoPtr<ARenderNode>>;

    NodeListIterator(ISpatialNode* leading, Nodes first, Nodes second = {})
        : mLeading(leading), mFirst(first), mSecond(second) {}

    void MoveFirst(const vec3f&) override { mNext = 0; }

    ISpatialNode* MoveNext() override {
        ISpatialNode* node = nullptr;
        while (!node && mNext <= mFirst.size() + mSecond.size())
            node = At(mNext++);
        return node;
    }

private:
    ISpatialNode* At(std::size_t position) const {
        if (position == 0) return mLeading;
        const std::size_t slot = position - 1;
        return (slot < mFirst.size() ? mFirst[slot] : mSecond[slot - mFirst.size()]).Get();
    }

    ISpatialNode* mLeading;
    Nodes mFirst;
    Nodes mSecond;
    std::size_t mNext = 0;
};

} // namespace QEL::Graphics
