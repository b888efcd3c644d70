#pragma once

#include <atomic>
#include <cstdint>

namespace QEL::Devices {

/// Immutable data of which a device makes a twin of its own (a buffer, texture or program of the graphics API) when it
/// first draws with it. Held by std::shared_ptr; recorded commands hold it too, so it outlives the draws that use it.
/// The twins are deleted on their render threads after the resource dies. Needs no device, and any thread may use it.
class DeviceResource {
public:
    DeviceResource(const DeviceResource&) = delete;
    DeviceResource& operator=(const DeviceResource&) = delete;

    /// Unique in the process, never 0 and never reused.
    std::uint64_t Id() const { return mId; }

    /// Called by a device that makes a twin, so that the many resources that have none die without telling anybody.
    void NoteTwin() const { mHasTwin.store(true, std::memory_order_relaxed); }
    bool HasTwin() const { return mHasTwin.load(std::memory_order_relaxed); }

protected:
    DeviceResource();
    ~DeviceResource();

private:
    const std::uint64_t mId;
    mutable std::atomic<bool> mHasTwin = false;
};

/// Hears of the death of every resource that has a twin on some device, on the thread that drops the last reference.
class ITwinOwner {
public:
    /// False when it finds no memory to note the death: the twin then stays until the owner ends. Reports nothing, as
    /// it is called under the owners' lock, and throws nothing, as it is called by destructors.
    virtual bool Retire(std::uint64_t resourceId) noexcept = 0;

    static void Register(ITwinOwner& owner);
    static void Unregister(ITwinOwner& owner);

protected:
    ~ITwinOwner() = default;
};

} // namespace QEL::Devices
