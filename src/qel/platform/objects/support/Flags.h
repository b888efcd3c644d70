/*
 * Treats an `enum class` as a set of bits: the macro defines operators that go through the
 * underlying integer and back, and the templates test and change bits with those operators. They
 * are found through the enumeration's own namespace when a template is instantiated, so an `enum
 * class` without the macro fails to compile there.
 */
#pragma once

#include <type_traits>

// E is a type and op an operator: neither can stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)

/// Gives an `enum class` the bitwise operators. Write it after the enumeration, at namespace scope.
#define QEL_FLAGS(E)                                                                                                   \
    QEL_FLAGS_OPERATOR(E, |)                                                                                           \
    QEL_FLAGS_OPERATOR(E, &)                                                                                           \
    QEL_FLAGS_OPERATOR(E, ^)                                                                                           \
    [[maybe_unused]] constexpr E operator~(E flags) {                                                                  \
        return static_cast<E>(~::QEL::Objects::ToUnderlying(flags));                                                   \
    }                                                                                                                  \
    static_assert(std::is_enum_v<E>)

// May follow its use in QEL_FLAGS, since the name is looked up only where QEL_FLAGS is itself
// expanded.
#define QEL_FLAGS_OPERATOR(E, op)                                                                                      \
    [[maybe_unused]] constexpr E operator op(E a, E b) {                                                               \
        return static_cast<E>(::QEL::Objects::ToUnderlying(a) op ::QEL::Objects::ToUnderlying(b));                     \
    }                                                                                                                  \
    [[maybe_unused]] constexpr E& operator op##=(E & a, E b) {                                                         \
        return a = a op b;                                                                                             \
    }

// NOLINTEND(bugprone-macro-parentheses)

namespace QEL::Objects {

template <class E>
constexpr std::underlying_type_t<E> ToUnderlying(E value) {
    return static_cast<std::underlying_type_t<E>>(value);
}

template <class E>
constexpr bool HasAny(E flags, E mask) {
    // An empty mask gives false. Flags 0b0110 with mask 0b0011 leave 0b0010, which is not zero, so
    // true.
    return (flags & mask) != E{};
}

template <class E>
constexpr bool HasAll(E flags, E mask) {
    // An empty mask gives true, unlike in HasAny. Flags 0b0110 with mask 0b0011 leave 0b0010,
    // which is not the whole mask, so false.
    return (flags & mask) == mask;
}

/// Sets or clears the bits of `mask`.
template <class E>
constexpr void SetFlags(E& flags, E mask, bool on = true) {
    // Bits outside `mask` keep their values: clearing 0b0010 from 0b0110 gives 0b0100.
    flags = on ? flags | mask : flags & ~mask;
}

} // namespace QEL::Objects
