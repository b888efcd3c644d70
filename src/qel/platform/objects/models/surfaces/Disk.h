#pragma once

#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Objects {

/// A filled circle that faces along its normal. u runs once around it, and v from the centre to the rim.
template <class T>
class Disk final : public Prototype<Disk<T>, SharableSurface<T>, ByPrecision<T>("Disk<float>", "Disk<double>")> {
public:
    /// Lies like the default circle.
    Disk() : Disk({}, T(0.5), {1, 0, 0}) {}
    Disk(const vec3<T>& center, T radius, const vec3<T>& normal);

    const vec3<T>& Center() const { return mCenter; }
    void Center(const vec3<T>& center) { mCenter = center; }
    T Radius() const { return mRadius; }
    void Radius(T radius) { mRadius = radius; }
    const vec3<T>& Normal() const { return mNormal; }
    void Normal(const vec3<T>& normal) { mNormal = normal; }

    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return vec3d(mCenter); }
    mat4d ModelMatrix() const override;

private:
    void Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const override;
    AutoPtr<Surface<T>> UnitForm() const override;

    vec3<T> mCenter;
    T mRadius;
    vec3<T> mNormal;
};

extern template class Disk<float>;
extern template class Disk<double>;

} // namespace QEL::Objects
