#pragma once

#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Objects {

/// A tube of the minor radius around a circle of the major radius. u runs once around the axis, and v once around the
/// tube from its outer equator.
template <class T>
class Torus final : public Prototype<Torus<T>, SharableSurface<T>, ByPrecision<T>("Torus<float>", "Torus<double>")> {
public:
    Torus() : Torus({}, 1, T(0.25), {0, 0, 1}) {}
    Torus(const vec3<T>& center, T majorRadius, T minorRadius, const vec3<T>& axis);

    const vec3<T>& Center() const { return mCenter; }
    void Center(const vec3<T>& center) { mCenter = center; }
    T MajorRadius() const { return mMajorRadius; }
    void MajorRadius(T radius) { mMajorRadius = radius; }
    T MinorRadius() const { return mMinorRadius; }
    void MinorRadius(T radius) { mMinorRadius = radius; }
    const vec3<T>& AxisOfSymmetry() const { return mAxis; }
    void AxisOfSymmetry(const vec3<T>& axis) { mAxis = axis; }

    bool Intersect(const Sphere<T>& sphere) const;
    bool ContainedIn(const Sphere<T>& sphere) const;

    bool IsDegenerate() const override;
    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return vec3d(mCenter); }
    mat4d ModelMatrix() const override;

private:
    void Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const override;
    AutoPtr<Surface<T>> UnitForm() const override;
    KString Proportions() const override;

    double Major() const { return std::abs(double(mMajorRadius)); }
    double Minor() const { return std::abs(double(mMinorRadius)); }
    /// The minor radius of the unit form, whose major radius is 1.
    T Thickness() const { return std::abs(mMinorRadius / mMajorRadius); }

    vec3<T> mCenter;
    T mMajorRadius;
    T mMinorRadius;
    vec3<T> mAxis;
};

extern template class Torus<float>;
extern template class Torus<double>;

} // namespace QEL::Objects
