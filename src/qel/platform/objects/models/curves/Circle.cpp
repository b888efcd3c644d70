/*
 * Measures circles and their arcs against points and spheres, and builds their geometry. Both
 * queries widen their input to double and go through Extremes, which compares a few candidate
 * points of the active arc instead of sampling it. An arc's constructor relies on Set, which
 * checks the axes before it replaces the geometry.
 */
#include <qel/platform/objects/models/curves/Circle.h>

#include <qel/platform/objects/math/Segments.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

constexpr float kNegligible = 1e-6f;

/// The few points of a circular arc among which are the nearest to `point` and the farthest from it.
std::vector<vec3d> ExtremeCandidates(const EllipseArcImp<double>& arc, const vec3d& point) {
    const vec3d first = arc.PointAtAngle(arc.startAngle);
    const vec3d last = arc.PointAtAngle(arc.endAngle);
    std::vector<vec3d> candidates{first, last};

    const vec3d radial = point - arc.center;
    // The offset along the normal can be ignored, as it adds the same to the squared distance of
    // every point on the circle. The nearest point of the full circle lies at this angle, the
    // farthest half a turn on.
    const double toward = std::atan2(Dot(radial, arc.MinorVector()), Dot(radial, arc.MajorVector()));
    for (const double angle : {toward, toward + kPi<double>})
        if (arc.Covers(angle)) candidates.push_back(arc.PointAtAngle(angle));

    if (arc.IsOneTurn()) return candidates;
    // The farthest point of a segment is one of its ends, which are candidates already, so only
    // the closest one is added.
    if (arc.arcType == EArcType::Chord) candidates.push_back(ClosestPointOnSegment(first, last, point));
    if (arc.arcType == EArcType::Pie) {
        // The centre is an end of both straight edges and can be the farthest point, for instance
        // when a narrow slice points at `point`.
        candidates.push_back(arc.center);
        for (const vec3d& end : {first, last})
            candidates.push_back(ClosestPointOnSegment(arc.center, end, point));
    }
    return candidates;
}

/// The nearest and the farthest point.
std::ranges::minmax_result<vec3d> Extremes(const EllipseArcImp<double>& arc, const vec3d& point) {
    // The result holds copies, so it outlives the temporary list.
    return std::ranges::minmax(ExtremeCandidates(arc, point), {},
                               [&](const vec3d& candidate) { return DistanceSquared(candidate, point); });
}

} // namespace

template <class T>
bool CircularCurve<T>::ClosestPointTo(const vec3<T>& point, vec3<T>& closest) const {
    if (!this->IsValid() || !IsFinite(point)) return false;

    closest = vec3<T>(Extremes(this->ActiveShape(), vec3d(point)).min);
    return true;
}

template <class T>
EContainment CircularCurve<T>::Intersect(const Sphere<T>& sphere) const {
    if (!this->IsValid()) return EContainment::Outside;

    const vec3d center(sphere.Center());
    // A circle of radius 1 about the centre of a sphere with reach 0.5 is Outside: its nearest
    // point is 1 away.
    const auto [nearest, farthest] = Extremes(this->ActiveShape(), center);
    if (Distance(farthest, center) <= sphere.Reach()) return EContainment::Inside;
    return Distance(nearest, center) <= sphere.Reach() ? EContainment::Crossing : EContainment::Outside;
}

template <class T>
EllipseArcImp<double> Circle<T>::Shape() const {
    const vec3d normal(mNormal);
    const vec3d x = Perpendicular(normal);
    return {vec3d(mCenter), x, Cross(normal, x), mRadius, mRadius, 0, kTwoPi<double>};
}

// Clearing mGeometry first replaces the default quarter arc, so that refused values leave a
// degenerate arc.
template <class T>
CircleArc<T>::CircleArc(const vec3<T>& center, const vec3<T>& point, const vec3<T>& normal, T angle, EArcType type)
    : mGeometry() {
    // Must come before Set, which carries the current arc type over into the new geometry.
    mGeometry.arcType = type;
    Set(Distance(point, center), center, normal, 0, angle, point);
}

template <class T>
bool CircleArc<T>::Set(T radius, const vec3<T>& center, const vec3<T>& normal, T startAngle, T endAngle,
                       const vec3<T>& pointAtZero) {
    mStartAngle = startAngle;
    mEndAngle = endAngle;
    if (IsNear(pointAtZero, center, kNegligible) || IsNear(normal, {}, kNegligible)) return false;

    const vec3<T> x = Normalized(pointAtZero - center);
    const vec3<T> z = Normalized(normal);
    const vec3<T> y = Normalized(Cross(z, x));
    // Negating the less-than refuses a NaN product too.
    if (!(std::abs(Dot(x, z)) < kNegligible) || y == vec3<T>()) return false;

    // `pointAtZero` gives a direction only; its distance from the centre need not match the
    // radius.
    const T size = std::abs(radius);
    mGeometry = {center, x, y, size, size, startAngle, mGeometry.RaisedEndAngle(startAngle, endAngle), ArcType()};
    return true;
}

template <class T>
const wchar_t* CircleArc<T>::FillRefusal() const {
    // Chord and pie arcs are closed by straight edges and so enclose an area.
    return ArcType() == EArcType::Open ? L"Cannot fill opened circular arc." : nullptr;
}

template class CircularCurve<float>;
template class CircularCurve<double>;
template class Circle<float>;
template class Circle<double>;
template class CircleArc<float>;
template class CircleArc<double>;

} // namespace QEL::Objects
