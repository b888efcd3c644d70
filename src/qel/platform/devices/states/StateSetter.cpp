/*
 * Records changes as values plus a mask of the bytes that were set, in three patches: mEdits
 * collects what the setters write, mBlock is the snapshot that commits apply, and mReplaced holds
 * what the last commit found on the device. A commit reads the device's states, lays the masked
 * bytes over them and writes the whole back, so unset fields pass through. Each commit overwrites
 * mReplaced, so a restore undoes only the latest one.
 */
#include <qel/platform/devices/states/StateSetter.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Devices {

// Works on raw bytes, which relies on RenderStates being trivially copyable.
RenderStates StateSetter::Patch::Over(RenderStates states) const {
    const auto from = std::as_bytes(std::span(&values, 1));
    const auto to = std::as_writable_bytes(std::span(&states, 1));
    for (std::size_t byte = 0; byte < to.size(); ++byte)
        if (mask[byte]) to[byte] = from[byte];
    return states;
}

StateSetter::StateSetter(AVirtualDevice& device) : mDevice(device.Weak()) {}

void StateSetter::Initialization(AVirtualDevice& device) {
    mDevice = device.Weak();
    // mReplaced goes too, so a block that is still applied can no longer be taken back.
    mEdits = mBlock = mReplaced = {};
    mIsValid = false;
}

bool StateSetter::CommitIfValid() {
    AVirtualDevice* const device = mDevice.Get();
    if (!mIsValid || !device) return false;

    const RenderStates current = device->CurrentStates();
    // Only the block's bytes are marked, so a restore leaves alone whatever else has changed in
    // between.
    mReplaced = {current, mBlock.mask};
    device->CurrentStates(mBlock.Over(current));
    return true;
}

// mEdits is kept, so the next block holds these changes as well as later ones. The block becomes
// valid even when there is no device to apply it to.
void StateSetter::CommitNewStates() {
    mBlock = mEdits;
    mIsValid = true;
    CommitIfValid();
}

void StateSetter::RestorePreviousState() {
    // The exchange empties the patch, so a second restore without a commit in between changes
    // nothing.
    if (AVirtualDevice* const device = mDevice.Get())
        device->CurrentStates(std::exchange(mReplaced, {}).Over(device->CurrentStates()));
}

void StateSetter::SetRasterizeState(const ARasterizerState* state) {
    if (state) Set(Rasterizer(), state->Desc());
}

void StateSetter::SetDepthStencilState(const ADepthStencilState* state) {
    if (state) Set(DepthStencil(), state->Desc());
}

void StateSetter::SetBlendState(const ABlendState* state) {
    if (state) Set(Blend(), state->Desc());
}

void StateSetter::SetRenderState(const IDeviceState& state) {
    SetRasterizeState(state.RasterizerPart());
    SetDepthStencilState(state.DepthStencilPart());
    SetBlendState(state.BlendPart());
}

template <class T>
void StateSetter::SetOfTarget(int target, T TargetBlendDesc::* field, T value) {
    if (target >= 0 && target < kMaxTargets)
        Set(Blend().targets[target].*field, value);
    else
        Sys::Error(L"A blend state is set for a colour target that does not exist.");
}

void StateSetter::SetBlendEnable(int target, bool enable) {
    SetOfTarget(target, &TargetBlendDesc::blendEnable, enable);
}

void StateSetter::SetWriteMask(int target, EColorWriteEnable mask) {
    SetOfTarget(target, &TargetBlendDesc::writeMask, mask);
}

void StateSetter::SourceBlend(int target, EBlend factor) {
    SetOfTarget(target, &TargetBlendDesc::sourceBlend, factor);
}

void StateSetter::DestinationBlend(int target, EBlend factor) {
    SetOfTarget(target, &TargetBlendDesc::destinationBlend, factor);
}

void StateSetter::BlendOperation(int target, EBlendOperation operation) {
    SetOfTarget(target, &TargetBlendDesc::blendOperation, operation);
}

void StateSetter::AlphaSourceBlend(int target, EBlend factor) {
    SetOfTarget(target, &TargetBlendDesc::alphaSourceBlend, factor);
}

void StateSetter::AlphaDestinationBlend(int target, EBlend factor) {
    SetOfTarget(target, &TargetBlendDesc::alphaDestinationBlend, factor);
}

void StateSetter::AlphaBlendOperation(int target, EBlendOperation operation) {
    SetOfTarget(target, &TargetBlendDesc::alphaBlendOperation, operation);
}

// The distance from the start of the values gives the bits: cullMode follows the four bytes of
// fillMode at the very start, so setting it marks bytes 4 to 7.
void StateSetter::Mark(const void* field, std::size_t size) {
    const auto offset = static_cast<const std::byte*>(field) - reinterpret_cast<const std::byte*>(&mEdits.values);
    for (std::size_t byte = 0; byte < size; ++byte)
        mEdits.mask.set(std::size_t(offset) + byte);
}

// Without a device the setter stays unbound: changes are still recorded, but commits apply
// nothing.
ExtendedStateSetter::ExtendedStateSetter(ADrawContext& context) {
    if (AVirtualDevice* const device = context.VirtualDevice()) Initialization(*device);
}

} // namespace QEL::Devices
