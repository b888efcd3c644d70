/*
 * Wraps one device query around a drawing callback and reads back how many samples passed. `Draw`
 * takes the query from the device's cache, and the `GiveBack` deleter returns it when the test is
 * dropped or drawn anew.
 */
#include <qel/agents/occlusion/QueryList.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ADeviceQuery.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/objects/support/ScopeGuard.h>

namespace QEL::Graphics {

bool OcclusionTest::Draw(AVirtualDevice& device, FunctionRef<void()> draw, const ADepthStencilState* depthState) {
    mQuery = {device.Queries().Acquire(), {&device.Queries()}};
    if (!mQuery->Begin(device)) {
        // Gives the query back at once, so that `Samples` answers nothing rather than asking a
        // query that never began.
        mQuery.reset();
        return false;
    }
    // Declared before `restore`, so it runs after it: the states are put back first, then the
    // query ends, even if `draw` throws.
    const ScopeGuard end([this] { mQuery->End(); });

    const ScopedStates restore(device);
    device.SetDepthStencilState(depthState ? depthState : device.States().Acquire<ADepthStencilState>("ZLessNoW"_id));
    device.SetBlendState(device.States().Acquire<ABlendState>("ColorOff"_id));
    draw();
    return true;
}

std::optional<std::uint64_t> OcclusionTest::Samples() const {
    return mQuery ? mQuery->Result() : std::nullopt;
}

void OcclusionTest::GiveBack::operator()(ADeviceQuery* query) const {
    cache->Release(query);
}

bool SupportsOcclusionQueries(const ADrawContext& context) {
    return context.VirtualDevice() && context.VirtualDevice()->Caps().supportsOcclusionQueries;
}

} // namespace QEL::Graphics
