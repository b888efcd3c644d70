#include <qel/platform/objects/models/curves/SplineCurve.h>

#include <qel/platform/objects/math/BoxOf.h>

#include <algorithm>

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
SBox3 SplineCurve<T>::BoundingBox() const {
    return IsValid() ? BoxOf<T>(mControlPoints) : SBox3();
}

template class SplineCurve<float>;
template class SplineCurve<double>;

} // namespace QEL::Objects
