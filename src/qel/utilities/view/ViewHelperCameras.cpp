#include <qel/utilities/view/ViewHelper.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>

#include <cfloat>
#include <cmath>

namespace QEL::Utilities {

namespace {

/// A perspective range that is thinner than this has no usable depth.
constexpr float kThinnestRange = 1e-6f;

/// A size for something that has none: a tenth of the target distance, or else of the distance to it.
float StandInSize(const IRenderCamera& camera, float distance) {
    constexpr float kShare = 0.1f;
    if (camera.TargetDistance() * kShare > 0) return camera.TargetDistance() * kShare;
    return distance * kShare > 0 ? distance * kShare : kShare;
}

float UnitInLastPlace(float value) {
    int exponent = 0;
    std::frexp(value, &exponent);
    return std::ldexp(FLT_EPSILON, exponent - 1);
}

void SetProjection(IRenderCamera& camera, const mat4f& projection) {
    camera.ProjectionMatrix(Make<SharedMatrix>(projection).Get());
}

void SetOrthoProjection(IRenderCamera& camera, const vec2f& size, float nearZ, float farZ) {
    mat4f projection;
    ADevMatrix::ComputeOrthoProjection(projection, size.x, size.y, nearZ, farZ, camera.IsLeftHanded());
    SetProjection(camera, projection);
}

void MoveTo(IRenderCamera& camera, const vec3f& eye) {
    mat4f view;
    ADevMatrix::ComputeViewMatrix(view, eye, camera.ViewDirection(), camera.UpVector());
    camera.ViewMatrix(Make<SharedMatrix>(view).Get());
}

/// Leaves the rest of the projection alone, so that an off-centre one stays so.
void SetDepthTerms(IRenderCamera& camera, float nearZ, float farZ) {
    mat4f projection = *camera.ProjectionMatrix();
    if (camera.IsPerspective()) {
        const bool hasDepth = farZ - nearZ >= kThinnestRange;
        projection[2][2] = hasDepth ? farZ / (farZ - nearZ) : 0;
        projection[3][2] = hasDepth ? -nearZ * projection[2][2] : -1;
        projection[2][3] = 1;
        projection[3][3] = 0;
    } else {
        projection[2][2] = 1 / (farZ - nearZ);
        projection[3][2] = -nearZ / (farZ - nearZ);
    }
    SetProjection(camera, projection);
}

/// Whether the planes can be set with this spare depth and, for a perspective camera, this limit of far over near:
/// one that is at most 1 leaves no depth between the planes.
bool CanSetPlanes(const IRenderCamera& camera, float rangeScale, float maxRatio) {
    return rangeScale > 0 && std::isfinite(rangeScale) && (!camera.IsPerspective() || maxRatio > 1);
}

} // namespace

bool ViewHelper::AdjustBoxNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& min, const vec3f& max,
                                                   float rangeScale, float maxRatio) {
    if (!IsFinite(min) || !IsFinite(max) || max.x < min.x || max.y < min.y || max.z < min.z ||
        !CanSetPlanes(camera, rangeScale, maxRatio))
        return false;

    const vec3f direction = camera.ViewDirection();
    const float eye = Dot(direction, camera.Position());
    float nearZ = Dot(Min(min * direction, max * direction), vec3f(1, 1, 1)) - eye;
    float farZ = Dot(Max(min * direction, max * direction), vec3f(1, 1, 1)) - eye;
    if (nearZ == farZ) {
        const float depth = StandInSize(camera, farZ);
        nearZ -= depth;
        farZ += depth;
    }

    const float spare = (rangeScale - 1) * (farZ - nearZ) / 2;
    nearZ -= spare;
    farZ += spare;
    if (!std::isfinite(nearZ) || !std::isfinite(farZ)) return false;
    if (camera.IsPerspective()) {
        if (farZ <= 0) return true;
        if (!(nearZ > 0 && farZ / nearZ <= maxRatio)) nearZ = farZ / maxRatio;
    }
    SetDepthTerms(camera, nearZ, farZ);
    return true;
}

bool ViewHelper::AdjustSphereNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& center, float radius,
                                                      float rangeScale, float maxRatio) {
    // The box of the diameter along the view is exactly as deep as the sphere.
    const vec3f reach = Abs(camera.ViewDirection() * radius);
    return AdjustBoxNearAndFarClippingPlanes(camera, center - reach, center + reach, rangeScale, maxRatio);
}

bool ViewHelper::AdjustEnclosingSphereNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& min,
                                                               const vec3f& max, float rangeScale, float maxRatio) {
    return AdjustSphereNearAndFarClippingPlanes(camera, (min + max) / 2, Distance(min, max) / 2, rangeScale, maxRatio);
}

bool ViewHelper::AdjustLocationToSeeSphere(IRenderCamera& camera, const vec3f& center, float radius,
                                           float distanceScale, float rangeScale, float maxRatio) {
    if (!IsFinite(center) || !(radius >= 0) || !std::isfinite(radius) ||
        (camera.IsPerspective() && !std::isfinite(distanceScale)) || !CanSetPlanes(camera, rangeScale, maxRatio))
        return false;
    if (radius == 0) radius = StandInSize(camera, Distance(camera.Position(), center));

    const auto standAt = [&](float distance) {
        camera.TargetDistance(distance);
        MoveTo(camera, center - camera.ViewDirection() * distance);
    };
    if (camera.IsPerspective()) {
        const float halfAngle = std::min(camera.VerticalFOV(), camera.HorizontalFOV()) / 2;
        if (!(halfAngle > 0)) return false;

        standAt(radius * distanceScale / std::sin(halfAngle));
        AdjustSphereNearAndFarClippingPlanes(camera, center, radius, rangeScale, maxRatio);
    } else {
        const float diameter = 2 * radius * rangeScale;
        const vec2f size(camera.OrthoWidth(), camera.OrthoHeight());
        standAt(diameter / 2);
        SetOrthoProjection(camera, size * (diameter / std::min(size.x, size.y)), 0, diameter);
    }
    return true;
}

bool ViewHelper::AdjustLocationToSeeEnclosingSphere(IRenderCamera& camera, const vec3f& min, const vec3f& max,
                                                    float distanceScale, float rangeScale, float maxRatio) {
    const SBox3 box{vec3d(min), vec3d(max)};
    return !box.IsEmpty() && AdjustLocationToSeeSphere(camera, vec3f(box.Center()), float(box.Radius()), distanceScale,
                                                       rangeScale, maxRatio);
}

bool ViewHelper::SetRange(IRenderCamera& camera, const vec2f& range) {
    if (!(range.y > range.x) || !IsFinite(range)) return false;
    if (!camera.IsPerspective()) {
        SetOrthoProjection(camera, {camera.OrthoWidth(), camera.OrthoHeight()}, range.x, range.y);
        return true;
    }
    if (range.x <= 0) return false;

    mat4f projection;
    ADevMatrix::ComputeFOVProjection(projection, camera.VerticalFOV(), camera.AspectRatio(), range.x, range.y,
                                     camera.IsLeftHanded());
    SetProjection(camera, projection);
    return true;
}

bool ViewHelper::FitNearFarToBox(IRenderCamera& camera, const SBox3& box, bool keepFar) {
    if (box.IsEmpty()) return false;

    const vec2f depth(float(box.mMin.z), float(box.mMax.z));
    vec2f range(depth.x - UnitInLastPlace(depth.x),
                keepFar ? camera.FarDistance() : depth.y + UnitInLastPlace(depth.y));
    if (camera.IsPerspective()) range.x = std::max(range.x, camera.NearDistance());
    return SetRange(camera, range);
}

bool ViewHelper::FitToBox(IRenderCamera& camera, const SBox3& box, bool keepAspect) {
    const vec3f extent(box.Size());
    vec2f size = extent.XY();
    if (keepAspect) size = Max(size, {size.y * camera.AspectRatio(), size.x / camera.AspectRatio()});
    // A side of no size may take its size from the other, but one that is turned inside out or unbounded may not.
    if (camera.IsPerspective() || !IsFinite(extent) || !(extent.x >= 0 && extent.y >= 0) ||
        !(size.x > 0 && size.y > 0 && extent.z > 0))
        return false;

    const vec3f middleOfNearFace(vec3f(box.Center()).XY(), float(box.mMin.z));
    MoveTo(camera, TransformPoint(middleOfNearFace, camera.InverseViewMatrix()));
    SetOrthoProjection(camera, size, 0, extent.z);
    return true;
}

void ViewHelper::FlipHandedness(IRenderCamera& camera) {
    mat4f projection = *camera.ProjectionMatrix();
    for (int column = 0; column < 4; ++column)
        projection[0][column] = -projection[0][column];
    SetProjection(camera, projection);
}

void ViewHelper::RetrieveUnitPerPixelMatrices(mat4f& projection, mat4f& view, float width, float height,
                                              AVirtualDevice&) {
    view = mat4f();
    projection = {{2 / width, 0, 0, 0}, {0, -2 / height, 0, 0}, {0, 0, 0.5f, 0}, {-1, 1, 0.5f, 1}};
}

} // namespace QEL::Utilities
