/*
 * Computes points, bounds and validity of an elliptic arc held as a centre, two axes with radii,
 * and two angles. BoundingBox gathers the arc's ends and those extreme points whose angles pass
 * Covers, all placed by PointAtAngle. RaisedEndAngle moves an end that lies behind its start
 * forward by whole turns.
 */
#include <qel/platform/objects/models/curves/EllipseArcImp.h>

namespace QEL::Objects {

template <class T>
T EllipseArcImp<T>::RaisedEndAngle(T start, T end) {
    // An end beyond the start is kept even when it is several turns ahead.
    if (start <= end || !std::isfinite(start - end)) return end;

    // Turn by turn, as arcs have always been raised, while the turns are few enough to count; beyond, or where a
    // turn no longer changes the angle, at once.
    constexpr double kMostCountedTurns = 1 << 16;
    // With a turn of two pi, start 7 and end 0 give 2 turns and an end near 12.57.
    const double turns = std::ceil((double(start) - end) / kTurn);
    T raised = end;
    // Allows one step more than counted, in case rounding leaves the sum just short of the start.
    for (double turn = 0; turns <= kMostCountedTurns && turn <= turns && start > raised; ++turn)
        raised += kTurn;
    // fmax keeps the end from falling behind the start when the turns are lost to rounding.
    return start <= raised ? raised : std::fmax(start, T(end + turns * kTurn));
}

template <class T>
EllipseArcImp<double> EllipseArcImp<T>::Widened() const {
    return {vec3d(center), vec3d(majorAxis), vec3d(minorAxis), majorRadius, minorRadius, startAngle, endAngle, arcType};
}

template <class T>
bool EllipseArcImp<T>::IsValid(double parallelSine) const {
    const double area = Length(Cross(MajorVector(), MinorVector()));
    // Taken from unit axes, so that the radii do not affect the test for parallel axes.
    const double sine = Length(Cross(Normalized(vec3d(majorAxis)), Normalized(vec3d(minorAxis))));
    return area > 0 && std::isfinite(area) && sine > parallelSine && IsFinite(center) &&
           std::isfinite(endAngle - startAngle);
}

template <class T>
vec3d EllipseArcImp<T>::PointAtAngle(double angle) const {
    return vec3d(center) + (MajorVector() * std::cos(angle) + MinorVector() * std::sin(angle));
}

template <class T>
bool EllipseArcImp<T>::IsOneTurn() const {
    // Takes in the rounding of both angles to single precision.
    constexpr double kAngleTolerance = 1e-6;
    // Two turns, or one backward, do not count.
    return std::abs(double(endAngle) - startAngle - kTwoPi<double>) < kAngleTolerance;
}

template <class T>
bool EllipseArcImp<T>::Covers(double angle) const {
    // Wraps the angle into the turn that follows the start: for an arc from 6 to 7, the angle 0.5
    // is -5.5 ahead, wraps to about 0.78 and is covered.
    const double ahead = angle - startAngle;
    return ahead - std::floor(ahead / kTwoPi<double>) * kTwoPi<double> <= double(endAngle) - startAngle;
}

template <class T>
SBox3 EllipseArcImp<T>::BoundingBox() const {
    SBox3 box;
    if (!IsValid()) return box;

    box.IncludePoint(PointAtAngle(startAngle));
    box.IncludePoint(PointAtAngle(endAngle));
    if (arcType == EArcType::Pie) box.IncludePoint(center);

    const vec3d major = MajorVector();
    const vec3d minor = MinorVector();
    for (int axis = 0; axis < 3; ++axis) {
        // Each coordinate varies as major * cos + minor * sin, which peaks at this angle and is
        // lowest half a turn on. For 3 and 4 the peak is 5, at about 0.93.
        const double highest = std::atan2(minor[axis], major[axis]);
        for (const double extreme : {highest, highest + kPi<double>})
            if (Covers(extreme)) box.IncludePoint(PointAtAngle(extreme));
    }
    return box;
}

template struct EllipseArcImp<float>;
template struct EllipseArcImp<double>;

} // namespace QEL::Objects
