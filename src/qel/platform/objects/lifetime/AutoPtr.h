#pragma once

#include <compare>
#include <cstddef>
#include <type_traits>
#include <typeindex> // The lightest header that declares std::hash.
#include <utility>

namespace QEL::Objects {

/// Holds one reference to an `ARefCounted` object. The count lives in the object, so a borrowed `T*` can always be
/// turned into another owner. `T` must be complete wherever the pointer is copied, assigned or destroyed.
template <class T>
class AutoPtr {
public:
    constexpr AutoPtr() = default;
    constexpr AutoPtr(std::nullptr_t) {}

    AutoPtr(T* object) : mObject(object) {
        if (mObject) mObject->AddRef();
    }

    AutoPtr(const AutoPtr& other) : AutoPtr(other.mObject) {}
    AutoPtr(AutoPtr&& other) noexcept : mObject(other.Detach()) {}

    template <class U>
        requires std::is_convertible_v<U*, T*>
    AutoPtr(AutoPtr<U> other) noexcept : mObject(other.Detach()) {}

    ~AutoPtr() {
        if (mObject) mObject->ReleaseRef();
    }

    /// The old object is released last, so its destructor sees the new value.
    AutoPtr& operator=(AutoPtr other) noexcept {
        std::swap(mObject, other.mObject);
        return *this;
    }

    /// Takes over a reference that the caller holds.
    static AutoPtr Adopt(T* object) {
        AutoPtr owner;
        owner.mObject = object;
        return owner;
    }

    /// Hands the reference to the caller, who must release it.
    [[nodiscard]] T* Detach() noexcept { return std::exchange(mObject, nullptr); }
    void Reset() { *this = nullptr; }

    T* Get() const { return mObject; }
    T* operator->() const { return mObject; }
    T& operator*() const { return *mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    template <class U>
    bool operator==(const AutoPtr<U>& other) const {
        return mObject == other.Get();
    }
    bool operator==(const T* other) const { return mObject == other; }
    std::strong_ordering operator<=>(const AutoPtr& other) const {
        return std::compare_three_way()(mObject, other.mObject);
    }

private:
    T* mObject = nullptr;
};

/// Makes a counted object.
template <class T, class... Arguments>
AutoPtr<T> Make(Arguments&&... arguments) {
    return AutoPtr<T>(new T(std::forward<Arguments>(arguments)...));
}

/// A downcast that the caller knows to be right.
template <class T, class U>
AutoPtr<T> StaticCast(AutoPtr<U> object) {
    return AutoPtr<T>::Adopt(static_cast<T*>(object.Detach()));
}

} // namespace QEL::Objects

template <class T>
struct std::hash<QEL::Objects::AutoPtr<T>> {
    std::size_t operator()(const QEL::Objects::AutoPtr<T>& object) const noexcept {
        return reinterpret_cast<std::size_t>(object.Get());
    }
};
