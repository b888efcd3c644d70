/*
 * Turns the points of a polyline into the strip that its interval selects. AppendSamples builds
 * the chain, closing line included, and Stretch cuts it. The box comes from those same samples, so
 * it covers just the active part.
 */
#include <qel/platform/objects/models/curves/Polyline.h>

#include <qel/platform/objects/math/BoxOf.h>

namespace QEL::Objects {
namespace {

/// The stretch of a chain between two parameters; nothing when they run backward.
std::vector<vec3d> Stretch(const std::vector<vec3d>& chain, double start, double end) {
    // Negated so that a NaN parameter yields nothing as well.
    if (chain.size() < 2 || !(start <= end && start <= 1 && end >= 0)) return {};

    const double lines = double(chain.size() - 1);
    const double from = std::fmax(start, 0) * lines;
    const double to = std::fmin(end, 1) * lines;
    const auto at = [&](double place) {
        const auto index = std::size_t(place);
        // A whole place takes its point as it is; at the last one, index + 1 would be past the
        // end.
        return place == double(index) ? chain[index] : Lerp(chain[index], chain[index + 1], place - double(index));
    };

    std::vector<vec3d> stretch{at(from)};
    for (auto index = std::size_t(from) + 1; double(index) < to; ++index)
        stretch.push_back(chain[index]);
    stretch.push_back(at(to));
    return stretch;
}

} // namespace

template <class T>
void Polyline<T>::Points(ListOfPoints3D<T> points) {
    mPoints = std::move(points);
    OnPointsChanged();
}

template <class T>
void Polyline<T>::AddPoint(const vec3<T>& point) {
    mPoints.push_back(point);
    OnPointsChanged();
}

template <class T>
void Polyline<T>::IsClosed(bool closed) {
    mClosed = closed;
    if (!closed) this->Fillable(false);
}

template <class T>
SBox3 Polyline<T>::BoundingBox() const {
    CurveSamples samples;
    AppendSamples(PointCount(), samples);
    return BoxOf<double>(samples.Points());
}

template <class T>
void Polyline<T>::AppendSamples(int, CurveSamples& samples) const {
    std::vector<vec3d> chain(mPoints.begin(), mPoints.end());
    // Ends that already coincide get no closing line, which would have no length yet take a share
    // of the parameter.
    if (mClosed && !chain.empty() && chain.front() != chain.back()) chain.push_back(chain.front());
    samples.AddStrip(Stretch(chain, this->Interval().start, this->Interval().end));
}

template <class T>
const wchar_t* Polyline<T>::FillRefusal() const {
    return mClosed ? nullptr : L"Cannot fill opened polyline.";
}

template class Polyline<float>;
template class Polyline<double>;

} // namespace QEL::Objects
