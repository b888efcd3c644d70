#include <qel/toolkit/nodes/RenderNodeList.h>

#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/support/Containers.h>

namespace QEL::Graphics {

bool RenderNodeList::Contains(const ARenderNode& node) const {
    return Objects::Contains(mSlots, &node);
}

void RenderNodeList::Add(ARenderNode& node) {
    mSlots.emplace_back(&node);
    ++mLiveCount;
}

bool RenderNodeList::Remove(const ARenderNode& node) {
    const int index = IndexOf(mSlots, &node);
    if (index < 0) return false;

    --mLiveCount;
    mSlots[index].Reset();
    return true;
}

void RenderNodeList::Clear() {
    // The nodes go last, so that a destruction hook finds the list consistent.
    const ListOfNodes released = std::exchange(mSlots, {});
    mLiveCount = 0;
}

void RenderNodeList::SetCount(int count) {
    if (count < 0 || count > Capacity()) return;

    // From the last slot down, so that a destruction hook finds the slots below still in place.
    while (Count() > count) {
        const AutoPtr<ARenderNode> released = std::move(mSlots.back());
        mSlots.pop_back();
        if (released) --mLiveCount;
    }
    mSlots.resize(static_cast<std::size_t>(count));
}

QEL_PICK_ROAD void RenderNodeList::Compress() {
    if (std::ssize(mSlots) != mLiveCount) std::erase_if(mSlots, [](const auto& slot) { return !slot; });
}

} // namespace QEL::Graphics
