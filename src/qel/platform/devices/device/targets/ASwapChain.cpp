/*
 * Shows a target's pixels in a window by calls to the backend on the render thread. Present and
 * Resize reach that thread through the base device and fail once the device is gone. The
 * destructor uses a weak reference of its own instead, so it can detach the window without asking
 * the device.
 */
#include <qel/platform/devices/device/targets/ASwapChain.h>

#include <qel/platform/devices/device/recording/RenderThread.h>
#include <qel/platform/devices/device/targets/TargetCache.h>

namespace QEL::Devices {

ASwapChain::ASwapChain(AVirtualDevice& device, const TargetDesc& desc, unsigned long window)
    : Identified(device, desc), mRenderThread(device.mRenderThread), mWindow(window) {}

ASwapChain::~ASwapChain() {
    // Detaching a window throws nothing, so only the queue can fail here, by running out of memory; that is reported.
    if (const auto thread = mRenderThread.lock())
        thread->CallWithinMemory(L"ASwapChain", [&](IRenderBackend& backend) { backend.DetachWindow(mWindow); });
}

bool ASwapChain::Present() {
    AVirtualDevice* const device = VirtualDevice();
    if (!device) return false;

    device->Flush();
    const auto picture = Storage()->Snapshot();
    bool isShown = false;
    // The lambda's result counts only if the call itself went through, hence both flags.
    const bool isCalled = device->mRenderThread->CallWithinMemory(
        L"ASwapChain::Present", [&](IRenderBackend& backend) { isShown = backend.Present(*picture, mWindow); });
    return isCalled && isShown;
}

bool ASwapChain::Resize(int width, int height) {
    AVirtualDevice* const device = VirtualDevice();
    if (!device || !device->Targets().Validate({width, height, Desc().format})) return false;

    // Only after the checks, so a refused size leaves the old pixels and description as they were.
    Reallocate(width, height);
    bool isAttached = false;
    const bool isCalled = device->mRenderThread->CallWithinMemory(L"ASwapChain::Resize", [&](IRenderBackend& backend) {
        backend.DetachWindow(mWindow);
        isAttached = backend.AttachWindow(mWindow);
    });
    return isCalled && isAttached;
}

} // namespace QEL::Devices
