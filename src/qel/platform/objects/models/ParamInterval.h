#pragma once

namespace QEL::Objects {

/// The part of a model's parameter range that is in use, and the limits of that range.
template <class T>
struct ParamInterval {
    T start = 0;
    T end = 1;
    T lower = 0;
    T upper = 1;

    constexpr bool operator==(const ParamInterval&) const = default;

    /// Takes each end where the limit on its side allows; a start above the end stays so.
    constexpr void Set(T newStart, T newEnd) {
        start = newStart < lower ? lower : newStart;
        end = newEnd > upper ? upper : newEnd;
    }

    constexpr bool IsWhole() const { return start == lower && end == upper; }

    /// The parameter that lies a fraction of the way from start to end; exact at both.
    constexpr double At(double fraction) const { return (1 - fraction) * start + fraction * end; }
};

} // namespace QEL::Objects
