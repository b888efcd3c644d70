#pragma once

#include <memory>

namespace QEL::Devices {

class AVirtualDevice;

/// Refers to a device without keeping it alive. Comes from AVirtualDevice::Weak.
class WeakDevice {
public:
    WeakDevice() = default;
    explicit WeakDevice(const std::shared_ptr<AVirtualDevice*>& self) : mSelf(self) {}

    /// Null once the device is gone. It must not die while the answer is in use.
    AVirtualDevice* Get() const {
        const auto self = mSelf.lock();
        return self ? *self : nullptr;
    }

private:
    std::weak_ptr<AVirtualDevice*> mSelf;
};

} // namespace QEL::Devices
