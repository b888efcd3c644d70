#pragma once

// Every mutex here is taken with std::lock_guard or std::unique_lock, and a `ReadWriteMutex` or `ReadMostlyMutex` also
// with std::shared_lock.

#include <qel/platform/objects/threads/ThreadSlot.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace QEL::Objects::Threads {

/// The holding thread may lock it again.
using Mutex = std::recursive_mutex;

/// Many readers or one writer, for the data of an object that threads share and seldom change. Not recursive. A copy is
/// a new, unlocked mutex, so that a class which holds one stays copyable.
class ReadWriteMutex : public std::shared_mutex {
public:
    ReadWriteMutex() = default;
    ReadWriteMutex(const ReadWriteMutex&) : std::shared_mutex() {}
    ReadWriteMutex& operator=(const ReadWriteMutex&) { return *this; }
};

/// Many readers or one writer, for data that threads read all the time and seldom change, such as a cache that every
/// node looks in. A reader locks the mutex of its own thread's slot, on a cache line of its own, so that readers on
/// several processors pass no shared word between them; a writer locks every slot, in order. Not recursive, for
/// reading either: a thread that holds it must not take it again.
class ReadMostlyMutex {
public:
    void lock_shared() { Own().lock(); }
    void unlock_shared() { Own().unlock(); }

    void lock() {
        for (Slot& slot : mSlots)
            slot.mutex.lock();
    }

    void unlock() {
        for (auto slot = mSlots.rbegin(); slot != mSlots.rend(); ++slot)
            slot->mutex.unlock();
    }

private:
    static constexpr std::size_t kSlots = 16;

    struct alignas(64) Slot {
        std::mutex mutex;
    };

    std::mutex& Own() { return mSlots[ThisThreadSlot() % kSlots].mutex; }

    std::array<Slot, kSlots> mSlots;
};

/// Waits without sleeping: each pause is twice as long as the last, and after a few the thread yields instead.
class Backoff {
public:
    void Pause();

private:
    int mSpins = 1;
};

/// One byte, for critical sections of a few instructions. Not recursive. A copy is a new, unlocked mutex, so that a
/// class which holds one stays copyable.
class SpinMutex {
public:
    constexpr SpinMutex() = default;
    SpinMutex(const SpinMutex&) {}
    SpinMutex& operator=(const SpinMutex&) { return *this; }

    bool try_lock() { return !mLocked.exchange(true, std::memory_order_acquire); }
    void unlock() { mLocked.store(false, std::memory_order_release); }

    void lock() {
        if (!try_lock()) LockContended();
    }

private:
    void LockContended();

    std::atomic<bool> mLocked = false;
};

/// A word that names the thread holding it, so that the holder, meeting it again before it lets go, can tell that it
/// would wait for nobody but itself: as a walk begun inside the visit of a node meets that node. Not recursive: a
/// second claim by the holder takes nothing, and one `unlock` frees it, from any thread.
class ThreadMark {
public:
    enum class EClaim { Taken, HeldHere, HeldElsewhere };

    /// The calling thread's name in a mark, never 0; a caller that claims many marks reads it once.
    static std::uint32_t ThisThread() noexcept {
        // Past four billion threads in a process the names come round again.
        return static_cast<std::uint32_t>(ThisThreadSlot() % kNames) + 1;
    }

    /// `self` is `ThisThread()` of the calling thread.
    EClaim TryLock(std::uint32_t self) {
        std::uint32_t holder = kNobody;
        if (mHolder.compare_exchange_strong(holder, self, std::memory_order_acquire, std::memory_order_relaxed))
            return EClaim::Taken;
        return holder == self ? EClaim::HeldHere : EClaim::HeldElsewhere;
    }
    /// False when any thread holds it, the caller too.
    bool try_lock() { return TryLock(ThisThread()) == EClaim::Taken; }
    void unlock() { mHolder.store(kNobody, std::memory_order_release); }

private:
    static constexpr std::uint32_t kNobody = 0;
    /// Every value of the word but `kNobody`.
    static constexpr std::size_t kNames = ~std::uint32_t(0);

    std::atomic<std::uint32_t> mHolder = kNobody;
};

/// A word, for a lock that is almost never contended but may be held for long, as while its holder waits for another
/// thread: locking and unlocking each cost one atomic exchange when no other thread wants it, and a thread that has to
/// wait sleeps rather than spins. Not recursive.
class SleepingMutex {
public:
    SleepingMutex() = default;
    SleepingMutex(const SleepingMutex&) = delete;
    SleepingMutex& operator=(const SleepingMutex&) = delete;

    bool try_lock() {
        int expected = kFree;
        return mState.compare_exchange_strong(expected, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
    }

    void lock() {
        if (!try_lock()) LockContended();
    }

    void unlock() {
        if (mState.exchange(kFree, std::memory_order_release) == kWaitedFor) mState.notify_one();
    }

private:
    enum : int { kFree, kHeld, kWaitedFor };

    void LockContended();

    std::atomic<int> mState = kFree;
};

/// Lends mutexes to objects too numerous to have one each. Two objects may get the same mutex, so a thread that holds
/// one must not wait for another of the pool.
class MutexPool {
public:
    /// An odd number of mutexes, about three for each worker thread.
    MutexPool();

    Mutex& For(const void* object) {
        constexpr int kAlignmentBits = 3;
        return mMutexes[(reinterpret_cast<std::uintptr_t>(object) >> kAlignmentBits) % mMutexes.size()];
    }

private:
    std::vector<Mutex> mMutexes;
};

} // namespace QEL::Objects::Threads
