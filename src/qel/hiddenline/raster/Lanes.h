// Four floats, or four words of bits, worked on together: in one instruction where the processor has vector lanes, and
// lane by lane where not, with the arithmetic of one value at a time either way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace QEL::Graphics::Lanes {

using Floats = float __attribute__((vector_size(16)));
/// The answers of comparisons: all ones where true.
using Words = std::int32_t __attribute__((vector_size(16)));
constexpr int kCount = 4;

inline Floats Splat(float value) {
    return Floats{value, value, value, value};
}

inline Words Splat(std::int32_t value) {
    return Words{value, value, value, value};
}

/// `whereTrue` in the lanes whose mask is all ones, `otherwise` in those whose mask is zero.
inline Words Select(const Words& mask, const Words& whereTrue, const Words& otherwise) {
    return (mask & whereTrue) | (~mask & otherwise);
}

inline Floats Select(const Words& mask, const Floats& whereTrue, const Floats& otherwise) {
    return std::bit_cast<Floats>(Select(mask, std::bit_cast<Words>(whereTrue), std::bit_cast<Words>(otherwise)));
}

template <class Lanes, class T>
Lanes Load(const T* from) {
    static_assert(sizeof(T) * kCount == sizeof(Lanes));
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

template <class Lanes, class T>
void Store(T* to, const Lanes& lanes) {
    static_assert(sizeof(T) * kCount == sizeof(Lanes));
    std::memcpy(to, &lanes, sizeof lanes);
}

inline bool Any(const Words& mask) {
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
}

} // namespace QEL::Graphics::Lanes
