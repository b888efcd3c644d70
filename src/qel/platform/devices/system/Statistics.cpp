/*
 * Zeroes the draw counters and reads the frame clock.
 */
#include <qel/platform/devices/system/Statistics.h>

#include <chrono>

namespace QEL::Devices {

void Statistics::ResetCounts() {
    mDraws = 0;
    mPrimitives = 0;
}

Statistics::Ticks Statistics::Now() const {
    // Loaded once, so that a concurrent `ReplaceClock(nullptr)` cannot fall between test and call.
    if (const Clock clock = mClock) return clock();
    return std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace QEL::Devices
