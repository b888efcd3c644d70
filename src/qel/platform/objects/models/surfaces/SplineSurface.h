#pragma once

#include <qel/platform/objects/models/SplineBasis.h>
#include <qel/platform/objects/models/surfaces/Surface.h>

namespace QEL::Objects {

struct SurfaceSample;

/// A tensor-product patch that faces along dP/du x dP/dv. Control points come in rows of constant v.
/// It is degenerate when a basis is not valid, the points do not match the bases, or a weight is not positive.
template <class T>
class SplineSurface : public Surface<T> {
public:
    const SplineBasis& BasisU() const { return mBasisU; }
    const SplineBasis& BasisV() const { return mBasisV; }
    const ListOfPoints3D<T>& ControlPoints() const { return mPoints; }
    /// One for each control point; empty when the patch is not rational.
    const std::vector<T>& Weights() const { return mWeights; }

    bool IsDegenerate() const override;
    /// Around the control points.
    SBox3 BoundingBox() const override;
    /// The first control point.
    vec3d GeometryOffset() const override { return mPoints.empty() ? vec3d() : vec3d(mPoints.front()); }

protected:
    SplineSurface(SplineBasis basisU, SplineBasis basisV, ListOfPoints3D<T> points, std::vector<T> weights = {});

private:
    void Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const override;

    /// Relative to the geometry offset. The normal is zero where the patch has no tangent plane.
    SurfaceSample Evaluate(double u, double v) const;

    SplineBasis mBasisU;
    SplineBasis mBasisV;
    ListOfPoints3D<T> mPoints;
    std::vector<T> mWeights;
};

template <class T>
class BezierSurface final : public Prototype<BezierSurface<T>, SplineSurface<T>,
                                             ByPrecision<T>("BezierSurface<float>", "BezierSurface<double>")> {
public:
    /// `countU` by `countV` control points.
    BezierSurface(int countU, int countV, ListOfPoints3D<T> points)
        : BezierSurface::Prototype(SplineBasis::Bezier(countU), SplineBasis::Bezier(countV), std::move(points)) {}
};

template <class T>
class BSplineSurface final : public Prototype<BSplineSurface<T>, SplineSurface<T>,
                                              ByPrecision<T>("BSplineSurface<float>", "BSplineSurface<double>")> {
public:
    BSplineSurface(SplineBasis basisU, SplineBasis basisV, ListOfPoints3D<T> points)
        : BSplineSurface::Prototype(std::move(basisU), std::move(basisV), std::move(points)) {}
};

template <class T>
class NurbsSurface final : public Prototype<NurbsSurface<T>, SplineSurface<T>,
                                            ByPrecision<T>("NurbsSurface<float>", "NurbsSurface<double>")> {
public:
    NurbsSurface(SplineBasis basisU, SplineBasis basisV, ListOfPoints3D<T> points, std::vector<T> weights)
        : NurbsSurface::Prototype(std::move(basisU), std::move(basisV), std::move(points), std::move(weights)) {}
};

extern template class SplineSurface<float>;
extern template class SplineSurface<double>;

} // namespace QEL::Objects
