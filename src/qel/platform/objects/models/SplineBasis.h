#pragma once

#include <array>
#include <vector>

namespace QEL::Objects {

/// The B-spline basis functions over one knot vector: one direction of a Bezier, B-spline or NURBS curve or surface.
/// Parameters run from 0 to 1 over the domain, whatever the knots' own scale. Immutable.
class SplineBasis {
public:
    static constexpr int kMaxDegree = 31;

    /// The functions that do not vanish at a parameter: entry i weighs control point `first + i`, for i < count.
    struct Weights {
        int first = 0;
        int count = 0;
        std::array<double, kMaxDegree + 1> value;
        std::array<double, kMaxDegree + 1> derivative;
    };

    /// Not valid.
    SplineBasis() = default;
    /// For `knots.size() - degree - 1` control points.
    SplineBasis(int degree, std::vector<double> knots);

    /// Evenly spaced knots, repeated at both ends so that the spline begins and ends at its end control points.
    static SplineBasis Clamped(int degree, int controlCount);
    static SplineBasis Bezier(int controlCount) { return Clamped(controlCount - 1, controlCount); }

    /// False for a degree outside 1..kMaxDegree, too few knots, knots that fall or are not finite, or an empty domain.
    bool IsValid() const { return mValid; }

    int Degree() const { return mDegree; }
    /// 0 when not valid.
    int ControlCount() const { return mValid ? int(mKnots.size()) - mDegree - 1 : 0; }
    const std::vector<double>& Knots() const { return mKnots; }

    /// The parameter is clamped to 0..1. No weights when the basis is not valid.
    Weights Evaluate(double parameter) const;

    /// The parameters at which one polynomial piece ends and the next begins, with 0 and 1, ascending.
    std::vector<double> Breaks() const;

private:
    double DomainStart() const { return mKnots[mDegree]; }
    double DomainEnd() const { return mKnots[mKnots.size() - mDegree - 1]; }
    bool HasSoundKnots() const;
    int SpanOf(double knotValue) const;

    int mDegree = 0;
    std::vector<double> mKnots;
    bool mValid = false;
};

} // namespace QEL::Objects
