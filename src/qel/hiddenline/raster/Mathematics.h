// The scalar and plane predicates of the hidden-line code.
#pragma once

#include <qel/hiddenline/raster/Points.h>

namespace QEL::Graphics::Mathematics {

/// Strictly nearer than the tolerance; for points, in every component.
inline bool equivalent(double a, double b, double tolerance) {
    return std::abs(a - b) < tolerance;
}

template <AnyVector V>
bool equivalent(const V& a, const V& b, double tolerance) {
    for (int i = 0; i < V::kSize; ++i)
        if (!equivalent(a[i], b[i], tolerance)) return false;
    return true;
}

inline bool equivalent(const HLR::RPoint& a, const HLR::RPoint& b, double tolerance) {
    return equivalent(a.point, b.point, tolerance) && equivalent(a.w, b.w, tolerance);
}

/// Twice the area of the triangle (a, b, p): positive when p lies left of the line from a to b.
inline float leftOfSegment(const vec2f& p, const vec2f& a, const vec2f& b) {
    return (b.x - a.x) * (p.y - a.y) + (p.x - a.x) * (a.y - b.y);
}

/// A point on the line counts as left of it.
inline bool isPointLeftOfSegment(const vec2f& p, const vec2f& a, const vec2f& b) {
    return leftOfSegment(p, a, b) >= 0;
}

/// Solves p - a = s (c - a) + t (b - a), and answers whether p lies in the triangle or on its border.
/// False, with s and t untouched, for a triangle too thin to be solved.
bool isPointInTriangleDefinitive(const vec2f& p, const vec2f& a, const vec2f& b, const vec2f& c, float& s, float& t);

/// The parameter of the point's foot on the line; 0 when the line has no length to speak of.
inline double projectParam(const HLR::Point& point, const HLR::ParamLine& line) {
    // Inline, so that what depends on the line alone is found once for many points.
    constexpr double kNegligible = 1e-6;
    const vec3d direction = line.end - line.start;
    const double lengthSquared = LengthSquared(direction);
    return lengthSquared < kNegligible * kNegligible ? 0 : Dot(point - line.start, direction) / lengthSquared;
}

} // namespace QEL::Graphics::Mathematics
