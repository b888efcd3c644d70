#pragma once

#include <qel/platform/objects/Core.h>

#include <atomic>
#include <typeinfo>

namespace QEL::Devices {

/// A borrowed pointer that remembers what it points to: a `void*` that cannot be read as the wrong type.
class AnyPointer {
public:
    AnyPointer() = default;
    AnyPointer(std::nullptr_t) {}
    /// Nothing is known of this one, so it is read as whatever is asked for.
    AnyPointer(void* address) : mAddress(address) {}

    template <class T>
    AnyPointer(T* object) : mAddress(const_cast<std::remove_const_t<T>*>(object)), mType(&typeid(T)) {
        if constexpr (std::is_polymorphic_v<T>)
            mObject = dynamic_cast<IBaseInterface*>(const_cast<std::remove_const_t<T>*>(object));
    }

    template <class T>
    AnyPointer(const AutoPtr<T>& object) : AnyPointer(object.Get()) {}

    /// Null unless `T` is the type that was given, or the object is an `IBaseInterface` that is also a `T`.
    template <class T>
    T* As() const {
        if constexpr (std::is_void_v<T>) {
            return mAddress;
        } else {
            if (!mType || IsOf<T>(*mType)) return static_cast<T*>(mAddress);
            if constexpr (std::is_polymorphic_v<T>) return InterfaceCast<T>(mObject);
            return nullptr;
        }
    }

    /// Whether `As<T>` answers without asking the object: it was given as a `T`, or nothing is known of it.
    template <class T>
    bool IsKnownAs() const {
        if constexpr (std::is_void_v<T>)
            return true;
        else
            return !mType || IsOf<T>(*mType);
    }

    /// The object as its root interface; null where it is none, or nothing is known of it.
    IBaseInterface* Object() const { return mObject; }

    /// Null unless the object is known to be counted.
    ARefCounted* Counted() const { return dynamic_cast<ARefCounted*>(mObject); }

    explicit operator bool() const { return mAddress != nullptr; }

private:
    /// Whether `type` is `T`. Records from two libraries compare by their names, so the last other type met is kept
    /// for each `T`, and found unlike without the comparison: an object given as its class and read as an interface
    /// meets it at every read.
    template <class T>
    static bool IsOf(const std::type_info& type) {
        static constinit std::atomic<const std::type_info*> sUnlike = nullptr;
        if (&type == &typeid(T)) return true;
        if (&type == sUnlike.load(std::memory_order_relaxed)) return false;
        if (type == typeid(T)) return true;
        sUnlike.store(&type, std::memory_order_relaxed);
        return false;
    }

    void* mAddress = nullptr;
    const std::type_info* mType = nullptr;
    IBaseInterface* mObject = nullptr;
};

} // namespace QEL::Devices
