#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace QEL::Devices {

class AVirtualDevice;
class Recorder;
class RenderThread;
struct SampleCounter;

/// An occlusion query: counts exactly the samples that pass the depth and stencil tests between Begin and End.
/// May be acquired, drawn into and read on different threads, one after another.
class ADeviceQuery {
public:
    /// Counts what `device` draws from now on, and forgets any earlier result. False when this query, or another on
    /// that device, is still open, or out of memory (reported).
    bool Begin(AVirtualDevice& device);
    /// Throws nothing, so that it may run as a scope ends.
    void End() noexcept;

    /// The count, for which it waits; nothing between Begin and End, when waiting runs out of memory, or when memory
    /// ran out before the end of what it counts was recorded (both reported). A query that was never begun counts 0.
    std::optional<std::uint64_t> Result();

private:
    friend class QueryCache;

    std::shared_ptr<SampleCounter> mCounter;
    std::weak_ptr<Recorder> mRecorder;
    std::weak_ptr<RenderThread> mRenderThread;
    bool mWasBegun = false;
    bool mIsOpen = false;
};

/// Owns the queries of a device. Thread-safe.
class QueryCache {
public:
    explicit QueryCache(AVirtualDevice*) {}

    /// A query that was never begun; valid until it is released or the device dies.
    ADeviceQuery* Acquire();
    void Release(ADeviceQuery* query);

private:
    std::mutex mMutex;
    std::vector<std::unique_ptr<ADeviceQuery>> mAll;
    std::vector<ADeviceQuery*> mFree;
};

} // namespace QEL::Devices
