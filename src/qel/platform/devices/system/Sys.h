#pragma once

#include <qel/platform/objects/Core.h>

#include <atomic>
#include <string_view>
#include <vector>

namespace QEL::Text {
class IFontDevice;
}

namespace QEL::Devices {

class ACacheManager;
class AVirtualDevice;
class DrawManager;
class FileHandler;
class ImageHandler;
class IMultilanguageHandler;
class Statistics;

/// What the device library keeps for the whole process. Every service is made on first use and may be used from any
/// thread; only Initialize, Shutdown and Reset need the library to themselves.
class Sys {
public:
    using ShutdownCallback = void (*)();

    Sys() = delete;

    /// Counted: each call is matched by one Shutdown. Throws when it is refused threads or memory, having taken down
    /// what it had started, and then counts nothing.
    static bool Initialize();

    /// The last call runs the shut-down callbacks, newest first, then drops the style engine, the caches and the
    /// temporary files. The library can be started again afterwards.
    static void Shutdown();

    /// Starts the statistics afresh, and has every device tell its clients to draw retained pictures again. All objects
    /// stay valid. False when the library is not started.
    static bool Reset();

    /// Runs once, at the next shut-down, however often it is added until then.
    static void AddShutdownCallback(ShutdownCallback callback);

    /// Both go to the handler given to `ObjModel::SetReportHandler`.
    static void Error(std::wstring_view message, std::wstring_view detail = {});
    static void Warning(std::wstring_view message, std::wstring_view detail = {});
    static void Error(std::wstring_view, std::nullptr_t) = delete;
    static void Warning(std::wstring_view, std::nullptr_t) = delete;

    /// The live devices that a host has made, oldest first. Borrowed: a device leaves the list as it dies.
    static std::vector<AVirtualDevice*> VirtualDevices();
    /// The first of them, or null.
    static AVirtualDevice* DefaultDevice();
    /// Called by the devices themselves.
    static void AddVirtualDevice(AVirtualDevice& device);
    static void RemoveVirtualDevice(AVirtualDevice& device);

    /// Starts at 1 and grows whenever some device begins a frame. Caches measure age by it.
    static std::uint32_t FrameStamp() { return sFrameStamp.load(std::memory_order_relaxed); }
    static void AdvanceFrameStamp() { sFrameStamp.fetch_add(1, std::memory_order_relaxed); }

    /// The winding of front faces, which is that of the sampled models.
    static bool FrontIsCounterClockwise();

    /// Never null.
    static DrawManager* const mDrawManager;

    static Statistics& Stats();
    static Devices::FileHandler& FileHandler();
    static Devices::ImageHandler& ImageHandler();

    /// The caches that belong to no device.
    static ACacheManager& Caches();

    /// The class factory's "StylizationEngine", kept until ClearStyleEngine; null when there is none. Takes no lock
    /// once it is found.
    static ARefCounted* StyleEngine();
    static void ClearStyleEngine();

    /// The class factory's "SystemFragmentManager"; null when there is none.
    static AutoPtr<ARefCounted> DefaultFragmentManager();

    /// A clone of the class factory's prototype of that name, or else the built-in one; null when there is neither.
    static AutoPtr<Text::IFontDevice> CreateFontDevice(const UString* name);
    static AutoPtr<IMultilanguageHandler> CreateMultilanguageHandler(const UString* name);

private:
    static std::atomic<std::uint32_t> sFrameStamp;
};

} // namespace QEL::Devices
