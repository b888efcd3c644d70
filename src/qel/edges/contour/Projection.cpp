#include <qel/edges/contour/Projection.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace QEL::Korvi {

namespace {

/// A normal component smaller than this is taken for none.
constexpr double kNoArea = 1e-6;
/// Of a segment's length.
constexpr double kCollinearTolerance = 2e-6;
/// A plane across which the contours, taken one by one, show less than this share of the area that they show across
/// the best axis is seen nearly edge-on. Only a normal of the whole that cancels, leaving rounding, points there.
constexpr double kEdgeOn = 0.1;

/// The Newell normal of all points as one closed sequence, the contours back to back.
vec3d NewellNormal(std::span<const KT_Point> points) {
    vec3d normal;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const vec3d a(points[i]), b(points[(i + 1) % points.size()]);
        normal += vec3d((a.y + b.y) * (b.z - a.z), (a.z + b.z) * (b.x - a.x), (a.x + b.x) * (b.y - a.y));
    }
    return normal;
}

/// The axis along which the points spread least; z before y before x where they spread alike.
int ThinnestAxis(std::span<const KT_Point> points) {
    vec3d low(points.front()), high(points.front());
    for (const KT_Point& point : points)
        low = Min(low, vec3d(point)), high = Max(high, vec3d(point));
    const vec3d spread = high - low;
    if (spread.z <= spread.x && spread.z <= spread.y) return 2;
    return spread.y <= spread.x ? 1 : 0;
}

/// The axis that the points face most. Where the normal vanishes, the first corner of a fan from the last point that
/// turns by more than the tolerance decides, x before y before z.
int DominantAxis(std::span<const KT_Point> points) {
    vec3d normal = NewellNormal(points);
    if (std::max({std::abs(normal.x), std::abs(normal.y), std::abs(normal.z)}) < kNoArea) {
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const vec3d last(points.back()), a(points[i]), b(points[i + 1]);
            const vec3d turn = Cross(a - last, b - a);
            for (int axis = 0; axis < 3; ++axis)
                if (std::abs(turn[axis]) > kNoArea) return axis;
        }
        // Points that face no way at all, as contours that enclose nothing do, are seen across the axis along which
        // they spread least. Seen edge-on, they would give triangles without area along the sweep that have area in
        // the contours' own plane, covering what the contours do not enclose.
        if (normal == vec3d() && !points.empty()) return ThinnestAxis(points);
    }
    const vec3d size = Abs(normal);
    if (size.x > size.y && size.x > size.z) return 0;
    if (size.y >= size.x && size.y > size.z) return 1;
    return 2;
}

} // namespace

Projection Projection::Across(int droppedAxis) {
    if (droppedAxis == 0) return {1, 2};
    return droppedAxis == 1 ? Projection{0, 2} : Projection{0, 1};
}

Projection Projection::Facing(const KT_Contour_Set_Data& set) {
    // A contour that is not finite encloses nothing, and would leave the normals without a direction.
    std::vector<KT_Contour> finite = set.contours();
    const std::size_t count = finite.size();
    std::erase_if(finite, [](KT_Contour contour) { return !IsFinite(contour); });
    std::vector<KT_Point> finitePoints;
    if (finite.size() != count) {
        for (const KT_Contour contour : finite)
            finitePoints.insert(finitePoints.end(), contour.begin(), contour.end());
    }
    const int dominant = DominantAxis(finite.size() == count ? set.point_span() : std::span(finitePoints));
    // Loops of opposite turn may cancel in the normal of the whole, or leave a rounding error that points anywhere.
    vec3d shown;
    for (const KT_Contour contour : finite)
        shown += Abs(vec3d(poly_normal(contour)));
    const double best = std::max({shown.x, shown.y, shown.z});
    if (best > 0 && shown[dominant] < kEdgeOn * best) {
        if (shown.x == best) return Across(0);
        return Across(shown.y == best ? 1 : 2);
    }
    return Across(dominant);
}

Projection Projection::Of(const KT_Contour_Set_Data& set) {
    if (!set.processing_info) set.processing_info = std::make_unique<KT_Contour_Processing_Info_S>();
    KT_Contour_Processing_Info_S& info = *set.processing_info;
    if (info.lateral_axis < 0) {
        const Projection facing = Facing(set);
        info.lateral_axis = facing.mLateralAxis;
        info.sweep_axis = facing.mSweepAxis;
    }
    return {info.lateral_axis, info.sweep_axis};
}

double Projection::ScaleFor(std::span<const KT_Contour_Set_Data* const> sets) const {
    double extent = 0;
    for (const int axis : {mLateralAxis, mSweepAxis}) {
        double low = std::numeric_limits<double>::infinity(), high = -low;
        for (const KT_Contour_Set_Data* set : sets) {
            if (!set) continue;
            for (const KT_Contour contour : set->contours()) {
                if (contour.size() < 3 || !IsFinite(contour)) continue;
                for (const KT_Point& point : contour)
                    low = std::min(low, double(point[axis])), high = std::max(high, double(point[axis]));
            }
        }
        if (low < high) extent = std::max(extent, high - low);
    }
    return extent > 0 && extent < 1 ? std::ldexp(1.0, -std::ilogb(extent)) : 1.0;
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
        if (contour.empty() || !IsFinite(contour)) continue;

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
