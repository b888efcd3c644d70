#pragma once

#include <type_traits>
#include <utility>

namespace QEL::Objects {

/// Runs a function when its scope ends: `const ScopeGuard unlock([&] { buffer.Unlock(); });`
template <class Function>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Function onExit) : mOnExit(std::move(onExit)) {}
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    ~ScopeGuard() {
        if (mArmed) mOnExit();
    }

    /// The function will not run: for a roll-back, once the work has succeeded.
    void Dismiss() { mArmed = false; }

private:
    Function mOnExit;
    bool mArmed = true;
};

/// Gives a variable a value for the length of a scope.
template <class T>
class [[nodiscard]] ScopedValue {
public:
    ScopedValue(T& variable, std::type_identity_t<T> value)
        : mVariable(variable), mPrevious(std::exchange(variable, std::move(value))) {}
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

    ~ScopedValue() { mVariable = std::move(mPrevious); }

private:
    T& mVariable;
    T mPrevious;
};

} // namespace QEL::Objects
