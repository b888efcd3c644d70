/*
 * Solves where straight curves meet planes and come closest to rays, and gives segments their
 * ends, box, samples and shared form. The queries compute in double and narrow to T at the end.
 * ClosestPointTo solves for the endless line, then lets the derived class's ClampParameter bring
 * the result onto the curve. For segments, ActiveEnds applies the interval, and the box, samples
 * and model matrix start from it.
 */
#include <qel/platform/objects/models/curves/Linear.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

/// The sine of the angle below which two directions count as parallel.
template <class T>
constexpr double kParallelSine = 4 * std::numeric_limits<T>::epsilon();

} // namespace

template <class T>
bool Linear<T>::CrossPlane(const Plane<double>& plane, T& t) const {
    const vec3d direction(Direction());
    const double rate = Dot(plane.normal, direction);
    // Written as a negated comparison so that NaN is refused too, as is a zero direction, which
    // gives 0 > 0.
    if (!(std::abs(rate) > kParallelSine<T> * Length(plane.normal) * Length(direction))) return false;

    t = T(-plane.Distance(vec3d(mOrigin)) / rate);
    return std::isfinite(t);
}

template <class T>
bool Linear<T>::Intersect(const XPlaneSet<float>& planes, T& t0, T& t1) const {
    double entry = -SBox3::kInfinity;
    double exit = SBox3::kInfinity;
    if (Direction() == vec3<T>() || !planes.ClipLine(vec3d(mOrigin), vec3d(Direction()), entry, exit)) return false;

    t0 = T(entry);
    t1 = T(exit);
    return true;
}

template <class T>
bool Linear<T>::ClosestPointTo(const Ray<T>& ray, T& s, T& t) const {
    const vec3d along(Direction());
    const vec3d rayAlong(ray.Direction());
    const vec3d toRay = vec3d(ray.Origin()) - vec3d(mOrigin);
    if (rayAlong == vec3d()) return false;

    const vec3d normal = Cross(along, rayAlong);
    double closest = 0;
    // With `along` (1, 0, 0) from the origin and a ray from (3, 2, 0) along (0, 1, 0), closest is
    // 3 and t is -2.
    if (Length(normal) > kParallelSine<T> * Length(along) * Length(rayAlong))
        closest = Dot(Cross(toRay, rayAlong), normal) / LengthSquared(normal);
    else if (along != vec3d())
        closest = Dot(toRay, along) / LengthSquared(along);
    // Clamping has to come before t, which is the foot, on the ray's line, of the point finally
    // chosen.
    closest = ClampParameter(closest);

    s = T(closest);
    t = T(Dot(along * closest - toRay, rayAlong) / LengthSquared(rayAlong));
    return std::isfinite(s) && std::isfinite(t);
}

template <class T>
double LineSegment<T>::ClampParameter(double t) const {
    // An interval may run backward, while std::clamp needs its lower bound first.
    const ParamInterval<T>& interval = this->Interval();
    return std::clamp<double>(t, std::min(interval.start, interval.end), std::max(interval.start, interval.end));
}

template <class T>
std::array<vec3d, 2> LineSegment<T>::ActiveEnds() const {
    const auto at = [this](double t) { return vec3d(Start()) * (1 - t) + vec3d(mEnd) * t; };
    return {at(this->Interval().start), at(this->Interval().end)};
}

template <class T>
SBox3 LineSegment<T>::BoundingBox() const {
    const auto [first, last] = ActiveEnds();
    return IsFinite(first) && IsFinite(last) ? SBox3(Min(first, last), Max(first, last)) : SBox3();
}

template <class T>
void LineSegment<T>::AppendSamples(int, CurveSamples& samples) const {
    samples.AddStrip(ActiveEnds());
}

template <class T>
bool LineSegment<T>::IsSharable() const {
    const auto [first, last] = ActiveEnds();
    // Refuses zero, subnormal, infinite and NaN lengths, measured in float even for double
    // segments; ModelMatrix scales by this length.
    return std::isnormal(float(Distance(first, last)));
}

template <class T>
AutoPtr<APrimitive> LineSegment<T>::SharedPrimitive() const {
    return IsSharable() ? this->SampledAlike(Make<LineSegment>(vec3<T>(), vec3<T>(1, 0, 0))) : nullptr;
}

template <class T>
mat4d LineSegment<T>::ModelMatrix() const {
    // Scaled alike on all three axes, so that the matrix can be inverted and keeps shapes.
    const auto [first, last] = ActiveEnds();
    const vec3d x = last - first;
    const vec3d y = Perpendicular(x);
    // Takes the unit segment's end to `last`. With Start at x = 10, End at x = 14 and an interval
    // from 0.5 to 1, scale and translation are both 2.
    return mat4d::FromAxes(x, y * Length(x), Cross(x, y), first - this->GeometryOffset());
}

template <class T>
const UString* LineSegment<T>::Name() const {
    return IsSharable() ? "Unit.LineSegment"_id : this->ClassName();
}

template class Linear<float>;
template class Linear<double>;
template class LineSegment<float>;
template class LineSegment<double>;

} // namespace QEL::Objects
