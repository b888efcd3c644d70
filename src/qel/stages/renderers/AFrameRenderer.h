#pragma once

#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class AParameter;
class AVirtualDevice;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// What a host asks to draw one frame. The device's targets and states are the same afterwards, also when the frame
/// fails or throws. One frame at a time on one device. A clone draws the same frame with the same objects.
class AFrameRenderer : public Identified<AFrameRenderer, ARefCounted, "AFrameRenderer"> {
public:
    ~AFrameRenderer() override;

    virtual bool RenderFrame() = 0;

    /// An input or else an output of the frame, such as "World", "Camera" or "Target". Borrowed; null for none.
    virtual AParameter* GetParameter(const UString* name) = 0;

    AVirtualDevice* VirtualDevice() const { return mDevice.Get(); }

protected:
    /// Null means the first device there is.
    explicit AFrameRenderer(AVirtualDevice* device);
    AFrameRenderer(const AFrameRenderer& other);

private:
    const AutoPtr<AVirtualDevice> mDevice;
};

} // namespace QEL::Graphics
