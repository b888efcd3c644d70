#include <qel/stages/renderers/AFrameRenderer.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <new>

namespace QEL::Graphics {

AFrameRenderer::AFrameRenderer(AVirtualDevice* device) : mDevice(device ? device : Sys::DefaultDevice()) {}

AFrameRenderer::AFrameRenderer(const AFrameRenderer& other) = default;

AFrameRenderer::~AFrameRenderer() = default;

bool AFrameRenderer::WithinMemory(std::wstring_view renderer, Objects::FunctionRef<bool()> frame) {
    // Once memory is gone, every item that the frame goes on to draw may fail alike.
    const FoldedErrors folded;
    try {
        // What found no memory and was reported, such as a draw, lets the frame walk on, but it was not all drawn.
        return frame() && !folded.HasReported();
    } catch (const std::bad_alloc&) {
        try {
            ObjModel::Error(Format(L"Error in %s::RenderFrame: out of memory.", renderer));
        } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with
        }
    }
    return false;
}

} // namespace QEL::Graphics
