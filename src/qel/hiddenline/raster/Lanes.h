// Four floats, or four words of bits, worked on together: in one instruction where the processor has vector lanes, and
// lane by lane where not, with the arithmetic of one value at a time either way. `Wide` holds eight, for code built for
// processors with wide vector lanes (see `HasWideLanes`).
#pragma once

#include <cstdint>
#include <cstring>

namespace QEL::Graphics::Lanes {

using Floats = float __attribute__((vector_size(16)));
/// The answers of comparisons: all ones where true.
using Words = std::int32_t __attribute__((vector_size(16)));
constexpr int kCount = 4;

namespace Wide {
using Floats = float __attribute__((vector_size(32)));
using Words = std::int32_t __attribute__((vector_size(32)));
} // namespace Wide

/// Whether this processor runs code built for eight lanes of floats.
bool HasWideLanes();

// Code of eight lanes is always inlined into a function built for them, so no call hands them between functions built
// otherwise, whose conventions for them differ.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

/// The same bits as lanes of another kind. Unlike `std::bit_cast` it is never a call, which would hand lanes between
/// functions built for different processors.
template <class To, class From>
[[gnu::always_inline]] inline To As(const From& from) {
    static_assert(sizeof(To) == sizeof(From));
    return __builtin_bit_cast(To, from);
}

/// The number of lanes of a type of this file.
template <class Lanes>
constexpr int CountOf = static_cast<int>(sizeof(Lanes) / sizeof(float));

template <class Lanes>
struct WordsFor;
template <>
struct WordsFor<Floats> {
    using Type = Words;
};
template <>
struct WordsFor<Wide::Floats> {
    using Type = Wide::Words;
};
/// The words of as many lanes as the floats have.
template <class Lanes>
using WordsOf = typename WordsFor<Lanes>::Type;

template <class Lanes = Floats>
[[gnu::always_inline]] inline Lanes Splat(float value) {
    Lanes lanes;
    for (int lane = 0; lane < CountOf<Lanes>; ++lane)
        lanes[lane] = value;
    return lanes;
}

template <class Lanes = Words>
[[gnu::always_inline]] inline Lanes Splat(std::int32_t value) {
    Lanes lanes;
    for (int lane = 0; lane < CountOf<Lanes>; ++lane)
        lanes[lane] = value;
    return lanes;
}

/// `first`, `first + 1` and so on.
template <class Lanes>
[[gnu::always_inline]] inline Lanes Ascending(std::int32_t first) {
    Lanes lanes{};
    for (int lane = 0; lane < CountOf<Lanes>; ++lane)
        lanes[lane] = first + lane;
    return lanes;
}

/// `whereTrue` in the lanes whose mask is all ones, `otherwise` in those whose mask is zero.
template <class Mask>
[[gnu::always_inline]] inline Mask Select(const Mask& mask, const Mask& whereTrue, const Mask& otherwise) {
    return (mask & whereTrue) | (~mask & otherwise);
}

template <class Floats>
[[gnu::always_inline]] inline Floats Select(const WordsOf<Floats>& mask, const Floats& whereTrue,
                                            const Floats& otherwise) {
    using Words = WordsOf<Floats>;
    return As<Floats>(Select(mask, As<Words>(whereTrue), As<Words>(otherwise)));
}

template <class Lanes, class T>
[[gnu::always_inline]] inline Lanes Load(const T* from) {
    static_assert(sizeof(T) == sizeof(float));
    Lanes lanes;
    std::memcpy(&lanes, from, sizeof lanes);
    return lanes;
}

template <class Lanes, class T>
[[gnu::always_inline]] inline void Store(T* to, const Lanes& lanes) {
    static_assert(sizeof(T) == sizeof(float));
    std::memcpy(to, &lanes, sizeof lanes);
}

template <class Mask>
[[gnu::always_inline]] inline bool Any(const Mask& mask) {
    std::int32_t any = 0;
    for (int lane = 0; lane < CountOf<Mask>; ++lane)
        any |= mask[lane];
    return any != 0;
}

/// One bit for each lane of a mask, the first lane's lowest.
template <class Mask>
[[gnu::always_inline]] inline unsigned BitsOf(const Mask& mask) {
#if defined(__x86_64__)
    // A lane's sign stands for the whole lane.
    if constexpr (sizeof(Mask) == sizeof(Wide::Words)) {
        const auto low = As<Floats>(__builtin_shufflevector(mask, mask, 0, 1, 2, 3));
        const auto high = As<Floats>(__builtin_shufflevector(mask, mask, 4, 5, 6, 7));
        return static_cast<unsigned>(__builtin_ia32_movmskps(low) | __builtin_ia32_movmskps(high) << 4);
    } else {
        return static_cast<unsigned>(__builtin_ia32_movmskps(As<Floats>(mask)));
    }
#else
    unsigned bits = 0;
    for (int lane = 0; lane < CountOf<Mask>; ++lane)
        bits |= static_cast<unsigned>(mask[lane] & 1) << lane;
    return bits;
#endif
}

#pragma GCC diagnostic pop

} // namespace QEL::Graphics::Lanes
