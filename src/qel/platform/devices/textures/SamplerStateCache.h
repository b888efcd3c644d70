#pragma once

#include <qel/platform/devices/textures/ASamplerState.h>

#include <mutex>
#include <vector>

namespace QEL::Devices {

class AVirtualDevice;

/// One shared sampler state for each set of values, kept as long as the device lives. "PointClamp", "PointWrap",
/// "LinearClamp" and "LinearWrap" are there from the start. Thread-safe.
class SamplerStateCache {
public:
    explicit SamplerStateCache(AVirtualDevice* device);

    /// The first state that entered under this name; null when there is none.
    ASamplerState* Acquire(const UString* name);

    /// The shared equal of `state`, which is copied and may be a local variable.
    ASamplerState* Acquire(const ASamplerState& state);
    ASamplerState* Acquire(ETextureFilter filter, ETextureAddress address) {
        return Acquire(ASamplerState(filter, address));
    }

private:
    std::mutex mMutex;
    std::vector<AutoPtr<ASamplerState>> mStates;
};

ASamplerState* AcquireSamplerState(AVirtualDevice& device, const UString* name);

} // namespace QEL::Devices
