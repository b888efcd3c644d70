#include <support/Threads.h>

#include <qel/platform/objects/threads/Parallel.h>

#include <gtest/gtest.h>

#ifndef QEL_THREAD_SANITIZER
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstddef>
#endif

namespace QEL::Testing {

#ifdef QEL_THREAD_SANITIZER

void WithThreads(int count, Objects::FunctionRef<void()> work) {
    // There a group starts a thread for each task that waits, up to the pool's count, which is at least four.
    EXPECT_LE(count, Objects::DefaultThreadCount()) << "the pool has fewer threads than the test needs";
    work();
}

#else

void WithThreads(int count, Objects::FunctionRef<void()> work) {
    // As many as the machine's pool has, and on a machine with fewer processors than `count`, that many.
    const int threads = std::max(count, tbb::info::default_concurrency());
    const std::size_t allowed = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
    const tbb::global_control enough(tbb::global_control::max_allowed_parallelism,
                                     std::max(allowed, static_cast<std::size_t>(threads)));
    tbb::task_arena arena(threads);
    arena.execute([&] { work(); });
}

#endif

} // namespace QEL::Testing
