/*
 * Keeps the process-wide state of the device library behind one mutex: the count of starts, the
 * shut-down callbacks, the devices and the style engine. `Initialize` raises the count and
 * `Shutdown` lowers it; when it reaches zero, the callbacks run first and the shared services are
 * emptied after them. The mutex is not recursive, so callbacks, device notifications and factory
 * lookups run without it and may call back into this class.
 */
#include <qel/platform/devices/system/Sys.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/lighting/IBLInstance.h>
#include <qel/platform/devices/lighting/ShadowMapShadower.h>
#include <qel/platform/devices/system/ACacheManager.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <mutex>

namespace QEL::Devices {
namespace {

struct SystemState {
    std::mutex mutex;
    int startCount = 0;
    std::vector<Sys::ShutdownCallback> shutdownCallbacks;
    std::vector<AVirtualDevice*> devices;
    AutoPtr<ARefCounted> styleEngine;
};

// Never destroyed, so that objects with static lifetime may use the library as they die.
SystemState& State() {
    static auto* const sState = new SystemState;
    return *sState;
}

// Borrowed from `State().styleEngine`, which owns the object. It is written only under the mutex
// but read without it.
std::atomic<ARefCounted*> gStyleEngine = nullptr;

/// True when nobody is left who started the library.
bool CountShutdown() {
    SystemState& state = State();
    const std::lock_guard lock(state.mutex);
    // Clamped, so that a surplus `Shutdown` leaves 0 and not -1, which would cancel out the next
    // `Initialize`. The answer is then true again, and the teardown is repeated.
    state.startCount = std::max(state.startCount - 1, 0);
    return state.startCount == 0;
}

// Hands out one callback per lock, so that each runs with the mutex free. With A and B added in
// that order, B runs first; if B adds C, C runs before A.
Sys::ShutdownCallback TakeNewestCallback() {
    SystemState& state = State();
    const std::lock_guard lock(state.mutex);
    if (state.shutdownCallbacks.empty()) return nullptr;

    const auto callback = state.shutdownCallbacks.back();
    state.shutdownCallbacks.pop_back();
    return callback;
}

bool IsStarted() {
    const std::lock_guard lock(State().mutex);
    return State().startCount > 0;
}

} // namespace

std::atomic<std::uint32_t> Sys::sFrameStamp = 1;

bool Sys::Initialize() {
    {
        const std::lock_guard lock(State().mutex);
        ++State().startCount;
    }
    // Counted first, so that a start-up refused threads or memory halfway is taken down as a whole one is.
    try {
        Objects::StartThreads();
        RegisterShadowerFragments();
        RegisterEnvironmentFragments();
    } catch (...) {
        // Takes back the count raised above. If another start is still counted, 2 falls to 1 and
        // nothing is torn down.
        Shutdown();
        throw;
    }
    return true;
}

void Sys::Shutdown() {
    if (!CountShutdown()) return;

    while (const auto callback = TakeNewestCallback())
        callback();
    ClearStyleEngine();
    Caches().mCaches.Clear();
    FileHandler().Reset();
}

bool Sys::Reset() {
    if (!IsStarted()) return false;

    Stats().ResetCounts();
    // Walks a copy of the list, so that a device added or removed during a notification does not
    // disturb the loop.
    for (AVirtualDevice* device : VirtualDevices())
        device->NotifyDeviceRestored();
    return true;
}

void Sys::AddShutdownCallback(ShutdownCallback callback) {
    const std::lock_guard lock(State().mutex);
    auto& callbacks = State().shutdownCallbacks;
    // Null is refused because `TakeNewestCallback` answers null for an empty list; a stored null
    // would end the loop in `Shutdown` early.
    if (callback && std::ranges::find(callbacks, callback) == callbacks.end()) callbacks.push_back(callback);
}

void Sys::Error(std::wstring_view message, std::wstring_view detail) {
    ObjModel::Error(message, detail);
}

void Sys::Warning(std::wstring_view message, std::wstring_view detail) {
    ObjModel::Warning(message, detail);
}

std::vector<AVirtualDevice*> Sys::VirtualDevices() {
    const std::lock_guard lock(State().mutex);
    return State().devices;
}

AVirtualDevice* Sys::DefaultDevice() {
    const std::lock_guard lock(State().mutex);
    // When the oldest device leaves the list, the next oldest becomes the default.
    return State().devices.empty() ? nullptr : State().devices.front();
}

void Sys::AddVirtualDevice(AVirtualDevice& device) {
    const std::lock_guard lock(State().mutex);
    State().devices.push_back(&device);
}

void Sys::RemoveVirtualDevice(AVirtualDevice& device) {
    const std::lock_guard lock(State().mutex);
    std::erase(State().devices, &device);
}

bool Sys::FrontIsCounterClockwise() {
    return ObjModel::mFrontIsCCW;
}

Statistics& Sys::Stats() {
    static constinit Statistics sStatistics;
    return sStatistics;
}

FileHandler& Sys::FileHandler() {
    // Destroyed at exit, which removes the temporary files of a host that never shuts down.
    static Devices::FileHandler sHandler;
    return sHandler;
}

ACacheManager& Sys::Caches() {
    static auto* const sCaches = new ACacheManager;
    return *sCaches;
}

ARefCounted* Sys::StyleEngine() {
    if (ARefCounted* engine = gStyleEngine.load(std::memory_order_acquire)) return engine;

    // Looked up before locking, as the factory may run code that needs the mutex. If two threads
    // get here together, the first to lock stores its object, and the second drops its own and
    // returns the stored one. A failed search is not remembered: the next call looks again.
    const auto found = ObjModel::Factory().Find("StylizationEngine"_id);
    const std::lock_guard lock(State().mutex);
    if (!State().styleEngine) State().styleEngine = found;
    gStyleEngine = State().styleEngine.Get();
    return State().styleEngine.Get();
}

void Sys::ClearStyleEngine() {
    AutoPtr<ARefCounted> engine; // Dies outside the lock.
    const std::lock_guard lock(State().mutex);
    // Cleared under the same lock as the owner, so that `StyleEngine` cannot publish the old
    // pointer again in between. Pointers it handed out earlier are borrowed and must not be used
    // after this.
    gStyleEngine = nullptr;
    std::swap(engine, State().styleEngine);
}

AutoPtr<ARefCounted> Sys::DefaultFragmentManager() {
    return ObjModel::Factory().Find("SystemFragmentManager"_id);
}

} // namespace QEL::Devices
