#pragma once

#include <qel/platform/objects/math/Plane.h>
#include <qel/platform/objects/models/surfaces/Surface.h>
#include <qel/platform/objects/threads/Mutex.h>

namespace QEL::Objects {

/// An infinite plane that faces along its normal. It is drawn as a square that covers the sphere around the box last
/// given to `SetWorldBox`, with its full sampling counts at every level of detail. Until then it has no samples.
template <class T>
class XPlane final : public Prototype<XPlane<T>, Surface<T>, ByPrecision<T>("XPlane<float>", "XPlane<double>")> {
public:
    /// x = 0.
    XPlane() : XPlane(Plane<T>()) {}
    /// The equation is kept as it is given.
    explicit XPlane(const Plane<T>& equation);

    const Plane<T>& Equation() const { return mEquation; }
    void Equation(const Plane<T>& equation) { mEquation = equation; }
    /// The point nearest the origin.
    vec3<T> GetPointOnPlane() const { return mEquation.GetPointOnPlane(); }

    const SBox3& GetWorldBox() const { return mWorldBox; }
    void SetWorldBox(const SBox3& box);
    /// Held shared by those who read or sample the cut, and alone by one that moves it, when threads share the plane.
    Threads::ReadWriteMutex& CutMutex() const { return mCutMutex; }
    /// The sphere within which the samples stand for the whole plane. Its radius is never rounded down.
    const vec3<T>& CoveredCenter() const { return mCoveredCenter; }
    T CoveredRadius() const { return mCoveredRadius; }

    bool Intersect(const SBox3& box) const;
    bool Intersect(T radius, T height) const;

    /// The world box.
    SBox3 BoundingBox() const override { return mWorldBox; }
    vec3d GeometryOffset() const override { return vec3d(GetPointOnPlane()); }
    mat4d ModelMatrix() const override;
    ListOfInts ActiveSamplingCount(const APrimitiveContext& context) const override;

private:
    void Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const override;

    Plane<T> mEquation;
    SBox3 mWorldBox;
    vec3<T> mCoveredCenter;
    T mCoveredRadius = 0;
    mutable Threads::ReadWriteMutex mCutMutex;
};

extern template class XPlane<float>;
extern template class XPlane<double>;

} // namespace QEL::Objects
