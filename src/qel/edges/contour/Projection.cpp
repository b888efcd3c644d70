#include <qel/edges/contour/Projection.h>

#include <algorithm>

namespace QEL::Korvi {

namespace {

/// A normal is taken for none when all its components are smaller.
constexpr double kNoArea = 1e-6;
/// Of a segment's length.
constexpr double kCollinearTolerance = 2e-6;

/// The normal of a large triangle of the points.
vec3d SpanningNormal(std::span<const KT_Point> points) {
    const auto offsetOf = [&](const KT_Point& point) { return vec3d(point) - vec3d(points.front()); };
    const auto distanceOf = [&](const KT_Point& point) { return LengthSquared(offsetOf(point)); };
    const vec3d base = offsetOf(std::ranges::max(points, {}, distanceOf));
    const auto areaOf = [&](const KT_Point& point) { return LengthSquared(Cross(base, offsetOf(point))); };
    return Cross(base, offsetOf(std::ranges::max(points, {}, areaOf)));
}

/// Loops of opposite turn may cancel in the normal of the whole.
vec3d FacingNormal(std::span<const KT_Point> points) {
    const vec3d whole = Abs(vec3d(poly_normal(points)));
    const bool hasArea = std::max({whole.x, whole.y, whole.z}) >= kNoArea;
    return hasArea || points.empty() ? whole : Abs(SpanningNormal(points));
}

} // namespace

Projection Projection::Facing(std::span<const KT_Point> points) {
    const vec3d normal = FacingNormal(points);
    if (normal.x > normal.y && normal.x > normal.z) return {1, 2};
    if (normal.y >= normal.x && normal.y > normal.z) return {0, 2};
    return {0, 1};
}

Projection Projection::Of(const KT_Contour_Set_Data& set) {
    if (!set.processing_info) set.processing_info = std::make_unique<KT_Contour_Processing_Info_S>();
    KT_Contour_Processing_Info_S& info = *set.processing_info;
    if (info.lateral_axis < 0) {
        const Projection facing = Facing(set.point_span());
        info.lateral_axis = facing.mLateralAxis;
        info.sweep_axis = facing.mSweepAxis;
    }
    return {info.lateral_axis, info.sweep_axis};
}

bool LiesOnSegment(const vec2d& from, const vec2d& to, const vec2d& point) {
    const vec2d direction = to - from;
    const double lengthSquared = LengthSquared(direction);
    const double along = Dot(point - from, direction);
    return along >= 0 && along <= lengthSquared &&
           std::abs(Orientation(from, to, point)) <= kCollinearTolerance * lengthSquared;
}

bool IsFinite(KT_Contour contour) {
    return std::ranges::all_of(contour, [](const KT_Point& point) { return QEL::IsFinite(point); });
}

int WindingAbout(const KT_Contour_Set_Data& set, const Projection& projection, const vec2d& point) {
    int winding = 0;
    for (const KT_Contour contour : set.contours()) {
        if (contour.empty()) continue;

        // Counts the edges that cross the level of the point on its left; a corner at that level counts as below it.
        vec2d from = projection(contour.back());
        for (const KT_Point& corner : contour) {
            const vec2d to = projection(corner);
            const int rise = (to.y > point.y) - (from.y > point.y);
            if (rise * Orientation(from, to, point) < 0) winding += rise;
            from = to;
        }
    }
    return winding;
}

} // namespace QEL::Korvi
