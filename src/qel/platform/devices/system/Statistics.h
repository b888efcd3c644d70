#pragma once

#include <atomic>
#include <cstdint>

namespace QEL::Devices {

/// What all devices of the process have drawn, and the clock by which frames are timed. Any thread.
class Statistics {
public:
    /// Nanoseconds since some fixed moment.
    using Ticks = std::int64_t;
    using Clock = Ticks (*)();

    /// Devices count a draw as they record it.
    void Add(std::uint64_t draws, std::uint64_t primitives) {
        mDraws.fetch_add(draws, std::memory_order_relaxed);
        mPrimitives.fetch_add(primitives, std::memory_order_relaxed);
    }
    std::uint64_t DrawCount() const { return mDraws.load(std::memory_order_relaxed); }
    /// Triangles, lines and points, over all instances.
    std::uint64_t PrimitiveCount() const { return mPrimitives.load(std::memory_order_relaxed); }
    void ResetCounts();

    /// A wish for detailed figures, noted for hosts that gather their own; the counts above are always kept.
    bool Enabled() const { return mEnabled; }
    void Enabled(bool enabled) { mEnabled = enabled; }

    Ticks StartTime() const { return Now(); }
    Ticks EndTime() const { return Now(); }
    static double TicksToMSec(Ticks ticks) { return static_cast<double>(ticks) / kTicksPerMSec; }

    /// Null brings back the system's steady clock.
    void ReplaceClock(Clock clock) { mClock = clock; }

    static constexpr Ticks kTicksPerMSec = 1'000'000;

private:
    Ticks Now() const;

    std::atomic<std::uint64_t> mDraws = 0;
    std::atomic<std::uint64_t> mPrimitives = 0;
    std::atomic<bool> mEnabled = false;
    std::atomic<Clock> mClock = nullptr;
};

} // namespace QEL::Devices
