#pragma once

// The roots of the class tree form one chain, IDelete > IBaseInterface > ARefCounted, so that an object has one
// virtual table and no virtual base. Further interfaces are plain abstract classes with no root of their own.

#include <qel/platform/objects/lifetime/AutoPtr.h>
#include <qel/platform/objects/strings/UString.h>

#include <atomic>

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
template <class T>
class NetObjectCountImpl {
public:
    static int CurObjectCount() { return sCount.load(std::memory_order_relaxed); }

protected:
    NetObjectCountImpl() noexcept { sCount.fetch_add(1, std::memory_order_relaxed); }
    NetObjectCountImpl(const NetObjectCountImpl&) noexcept : NetObjectCountImpl() {}
    NetObjectCountImpl& operator=(const NetObjectCountImpl&) = default;
    ~NetObjectCountImpl() { sCount.fetch_sub(1, std::memory_order_relaxed); }

private:
    static inline std::atomic<int> sCount = 0;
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

    int RefCount() const { return mRefCount.load(std::memory_order_acquire); }

    /// A copy of the most derived object, or null if its class cannot be cloned. `Prototype` implements this, and
    /// every class with an id has a typed `Clone()` over it.
    virtual AutoPtr<ARefCounted> CloneObject() const;

protected:
    ARefCounted() = default;
    ARefCounted(const ARefCounted& other) : IBaseInterface(other), NetObjectCountImpl(other) {}
    ARefCounted& operator=(const ARefCounted&) { return *this; }

private:
    void Destroy() const;

    mutable std::atomic<int> mRefCount = 0;
};

/// What the class factory keeps: any counted object can be asked for a copy.
using IClone = ARefCounted;

} // namespace QEL::Objects
