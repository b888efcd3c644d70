#pragma once

#include <qel/platform/objects/threads/Mutex.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace QEL::Devices {

/// The current version of an immutable DeviceResource. An edit publishes a new version, while draws recorded earlier
/// keep the one they saw. Publishing and reading may happen on different threads at once.
template <class Resource>
class Versioned {
public:
    /// The id of the current version, 0 when there is none. Takes no lock.
    std::uint64_t VersionId() const { return mId.load(std::memory_order_relaxed); }

    std::shared_ptr<const Resource> Snapshot() const {
        const std::lock_guard lock(mMutex);
        return mCurrent;
    }

    void Publish(std::shared_ptr<const Resource> version) {
        const std::lock_guard lock(mMutex);
        mId.store(version ? version->Id() : 0, std::memory_order_relaxed);
        mCurrent.swap(version);
    }

private:
    /// Held for the copy of a pointer.
    mutable Objects::Threads::SpinMutex mMutex;
    std::shared_ptr<const Resource> mCurrent;
    std::atomic<std::uint64_t> mId = 0;
};

} // namespace QEL::Devices
