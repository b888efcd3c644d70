/*
 * Measures distances, bounds and overlap for a solid spanned by three edges, any of which may be
 * zero. DistanceTo() builds on the distance to a face, which in turn falls back on its edges. Flat
 * input divides by zero along the way, and the comparisons are arranged so that the resulting NaN
 * or infinity leads to that fallback.
 */
#include <qel/platform/objects/models/surfaces/Parallelepiped.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

bool InUnitRange(double value) {
    return value >= 0 && value <= 1;
}

double DistanceToEdge(const vec3d& offset, const vec3d& edge) {
    const double lengthSquared = LengthSquared(edge);
    // The nearest point is clamped to the edge's ends; an edge of zero length counts as its
    // starting point.
    return Distance(offset, edge * (lengthSquared > 0 ? std::clamp(Dot(offset, edge) / lengthSquared, 0.0, 1.0) : 0.0));
}

double DistanceToFace(const vec3d& offset, const vec3d& u, const vec3d& v) {
    const vec2d foot = PlaneCoordinates(offset, u, v);
    // If the foot lies outside the face, or is NaN because u and v are parallel, the nearest point
    // is on one of the four edges.
    if (InUnitRange(foot.x) && InUnitRange(foot.y)) return Distance(offset, u * foot.x + v * foot.y);

    return std::min({DistanceToEdge(offset, u), DistanceToEdge(offset - v, u), DistanceToEdge(offset, v),
                     DistanceToEdge(offset - u, v)});
}

} // namespace

vec2d PlaneCoordinates(const vec3d& offset, const vec3d& u, const vec3d& v) {
    const vec3d normal = Cross(u, v);
    // Crossing a u + b v with v leaves a times the normal, which isolates a; b follows likewise.
    // For u = (2, 0, 0), v = (0, 4, 0) and offset (1, 1, 5) this gives 32 / 64 = 0.5 and 16 / 64 =
    // 0.25.
    return vec2d(Dot(Cross(offset, v), normal), Dot(Cross(u, offset), normal)) / LengthSquared(normal);
}

std::array<vec3d, SBox3::kCornerCount> Parallelepiped::Corners() const {
    constexpr SBox3 kUnitCube({0, 0, 0}, {1, 1, 1});
    std::array<vec3d, SBox3::kCornerCount> corners;
    for (int i = 0; i < SBox3::kCornerCount; ++i)
        corners[i] = corner + kUnitCube[i] * mat3d(edges[0], edges[1], edges[2]);
    return corners;
}

SBox3 Parallelepiped::Bounds() const {
    SBox3 bounds(corner, corner);
    for (const vec3d& edge : edges)
        bounds.Enlarge(edge);
    return bounds;
}

bool Parallelepiped::Intersects(const SBox3& box) const {
    if (!box.Intersects(Bounds())) return false;

    // Two such solids that are apart have a gap along the cross product of two of their six edge directions.
    const vec3d between = corner + (edges[0] + edges[1] + edges[2]) / 2 - box.Center();
    const auto separates = [&](const vec3d& axis) {
        double width = Dot(Abs(axis), box.Size());
        for (const vec3d& edge : edges)
            width += std::abs(Dot(axis, edge));
        // Strict, so touching solids intersect, and a zero axis from parallel or zero edges
        // separates nothing (0 > 0).
        return std::abs(Dot(axis, between)) > width / 2;
    };

    // The next edge yields a face normal, and x, y and z the mixed directions; the box's own
    // normals were covered by the bounds test above.
    for (int i = 0; i < 3; ++i)
        for (const vec3d& other : {edges[(i + 1) % 3], vec3d(1, 0, 0), vec3d(0, 1, 0), vec3d(0, 0, 1)})
            if (separates(Cross(edges[i], other))) return false;
    return true;
}

double Parallelepiped::DistanceTo(const vec3d& point) const {
    const vec3d offset = point - corner;
    double nearest = SBox3::kInfinity;
    bool inside = true;
    for (int i = 0; i < 3; ++i) {
        const vec3d& u = edges[(i + 1) % 3];
        const vec3d& v = edges[(i + 2) % 3];
        nearest = std::min({nearest, DistanceToFace(offset, u, v), DistanceToFace(offset - edges[i], u, v)});
        // The quotient is the point's coordinate along edges[i]. With a zero edge it is never
        // finite, so a flat solid has no inside and the face distances decide.
        inside = inside && InUnitRange(Dot(offset, Cross(u, v)) / Dot(edges[i], Cross(u, v)));
    }
    return inside ? 0 : nearest;
}

double Parallelepiped::FarthestDistanceTo(const vec3d& point) const {
    std::array<double, SBox3::kCornerCount> distances;
    // Distance is a convex function, so its maximum over the solid lies at a corner.
    std::ranges::transform(Corners(), distances.begin(), [&](const vec3d& p) { return Distance(p, point); });
    return std::ranges::max(distances);
}

} // namespace QEL::Objects
