#pragma once

#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Objects {

/// The solid between two disks on one axis, closed at both ends. u runs once around the axis, and v from the bottom to
/// the top.
template <class T>
class TruncatedCone : public Prototype<TruncatedCone<T>, SharableSurface<T>,
                                       ByPrecision<T>("TruncatedCone<float>", "TruncatedCone<double>")> {
public:
    TruncatedCone(T topRadius, T radius, T height, const vec3<T>& heightDir, const vec3<T>& bottomCenter);

    T TopRadius() const { return mTopRadius; }
    /// At the bottom.
    T Radius() const { return mRadius; }
    /// Of a cylinder, at both ends.
    void Radius(T radius);
    T Height() const { return mHeight; }
    void Height(T height) { mHeight = height; }
    const vec3<T>& HeightDir() const { return mHeightDir; }
    void HeightDir(const vec3<T>& direction) { mHeightDir = direction; }
    const vec3<T>& BottomCenter() const { return mBottomCenter; }
    void BottomCenter(const vec3<T>& center) { mBottomCenter = center; }

    /// Where the ray's line enters and leaves, t0 <= t1; t0 is negative for a ray that starts inside.
    bool Intersect(const Ray<T>& ray, T& t0, T& t1) const;
    bool Intersect(const Sphere<T>& sphere) const;
    bool ContainedIn(const Sphere<T>& sphere) const;

    bool IsDegenerate() const override;
    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return vec3d(mBottomCenter); }
    mat4d ModelMatrix() const override;

private:
    /// The top radius that goes with a new bottom radius.
    virtual T TopRadiusFor(T) const { return mTopRadius; }

    void Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const override;
    AutoPtr<Surface<T>> UnitForm() const override;
    KString Proportions() const override;

    /// The radii of the unit form, whose height and wider end are 1.
    T UnitTop() const { return std::abs(mTopRadius) / WiderRadius(); }
    T UnitBottom() const { return std::abs(mRadius) / WiderRadius(); }
    T WiderRadius() const;

    /// The ends of the side, in a half-plane through the axis.
    vec2d BottomRim() const { return {std::abs(mRadius), 0}; }
    vec2d TopRim() const { return {std::abs(mTopRadius), std::abs(mHeight)}; }

    T mTopRadius;
    T mRadius;
    T mHeight;
    vec3<T> mHeightDir;
    vec3<T> mBottomCenter;
};

/// Comes to a point at the top.
template <class T>
class Cone final : public Prototype<Cone<T>, TruncatedCone<T>, ByPrecision<T>("Cone<float>", "Cone<double>")> {
public:
    Cone() : Cone(1, 1, {0, 0, 1}, {}) {}
    Cone(T radius, T height, const vec3<T>& heightDir, const vec3<T>& bottomCenter)
        : Cone::Prototype(T(0), radius, height, heightDir, bottomCenter) {}
};

template <class T>
class Cylinder final
    : public Prototype<Cylinder<T>, TruncatedCone<T>, ByPrecision<T>("Cylinder<float>", "Cylinder<double>")> {
public:
    Cylinder() : Cylinder(1, 1, {0, 0, 1}, {}) {}
    Cylinder(T radius, T height, const vec3<T>& heightDir, const vec3<T>& bottomCenter)
        : Cylinder::Prototype(radius, radius, height, heightDir, bottomCenter) {}

private:
    T TopRadiusFor(T radius) const override { return radius; }
};

extern template class TruncatedCone<float>;
extern template class TruncatedCone<double>;

} // namespace QEL::Objects
