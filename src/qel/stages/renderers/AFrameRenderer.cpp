#include <qel/stages/renderers/AFrameRenderer.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Sys.h>

namespace QEL::Graphics {

AFrameRenderer::AFrameRenderer(AVirtualDevice* device) : mDevice(device ? device : Sys::DefaultDevice()) {}

AFrameRenderer::AFrameRenderer(const AFrameRenderer& other) = default;

AFrameRenderer::~AFrameRenderer() = default;

} // namespace QEL::Graphics
