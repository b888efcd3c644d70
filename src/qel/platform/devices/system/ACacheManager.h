#pragma once

#include <qel/platform/devices/device/LazyCaches.h>
#include <qel/platform/objects/Core.h>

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
        return mCaches.Get<Cache>();
    }

    /// The class factory's "LineStyleCache"; null when there is none.
    AutoPtr<ARefCounted> LineStyles() const;

private:
    friend class Sys;

    ACacheManager() = default;

    LazyCaches mCaches;
};

} // namespace QEL::Devices
