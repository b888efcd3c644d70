#include <support/Threads.h>

#ifndef QEL_THREAD_SANITIZER
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#endif

namespace QEL::Testing {

#ifdef QEL_THREAD_SANITIZER

void WithThreads(int /*count*/, Objects::FunctionRef<void()> work) {
    // There every group starts a thread for each task that waits, up to more threads than any test asks for.
    work();
}

#else

void WithThreads(int count, Objects::FunctionRef<void()> work) {
    // The pool has a thread for each processor; on a machine with fewer than `count`, it may grow to that many.
    const std::size_t allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const tbb::global_control enough(tbb::global_control::max_allowed_parallelism,
                                     std::max(allowed, static_cast<std::size_t>(count)));
    tbb::task_arena arena(count);
    arena.execute([&] { work(); });
}

#endif

} // namespace QEL::Testing
