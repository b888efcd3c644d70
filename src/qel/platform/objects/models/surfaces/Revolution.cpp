/*
 * Supplies the circle points, frames and distances shared by shapes that are round about an axis.
 */
#include <qel/platform/objects/models/surfaces/Revolution.h>

#include <algorithm>

namespace QEL::Objects {

vec2d UnitCircle(double turns) {
    // Only the remainder, at most an eighth of a turn, goes through cos and sin; whole quarters
    // are exact rotations. For turns = -0.25, quarters is -1, which & 3 makes 3, and (1, 0) ends
    // at (0, -1).
    const double quarters = std::round(4 * turns);
    const double rest = kTwoPi<double> * (turns - quarters / 4);

    vec2d point(std::cos(rest), std::sin(rest));
    for (int i = int(quarters) & 3; i > 0; --i)
        point = Perpendicular(point);
    return point;
}

mat4d FrameAbout(const vec3d& axis, double radius, double height) {
    const vec3d z = Normalized(axis);
    const vec3d x = Perpendicular(z);
    return mat4d::FromAxes(x * radius, Cross(z, x) * radius, z * height);
}

SBox3 CircleBox(const vec3d& center, const vec3d& axis, double radius) {
    const vec3d n = Normalized(axis);
    // Along each coordinate axis a circle reaches radius times the sine of the angle to its
    // normal: a normal of (0, 0, 1) gives (radius, radius, 0).
    const vec3d reach = vec3d(std::hypot(n.y, n.z), std::hypot(n.z, n.x), std::hypot(n.x, n.y)) * radius;
    return {center - reach, center + reach};
}

vec2d MeridianPoint(const vec3d& point, const vec3d& origin, const vec3d& axis) {
    const vec3d n = Normalized(axis);
    return {Length(Cross(point - origin, n)), Dot(point - origin, n)};
}

double DistanceToSegment(const vec2d& point, const vec2d& a, const vec2d& b) {
    const double lengthSquared = DistanceSquared(a, b);
    const double t = lengthSquared > 0 ? std::clamp(Dot(point - a, b - a) / lengthSquared, 0.0, 1.0) : 0.0;
    return Distance(point, Lerp(a, b, t));
}

} // namespace QEL::Objects
