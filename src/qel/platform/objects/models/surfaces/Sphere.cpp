/*
 * Tests a sphere by comparing distances from its centre with Reach(), so the sign of the radius
 * has no effect. Degenerate spheres count as a miss or as outside. The cylinder tests assume a
 * cylinder along the y axis with its middle at the origin. Meshing describes the unit sphere about
 * z, and ModelMatrix() supplies the scale.
 */
#include <qel/platform/objects/models/surfaces/Sphere.h>

#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/surfaces/Revolution.h>
#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>

namespace QEL::Objects {
namespace {

// That is 32 steps around and 16 from pole to pole, both 11.25 degrees.
constexpr vec2i kDefaultCounts(33, 17);
constexpr vec2i kFewestCounts(4, 3);

} // namespace

template <class T>
Sphere<T>::Sphere(const vec3<T>& center, T radius)
    : Sphere::Prototype(kDefaultCounts, kFewestCounts), mCenter(center), mRadius(radius) {}

template <class T>
bool Sphere<T>::Intersect(const Ray<T>& ray, T& t0, T& t1) const {
    // Measured from the line's nearest point, which stays accurate for a small sphere far from the eye.
    const vec3d direction(ray.Direction());
    const vec3d toCenter = GeometryOffset() - vec3d(ray.Origin());
    const double nearest = Dot(toCenter, direction) / LengthSquared(direction);
    const double halfChordSquared = Reach() * Reach() - DistanceSquared(toCenter, direction * nearest);
    // Zero is a tangent line, which hits with t0 = t1. The negated comparison also turns NaN, as
    // from a zero direction, into a miss.
    if (this->IsDegenerate() || !(halfChordSquared >= 0)) return false;

    // Dividing by the squared length puts the chord in units of the direction. From z = -5 along
    // (0, 0, 2) to a unit sphere at the origin, nearest is 2.5 and halfChord 0.5, so t runs from 2
    // to 3.
    const double halfChord = std::sqrt(halfChordSquared / LengthSquared(direction));
    t0 = T(nearest - halfChord);
    t1 = T(nearest + halfChord);
    return t1 >= 0;
}

template <class T>
EContainment Sphere<T>::Intersect(const Sphere& region) const {
    const double apart = Distance(GeometryOffset(), region.GeometryOffset());
    if (this->IsDegenerate() || !(apart <= Reach() + region.Reach())) return EContainment::Outside;
    // With reach 1 in a region of reach 3, a gap of 2 between centres is Inside and 2.5 is
    // Crossing. A sphere that encloses a smaller region is also Crossing.
    return apart + Reach() <= region.Reach() ? EContainment::Inside : EContainment::Crossing;
}

template <class T>
bool Sphere<T>::Intersect(const Plane<T>& plane) const {
    const Plane<double> equation(plane);
    // Dividing by the normal's length allows a plane equation that is not normalized.
    return !this->IsDegenerate() && std::abs(equation.Distance(GeometryOffset())) / Length(equation.normal) <= Reach();
}

template <class T>
bool Sphere<T>::Intersect(const SBox3& box) const {
    const vec3d center = GeometryOffset();
    return box.Intersects(BoundingBox()) && Distance(box.ClosestPoint(center), center) <= Reach();
}

template <class T>
bool Sphere<T>::ContainedIn(const SBox3& box) const {
    return !this->IsDegenerate() && box.Contains(BoundingBox());
}

template <class T>
bool Sphere<T>::Intersect(T radius, T height) const {
    const vec3d center = GeometryOffset();
    // How far the centre lies outside the side and the ends; negative parts are dropped below. For
    // radius 2, height 2 and centre (5, 5, 0) this is (3, 4), a distance of 5.
    const vec2d beyond(Length(AlongY(center)) - radius, std::abs(center.y) - height / 2);
    return !this->IsDegenerate() && Length(Max(beyond, vec2d())) <= Reach();
}

template <class T>
bool Sphere<T>::ContainedIn(T radius, T height) const {
    const vec3d center = GeometryOffset();
    return !this->IsDegenerate() && Length(AlongY(center)) + Reach() <= radius &&
           std::abs(center.y) + Reach() <= height / 2;
}

template <class T>
SBox3 Sphere<T>::BoundingBox() const {
    if (this->IsDegenerate()) return {};

    SBox3 box(GeometryOffset(), GeometryOffset());
    box.Inflate(Reach());
    return box;
}

template <class T>
void Sphere<T>::Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const {
    mesher.AddGrid(u, v, [](double turn, double rise) {
        // Maps 0..1 to a quarter turn below and above the equator. UnitCircle is exact there, so
        // meridian.x is 0 at both poles and their samples coincide.
        const vec2d meridian = UnitCircle(rise / 2 - 0.25);
        const vec3d point(UnitCircle(turn) * meridian.x, meridian.y);
        return SurfaceSample{point, point, UprightTexCoord(turn, rise)};
    });
}

template class Sphere<float>;
template class Sphere<double>;

} // namespace QEL::Objects
