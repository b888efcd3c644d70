#include <qel/toolkit/nodes/RenderNodeList.h>

#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/support/Containers.h>

#include <new>

namespace QEL::Graphics {

bool RenderNodeList::Contains(const ARenderNode& node) const {
    return mIndexed ? mCopies.contains(&node) : Objects::Contains(mSlots, &node);
}

void RenderNodeList::Add(ARenderNode& node) {
    mSlots.emplace_back(&node);
    ++mLiveCount;
    if (!mIndexed) return;

    try {
        mNextCopy.push_back(-1);
        FileInIndex(Count() - 1);
    } catch (const std::bad_alloc&) {
        // The node is in the list; only the index, which the list can do without, is lost.
        DropIndex();
    }
}

bool RenderNodeList::Remove(const ARenderNode& node) {
    if (!mIndexed && Count() >= kIndexedFrom) {
        try {
            IndexSlots();
        } catch (const std::bad_alloc&) {
            DropIndex(); // And search.
        }
    }
    int index = -1;
    if (mIndexed) {
        const auto copies = mCopies.find(&node);
        if (copies == mCopies.end()) return false;
        index = copies->second.mFirst;
        const int next = mNextCopy[static_cast<std::size_t>(index)];
        if (next < 0)
            mCopies.erase(copies);
        else
            copies->second.mFirst = next;
    } else {
        index = IndexOf(mSlots, &node);
        if (index < 0) return false;
    }

    --mLiveCount;
    // The node goes last, so that a destruction hook finds the list consistent.
    const AutoPtr<ARenderNode> released = std::move(mSlots[static_cast<std::size_t>(index)]);
    return true;
}

void RenderNodeList::Clear() {
    DropIndex();
    // The nodes go last, so that a destruction hook finds the list consistent.
    const ListOfNodes released = std::exchange(mSlots, {});
    mLiveCount = 0;
}

void RenderNodeList::IndexSlots() {
    DropIndex();
    mCopies.reserve(static_cast<std::size_t>(mLiveCount));
    mNextCopy.assign(mSlots.size(), -1);
    for (int slot = 0; slot < Count(); ++slot)
        if (mSlots[static_cast<std::size_t>(slot)]) FileInIndex(slot);
    mIndexed = true;
}

void RenderNodeList::FileInIndex(int slot) {
    const auto [copies, first] = mCopies.try_emplace(mSlots[static_cast<std::size_t>(slot)].Get(), Copies{slot, slot});
    if (first) return;

    mNextCopy[static_cast<std::size_t>(copies->second.mLast)] = slot;
    copies->second.mLast = slot;
}

void RenderNodeList::DropIndex() {
    mIndexed = false;
    mCopies = {};
    mNextCopy = {};
}

void RenderNodeList::SetCount(int count) {
    if (count < 0 || count > Capacity()) return;
    if (count != Count()) DropIndex();

    // From the last slot down, so that a destruction hook finds the slots below still in place.
    while (Count() > count) {
        const AutoPtr<ARenderNode> released = std::move(mSlots.back());
        mSlots.pop_back();
        if (released) --mLiveCount;
    }
    mSlots.resize(static_cast<std::size_t>(count));
    // A destruction hook that removed a node meanwhile may have indexed slots that have gone since.
    if (mIndexed && Count() != std::ssize(mNextCopy)) DropIndex();
}

QEL_PICK_ROAD void RenderNodeList::Compress() {
    if (std::ssize(mSlots) == mLiveCount) return;

    std::erase_if(mSlots, [](const auto& slot) { return !slot; });
    if (!mIndexed) return;
    // Every node keeps its entry, so that filing the slots again allocates nothing but the shorter chain.
    for (auto& [node, copies] : mCopies)
        copies = {-1, -1};
    mNextCopy.assign(mSlots.size(), -1);
    for (int slot = 0; slot < Count(); ++slot) {
        Copies& copies = mCopies.find(mSlots[static_cast<std::size_t>(slot)].Get())->second;
        if (copies.mFirst < 0)
            copies.mFirst = slot;
        else
            mNextCopy[static_cast<std::size_t>(copies.mLast)] = slot;
        copies.mLast = slot;
    }
}

} // namespace QEL::Graphics
