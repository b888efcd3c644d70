#include <qel/platform/objects/models/curves/SmoothCurve.h>

#include <qel/platform/objects/math/Segments.h>
#include <qel/platform/objects/models/APrimitiveContext.h>

#include <algorithm>
#include <numeric>

namespace QEL::Objects {
namespace {

/// The fewest samples with which a closed curve still encloses an area.
constexpr int kFewestSamples = 4;
constexpr int kMostSamples = APrimitiveContext::kMaxSamplingCount;
/// How often a piece between two samples is halved to decide whether it stays within a tolerance: 127 probes of a
/// curve that has no hull, and a hull that bounds the curve to within a small share of the piece's own bend.
constexpr int kDeepestHalving = 6;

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
    vec3d from = PointAt(parameters.front());
    for (std::size_t i = 1; i < parameters.size(); ++i) {
        const vec3d to = PointAt(parameters[i]);
        if (!PieceStaysWithin(tolerance, from, to, parameters[i - 1], parameters[i], kDeepestHalving)) return false;
        from = to;
    }
    return true;
}

/// Whether the curve from `start` to `end` stays within the tolerance of the line from `from` to `to`. A hull within
/// it proves that it does, a point of the curve beyond it that it does not; between the two, the piece is halved.
template <class T>
bool SmoothCurve<T>::PieceStaysWithin(double tolerance, const vec3d& from, const vec3d& to, double start, double end,
                                      int depth) const {
    const auto strays = [&](const vec3d& point) {
        return !(Distance(point, ClosestPointOnSegment(from, to, point)) <= tolerance);
    };
    const std::vector<vec3d> hull = Hull(start, end);
    if (!hull.empty() && std::ranges::none_of(hull, strays)) return true;

    const double middle = std::midpoint(start, end);
    if (strays(PointAt(middle))) return false;
    // Where the hull is still too wide, the curve is taken to stray; where there is none, the probes are all there is.
    if (depth == 0) return hull.empty();
    return PieceStaysWithin(tolerance, from, to, start, middle, depth - 1) &&
           PieceStaysWithin(tolerance, from, to, middle, end, depth - 1);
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
