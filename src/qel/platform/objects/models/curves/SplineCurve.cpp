#include <qel/platform/objects/models/curves/SplineCurve.h>

#include <qel/platform/objects/math/BoxOf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>

namespace QEL::Objects {
namespace {

/// A control point of a rational curve in homogeneous form: its position times its weight.
struct HomogeneousPoint {
    vec3d position;
    double weight = 1;
};

using HomogeneousPoints = std::array<HomogeneousPoint, SplineBasis::kMaxDegree + 1>;

HomogeneousPoint Blend(const HomogeneousPoint& a, const HomogeneousPoint& b, double share) {
    return {Lerp(a.position, b.position, share), std::lerp(a.weight, b.weight, share)};
}

/// De Boor's scheme at `value`, in place, over the `degree + 1` control points of one polynomial piece and the
/// `2 * degree` knots around it, `value` within the piece. Entry r ends as the scheme's value at level r, which is the
/// control point that inserting `value` as often as the degree leaves next to it; `lastColumn`, if given, sees the
/// last entry after each level.
template <class Visit>
void InsertFully(int degree, const std::array<double, 2 * SplineBasis::kMaxDegree>& knots, double value,
                 HomogeneousPoints& points, const Visit& lastColumn) {
    for (int level = 1; level <= degree; ++level) {
        for (int i = degree; i >= level; --i) {
            const double low = knots[i - 1];
            points[i] = Blend(points[i - 1], points[i], (value - low) / (knots[i + degree - level] - low));
        }
        if constexpr (!std::is_null_pointer_v<Visit>) lastColumn(points[degree]);
    }
}

} // namespace

template <class T>
SplineCurve<T>::SplineCurve(ListOfPoints3D<T> controlPoints, SplineBasis basis, std::vector<T> weights)
    : mControlPoints(std::move(controlPoints)), mBasis(std::move(basis)), mWeights(std::move(weights)) {}

template <class T>
bool SplineCurve<T>::HasMatchingCounts() const {
    return mBasis.IsValid() && mBasis.ControlCount() == std::ssize(mControlPoints) &&
           (mWeights.empty() || mWeights.size() == mControlPoints.size());
}

template <class T>
bool SplineCurve<T>::IsValid() const {
    return HasMatchingCounts() && std::isfinite(this->Interval().end - this->Interval().start) &&
           std::ranges::all_of(mControlPoints, [](const vec3<T>& point) { return IsFinite(point); }) &&
           std::ranges::all_of(mWeights, [](T weight) { return weight > 0 && std::isfinite(weight); });
}

template <class T>
vec3d SplineCurve<T>::PointAt(double t) const {
    if (!HasMatchingCounts()) return {};

    // Dividing the blend, not the sum, lets a clamped spline end on its end points exactly, so that pieces join.
    SplineBasis::Weights blend = mBasis.Evaluate(t);
    double total = 0;
    for (int i = 0; i < blend.count; ++i) {
        if (!mWeights.empty()) blend.value[i] *= mWeights[blend.first + i];
        total += blend.value[i];
    }

    vec3d point;
    for (int i = 0; i < blend.count; ++i)
        point += vec3d(mControlPoints[blend.first + i]) * (blend.value[i] / total);
    return point;
}

template <class T>
std::vector<double> SplineCurve<T>::Parameters(int count) const {
    std::vector<double> parameters = SmoothCurve<T>::Parameters(count);

    // A corner can only lie where two pieces meet; moving the nearest sample there keeps it sharp.
    const double start = parameters.front();
    const double span = parameters.back() - start;
    for (const double joint : mBasis.Breaks()) {
        const double nearest = span != 0 ? std::round((joint - start) / span * (count - 1)) : 0;
        if (nearest > 0 && nearest < count - 1) parameters[std::size_t(nearest)] = joint;
    }
    return parameters;
}

template <class T>
void SplineCurve<T>::AppendBezierPoints(int span, double from, double to, std::vector<vec3d>& points) const {
    const int degree = mBasis.Degree();
    const int first = span - degree;
    std::array<double, 2 * SplineBasis::kMaxDegree> knots;
    std::copy_n(mBasis.Knots().begin() + first + 1, 2 * degree, knots.begin());

    HomogeneousPoints piece;
    for (int i = 0; i <= degree; ++i) {
        const double weight = mWeights.empty() ? 1.0 : double(mWeights[first + i]);
        piece[i] = {vec3d(mControlPoints[first + i]) * weight, weight};
    }
    const auto append = [&](const HomogeneousPoint& point) { points.push_back(point.position / point.weight); };

    // Inserting `to` as often as the degree leaves, along the scheme's diagonal, the control points of the piece that
    // ends there; inserting `from` into those leaves the Bezier points from `from` to `to` along its last column.
    InsertFully(degree, knots, to, piece, nullptr);
    if (from == to) return append(piece[degree]);
    std::fill_n(knots.begin() + degree, degree, to);
    append(piece[degree]);
    InsertFully(degree, knots, from, piece, append);
}

template <class T>
std::vector<vec3d> SplineCurve<T>::Hull(double start, double end) const {
    if (!HasMatchingCounts()) return {};

    // A rational piece with positive weights lies in the hull of its Bezier points too, as they are projected.
    const int degree = mBasis.Degree();
    const std::vector<double>& knots = mBasis.Knots();
    const double domainStart = knots[degree];
    const double domainEnd = knots[knots.size() - degree - 1];
    const auto knotValue = [&](double t) { return std::lerp(domainStart, domainEnd, std::clamp(t, 0.0, 1.0)); };
    const double low = knotValue(std::min(start, end));
    const double high = knotValue(std::max(start, end));

    std::vector<vec3d> hull;
    for (int span = degree; span < mBasis.ControlCount(); ++span) {
        const double from = std::max(low, knots[span]);
        const double to = std::min(high, knots[span + 1]);
        const bool touchesOnly = from == to && low < high;
        if (knots[span] == knots[span + 1] || from > to || touchesOnly) continue;
        AppendBezierPoints(span, from, to, hull);
    }
    return hull;
}

template <class T>
SBox3 SplineCurve<T>::BoundingBox() const {
    return IsValid() ? BoxOf<T>(mControlPoints) : SBox3();
}

template class SplineCurve<float>;
template class SplineCurve<double>;

} // namespace QEL::Objects
