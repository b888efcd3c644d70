#include <qel/platform/devices/device/LazyCaches.h>

#include <stdexcept>

namespace QEL::Devices {

std::size_t LazyCaches::NextSlot() {
    static std::atomic<std::size_t> sNext = 0;
    const std::size_t slot = sNext++;
    if (slot >= kMaxTypes) throw std::length_error("Too many types of cache.");
    return slot;
}

void LazyCaches::Adopt(std::size_t slot, std::shared_ptr<void> object) {
    // Kept first: a slot must never name an object that a failed keeping has freed.
    void* const address = object.get();
    mObjects.emplace_back(slot, std::move(object));
    mSlots[slot].store(address, std::memory_order_release);
}

void LazyCaches::Clear() {
    const std::lock_guard lock(mMutex);
    while (!mObjects.empty()) {
        const auto [slot, object] = std::move(mObjects.back());
        mObjects.pop_back();
        mSlots[slot].store(nullptr, std::memory_order_relaxed);
    }
}

} // namespace QEL::Devices
