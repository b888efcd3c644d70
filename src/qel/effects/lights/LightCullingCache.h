#pragma once

#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Graphics {

/// The decision that a light must be on in this frame, or may be off.
struct LightCullingRecord {
    /// Switches the light, and stamps it with the device's frame. False when it was that way already.
    bool Update(const AVirtualDevice* device) const;

    AutoPtr<LightInstance> light;
    bool enable = false;
};

/// The decisions of one frame. A light is switched on at once, but waits in a queue to be switched off.
class LightCullingCache {
public:
    explicit LightCullingCache(int capacity = 0) { SetCapacity(capacity); }

    /// Borrowed; may be null.
    AVirtualDevice* VirtualDevice() const { return mDevice; }
    void SetVirtualDevice(AVirtualDevice* device) { mDevice = device; }

    /// How many decisions of each kind were added since `Clear`.
    int EnabledLightCount() const { return mEnabledCount; }
    void EnabledLightCount(int count) { mEnabledCount = count; }
    int DisabledLightCount() const { return mDisabledCount; }
    void DisabledLightCount(int count) { mDisabledCount = count; }

    /// The length of the queue.
    int Count() const { return static_cast<int>(mQueue.size()); }
    /// The queue grows beyond it as needed. Setting it drops the newest records that do not fit.
    int Capacity() const { return std::max(mCapacity, Count()); }
    void SetCapacity(int capacity);

    void Add(const LightCullingRecord& record);
    /// Switches the first `count` queued lights off and the others on, and empties the queue.
    void Flush(int count);
    /// Forgets the queue and the counts.
    void Clear();

private:
    std::vector<LightCullingRecord> mQueue;
    AVirtualDevice* mDevice = nullptr;
    int mCapacity = 0;
    int mEnabledCount = 0;
    int mDisabledCount = 0;
};

} // namespace QEL::Graphics
