#pragma once

#include <qel/platform/objects/models/SplineBasis.h>
#include <qel/platform/objects/models/curves/SmoothCurve.h>

namespace QEL::Objects {

/// The frame of Bezier, B-spline and NURBS curves: control points, blended by a basis and, for a rational curve, by
/// weights. Degenerate when the basis is not valid or is for another number of points, or a weight is not positive.
/// Its box is that of its control points, its geometry offset the first of them.
template <class T>
class SplineCurve : public SmoothCurve<T> {
public:
    /// No weights stand for equal ones.
    SplineCurve(ListOfPoints3D<T> controlPoints, SplineBasis basis, std::vector<T> weights = {});

    const ListOfPoints3D<T>& ControlPoints() const { return mControlPoints; }
    const SplineBasis& Basis() const { return mBasis; }
    const std::vector<T>& Weights() const { return mWeights; }

    bool IsValid() const override;
    vec3d PointAt(double t) const override;

    SBox3 BoundingBox() const override;
    vec3d GeometryOffset() const override { return mControlPoints.empty() ? vec3d() : vec3d(mControlPoints.front()); }

protected:
    std::vector<double> Parameters(int count) const override;
    /// The control points of the Bezier pieces that the curve makes between the two parameters.
    std::vector<vec3d> Hull(double start, double end) const override;

private:
    bool HasMatchingCounts() const;
    /// Appends the Bezier points of the polynomial piece that begins at knot `span`, between two of its knot values.
    void AppendBezierPoints(int span, double from, double to, std::vector<vec3d>& points) const;

    ListOfPoints3D<T> mControlPoints;
    SplineBasis mBasis;
    std::vector<T> mWeights;
};

/// One polynomial piece, of a degree one less than the number of its control points.
template <class T>
class BezierCurve final
    : public Prototype<BezierCurve<T>, SplineCurve<T>, ByPrecision<T>("BezierCurve<float>", "BezierCurve<double>")> {
public:
    explicit BezierCurve(const ListOfPoints3D<T>& controlPoints)
        : BezierCurve::Prototype(controlPoints, SplineBasis::Bezier(int(controlPoints.size()))) {}
};

template <class T>
class BSplineCurve final
    : public Prototype<BSplineCurve<T>, SplineCurve<T>, ByPrecision<T>("BSplineCurve<float>", "BSplineCurve<double>")> {
public:
    BSplineCurve(ListOfPoints3D<T> controlPoints, SplineBasis basis)
        : BSplineCurve::Prototype(std::move(controlPoints), std::move(basis)) {}

    /// With evenly spaced knots, through the first and the last control point.
    BSplineCurve(const ListOfPoints3D<T>& controlPoints, int degree)
        : BSplineCurve(controlPoints, SplineBasis::Clamped(degree, int(controlPoints.size()))) {}
};

/// A B-spline with one weight for each control point, which can hold conics exactly.
template <class T>
class NurbsCurve final
    : public Prototype<NurbsCurve<T>, SplineCurve<T>, ByPrecision<T>("NurbsCurve<float>", "NurbsCurve<double>")> {
public:
    NurbsCurve(ListOfPoints3D<T> controlPoints, SplineBasis basis, std::vector<T> weights)
        : NurbsCurve::Prototype(std::move(controlPoints), std::move(basis), std::move(weights)) {}
};

} // namespace QEL::Objects
