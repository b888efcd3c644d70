/*
 * Passes callables of different types through one fixed type, by pairing the callable's address
 * with a captureless function that still knows its real type and casts the address back for the
 * call.
 */
#pragma once

#include <type_traits>
#include <utility>

namespace QEL::Objects {

template <class Signature>
class FunctionRef;

/// A borrowed function object, for parameters that are called before the callee returns. Never allocates.
template <class Result, class... Arguments>
class FunctionRef<Result(Arguments...)> {
public:
    template <class Function>
        requires std::is_invocable_r_v<Result, const Function&, Arguments...>
    FunctionRef(const Function& function)
        : mFunction(static_cast<const void*>(&function)), mCall([](const void* erased, Arguments... arguments) {
              // With a void `Result` the cast discards whatever the callable returns.
              return static_cast<Result>(
                  (*static_cast<const Function*>(erased))(std::forward<Arguments>(arguments)...));
          }) {}

    Result operator()(Arguments... arguments) const { return mCall(mFunction, std::forward<Arguments>(arguments)...); }

private:
    // Not owned: the callable must outlive each call made through this object.
    const void* mFunction;
    Result (*mCall)(const void*, Arguments...);
};

} // namespace QEL::Objects
