#include <qel/platform/devices/picking/SelectionRegions.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/ALocale.h>

namespace QEL::Devices {
namespace {

using EForm = RegionShape::EForm;

/// Multiplied in double precision, which a ray through a distant far plane needs.
mat4d ViewProjection(const SharedMatrix& view, const ADrawContext& context) {
    return mat4d(view.Values()) * mat4d(context.ProjMatrix()->Values());
}

RegionShape Centered(EForm form, const mat4d& fromWorld, const vec3d& halfSize) {
    return {form, fromWorld, -halfSize, halfSize};
}

} // namespace

mat4d PointRegion::ClipToPixelOffsets() const {
    const vec2d half = vec2d(mTargetSize) / 2;
    // The scaling, then the shift: the product of the two is both in one matrix.
    mat4d scaleThenShift = mat4d::Scaling({half.x, -half.y, 1});
    scaleThenShift.Origin({half - vec2d(mPosition), 0});
    return scaleThenShift;
}

RegionShape PointRegion::Beam(const mat4d& viewProjection, const SelectionContext& selection) const {
    if (!(mTargetSize.x > 0 && mTargetSize.y > 0)) return {};

    const vec2d half = vec2d(mAperture, mAperture) / 2;
    const vec3d nearCorner(-half, selection.mNearDepth);
    const vec3d farCorner(half, selection.mFarDepth);
    return {EForm::Beam, viewProjection * ClipToPixelOffsets(), nearCorner, farCorner};
}

RegionShape PointRegion::MakeShape(const ADrawContext& context, const SelectionContext& selection) const {
    const vec3d offset = ALocaleStrategy::Offset(nullptr, context.ViewLocale());
    const mat4d viewProjection = ViewProjection(*context.ViewLocaleMatrix(), context);
    return Beam(offset == vec3d() ? viewProjection : mat4d::Translation(offset) * viewProjection, selection);
}

PickRay PointRegion::GetRay(const ADrawContext& context) const {
    // Any second depth will do; that of the far plane may lie at infinity.
    constexpr double kSecondDepth = 0.5;

    const mat4d fromBeam = Inverse(ViewProjection(*context.ViewMatrix(), context) * ClipToPixelOffsets());
    const vec3d origin = ProjectPoint(vec3d(), fromBeam);
    return {vec3f(origin), vec3f(Normalized(ProjectPoint(vec3d(0, 0, kSecondDepth), fromBeam) - origin))};
}

bool PointRegion::IntersectPoint(const vec3f& point, const ADrawContext& context, const SelectionContext& selection,
                                 vec3f& projected, float depthLimit) const {
    const mat4d viewProjection = ViewProjection(*context.ViewMatrix(), context);
    const RegionShape beam = Beam(viewProjection, selection);

    const auto contact = beam.Touch(vec4d(vec3d(point), 1) * beam.fromWorld);
    if (!contact || static_cast<float>(contact->depth) > depthLimit) return false;

    projected = vec3f(ProjectPoint(vec3d(point), viewProjection));
    return true;
}

RegionShape CubeRegion::MakeShape(const ADrawContext&, const SelectionContext&) const {
    const vec3d center = (vec3d(mMin) + vec3d(mMax)) / 2;
    return Centered(EForm::Box, WorldToFrame() * mat4d::Translation(-center), vec3d(mMax) - center);
}

RegionShape SphereRegion::MakeShape(const ADrawContext&, const SelectionContext&) const {
    return Centered(EForm::Ball, mat4d::Translation(-vec3d(WorldCenter())), vec3d(1, 1, 1) * WorldRadius());
}

RegionShape CylinderRegion::MakeShape(const ADrawContext&, const SelectionContext&) const {
    return Centered(EForm::Tube, WorldToFrame(), vec3d(mDiameter, mHeight, mDiameter) / 2);
}

} // namespace QEL::Devices
