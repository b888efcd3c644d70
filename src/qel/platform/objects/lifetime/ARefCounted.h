#pragma once

// The roots of the class tree form one chain, IDelete > IBaseInterface > ARefCounted, so that an object has one
// virtual table and no virtual base. Further interfaces are plain abstract classes with no root of their own.

#include <qel/platform/objects/lifetime/AutoPtr.h>
#include <qel/platform/objects/strings/UString.h>
#include <qel/platform/objects/threads/ThreadSlot.h>

#include <array>
#include <atomic>
#include <cstddef>

namespace QEL::Objects {

/// An object with one owner, which holds it in a `std::unique_ptr`.
class IDelete {
public:
    virtual ~IDelete() = default;
};

/// An object that knows its class by name. `Identified` and `Prototype` implement this.
class IBaseInterface : public IDelete {
public:
    /// The id of the most derived class.
    virtual const UString* ClassName() const = 0;

    /// This object as the class with that id, or null. `InterfaceCast` is the typed form.
    virtual void* GetInterface(const UString*) { return nullptr; }
};

/// As a base class: counts the live objects of `T`, its subclasses included.
///
/// Objects are made on every thread of a parallel walk, so the count is split over shards, one cache line each, and a
/// thread counts in its own: one shared word would pass between the processors at every object made or destroyed.
/// An object destroyed on another thread than the one that made it lowers another shard; the sum is the count.
/// Slots are never handed out twice, so the first threads each have a shard that no other thread writes, and count in
/// it without a locked instruction; the threads after them share a second set of shards, as all threads did before.
template <class T>
class NetObjectCountImpl {
public:
    /// Exact when no thread makes or destroys a `T` meanwhile.
    static int CurObjectCount() {
        int count = 0;
        for (const Shard& shard : sShards)
            count += shard.count.load(std::memory_order_relaxed);
        for (const Shard& shard : sShared)
            count += shard.count.load(std::memory_order_relaxed);
        return count;
    }

protected:
    NetObjectCountImpl() noexcept { StepLiveCount(1); }
    NetObjectCountImpl(const NetObjectCountImpl&) noexcept : NetObjectCountImpl() {}
    NetObjectCountImpl& operator=(const NetObjectCountImpl&) = default;
    ~NetObjectCountImpl() { StepLiveCount(-1); }

private:
    static constexpr std::size_t kShards = 16;

    struct alignas(64) Shard {
        std::atomic<int> count = 0;
    };

    static void StepLiveCount(int step) noexcept {
        const std::size_t slot = Threads::ThisThreadSlot();
        if (slot >= kShards) {
            sShared[slot % kShards].count.fetch_add(step, std::memory_order_relaxed);
            return;
        }
        // Only this thread writes its own shard; others read it.
        std::atomic<int>& own = sShards[slot].count;
        own.store(own.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
    }

    static inline std::array<Shard, kShards> sShards{};
    static inline std::array<Shard, kShards> sShared{};
};

/// An object shared through `AutoPtr`. The count is atomic and starts at 0, also in a copy; the last release destroys
/// the object. One that is a member or a local variable must therefore never be given to an `AutoPtr`.
class ARefCounted : public IBaseInterface, public NetObjectCountImpl<ARefCounted> {
public:
    const UString* ClassName() const override;

    void AddRef() const { mRefCount.fetch_add(1, std::memory_order_relaxed); }

    void ReleaseRef() const {
        if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
    }

    /// Adds a reference unless the object is unheld or being destroyed: for an object found through a table that
    /// borrows it, where its last holder may let go on another thread. True when it added one.
    bool TryAddRef() const {
        int count = mRefCount.load(std::memory_order_relaxed);
        while (count > 0)
            if (mRefCount.compare_exchange_weak(count, count + 1, std::memory_order_relaxed)) return true;
        return false;
    }

    /// Below 0 while the object is being destroyed.
    int RefCount() const { return mRefCount.load(std::memory_order_acquire); }

    /// A copy of the most derived object, or null if its class cannot be cloned. `Prototype` implements this, and
    /// every class with an id has a typed `Clone()` over it.
    virtual AutoPtr<ARefCounted> CloneObject() const;

protected:
    ARefCounted() = default;
    ARefCounted(const ARefCounted& other) : IBaseInterface(other), NetObjectCountImpl(other) {}
    ARefCounted& operator=(const ARefCounted&) { return *this; }

    /// For an object that lives as long as the process: a count so high that no holder brings it to zero, nor to the
    /// one that callers read as "held by me alone".
    void KeepForever() const { mRefCount.store(kForever, std::memory_order_relaxed); }

private:
    void Destroy() const;

    static constexpr int kForever = 1 << 30;
    /// Set when the last reference goes: a destructor may hand `this` to code that holds it for a moment, which must
    /// not bring the count to 0 again, and `TryAddRef` must not revive it.
    static constexpr int kDying = -(1 << 30);

    mutable std::atomic<int> mRefCount = 0;
};

/// What the class factory keeps: any counted object can be asked for a copy.
using IClone = ARefCounted;

} // namespace QEL::Objects
