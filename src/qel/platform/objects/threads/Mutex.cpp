#include <qel/platform/objects/threads/Mutex.h>

#include <qel/platform/objects/threads/Parallel.h>
#include <qel/platform/objects/threads/ThreadSlot.h>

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

namespace Detail {

[[gnu::tls_model("initial-exec")]] constinit thread_local std::size_t tSlotPlusOne = 0;

std::size_t TakeSlot() noexcept {
    static std::atomic<std::size_t> sNext = 0;
    tSlotPlusOne = sNext.fetch_add(1, std::memory_order_relaxed) + 1;
    return tSlotPlusOne;
}

} // namespace Detail

void Backoff::Pause() {
    if (mSpins > kMaxSpins) {
        std::this_thread::yield();
        return;
    }
    for (int i = 0; i < mSpins; ++i)
        RelaxProcessor();
    mSpins *= 2;
}

void SleepingMutex::LockContended() {
    // Whoever takes it from here on marks it waited for, so that the holder's unlock wakes the next sleeper; a wake
    // that finds nobody waiting costs only a call.
    while (mState.exchange(kWaitedFor, std::memory_order_acquire) != kFree)
        mState.wait(kWaitedFor, std::memory_order_relaxed);
}

void SpinMutex::LockContended() {
    Backoff backoff;
    while (mLocked.load(std::memory_order_relaxed) || !try_lock())
        backoff.Pause();
}

MutexPool::MutexPool() : mMutexes(static_cast<std::size_t>(DefaultThreadCount() * kMutexesPerThread) | 1) {}

} // namespace QEL::Objects::Threads
