#include <qel/platform/devices/device/recording/RenderThread.h>
#include <qel/platform/devices/gl/GLBackend.h>

#include <mutex>
#include <utility>

namespace QEL::Devices {
namespace {

class VirtualDeviceGL : public Identified<VirtualDeviceGL, AVirtualDevice, "VirtualDeviceGL"> {
public:
    VirtualDeviceGL(const DeviceConfiguration& configuration, std::shared_ptr<RenderThread> renderThread)
        : Identified(InterfaceID(), configuration, std::move(renderThread)) {}

    const wchar_t* EffectFileSuffix() const override { return L"GL.cgfx"; }

protected:
    explicit VirtualDeviceGL(AVirtualDevice* base) : Identified(base) {}

private:
    AVirtualDevice* NewClone(AVirtualDevice* base) const override;
};

/// Workers take new clones in every frame, and each effect keeps a clone of itself for every address at which it has
/// met a device. So a clone takes the place of an earlier one, and with it the effects that were made for that.
class DeviceClone final : public VirtualDeviceGL {
public:
    explicit DeviceClone(AVirtualDevice* base) : VirtualDeviceGL(base) {}

    static void* operator new(std::size_t size) {
        const std::lock_guard lock(sMutex);
        return sVacant ? std::exchange(sVacant, sVacant->next) : ::operator new(size);
    }

    static void operator delete(void* place) {
        const std::lock_guard lock(sMutex);
        sVacant = ::new (place) Vacancy{sVacant};
    }

private:
    struct Vacancy {
        Vacancy* next;
    };

    static constinit inline std::mutex sMutex;
    static constinit inline Vacancy* sVacant = nullptr;
};

static_assert(alignof(DeviceClone) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

AVirtualDevice* VirtualDeviceGL::NewClone(AVirtualDevice* base) const {
    return new DeviceClone(base);
}

} // namespace

AutoPtr<AVirtualDevice> AVirtualDevice::Create(const DeviceConfiguration& configuration) {
    auto renderThread = RenderThread::Start([&]() -> std::unique_ptr<IRenderBackend> {
        auto context = EglContext::Create(configuration.display);
        return context ? std::make_unique<GLBackend>(std::move(context)) : nullptr;
    });
    return renderThread ? Make<VirtualDeviceGL>(configuration, std::move(renderThread)) : nullptr;
}

} // namespace QEL::Devices
