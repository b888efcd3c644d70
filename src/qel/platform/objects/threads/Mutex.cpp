#include <qel/platform/objects/threads/Mutex.h>

#include <qel/platform/objects/threads/Parallel.h>

#include <thread>

namespace QEL::Objects::Threads {
namespace {

constexpr int kMaxSpins = 16;
constexpr double kMutexesPerThread = 3.14;

void RelaxProcessor() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace

void Backoff::Pause() {
    if (mSpins > kMaxSpins) {
        std::this_thread::yield();
        return;
    }
    for (int i = 0; i < mSpins; ++i)
        RelaxProcessor();
    mSpins *= 2;
}

void SpinMutex::LockContended() {
    Backoff backoff;
    while (mLocked.load(std::memory_order_relaxed) || !try_lock())
        backoff.Pause();
}

MutexPool::MutexPool() : mMutexes(static_cast<std::size_t>(DefaultThreadCount() * kMutexesPerThread) | 1) {}

} // namespace QEL::Objects::Threads
