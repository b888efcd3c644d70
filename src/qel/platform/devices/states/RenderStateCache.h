#pragma once

#include <qel/platform/devices/states/DeviceStates.h>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace QEL::Devices {

/// The shared render states of a device; each lives as long as the cache. Thread-safe.
///
/// Stock rasterizer states: FillNoCull, FillNoCullScissor, FillCullCCW, FillCullCW, FillCullFront. Whichever winding is
/// the front, "CCW" culls back faces and "CW" front faces.
/// Depth: ZOff, ZAlways, ZLess, ZLessNoW, ZLessEqual, ZLessEqualNoW.
/// Blend: BlendOff, BlendAdd, BlendMultOver (multiplies the source by its alpha, then over), ColorOff.
/// Combined: FillNoZNoBlendNoCull, FillZNoBlendCullCCW, FillZBlendOverCullCCW, FillZBlendOverCullCW.
class RenderStateCache {
public:
    explicit RenderStateCache(AVirtualDevice* device = nullptr);

    /// Null for an unknown name. Stock states are found without a lock.
    IDeviceState* Acquire(const UString* name) const;

    /// Null also for a state of another class: `Acquire<ABlendState>("BlendOff"_id)`.
    template <class State>
    State* Acquire(const UString* name) const {
        return InterfaceCast<State>(Acquire(name));
    }

    /// The shared state with the values of `state`, which is copied if there is none yet. From then on the name of
    /// `state` finds it too, unless that name is taken.
    template <class State>
        requires std::is_base_of_v<IDeviceState, State>
    auto* Acquire(const State& state) {
        return static_cast<typename State::IdentifiedClass*>(Share(state));
    }

private:
    IDeviceState* Share(const IDeviceState& state);

    const std::unordered_map<const UString*, AutoPtr<IDeviceState>> mStock;
    mutable std::mutex mMutex;
    std::vector<AutoPtr<IDeviceState>> mShared;
    std::unordered_map<const UString*, IDeviceState*> mNames;
};

} // namespace QEL::Devices
