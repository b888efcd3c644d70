#pragma once

#include <qel/platform/objects/math/SBox3.h>

namespace QEL::Objects {

/// The points `corner` + a `edges[0]` + b `edges[1]` + c `edges[2]` with a, b and c in 0..1: the exact geometry behind
/// a box and, with a zero third edge, behind a bounded plane. The edges need not be at right angles.
struct Parallelepiped {
    vec3d corner;
    std::array<vec3d, 3> edges;

    std::array<vec3d, SBox3::kCornerCount> Corners() const;
    SBox3 Bounds() const;

    bool Intersects(const SBox3& box) const;

    /// From the nearest point; 0 inside.
    double DistanceTo(const vec3d& point) const;
    double FarthestDistanceTo(const vec3d& point) const;
};

/// The (a, b) for which a u + b v is the foot of `offset` in the plane of u and v. Not finite when they are parallel.
vec2d PlaneCoordinates(const vec3d& offset, const vec3d& u, const vec3d& v);

} // namespace QEL::Objects
