/*
 * Bounds a filled circle and meshes it as a ring that closes at the centre, placed by a frame
 * about its normal; a negative radius counts by its magnitude.
 */
#include <qel/platform/objects/models/surfaces/Disk.h>

#include <qel/platform/objects/models/surfaces/Revolution.h>
#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>

namespace QEL::Objects {
namespace {

constexpr vec2i kDefaultCounts(65, 2);
constexpr vec2i kFewestCounts(4, 2);

} // namespace

template <class T>
Disk<T>::Disk(const vec3<T>& center, T radius, const vec3<T>& normal)
    : Disk::Prototype(kDefaultCounts, kFewestCounts), mCenter(center), mRadius(radius), mNormal(normal) {}

template <class T>
SBox3 Disk<T>::BoundingBox() const {
    return this->IsDegenerate() ? SBox3() : CircleBox(GeometryOffset(), vec3d(mNormal), std::abs(mRadius));
}

template <class T>
mat4d Disk<T>::ModelMatrix() const {
    return FrameAbout(vec3d(mNormal), std::abs(mRadius), std::abs(mRadius));
}

template <class T>
void Disk<T>::Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const {
    // With u counterclockwise and v outward, u x v would point along -z; reversing v turns the
    // disk to face +z.
    mesher.AddRing(u, v.Reversed(), 0);
}

template <class T>
AutoPtr<Surface<T>> Disk<T>::UnitForm() const {
    // Spelled out because the default disk has radius 0.5 and faces +x.
    return Make<Disk>(vec3<T>(), T(1), vec3<T>(0, 0, 1));
}

template class Disk<float>;
template class Disk<double>;

} // namespace QEL::Objects
