#include <qel/utilities/view/ViewHelper.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>

#include <cfloat>
#include <cmath>
#include <optional>

namespace QEL::Utilities {

namespace {

/// A perspective range that is thinner than this has no usable depth.
constexpr float kThinnestRange = 1e-6f;

/// A size for something that has none: a tenth of the target distance, or else of the distance to it.
float StandInSize(float targetDistance, float distance) {
    constexpr float kShare = 0.1f;
    if (targetDistance * kShare > 0) return targetDistance * kShare;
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

/// None for planes that give no depth, such as a sphere so small that its depth rounds to nothing.
std::optional<mat4f> OrthoProjection(const IRenderCamera& camera, const vec2f& size, float nearZ, float farZ) {
    mat4f projection;
    if (!ADevMatrix::ComputeOrthoProjection(projection, size.x, size.y, nearZ, farZ, camera.IsLeftHanded()))
        return std::nullopt;
    return projection;
}

/// Keeps the camera's direction and up and, for a view that mirrors (a reflection's), the mirroring: the x axis that
/// the builder takes is up x direction, which such a view turns the other way.
mat4f ViewFrom(const IRenderCamera& camera, const vec3f& eye) {
    mat4f view;
    ADevMatrix::ComputeViewMatrix(view, eye, camera.ViewDirection(), camera.UpVector());
    if (Mirrors(*camera.ViewMatrix()))
        for (int row = 0; row < 4; ++row)
            view[row][0] = -view[row][0];
    return view;
}

/// Whether a camera with these matrices shows something: none of its terms, nor of their product, is infinite.
bool AreUsable(const mat4f& view, const mat4f& projection) {
    return IsFinite(view) && IsFinite(projection) && IsFinite(view * projection);
}

/// Leaves the rest of the projection alone, so that an off-centre one stays so.
mat4f WithDepthTerms(const IRenderCamera& camera, float nearZ, float farZ) {
    mat4f projection = *camera.ProjectionMatrix();
    if (camera.IsPerspective()) {
        projection[2][2] = farZ / (farZ - nearZ);
        projection[3][2] = -nearZ * projection[2][2];
        projection[2][3] = 1;
        projection[3][3] = 0;
    } else {
        projection[2][2] = 1 / (farZ - nearZ);
        projection[3][2] = -nearZ / (farZ - nearZ);
    }
    return projection;
}

/// Whether a projection's planes lie apart. In perspective a ratio so large that far over near rounds to 1, or the near
/// plane onto the eye, gives both one depth, and near times far may overflow; in a parallel view far less near may.
bool HasDepth(const IRenderCamera& camera, const mat4f& projection) {
    if (!IsFinite(projection)) return false;
    return camera.IsPerspective() ? projection[2][2] > 1 && projection[3][2] < 0 : projection[2][2] != 0;
}

/// Whether the planes can be set with this spare depth and, for a perspective camera, this limit of far over near:
/// one that is at most 1 leaves no depth between the planes.
bool CanSetPlanes(const IRenderCamera& camera, float rangeScale, float maxRatio) {
    return rangeScale > 0 && std::isfinite(rangeScale) && (!camera.IsPerspective() || maxRatio > 1);
}

/// Where the camera stands, or would: its view, and its target distance.
struct Stance {
    mat4f view;
    float targetDistance;
};

Stance StanceOf(const IRenderCamera& camera) {
    return {*camera.ViewMatrix(), camera.TargetDistance()};
}

/// The projection whose planes hold the box as seen from `stance`. True with none when a perspective camera has the box
/// behind it, which leaves the planes as they are; false when they cannot be set.
bool ProjectionHoldingBox(const IRenderCamera& camera, const Stance& stance, const vec3f& min, const vec3f& max,
                          float rangeScale, float maxRatio, std::optional<mat4f>& projection) {
    if (!IsFinite(min) || !IsFinite(max) || max.x < min.x || max.y < min.y || max.z < min.z ||
        !CanSetPlanes(camera, rangeScale, maxRatio))
        return false;

    // As the camera answers them once it stands so.
    const vec3f direction = Normalized(stance.view.Column(2).XYZ());
    const float eyeDepth = Dot(direction, ADevMatrix::Invert(stance.view).Origin());
    float nearZ = Dot(Min(min * direction, max * direction), vec3f(1, 1, 1)) - eyeDepth;
    float farZ = Dot(Max(min * direction, max * direction), vec3f(1, 1, 1)) - eyeDepth;
    // Judged before a stand-in size or the spare depth is added, either of which could reach in front of the eye.
    if (camera.IsPerspective() && farZ < 0) return true;
    // What a perspective cannot hold counts as flat.
    if (nearZ == farZ || (camera.IsPerspective() && farZ - nearZ < kThinnestRange)) {
        const float middle = nearZ + (farZ - nearZ) / 2;
        const float depth = StandInSize(stance.targetDistance, middle);
        nearZ = middle - depth;
        farZ = middle + depth;
    }

    const float spare = (rangeScale - 1) * (farZ - nearZ) / 2;
    nearZ -= spare;
    farZ += spare;
    if (!std::isfinite(nearZ) || !std::isfinite(farZ)) return false;
    if (camera.IsPerspective()) {
        if (farZ <= 0) return true;
        if (!(nearZ > 0 && farZ / nearZ <= maxRatio)) nearZ = farZ / maxRatio;
        if (!(farZ - nearZ >= kThinnestRange)) return false;
    }
    const mat4f held = WithDepthTerms(camera, nearZ, farZ);
    if (!IsFinite(held)) return false;
    if (!HasDepth(camera, held)) return false;
    projection = held;
    return true;
}

bool ProjectionHoldingSphere(const IRenderCamera& camera, const Stance& stance, const vec3f& center, float radius,
                             float rangeScale, float maxRatio, std::optional<mat4f>& projection) {
    // The box of the diameter along the view is exactly as deep as the sphere.
    const vec3f reach = Abs(Normalized(stance.view.Column(2).XYZ()) * radius);
    return ProjectionHoldingBox(camera, stance, center - reach, center + reach, rangeScale, maxRatio, projection);
}

} // namespace

bool ViewHelper::AdjustBoxNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& min, const vec3f& max,
                                                   float rangeScale, float maxRatio) {
    std::optional<mat4f> projection;
    if (!ProjectionHoldingBox(camera, StanceOf(camera), min, max, rangeScale, maxRatio, projection)) return false;
    if (projection) SetProjection(camera, *projection);
    return true;
}

bool ViewHelper::AdjustSphereNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& center, float radius,
                                                      float rangeScale, float maxRatio) {
    std::optional<mat4f> projection;
    if (!ProjectionHoldingSphere(camera, StanceOf(camera), center, radius, rangeScale, maxRatio, projection))
        return false;
    if (projection) SetProjection(camera, *projection);
    return true;
}

bool ViewHelper::AdjustEnclosingSphereNearAndFarClippingPlanes(IRenderCamera& camera, const vec3f& min,
                                                               const vec3f& max, float rangeScale, float maxRatio) {
    return AdjustSphereNearAndFarClippingPlanes(camera, (min + max) / 2, Distance(min, max) / 2, rangeScale, maxRatio);
}

bool ViewHelper::AdjustLocationToSeeSphere(IRenderCamera& camera, const vec3f& center, float radius,
                                           float distanceScale, float rangeScale, float maxRatio) {
    // A negative scale would put a perspective camera beyond the sphere, looking away from it.
    if (!IsFinite(center) || !(radius >= 0) || !std::isfinite(radius) ||
        (camera.IsPerspective() && !(distanceScale >= 0 && std::isfinite(distanceScale))) ||
        !CanSetPlanes(camera, rangeScale, maxRatio))
        return false;
    if (radius == 0) radius = StandInSize(camera.TargetDistance(), Distance(camera.Position(), center));

    // Everything is worked out before the camera changes, so that a sphere it cannot be fitted to leaves it as it is.
    float distance = 0;
    std::optional<mat4f> projection;
    if (camera.IsPerspective()) {
        const float halfAngle = std::min(camera.VerticalFOV(), camera.HorizontalFOV()) / 2;
        if (!(halfAngle > 0)) return false;
        distance = radius * distanceScale / std::sin(halfAngle);
    } else {
        const float diameter = 2 * radius * rangeScale;
        const vec2f size(camera.OrthoWidth(), camera.OrthoHeight());
        const vec2f shown = size * (diameter / std::min(size.x, size.y));
        if (!IsFinite(shown)) return false;
        distance = diameter / 2;
        projection = OrthoProjection(camera, shown, 0, diameter);
        if (!projection) return false;
    }

    const vec3f eye = center - camera.ViewDirection() * distance;
    if (!std::isfinite(distance) || !IsFinite(eye)) return false;
    const Stance stance{ViewFrom(camera, eye), distance};
    if (camera.IsPerspective() &&
        !ProjectionHoldingSphere(camera, stance, center, radius, rangeScale, maxRatio, projection))
        return false;
    if (!AreUsable(stance.view, projection.value_or(*camera.ProjectionMatrix()))) return false;

    camera.TargetDistance(distance);
    camera.ViewMatrix(Make<SharedMatrix>(stance.view).Get());
    if (projection) SetProjection(camera, *projection);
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
    if (camera.IsPerspective() && range.x <= 0) return false;

    std::optional<mat4f> projection;
    if (camera.IsPerspective()) {
        mat4f perspective;
        if (ADevMatrix::ComputeFOVProjection(perspective, camera.VerticalFOV(), camera.AspectRatio(), range.x, range.y,
                                             camera.IsLeftHanded()))
            projection = perspective;
    } else {
        projection = OrthoProjection(camera, {camera.OrthoWidth(), camera.OrthoHeight()}, range.x, range.y);
    }
    if (!projection || !HasDepth(camera, *projection)) return false;
    SetProjection(camera, *projection);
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

    // Keeping the aspect may make a finite side infinite.
    if (!IsFinite(size)) return false;

    const vec3f middleOfNearFace(vec3f(box.Center()).XY(), float(box.mMin.z));
    const mat4f view = ViewFrom(camera, TransformPoint(middleOfNearFace, camera.InverseViewMatrix()));
    const std::optional<mat4f> projection = OrthoProjection(camera, size, 0, extent.z);
    if (!projection || !AreUsable(view, *projection)) return false;
    camera.ViewMatrix(Make<SharedMatrix>(view).Get());
    SetProjection(camera, *projection);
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
