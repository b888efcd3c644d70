#pragma once

// What the shapes that are round about an axis have in common.

#include <qel/platform/objects/math/SBox3.h>

namespace QEL::Objects {

/// (cos, sin) of a fraction of a full turn. Exact at every quarter, so that seams and poles close without a crack.
vec2d UnitCircle(double turns);

/// Carries the z axis to `height` along `axis`, and the unit circle about it to `radius`. Singular without an axis.
mat4d FrameAbout(const vec3d& axis, double radius, double height);

/// The tight box of a circle.
SBox3 CircleBox(const vec3d& center, const vec3d& axis, double radius);

/// A point seen in its half-plane through the axis: x is its distance from the axis, y its height along it.
vec2d MeridianPoint(const vec3d& point, const vec3d& origin, const vec3d& axis);

/// A vector seen along the y axis, which is that of a selection cylinder.
inline vec2d AlongY(const vec3d& v) {
    return {v.x, v.z};
}

double DistanceToSegment(const vec2d& point, const vec2d& a, const vec2d& b);

} // namespace QEL::Objects
