/*
 * Finds a point's weights along two triangle edges, in one of two ways so as not to divide by a
 * negligible edge component.
 */
#include <qel/hiddenline/raster/Mathematics.h>

namespace QEL::Graphics::Mathematics {

namespace {

constexpr double kNegligible = 1e-6;

bool IsNegligible(float value) {
    return equivalent(value, 0, kNegligible);
}

} // namespace

bool isPointInTriangleDefinitive(const vec2f& p, const vec2f& a, const vec2f& b, const vec2f& c, float& s, float& t) {
    const vec2f toB = b - a;
    const vec2f toC = c - a;
    const vec2f toP = p - a;

    // With b straight above or below a, t has no part in the x equation, so x alone gives s, and y
    // then gives t.
    if (IsNegligible(toB.x)) {
        if (IsNegligible(toC.x) || IsNegligible(toB.y)) return false;
        s = toP.x / toC.x;
        t = (toP.y - s * toC.y) / toB.y;
    } else {
        const float determinant = Cross(toB, toC);
        if (IsNegligible(determinant)) return false;
        s = Cross(toB, toP) / determinant;
        t = (toP.x - s * toC.x) / toB.x;
    }
    return s >= 0 && t >= 0 && s + t <= 1;
}

} // namespace QEL::Graphics::Mathematics
