#include <qel/platform/objects/models/surfaces/TruncatedCone.h>

#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/surfaces/Revolution.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>
#include <qel/platform/objects/strings/Numbers.h>

#include <algorithm>

namespace QEL::Objects {
namespace {

constexpr vec2i kDefaultCounts(33, 2);
constexpr vec2i kFewestCounts(4, 2);

/// Narrows [t0, t1], over which origin + t * direction stays between the end planes, to where the line is no farther
/// from the z axis than radius + z * slope. False when nothing is left.
bool ClipToSide(const vec3d& origin, const vec3d& direction, double radius, double slope, double& t0, double& t1) {
    // Inside is a t^2 + 2 b t + c <= 0.
    const double radiusAtOrigin = radius + slope * origin.z;
    const double widening = slope * direction.z;
    const double a = LengthSquared(direction.XY()) - widening * widening;
    const double b = Dot(origin.XY(), direction.XY()) - radiusAtOrigin * widening;
    const double c = LengthSquared(origin.XY()) - radiusAtOrigin * radiusAtOrigin;
    if (a == 0 && b == 0) return c <= 0;

    const double discriminant = b * b - a * c;
    if (a > 0 && discriminant < 0) return false;

    // The form that does not cancel. A line parallel to the side (a = 0) has its other root at infinity.
    const double q = -(b + std::copysign(std::sqrt(std::max(discriminant, 0.0)), b));
    const double rootA = q / a;
    const double rootB = discriminant > 0 ? c / q : rootA;
    const auto [first, second] = std::minmax(rootA, rootB);

    // A line steeper than the side runs through both halves of the double cone, of which one is ours.
    if (a >= 0) {
        t0 = std::max(t0, first);
        t1 = std::min(t1, second);
    } else if (widening > 0) {
        t0 = std::max(t0, second);
    } else {
        t1 = std::min(t1, first);
    }
    return t0 <= t1;
}

} // namespace

template <class T>
TruncatedCone<T>::TruncatedCone(T topRadius, T radius, T height, const vec3<T>& heightDir, const vec3<T>& bottomCenter)
    : TruncatedCone::Prototype(kDefaultCounts, kFewestCounts),
      mTopRadius(topRadius),
      mRadius(radius),
      mHeight(height),
      mHeightDir(heightDir),
      mBottomCenter(bottomCenter) {}

template <class T>
void TruncatedCone<T>::Radius(T radius) {
    mTopRadius = TopRadiusFor(radius);
    mRadius = radius;
}

template <class T>
bool TruncatedCone<T>::Intersect(const Ray<T>& ray, T& t0, T& t1) const {
    if (IsDegenerate()) return false;

    // Restarted at its nearest point, the line keeps its accuracy for a small solid far from the eye.
    const mat4d toUnitForm = Inverse(ModelMatrix());
    const vec3d direction = TransformVector(vec3d(ray.Direction()), toUnitForm);
    const vec3d start = TransformVector(vec3d(ray.Origin()) - GeometryOffset(), toUnitForm);
    const double nearest = -Dot(start, direction) / LengthSquared(direction);
    const vec3d origin = start + direction * nearest;

    double enter = -SBox3::kInfinity;
    double leave = SBox3::kInfinity;
    if (!IsFinite(origin) || !SBox3({-1, -1, 0}, {1, 1, 1}).ClipLine(origin, direction, enter, leave)) return false;
    if (!ClipToSide(origin, direction, UnitBottom(), double(UnitTop()) - UnitBottom(), enter, leave)) return false;

    t0 = T(nearest + enter);
    t1 = T(nearest + leave);
    return t1 >= 0;
}

template <class T>
bool TruncatedCone<T>::Intersect(const Sphere<T>& sphere) const {
    if (IsDegenerate()) return false;

    const vec2d center = MeridianPoint(sphere.GeometryOffset(), GeometryOffset(), vec3d(mHeightDir));
    const vec2d bottom = BottomRim();
    const vec2d top = TopRim();
    if (center.y >= 0 && center.y <= top.y && Cross(top - bottom, center - bottom) >= 0) return true;

    return std::min({DistanceToSegment(center, {}, bottom), DistanceToSegment(center, bottom, top),
                     DistanceToSegment(center, top, {0, top.y})}) <= sphere.Reach();
}

template <class T>
bool TruncatedCone<T>::ContainedIn(const Sphere<T>& sphere) const {
    // The farthest point lies on one of the rims, across the axis.
    const vec2d across = MeridianPoint(sphere.GeometryOffset(), GeometryOffset(), vec3d(mHeightDir)) * vec2d(-1, 1);
    return !IsDegenerate() && std::max(Distance(across, BottomRim()), Distance(across, TopRim())) <= sphere.Reach();
}

template <class T>
bool TruncatedCone<T>::IsDegenerate() const {
    return Surface<T>::IsDegenerate() || !std::isfinite(mTopRadius + mRadius);
}

template <class T>
SBox3 TruncatedCone<T>::BoundingBox() const {
    if (IsDegenerate()) return {};

    const vec3d axis = Normalized(vec3d(mHeightDir));
    SBox3 box = CircleBox(GeometryOffset(), axis, BottomRim().x);
    box.IncludeBox(CircleBox(GeometryOffset() + axis * TopRim().y, axis, TopRim().x));
    return box;
}

template <class T>
mat4d TruncatedCone<T>::ModelMatrix() const {
    return FrameAbout(vec3d(mHeightDir), WiderRadius(), std::abs(mHeight));
}

template <class T>
void TruncatedCone<T>::Tessellate(SurfaceMesher& mesher, const SampleRange& u, const SampleRange& v) const {
    const double bottom = UnitBottom();
    const double top = UnitTop();
    const auto radiusAt = [&](double height) { return std::lerp(bottom, top, height); };

    mesher.AddGrid(u, v, [&](double turn, double height) {
        const vec2d radial = UnitCircle(turn);
        return SurfaceSample{
            {radial * radiusAt(height), height}, {radial, bottom - top}, UprightTexCoord(turn, height)};
    });
    if (radiusAt(v.from) > 0) mesher.AddRing(u, {0, radiusAt(v.from)}, v.from);
    if (radiusAt(v.to) > 0) mesher.AddRing(u, {radiusAt(v.to), 0}, v.to);
}

template <class T>
AutoPtr<Surface<T>> TruncatedCone<T>::UnitForm() const {
    // A clone, so that the form of a cone is a cone.
    AutoPtr<TruncatedCone> form = this->Clone();
    form->mTopRadius = UnitTop();
    form->mRadius = UnitBottom();
    form->mHeight = 1;
    form->mHeightDir = {0, 0, 1};
    form->mBottomCenter = {};
    return form;
}

template <class T>
KString TruncatedCone<T>::Proportions() const {
    return ToText(UnitTop()) + L',' + ToText(UnitBottom());
}

template <class T>
T TruncatedCone<T>::WiderRadius() const {
    return std::max(std::abs(mTopRadius), std::abs(mRadius));
}

template class TruncatedCone<float>;
template class TruncatedCone<double>;

} // namespace QEL::Objects
