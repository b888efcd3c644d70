/*
 * Shows an infinite plane as a finite square and tests it against boxes and upright cylinders.
 * SetWorldBox derives the covering sphere from which ModelMatrix sizes and centres the square; the
 * intersection tests use only the equation, in double whatever T is. No method here takes
 * CutMutex, so threads that share a plane must hold it around their calls.
 */
#include <qel/platform/objects/models/surfaces/XPlane.h>

#include <qel/platform/objects/models/surfaces/Revolution.h>
#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>

namespace QEL::Objects {
namespace {

constexpr vec2i kCornersOnly(2, 2);

} // namespace

template <class T>
XPlane<T>::XPlane(const Plane<T>& equation) : XPlane::Prototype(kCornersOnly, kCornersOnly), mEquation(equation) {}

template <class T>
void XPlane<T>::SetWorldBox(const SBox3& box) {
    mWorldBox = box;
    mCoveredCenter = vec3<T>(box.Center());

    const double radius = Length(box.Size()) / 2;
    mCoveredRadius = T(radius);
    // Narrowing to float may round down and leave the box's corners outside the sphere; one step
    // up covers them again.
    if (mCoveredRadius < radius) mCoveredRadius = std::nextafter(mCoveredRadius, std::numeric_limits<T>::max());
}

template <class T>
bool XPlane<T>::Intersect(const SBox3& box) const {
    const Plane<double> plane(mEquation);
    // Half the box's extent along the normal: (0.6, 0.8, 0) with size (2, 2, 2) gives 1.4.
    const double reach = Dot(Abs(plane.normal), box.Size()) / 2;
    return !box.IsEmpty() && plane.normal != vec3d() && std::abs(plane.Distance(box.Center())) <= reach;
}

template <class T>
bool XPlane<T>::Intersect(T radius, T height) const {
    const Plane<double> plane(mEquation);
    const double reach = Length(AlongY(plane.normal)) * radius + std::abs(plane.normal.y) * height / 2;
    return plane.normal != vec3d() && std::abs(plane.d) <= reach;
}

template <class T>
mat4d XPlane<T>::ModelMatrix() const {
    const Plane<double> plane(mEquation);
    const double side = 2 * double(mCoveredRadius);

    mat4d square = FrameAbout(plane.normal, side, side);
    const vec3d middle = plane.ClosestPoint(vec3d(mCoveredCenter)) - GeometryOffset();
    // The square starts at a corner, so half of both sides is taken off to centre it.
    square.Origin(middle - (square.Axis(0) + square.Axis(1)) / 2);
    return square;
}

template <class T>
ListOfInts XPlane<T>::ActiveSamplingCount(const APrimitiveContext&) const {
    return Surface<T>::ActiveSamplingCount(APrimitiveContext());
}

template <class T>
void XPlane<T>::Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const {
    mesher.AddSquare(u, v);
}

template class XPlane<float>;
template class XPlane<double>;

} // namespace QEL::Objects
