#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <array>

namespace QEL::Graphics::IntersectionEdges {

using Triangle = std::array<vec3f, 3>;

struct TriangleContact {
    explicit operator bool() const { return intersects; }

    bool intersects = false;
    /// The triangles lie in one plane, or one has no area. There is then no segment.
    bool isCoplanar = false;
    /// Where they cross; a single point when they only touch.
    vec3f start;
    vec3f end;
};

/// The interval-overlap test of T. Möller, "A Fast Triangle-Triangle Intersection Test", 1997. A corner counts as lying
/// in the other triangle's plane when its distance from it is below a millionth of its distance from the first corner
/// of that triangle.
TriangleContact tri_tri_intersection_test_3d(const Triangle& a, const Triangle& b);

} // namespace QEL::Graphics::IntersectionEdges
