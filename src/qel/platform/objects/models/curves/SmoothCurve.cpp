#include <qel/platform/objects/models/curves/SmoothCurve.h>

#include <qel/platform/objects/math/Segments.h>
#include <qel/platform/objects/models/APrimitiveContext.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

/// The fewest samples with which a closed curve still encloses an area.
constexpr int kFewestSamples = 4;
constexpr int kMostSamples = APrimitiveContext::kMaxSamplingCount;

} // namespace

template <class T>
std::vector<double> SmoothCurve<T>::Parameters(int count) const {
    std::vector<double> parameters(count);
    for (int i = 0; i < count; ++i)
        parameters[i] = this->Interval().At(double(i) / (count - 1));
    return parameters;
}

template <class T>
void SmoothCurve<T>::AppendSamples(int count, CurveSamples& samples) const {
    if (!IsValid()) return;

    std::vector<vec3d> points;
    for (const double t : Parameters(std::clamp(count, kFewestSamples, kMostSamples)))
        points.push_back(PointAt(t));
    Close(points);
    samples.AddStrip(points);
}

template <class T>
bool SmoothCurve<T>::StaysWithin(double tolerance, const std::vector<double>& parameters) const {
    for (std::size_t i = 1; i < parameters.size(); ++i) {
        const vec3d from = PointAt(parameters[i - 1]);
        const vec3d to = PointAt(parameters[i]);
        // The middle alone would miss a piece that is shaped like an S.
        for (const double fraction : {0.25, 0.5, 0.75}) {
            const vec3d point = PointAt(std::lerp(parameters[i - 1], parameters[i], fraction));
            if (Distance(point, ClosestPointOnSegment(from, to, point)) > tolerance) return false;
        }
    }
    return true;
}

template <class T>
int SmoothCurve<T>::CountForTolerance(double tolerance) const {
    if (!IsValid()) return 0;

    int count = kFewestSamples;
    while (count < kMostSamples && !StaysWithin(tolerance, Parameters(count)))
        count += count / 2;
    return std::min(count, kMostSamples);
}

template class SmoothCurve<float>;
template class SmoothCurve<double>;

} // namespace QEL::Objects
