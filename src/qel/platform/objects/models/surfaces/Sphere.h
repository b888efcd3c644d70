#pragma once

#include <qel/platform/objects/math/Plane.h>
#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Objects {

/// u runs once around the z axis from +x, and v from the pole at -z to the one at +z.
template <class T>
class Sphere final
    : public Prototype<Sphere<T>, SharableSurface<T>, ByPrecision<T>("Sphere<float>", "Sphere<double>")> {
public:
    Sphere() : Sphere({}, 1) {}
    Sphere(const vec3<T>& center, T radius);

    const vec3<T>& Center() const { return mCenter; }
    void Center(const vec3<T>& center) { mCenter = center; }
    T Radius() const { return mRadius; }
    void Radius(T radius) { mRadius = radius; }

    /// Where the ray's line enters and leaves, t0 <= t1; t0 is negative for a ray that starts inside.
    bool Intersect(const Ray<T>& ray, T& t0, T& t1) const;
    /// Where this sphere lies with respect to `region`.
    EContainment Intersect(const Sphere& region) const;
    bool Intersect(const Plane<T>& plane) const;
    bool Intersect(const SBox3& box) const;
    bool ContainedIn(const SBox3& box) const;
    bool Intersect(T radius, T height) const;
    bool ContainedIn(T radius, T height) const;

    /// The magnitude of the radius.
    double Reach() const { return std::abs(double(mRadius)); }

    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return vec3d(mCenter); }
    mat4d ModelMatrix() const override { return mat4d::Scaling(Reach()); }

private:
    void Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const override;
    AutoPtr<Surface<T>> UnitForm() const override { return Make<Sphere>(); }

    vec3<T> mCenter;
    T mRadius;
};

extern template class Sphere<float>;
extern template class Sphere<double>;

} // namespace QEL::Objects
