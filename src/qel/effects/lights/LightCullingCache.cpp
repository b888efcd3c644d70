/*
 * Applies a decision to switch a light on at once and queues the others, so that `Flush` can still
 * choose how many go off.
 */
#include <qel/effects/lights/LightCullingCache.h>

#include <qel/platform/devices/device/AVirtualDevice.h>

namespace QEL::Graphics {

bool LightCullingRecord::Update(const AVirtualDevice* device) const {
    if (!light || light->LightEnabled() == enable) return false;

    light->LightEnabled(enable);
    if (device) light->FrameStamp(device->FrameCounter());
    return true;
}

void LightCullingCache::SetCapacity(int capacity) {
    mCapacity = std::max(capacity, 0);
    if (Count() > mCapacity) mQueue.resize(mCapacity);
}

void LightCullingCache::Add(const LightCullingRecord& record) {
    if (record.enable) {
        ++mEnabledCount;
        record.Update(mDevice);
    } else {
        ++mDisabledCount;
        mQueue.push_back(record);
    }
}

void LightCullingCache::Flush(int count) {
    for (int index = 0; index < Count(); ++index) {
        // With five queued and a `count` of 3, entries 0 to 2 go off and 3 and 4 on.
        mQueue[index].enable = index >= count;
        mQueue[index].Update(mDevice);
    }
    // The two counts stay until `Clear`.
    mQueue.clear();
}

void LightCullingCache::Clear() {
    mQueue.clear();
    mEnabledCount = 0;
    mDisabledCount = 0;
}

} // namespace QEL::Graphics
