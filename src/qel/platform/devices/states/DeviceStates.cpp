/*
 * Applies and compares states through their three part accessors, so single and combined states
 * take the same path.
 */
#include <qel/platform/devices/states/DeviceStates.h>

#include <qel/platform/devices/device/AVirtualDevice.h>

namespace QEL::Devices {
namespace {

template <class State>
bool HaveEqualValues(const State* a, const State* b) {
    // Two absent parts are equal; an absent one never equals a present one.
    return a && b ? a->Desc() == b->Desc() : a == b;
}

} // namespace

void IDeviceState::Apply(AVirtualDevice& device) const {
    if (RasterizerPart()) device.SetRasterizerState(RasterizerPart());
    if (DepthStencilPart()) device.SetDepthStencilState(DepthStencilPart());
    if (BlendPart()) device.SetBlendState(BlendPart());
}

bool IDeviceState::ValueEquals(const IDeviceState& other) const {
    // The kind counts too: a bundle that holds only a blend state differs from that blend state
    // itself.
    return Kind() == other.Kind() && HaveEqualValues(RasterizerPart(), other.RasterizerPart()) &&
           HaveEqualValues(DepthStencilPart(), other.DepthStencilPart()) &&
           HaveEqualValues(BlendPart(), other.BlendPart());
}

ZLess::ZLess() : ADepthStencilState({.depthFunction = ECompare::Less}) {
    Name("ZLess"_id);
}

ZLessNoW::ZLessNoW() : ADepthStencilState({.depthWriteEnable = false, .depthFunction = ECompare::Less}) {
    Name("ZLessNoW"_id);
}

} // namespace QEL::Devices
