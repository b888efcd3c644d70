#pragma once

#include <qel/platform/objects/Core.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace QEL::Devices {

/// Owns the caches that belong to no device: one of each class, made at first use and destroyed, newest first, when
/// the library shuts down. Thread-safe; finding a cache that exists takes no lock.
class ACacheManager {
public:
    ACacheManager(const ACacheManager&) = delete;
    ACacheManager& operator=(const ACacheManager&) = delete;

    /// `Cache` is default-constructible and guards itself.
    template <class Cache>
    Cache& Get() {
        static Slot sSlot{[]() -> void* { return new Cache; }, [](void* cache) { delete static_cast<Cache*>(cache); }};
        void* cache = sSlot.cache.load(std::memory_order_acquire);
        return *static_cast<Cache*>(cache ? cache : Fill(sSlot));
    }

    /// The class factory's "LineStyleCache"; null when there is none.
    AutoPtr<ARefCounted> LineStyles() const;

private:
    friend class Sys;

    struct Slot {
        void* (*make)();
        void (*destroy)(void*);
        std::atomic<void*> cache = nullptr;
    };

    ACacheManager() = default;

    void* Fill(Slot& slot);
    void Clear();

    std::recursive_mutex mMutex; // A cache may ask for another as it is made.
    std::vector<Slot*> mFilled;
};

} // namespace QEL::Devices
