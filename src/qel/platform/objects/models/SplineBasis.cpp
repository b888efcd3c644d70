/*
 * Evaluates B-spline basis functions and their slopes over a knot vector. The constructor checks
 * the knots once and stores the verdict, which the other methods consult before they read the
 * domain's ends by index. Evaluate maps its parameter to the knots' scale, finds the span around
 * it and builds the weights up degree by degree.
 */
#include <qel/platform/objects/models/SplineBasis.h>

#include <algorithm>
#include <cmath>

namespace QEL::Objects {

// HasSoundKnots() reads mDegree and mKnots, so both must stay declared before mValid.
SplineBasis::SplineBasis(int degree, std::vector<double> knots)
    : mDegree(degree), mKnots(std::move(knots)), mValid(HasSoundKnots()) {}

SplineBasis SplineBasis::Clamped(int degree, int controlCount) {
    if (degree < 1 || degree > kMaxDegree || controlCount <= degree) return {};

    const int pieces = controlCount - degree;
    std::vector<double> knots(controlCount + degree + 1);
    // Degree 2 with 4 control points has 2 pieces and the 7 knots 0 0 0 0.5 1 1 1.
    for (int i = 0; i < std::ssize(knots); ++i)
        knots[i] = double(std::clamp(i - degree, 0, pieces)) / pieces;
    return {degree, std::move(knots)};
}

bool SplineBasis::HasSoundKnots() const {
    // The size test must precede the domain test, which indexes the knots.
    return mDegree >= 1 && mDegree <= kMaxDegree && std::ssize(mKnots) >= 2 * (mDegree + 1) &&
           std::ranges::all_of(mKnots, [](double knot) { return std::isfinite(knot); }) &&
           std::ranges::is_sorted(mKnots) && DomainStart() < DomainEnd();
}

/// The index of the knot that begins the non-empty span around the value; the domain's end belongs to the last span.
int SplineBasis::SpanOf(double knotValue) const {
    // In 0 0 0 0.5 1 1 1 with degree 2, both 0.5 and 1 give span 3.
    const auto next = knotValue < DomainEnd() ? std::ranges::upper_bound(mKnots, knotValue)
                                              : std::ranges::lower_bound(mKnots, DomainEnd());
    return int(next - mKnots.begin()) - 1;
}

SplineBasis::Weights SplineBasis::Evaluate(double parameter) const {
    Weights weights;
    if (!mValid) return weights;

    // A NaN parameter fails the comparison and counts as 0.
    const double u = std::lerp(DomainStart(), DomainEnd(), parameter > 0 ? std::min(parameter, 1.0) : 0.0);
    const int span = SpanOf(u);
    weights.first = span - mDegree;
    weights.count = mDegree + 1;

    // Each function of one degree hands a share to the two of the next degree that overlap it.
    weights.value[0] = 1;
    for (int degree = 1; degree <= mDegree; ++degree) {
        // The factor of the domain's length makes these slopes per unit of parameter, not of knot
        // value.
        const double slopeScale = degree * (DomainEnd() - DomainStart());
        double carriedValue = 0;
        double carriedSlope = 0;
        for (int i = 0; i < degree; ++i) {
            const double low = mKnots[span + i + 1 - degree];
            const double high = mKnots[span + i + 1];
            // Never divides by zero: the two knots enclose the non-empty span.
            const double share = weights.value[i] / (high - low);
            weights.value[i] = carriedValue + (high - u) * share;
            weights.derivative[i] = carriedSlope - slopeScale * share;
            carriedValue = (u - low) * share;
            carriedSlope = slopeScale * share;
        }
        weights.value[degree] = carriedValue;
        weights.derivative[degree] = carriedSlope;
    }
    return weights;
}

std::vector<double> SplineBasis::Breaks() const {
    std::vector<double> breaks;
    if (!mValid) return breaks;

    // Repeated knots yield one break: 0 0 0 0.5 1 1 1 gives 0, 0.5 and 1.
    for (int i = mDegree; i <= ControlCount(); ++i)
        if (i == mDegree || mKnots[i] > mKnots[i - 1])
            breaks.push_back((mKnots[i] - DomainStart()) / (DomainEnd() - DomainStart()));
    return breaks;
}

} // namespace QEL::Objects
