#pragma once

// The first box test of a selection region, four faces at a time, in a header of its own so that a walk which asks it
// of every cell and node it meets can take it in line: the region's own test and such a walk then share one body, the
// same arithmetic and the same verdicts.

#include <qel/platform/objects/math/SBox3.h>

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace QEL::Devices {

/// The six faces of a region's shape in the view locale, four lanes to a quad: the faces of x's minimum and maximum
/// and of y's in the first, those of z's in the first two lanes of the second. Each face is its normal and offset;
/// a point lies within it where its distance, the dot product with the normal plus the offset, is not negative. The
/// last two lanes of the second quad hold zeros, which no corner lies beyond.
struct RegionFaceQuads {
    struct Quad {
        std::array<double, 4> normalX{}, normalY{}, normalZ{}, d{};
    };
    std::array<Quad, 2> quads;
};

#if defined(__x86_64__)
/// Whether the corner of `box` that lies farthest inward of some face lies beyond it. Only where the processor has
/// wide lanes (`Objects::HasWideLanes`), from code built for them. Each lane takes the corner's coordinates by the
/// face's choice, and sums the products in the order of the two-face test, without fused products, so that each
/// distance is the same. The farthest corner takes the minimum where a normal is below zero, and the maximum where
/// it is zero of either sign: the sum with zero clears the sign of a negative zero, and the sign alone chooses. Where
/// the normal is NaN, so is the product, whichever is chosen.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) bool
IsBeyondAFaceInWideLanes(const RegionFaceQuads& faces, const Objects::SBox3& box) {
    const __m256d minX = _mm256_broadcast_sd(&box.mMin.x);
    const __m256d minY = _mm256_broadcast_sd(&box.mMin.y);
    const __m256d minZ = _mm256_broadcast_sd(&box.mMin.z);
    const __m256d maxX = _mm256_broadcast_sd(&box.mMax.x);
    const __m256d maxY = _mm256_broadcast_sd(&box.mMax.y);
    const __m256d maxZ = _mm256_broadcast_sd(&box.mMax.z);
    const __m256d zero = _mm256_setzero_pd();
    // Written out for each of the two, which spares the loop's steps.
    const auto isBeyond = [&](const RegionFaceQuads::Quad& quad) __attribute__((always_inline, target("avx2"))) {
        const __m256d normalX = _mm256_loadu_pd(quad.normalX.data());
        const __m256d normalY = _mm256_loadu_pd(quad.normalY.data());
        const __m256d normalZ = _mm256_loadu_pd(quad.normalZ.data());
        const __m256d x = _mm256_blendv_pd(maxX, minX, _mm256_add_pd(normalX, zero));
        const __m256d y = _mm256_blendv_pd(maxY, minY, _mm256_add_pd(normalY, zero));
        const __m256d z = _mm256_blendv_pd(maxZ, minZ, _mm256_add_pd(normalZ, zero));
        const __m256d sumXY = _mm256_add_pd(_mm256_mul_pd(normalX, x), _mm256_mul_pd(normalY, y));
        const __m256d sum = _mm256_add_pd(sumXY, _mm256_mul_pd(normalZ, z));
        const __m256d distance = _mm256_add_pd(sum, _mm256_loadu_pd(quad.d.data()));
        return _mm256_movemask_pd(_mm256_cmp_pd(distance, zero, _CMP_LT_OQ)) != 0;
    };
    return isBeyond(faces.quads[0]) || isBeyond(faces.quads[1]);
}
#endif

} // namespace QEL::Devices
