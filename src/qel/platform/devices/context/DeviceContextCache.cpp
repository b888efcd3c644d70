/*
 * Keeps no pool: lending asks the base device to make a clone and copy its state, and returning
 * one merely flushes what it recorded.
 */
#include <qel/platform/devices/context/DeviceContextCache.h>

#include <qel/platform/devices/device/AVirtualDevice.h>

namespace QEL::Devices {

AutoPtr<AVirtualDevice> DeviceContextCache::Acquire() {
    return mBase->SupportsMultiThreading() ? mBase->AcquireClone() : nullptr;
}

void DeviceContextCache::Release(AVirtualDevice& device) {
    if (device.IsClone()) mBase->ReleaseClone(device);
}

DeviceContextCache& AVirtualDevice::DeviceContexts() const {
    return Cache<DeviceContextCache>();
}

} // namespace QEL::Devices
