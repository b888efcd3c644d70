/*
 * Keeps the device's sampler states in one list that a mutex guards. Asking by name only searches
 * it, while asking by values adds a state when no equal is there. No state is taken out again, so
 * the plain pointers handed out stay valid as long as the cache.
 */
#include <qel/platform/devices/textures/SamplerStateCache.h>

#include <qel/platform/devices/device/AVirtualDevice.h>

#include <algorithm>

namespace QEL::Devices {

SamplerStateCache::SamplerStateCache(AVirtualDevice*)
    : mStates{Make<PointClamp>(), Make<ASamplerState>(ETextureFilter::Point, ETextureAddress::Wrap, "PointWrap"_id),
              Make<ASamplerState>(ETextureFilter::Trilinear, ETextureAddress::Clamp, "LinearClamp"_id),
              Make<ASamplerState>(ETextureFilter::Trilinear, ETextureAddress::Wrap, "LinearWrap"_id)} {}

ASamplerState* SamplerStateCache::Acquire(const UString* name) {
    const std::lock_guard lock(mMutex);
    // Names are compared by address, so `name` has to be interned; null matches nothing, not even
    // a state without a name.
    const auto found = std::ranges::find_if(mStates, [&](const auto& state) { return name && state->Name() == name; });
    return found == mStates.end() ? nullptr : found->Get();
}

ASamplerState* SamplerStateCache::Acquire(const ASamplerState& state) {
    const std::lock_guard lock(mMutex);
    const auto found = std::ranges::find_if(mStates, [&](const auto& kept) { return kept->ValueEquals(state); });
    // Growing the vector moves the owning pointers, not the states they point to.
    return (found == mStates.end() ? mStates.emplace_back(Make<ASamplerState>(state)) : *found).Get();
}

SamplerStateCache& AVirtualDevice::Samplers() const {
    return Cache<SamplerStateCache>();
}

ASamplerState* AcquireSamplerState(AVirtualDevice& device, const UString* name) {
    return device.Samplers().Acquire(name);
}

} // namespace QEL::Devices
