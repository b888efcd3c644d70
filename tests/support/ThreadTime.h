#pragma once

#include <chrono>

#include <time.h>

namespace QEL::Testing {

/// The processor time that this thread has taken so far. Other work on a busy machine lengthens the clock's time of a
/// step, not this, so a bound on how long the step works holds on a loaded or slower machine as on an idle one.
inline std::chrono::nanoseconds ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace QEL::Testing
