#pragma once

#include <qel/platform/objects/models/curves/Curve.h>
#include <qel/platform/objects/threads/Mutex.h>

#include <optional>

namespace QEL::Objects {

/// Points joined by straight lines; each line takes an equal share of the parameter. Its samples are its points, at
/// every level of detail.
template <class T>
class Polyline : public Prototype<Polyline<T>, Curve<T>, ByPrecision<T>("Polyline<float>", "Polyline<double>")> {
public:
    Polyline() = default;
    explicit Polyline(ListOfPoints3D<T> points, bool closed = false) : mPoints(std::move(points)), mClosed(closed) {}

    const ListOfPoints3D<T>& Points() const { return mPoints; }
    void Points(ListOfPoints3D<T> points);
    void AddPoint(const vec3<T>& point);
    int PointCount() const { return int(mPoints.size()); }

    /// A closed polyline joins its last point to its first. Opening one also takes away its fill.
    bool IsClosed() const { return mClosed; }
    void IsClosed(bool closed);

    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return mPoints.empty() ? vec3d() : vec3d(mPoints.front()); }
    ListOfInts ActiveSamplingCount(const APrimitiveContext&) const override { return {PointCount()}; }
    void AppendSamples(int count, CurveSamples& samples) const override;

private:
    virtual void OnPointsChanged() {}
    const wchar_t* FillRefusal() const override;

    ListOfPoints3D<T> mPoints;
    bool mClosed = false;
};

/// The outline of a prism that meshes are cut to. It keeps the planes that were built for it, so that all who cut by
/// it share them, and drops them when its points change.
template <class T>
class ClipPolyline final
    : public Prototype<ClipPolyline<T>, Polyline<T>, ByPrecision<T>("ClipPolyline<float>", "ClipPolyline<double>")> {
public:
    /// The planes of one convex region, their normals pointing out of it.
    using ListOfFloat4 = std::vector<vec4f>;
    using ListOfFloat4Sets = std::vector<ListOfFloat4>;

    using ClipPolyline::Prototype::Prototype;

    /// The box within which the planes hold.
    const SBox3& Bound() const { return mBound; }
    void Bound(const SBox3& bound) { mBound = bound; }

    /// Whether the planes keep what lies around the prism.
    bool Invert() const { return mInvert; }
    void Invert(bool invert) { mInvert = invert; }

    /// Null until planes are given.
    const ListOfFloat4Sets* PlaneSets() const { return mPlaneSets ? &*mPlaneSets : nullptr; }
    void PlaneSets(ListOfFloat4Sets sets) { mPlaneSets = std::move(sets); }

    /// Held shared by those who cut by the planes, and alone by one that builds them, when threads share the outline.
    Threads::ReadWriteMutex& PlanesMutex() const { return mPlanesMutex; }

private:
    void OnPointsChanged() override { mPlaneSets.reset(); }

    std::optional<ListOfFloat4Sets> mPlaneSets;
    SBox3 mBound;
    bool mInvert = false;
    mutable Threads::ReadWriteMutex mPlanesMutex;
};

} // namespace QEL::Objects
