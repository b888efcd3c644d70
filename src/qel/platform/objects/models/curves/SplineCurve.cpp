#include <qel/platform/objects/models/curves/SplineCurve.h>

#include <qel/platform/objects/math/BoxOf.h>

#include <algorithm>
#include <cmath>

namespace QEL::Objects {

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
std::array<double, 4> SplineCurve<T>::Blossom(int span, std::span<const double> arguments) const {
    const int degree = mBasis.Degree();
    const std::vector<double>& knots = mBasis.Knots();
    const int first = span - degree;

    std::array<std::array<double, 4>, SplineBasis::kMaxDegree + 1> points;
    for (int i = 0; i <= degree; ++i) {
        const double weight = mWeights.empty() ? 1.0 : double(mWeights[first + i]);
        const vec3d point(mControlPoints[first + i]);
        points[i] = {point.x * weight, point.y * weight, point.z * weight, weight};
    }
    // De Boor's scheme, with its own argument at each level.
    for (int level = 1; level <= degree; ++level) {
        const double argument = arguments[level - 1];
        for (int i = degree; i >= level; --i) {
            const double low = knots[first + i];
            const double share = (argument - low) / (knots[first + i + degree + 1 - level] - low);
            for (int c = 0; c < 4; ++c)
                points[i][c] = std::lerp(points[i - 1][c], points[i][c], share);
        }
    }
    return points[degree];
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
    std::vector<double> arguments(degree);
    for (int span = degree; span < mBasis.ControlCount(); ++span) {
        const double from = std::max(low, knots[span]);
        const double to = std::min(high, knots[span + 1]);
        if (knots[span] == knots[span + 1] || from > to) continue;
        for (int m = 0; m <= degree; ++m) {
            std::fill(arguments.begin(), arguments.end() - m, from);
            std::fill(arguments.end() - m, arguments.end(), to);
            const auto [x, y, z, weight] = Blossom(span, arguments);
            hull.emplace_back(x / weight, y / weight, z / weight);
        }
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
