#pragma once

#include <qel/platform/objects/Core.h>

namespace QEL::Devices {

class AVirtualDevice;

/// Lends worker threads devices of their own, which draw into the targets of one base device. It does not keep that
/// device alive. Thread-safe.
class DeviceContextCache {
public:
    explicit DeviceContextCache(AVirtualDevice* base) : mBase(base) {}

    /// A clone with the base device's current targets and states; null when the device is not multi-threaded.
    AutoPtr<AVirtualDevice> Acquire();

    /// What `device` has drawn comes before whatever the base device draws next. Ignores a device that is no clone.
    void Release(AVirtualDevice& device);

private:
    AVirtualDevice* const mBase;
};

} // namespace QEL::Devices
