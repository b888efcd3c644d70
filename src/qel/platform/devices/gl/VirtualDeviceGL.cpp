#include <qel/platform/devices/device/recording/RenderThread.h>
#include <qel/platform/devices/gl/GLBackend.h>

namespace QEL::Devices {
namespace {

class VirtualDeviceGL final : public Identified<VirtualDeviceGL, AVirtualDevice, "VirtualDeviceGL"> {
public:
    VirtualDeviceGL(const DeviceConfiguration& configuration, std::shared_ptr<RenderThread> renderThread)
        : Identified(InterfaceID(), configuration, std::move(renderThread)) {}

    const wchar_t* EffectFileSuffix() const override { return L"GL.cgfx"; }

private:
    explicit VirtualDeviceGL(AVirtualDevice* base) : Identified(base) {}

    AVirtualDevice* NewClone(AVirtualDevice* base) const override { return new VirtualDeviceGL(base); }
};

} // namespace

AutoPtr<AVirtualDevice> AVirtualDevice::Create(const DeviceConfiguration& configuration) {
    auto renderThread = RenderThread::Start([&]() -> std::unique_ptr<IRenderBackend> {
        auto context = EglContext::Create(configuration.display);
        return context ? std::make_unique<GLBackend>(std::move(context)) : nullptr;
    });
    return renderThread ? Make<VirtualDeviceGL>(configuration, std::move(renderThread)) : nullptr;
}

} // namespace QEL::Devices
