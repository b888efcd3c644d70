#include <qel/platform/devices/cameras/IRenderCamera.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <cmath>
#include <limits>

namespace QEL::Devices {
namespace {

/// The distance along the view that a projection maps to the given device depth.
float DistanceAtDepth(const mat4f& p, double depth) {
    const double slope = depth * p[2][3] - p[2][2];
    // A perspective that reaches the depth only as the distance grows without end.
    if (slope == 0) return std::numeric_limits<float>::infinity();
    return float((p[3][2] - depth * p[3][3]) / slope);
}

/// Where the line of sight through a point of the picture reaches `distance`, in view space.
vec3d PointInSight(const mat4d& inverseProjection, const vec2d& picturePoint, double distance) {
    // Half depth is finite even when the far plane is not.
    const vec3d nearer = ProjectPoint(vec3d(picturePoint, 0.0), inverseProjection);
    const vec3d farther = ProjectPoint(vec3d(picturePoint, 0.5), inverseProjection);
    return Lerp(nearer, farther, (distance - nearer.z) / (farther.z - nearer.z));
}

} // namespace

void IRenderCamera::ViewMatrix(const mat4d& view, ALocale*) {
    ViewMatrix(Make<SharedMatrix>(mat4f(view)).Get());
}

QEL_PICK_ROAD void IRenderCamera::Activate(ADrawContext& context) const {
    if (const mat4d* exact = ExactViewMatrix()) {
        context.ViewMatrix(*exact, ViewLocale());
        context.ProjMatrix(ProjectionMatrix());
    } else {
        context.ViewAndProjection(ViewMatrix(), nullptr, ProjectionMatrix());
    }
}

void IRenderCamera::Copy(const IRenderCamera& source) {
    if (const mat4d* exact = source.ExactViewMatrix())
        ViewMatrix(*exact, source.ViewLocale());
    else
        ViewMatrix(source.ViewMatrix()->Clone().Get());
    ProjectionMatrix(source.ProjectionMatrix()->Clone().Get());
    TargetDistance(source.TargetDistance());
}

bool IRenderCamera::IsPerspective() const {
    return ProjectionMatrix()->Column(3).XYZ() != vec3f();
}

bool IRenderCamera::IsLeftHanded() const {
    return (*ProjectionMatrix())[0][0] >= 0;
}

float IRenderCamera::NearDistance() const {
    return DistanceAtDepth(*ProjectionMatrix(), 0.0);
}

float IRenderCamera::FarDistance() const {
    return DistanceAtDepth(*ProjectionMatrix(), 1.0);
}

float IRenderCamera::OrthoWidth() const {
    return 2 / std::abs((*ProjectionMatrix())[0][0]);
}

float IRenderCamera::OrthoHeight() const {
    return 2 / std::abs((*ProjectionMatrix())[1][1]);
}

float IRenderCamera::VerticalFOV() const {
    return 2 * std::atan(OrthoHeight() / 2);
}

float IRenderCamera::HorizontalFOV() const {
    return 2 * std::atan(OrthoWidth() / 2);
}

void IRenderCamera::SplitDepthRange(std::span<float> boundaries) const {
    // Within a unit in the last place of depth 1, single precision no longer tells distances apart.
    constexpr double kLastDepth = 1 - 0x1p-24;

    const float nearDistance = NearDistance();
    const float farDistance =
        std::isinf(FarDistance()) ? DistanceAtDepth(*ProjectionMatrix(), kLastDepth) : FarDistance();
    const bool growing = IsPerspective() && nearDistance > 0;

    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        const float t = i == 0 ? 0.0f : float(i) / float(boundaries.size() - 1);
        const float even = std::lerp(nearDistance, farDistance, t);
        // Geometric slices alone would spend most of the list on the first few units.
        const float geometric = growing ? std::pow(nearDistance, 1 - t) * std::pow(farDistance, t) : even;
        boundaries[i] = (even + geometric) / 2;
    }
}

SBox3 IRenderCamera::SliceBox(const mat4f& worldToFrame, float nearDistance, float farDistance) const {
    const mat4d inverseProjection = Inverse(mat4d(*ProjectionMatrix()));
    const mat4d viewToFrame = Inverse(mat4d(*ViewMatrix())) * mat4d(worldToFrame);
    const SBox3 slice({-1, -1, nearDistance}, {1, 1, farDistance});

    SBox3 box;
    for (int i = 0; i < SBox3::kCornerCount; ++i)
        box.IncludePoint(TransformPoint(PointInSight(inverseProjection, slice[i].XY(), slice[i].z), viewToFrame));
    return box;
}

ADevMatrix ReframedProjection(const mat4f& projection, const vec2d& scale, const vec2d& offset) {
    return mat4f(mat4d(projection) * mat4d::Scaling({scale, 1}) * mat4d::Translation({offset, 0}));
}

} // namespace QEL::Devices
