#pragma once

#include <qel/platform/devices/device/targets/ATarget.h>

namespace QEL::Devices {

class RenderThread;

enum class EStereoActiveEye { Mono = 0, Left = 1, Right = 2, NoRequest = 3 };

/// A colour target whose picture is shown in a window of the host, which must outlive it. Presenting keeps the pixels.
/// Made by AVirtualDevice::CreateSwapChain.
class ASwapChain : public Identified<ASwapChain, ATarget, "ASwapChain"> {
public:
    ~ASwapChain() override;

    ERasterKind Kind() const override { return ERasterKind::SwapChain; }

    /// Shows what the base device has drawn so far, and waits for that.
    bool Present();

    /// Follows the window to a new size. The pixels are lost; bind the target again before drawing.
    bool Resize(int width, int height);

    /// Windows have one picture for both eyes.
    bool IsStereo() const { return false; }
    EStereoActiveEye ActiveEye() const { return mActiveEye; }
    void ActiveEye(EStereoActiveEye eye) { mActiveEye = eye; }

private:
    friend class AVirtualDevice;
    ASwapChain(AVirtualDevice& device, const TargetDesc& desc, unsigned long window);

    const std::weak_ptr<RenderThread> mRenderThread;
    const unsigned long mWindow;
    EStereoActiveEye mActiveEye = EStereoActiveEye::Mono;
};

} // namespace QEL::Devices
