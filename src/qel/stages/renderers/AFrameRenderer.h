#pragma once

#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/toolkit/Forward.h>

#include <string_view>

namespace QEL::Devices {
class AParameter;
class AVirtualDevice;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// What a host asks to draw one frame. The device's targets and states are the same afterwards, also when the frame
/// fails. A frame that runs out of memory reports "out of memory" and answers false: it throws nothing. One frame at a
/// time on one device. A clone draws the same frame with the same objects.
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

    /// `frame`'s answer, or false when it ran out of memory, which is reported as an error of `renderer`: any
    /// allocation of the walk, of a stage or of a node may be the one that finds no memory. What the frame's items
    /// report of it is told once per message, with its number (FoldedErrors).
    static bool WithinMemory(std::wstring_view renderer, Objects::FunctionRef<bool()> frame);

private:
    const AutoPtr<AVirtualDevice> mDevice;
};

} // namespace QEL::Graphics
