#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace QEL::Devices {

/// At most one object of each type, made at first use and destroyed in reverse order of making. Thread-safe; finding an
/// object that exists takes no lock.
class LazyCaches {
public:
    LazyCaches() = default;
    LazyCaches(const LazyCaches&) = delete;
    LazyCaches& operator=(const LazyCaches&) = delete;
    ~LazyCaches() { Clear(); }

    template <class T, class... Arguments>
    T& Get(Arguments... arguments) {
        static const std::size_t slot = NextSlot();
        if (void* const existing = mSlots[slot].load(std::memory_order_acquire)) return *static_cast<T*>(existing);

        const std::lock_guard lock(mMutex);
        if (!mSlots[slot].load(std::memory_order_relaxed)) Adopt(slot, std::make_shared<T>(arguments...));
        return *static_cast<T*>(mSlots[slot].load(std::memory_order_relaxed));
    }

    void Clear();

private:
    static constexpr std::size_t kMaxTypes = 64;

    static std::size_t NextSlot();
    void Adopt(std::size_t slot, std::shared_ptr<void> object);

    std::array<std::atomic<void*>, kMaxTypes> mSlots = {};
    std::recursive_mutex mMutex; ///< One object's constructor may ask for another.
    std::vector<std::pair<std::size_t, std::shared_ptr<void>>> mObjects;
};

} // namespace QEL::Devices
