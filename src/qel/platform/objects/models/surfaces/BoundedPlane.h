#pragma once

#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Objects {

struct Parallelepiped;

/// The parallelogram Origin + u UAxis + v VAxis, which faces along UAxis x VAxis. The axes carry its size, so they are
/// never normalized. An image on it has its top row at v = 1.
template <class T>
class BoundedPlane final : public Prototype<BoundedPlane<T>, SharableSurface<T>,
                                            ByPrecision<T>("BoundedPlane<float>", "BoundedPlane<double>")> {
public:
    /// The unit square of the xy plane.
    BoundedPlane() : BoundedPlane({}, {1, 0, 0}, {0, 1, 0}) {}
    BoundedPlane(const vec3<T>& origin, const vec3<T>& uAxis, const vec3<T>& vAxis);

    const vec3<T>& Origin() const { return mOrigin; }
    void Origin(const vec3<T>& origin) { mOrigin = origin; }
    const vec3<T>& UAxis() const { return mUAxis; }
    void UAxis(const vec3<T>& axis) { mUAxis = axis; }
    const vec3<T>& VAxis() const { return mVAxis; }
    void VAxis(const vec3<T>& axis) { mVAxis = axis; }

    /// Where the ray crosses, t >= 0. A parallel ray misses.
    bool Intersect(const Ray<T>& ray, T& t) const;
    bool Intersect(const Sphere<T>& sphere) const;
    bool ContainedIn(const Sphere<T>& sphere) const;
    bool Intersect(const SBox3& box) const;
    bool ContainedIn(const SBox3& box) const;
    bool Intersect(T radius, T height) const;
    bool ContainedIn(T radius, T height) const;

    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return vec3d(mOrigin); }
    mat4d ModelMatrix() const override;

private:
    void Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const override;
    AutoPtr<Surface<T>> UnitForm() const override { return Make<BoundedPlane>(); }

    Parallelepiped Shape() const;

    vec3<T> mOrigin;
    vec3<T> mUAxis;
    vec3<T> mVAxis;
};

extern template class BoundedPlane<float>;
extern template class BoundedPlane<double>;

} // namespace QEL::Objects
