/*
 * Tests a parallelogram against rays, spheres, boxes and cylinders, and passes its square to the
 * mesher. The sphere and box tests go through Shape(), a parallelepiped whose third edge is zero,
 * so the geometry of solids serves the flat case too. The cylinder overlap instead clips the
 * outline to the cylinder's height and then looks at it along y. The tests against volumes turn
 * down a degenerate plane first or last, while the ray test relies on NaN failing its comparisons.
 */
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>

#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/surfaces/Parallelepiped.h>
#include <qel/platform/objects/models/surfaces/Revolution.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

constexpr vec2i kCornersOnly(2, 2);

/// A convex polygon with room for a parallelogram that has been cut twice.
struct Polygon {
    void Add(const vec3d& point) {
        if (count < int(points.size())) points[count++] = point;
    }
    const vec3d& After(int index) const { return points[(index + 1) % count]; }

    // Each cut adds at most one corner to a convex outline, so 4 corners become 5 and then 6.
    std::array<vec3d, 6> points;
    int count = 0;
};

// Walks the outline once, keeping the corners on the inner side and adding a point where an edge
// changes sides. With distances 3 and -1 that point lies at 3 / (3 + 1) = 0.75 of the edge. A
// corner exactly on the plane is kept once, as its product of 0 adds no crossing.
Polygon InsidePart(const Polygon& polygon, const Plane<double>& plane) {
    Polygon part;
    for (int i = 0; i < polygon.count; ++i) {
        const double here = plane.Distance(polygon.points[i]);
        const double next = plane.Distance(polygon.After(i));
        if (here >= 0) part.Add(polygon.points[i]);
        if (here * next < 0) part.Add(Lerp(polygon.points[i], polygon.After(i), here / (here - next)));
    }
    return part;
}

// For corners at (1, 1), (-1, 1), (-1, -1) and (1, -1) and a radius of 0.5, the edges pass at
// distance 1, yet all four cross products are positive, so the answer is true. An outline that was
// clipped away has no edges and gives false.
bool ComesNearYAxis(const Polygon& polygon, double radius) {
    int leftTurns = 0;
    int rightTurns = 0;
    for (int i = 0; i < polygon.count; ++i) {
        const vec2d from = AlongY(polygon.points[i]);
        const vec2d to = AlongY(polygon.After(i));
        if (DistanceToSegment({}, from, to) <= radius) return true;

        leftTurns += Cross(from, to) > 0;
        rightTurns += Cross(from, to) < 0;
    }
    // No edge comes near, but the axis may pierce the interior: then all edges run around it the same way.
    return std::max(leftTurns, rightTurns) >= 3 && std::min(leftTurns, rightTurns) == 0;
}

} // namespace

template <class T>
BoundedPlane<T>::BoundedPlane(const vec3<T>& origin, const vec3<T>& uAxis, const vec3<T>& vAxis)
    : BoundedPlane::Prototype(kCornersOnly, kCornersOnly), mOrigin(origin), mUAxis(uAxis), mVAxis(vAxis) {}

template <class T>
bool BoundedPlane<T>::Intersect(const Ray<T>& ray, T& t) const {
    const vec3d normal = Cross(vec3d(mUAxis), vec3d(mVAxis));
    const vec3d start = vec3d(ray.Origin()) - GeometryOffset();
    const vec3d direction(ray.Direction());
    // Solves Dot(normal, start + t direction) = 0. A parallel ray or parallel axes divide by zero;
    // the infinity or NaN then fails the range check below, whose negated form counts NaN as a
    // miss.
    const double crossing = -Dot(normal, start) / Dot(normal, direction);

    const vec2d at = PlaneCoordinates(start + direction * crossing, vec3d(mUAxis), vec3d(mVAxis));
    if (!(crossing >= 0 && at.x >= 0 && at.x <= 1 && at.y >= 0 && at.y <= 1)) return false;

    t = T(crossing);
    return true;
}

template <class T>
bool BoundedPlane<T>::Intersect(const Sphere<T>& sphere) const {
    return !this->IsDegenerate() && Shape().DistanceTo(sphere.GeometryOffset()) <= sphere.Reach();
}

template <class T>
bool BoundedPlane<T>::ContainedIn(const Sphere<T>& sphere) const {
    return !this->IsDegenerate() && Shape().FarthestDistanceTo(sphere.GeometryOffset()) <= sphere.Reach();
}

template <class T>
bool BoundedPlane<T>::Intersect(const SBox3& box) const {
    return !this->IsDegenerate() && Shape().Intersects(box);
}

template <class T>
bool BoundedPlane<T>::ContainedIn(const SBox3& box) const {
    return !this->IsDegenerate() && box.Contains(BoundingBox());
}

template <class T>
bool BoundedPlane<T>::Intersect(T radius, T height) const {
    const auto corners = Shape().Corners();
    // The last two corners are swapped so that the outline runs around the parallelogram instead
    // of crossing itself.
    const Polygon outline{{corners[0], corners[1], corners[3], corners[2]}, 4};
    const Polygon betweenEnds = InsidePart(InsidePart(outline, {0, 1, 0, height / 2}), {0, -1, 0, height / 2});
    return !this->IsDegenerate() && ComesNearYAxis(betweenEnds, radius);
}

template <class T>
bool BoundedPlane<T>::ContainedIn(T radius, T height) const {
    // The cylinder is convex and centred on the origin, so it holds the parallelogram once it
    // holds the corners.
    const auto inside = [&](const vec3d& p) { return Length(AlongY(p)) <= radius && std::abs(p.y) <= height / 2; };
    return !this->IsDegenerate() && std::ranges::all_of(Shape().Corners(), inside);
}

template <class T>
SBox3 BoundedPlane<T>::BoundingBox() const {
    return this->IsDegenerate() ? SBox3() : Shape().Bounds();
}

template <class T>
mat4d BoundedPlane<T>::ModelMatrix() const {
    // The third axis is as long as the others, so that a square is placed by a rotation and one scale.
    const vec3d normal = Cross(vec3d(mUAxis), vec3d(mVAxis));
    // Perpendicular axes of length 3 have a cross product of length 9, and dividing by its root,
    // 3, leaves a third axis of length 3.
    return mat4d::FromAxes(vec3d(mUAxis), vec3d(mVAxis), normal / std::sqrt(Length(normal)));
}

template <class T>
void BoundedPlane<T>::Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const {
    mesher.AddSquare(u, v);
}

template <class T>
Parallelepiped BoundedPlane<T>::Shape() const {
    return {GeometryOffset(), {vec3d(mUAxis), vec3d(mVAxis), vec3d()}};
}

template class BoundedPlane<float>;
template class BoundedPlane<double>;

} // namespace QEL::Objects
