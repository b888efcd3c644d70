#pragma once

#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// Puts back a device's states and targets at the end of a scope. A device that had no colour slot is left with an
/// empty one.
class ScopedDeviceUse {
public:
    explicit ScopedDeviceUse(AVirtualDevice& device) : mTargets(WithColorSlot(device)), mStates(device) {}

private:
    static AVirtualDevice& WithColorSlot(AVirtualDevice& device) {
        if (device.TargetCount() == 0) device.SetTarget(nullptr, AutoPtr(device.DepthStencilTarget()).Get());
        return device;
    }

    const ScopedTargets mTargets;
    const ScopedStates mStates;
};

} // namespace QEL::Graphics
