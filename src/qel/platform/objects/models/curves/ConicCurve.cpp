#include <qel/platform/objects/models/curves/ConicCurve.h>

#include <qel/platform/objects/models/curves/Circle.h>

#include <numeric>

namespace QEL::Objects {

template <class T>
EllipseArcImp<double> ConicCurve<T>::ActiveShape() const {
    EllipseArcImp<double> arc = Shape();
    const ParamInterval<T>& interval = this->Interval();
    // The interval is a share of the arc as it is drawn, so of its sweep once the end is raised.
    const double sweep = arc.RaisedEndAngle(arc.startAngle, arc.endAngle) - arc.startAngle;

    arc.startAngle += sweep * interval.start;
    arc.endAngle = arc.RaisedEndAngle(arc.startAngle, arc.startAngle + sweep * (double(interval.end) - interval.start));
    return arc;
}

template <class T>
vec3d ConicCurve<T>::PointAt(double t) const {
    const EllipseArcImp<double> arc = Shape();
    return arc.PointAtAngle(arc.startAngle + (arc.endAngle - arc.startAngle) * t);
}

template <class T>
std::vector<double> ConicCurve<T>::Parameters(int count) const {
    // An arc always turns forward, so one whose angles or interval run backward leaves the range 0..1.
    const EllipseArcImp<double> whole = Shape();
    const EllipseArcImp<double> active = ActiveShape();
    const double sweep = whole.endAngle - whole.startAngle;

    std::vector<double> parameters(count);
    for (int i = 0; i < count && sweep != 0; ++i) {
        const double angle = std::lerp(active.startAngle, active.endAngle, double(i) / (count - 1));
        parameters[i] = (angle - whole.startAngle) / sweep;
    }
    return parameters;
}

template <class T>
void ConicCurve<T>::Close(std::vector<vec3d>& points) const {
    const EllipseArcImp<double> arc = ActiveShape();
    const vec3d first = points.front();
    if (arc.IsOneTurn()) {
        points.back() = first;
        return;
    }
    if (arc.arcType == EArcType::Pie) points.push_back(arc.center);
    if (arc.arcType != EArcType::Open) points.push_back(first);
}

template <class T>
std::vector<vec3d> ConicCurve<T>::Hull(double start, double end) const {
    const EllipseArcImp<double> arc = Shape();
    const double sweep = arc.endAngle - arc.startAngle;
    const double from = arc.startAngle + sweep * start;
    const double to = arc.startAngle + sweep * end;
    const vec3d major = arc.MajorVector();
    const vec3d minor = arc.MinorVector();

    // Beyond a half turn the arc is no longer bounded by its end tangents, only by the whole ellipse's frame.
    const double halfTurn = std::abs(to - from) / 2;
    if (!(halfTurn <= kHalfPi<double>))
        return {arc.center + major + minor, arc.center + major - minor, arc.center - major - minor,
                arc.center - major + minor};

    // The image of a circular arc's bounds: its chord, the tangents at its ends and the one at its middle, which lies
    // a sagitta beyond the chord. The middle tangent runs along `ahead` and meets the end ones at `ahead` times
    // tan(quarter of the angle) from the middle point.
    const double middle = std::midpoint(from, to);
    const vec3d out = major * std::cos(middle) + minor * std::sin(middle);
    const vec3d ahead = (minor * std::cos(middle) - major * std::sin(middle)) * std::tan(halfTurn / 2);
    return {arc.PointAtAngle(from), arc.PointAtAngle(to), arc.center + out + ahead, arc.center + out - ahead};
}

template <class T>
bool ConicCurve<T>::IsSharable() const {
    const EllipseArcImp<double> arc = ActiveShape();
    return arc.startAngle == 0 && arc.IsOneTurn() && this->IsValid();
}

template <class T>
AutoPtr<APrimitive> ConicCurve<T>::SharedPrimitive() const {
    return IsSharable() ? this->SampledAlike(Make<Circle<T>>(vec3<T>(), T(1), vec3<T>(0, 0, 1))) : nullptr;
}

template <class T>
mat4d ConicCurve<T>::ModelMatrix() const {
    const EllipseArcImp<double> arc = Shape();
    return mat4d::FromAxes(arc.MajorVector(), arc.MinorVector(), arc.Normal() * std::abs(arc.majorRadius));
}

template <class T>
const UString* ConicCurve<T>::Name() const {
    return IsSharable() ? "Unit.Circle"_id : this->ClassName();
}

template class ConicCurve<float>;
template class ConicCurve<double>;

} // namespace QEL::Objects
