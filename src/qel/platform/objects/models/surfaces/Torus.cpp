/*
 * Models a torus as a unit circle carrying a tube of relative thickness, which ModelMatrix scales
 * by the major radius. The sphere tests work in a plane through the axis and the sphere's centre,
 * where the tube's section is a disc. The ratio of the radii drives the degeneracy test, the
 * sampled grid and the name of the shared form.
 */
#include <qel/platform/objects/models/surfaces/Torus.h>

#include <qel/platform/objects/models/surfaces/Revolution.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>
#include <qel/platform/objects/strings/Numbers.h>

namespace QEL::Objects {
namespace {

constexpr vec2i kDefaultCounts(33, 17);
constexpr vec2i kFewestCounts(4, 4);

} // namespace

template <class T>
Torus<T>::Torus(const vec3<T>& center, T majorRadius, T minorRadius, const vec3<T>& axis)
    : Torus::Prototype(kDefaultCounts, kFewestCounts),
      mCenter(center),
      mMajorRadius(majorRadius),
      mMinorRadius(minorRadius),
      mAxis(axis) {}

template <class T>
bool Torus<T>::Intersect(const Sphere<T>& sphere) const {
    const vec2d center = MeridianPoint(sphere.GeometryOffset(), GeometryOffset(), vec3d(mAxis));
    // With radii 1 and 0.25, a sphere of reach 0.5 at the torus centre sits in the hole: the
    // distance 1 exceeds 0.75.
    return !IsDegenerate() && Distance(center, vec2d(Major(), 0)) <= Minor() + sphere.Reach();
}

template <class T>
bool Torus<T>::ContainedIn(const Sphere<T>& sphere) const {
    const vec2d center = MeridianPoint(sphere.GeometryOffset(), GeometryOffset(), vec3d(mAxis));
    // The tube's farthest point lies across the axis, hence the negated major radius.
    return !IsDegenerate() && Distance(center, vec2d(-Major(), 0)) + Minor() <= sphere.Reach();
}

template <class T>
bool Torus<T>::IsDegenerate() const {
    // Refuses a ratio that is zero, subnormal, infinite or NaN, so a zero in either radius is
    // caught.
    return Surface<T>::IsDegenerate() || !std::isnormal(Thickness());
}

template <class T>
SBox3 Torus<T>::BoundingBox() const {
    if (IsDegenerate()) return {};

    SBox3 box = CircleBox(GeometryOffset(), vec3d(mAxis), Major());
    box.Inflate(Minor());
    return box;
}

template <class T>
mat4d Torus<T>::ModelMatrix() const {
    // Equal scales keep the tube round: radii 4 and 1 give a thickness of 0.25, which the factor 4
    // turns back into 1.
    return FrameAbout(vec3d(mAxis), Major(), Major());
}

template <class T>
void Torus<T>::Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const {
    mesher.AddGrid(u, v, [thickness = double(Thickness())](double aroundAxis, double aroundTube) {
        const vec2d radial = UnitCircle(aroundAxis);
        const vec2d meridian = UnitCircle(aroundTube);
        // Has unit length, so it also serves as the direction from the centre circle to the tube's
        // surface.
        const vec3d normal(radial * meridian.x, meridian.y);
        return SurfaceSample{vec3d(radial, 0) + normal * thickness, normal, UprightTexCoord(aroundAxis, aroundTube)};
    });
}

template <class T>
AutoPtr<Surface<T>> Torus<T>::UnitForm() const {
    return Make<Torus>(vec3<T>(), T(1), Thickness(), vec3<T>(0, 0, 1));
}

template <class T>
KString Torus<T>::Proportions() const {
    return ToText(Thickness());
}

template class Torus<float>;
template class Torus<double>;

} // namespace QEL::Objects
