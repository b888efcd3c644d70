#include <qel/nodes/billboard/Billboard.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/context/TransformHelper.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/nodes/ARenderNode.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

namespace {

/// Nearer to the anchor than this, the eye looks in no particular direction.
constexpr float kAtTheEye = 1e-12f;
/// The sine below which two directions count as parallel.
constexpr float kParallel = 1e-6f;

/// The camera, in the coordinates of the node's locale.
struct Viewer {
    Viewer(const ADrawContext& context, const ALocale* locale) : projection(*context.ProjMatrix()) {
        const ADevMatrix& view = *context.ViewLocaleMatrix();
        right = Normalized(view.Column(0).XYZ());
        up = Normalized(view.Column(1).XYZ());
        zAxis = Normalized(view.Column(2).XYZ());
        direction = projection[2][2] < 0 ? -zAxis : zAxis;
        eye = vec3f(ALocaleStrategy::ConvertPoint(Inverse(mat4d(view)).Origin(), context.ViewLocale(), locale));
    }

    bool IsOrthographic() const { return projection.Column(3).XYZ() == vec3f(); }

    /// The line of sight through a point; none for the eye itself.
    std::optional<vec3f> LookAt(const vec3f& point) const {
        if (IsOrthographic()) return direction;
        if (Distance(point, eye) < kAtTheEye) return std::nullopt;
        return Normalized(point - eye);
    }

    /// At right angles to both; the view's own right if they are parallel.
    vec3f Across(const vec3f& upward, const vec3f& look) const {
        const vec3f across = Cross(upward, look);
        return Length(across) < kParallel ? right : Normalized(across);
    }

    /// The world size of a pixel at the depth of a point.
    vec2f PixelSizeAt(const vec3f& point, const vec2i& viewport) const {
        // The clip-space w, which is positive before the eye whether the view looks along +z or -z.
        const float w = IsOrthographic() ? 1.0f : Dot(point - eye, zAxis) * projection[2][3];
        return vec2f(w / projection[0][0], w / projection[1][1]) * 2.0f / vec2f(viewport);
    }

    const ADevMatrix& projection;
    vec3f right;
    vec3f up;
    vec3f zAxis;
    vec3f direction;
    vec3f eye;
};

/// A placement taken apart.
struct Pose {
    vec3f scale;
    /// The rows are the unit axes.
    mat3f rotation;
    vec3f anchor;
};

Pose DecomposeWorldMatrix(const mat4f& world, const vec3f& modelAnchor) {
    return {{Length(world.Axis(0)), Length(world.Axis(1)), Length(world.Axis(2))},
            {Normalized(world.Axis(0)), Normalized(world.Axis(1)), Normalized(world.Axis(2))},
            TransformPoint(modelAnchor, world)};
}

vec3f ComputeWorldAnchor(const ADrawContext& context, const vec3f& screenPosition, const ALocale* locale) {
    const vec3d pinned(Utilities::TransformHelper::TargetToWorld(context, screenPosition));
    return vec3f(ALocaleStrategy::ConvertPoint(pinned, nullptr, locale));
}

vec3f ComputeScalingForFixedSize(const Billboard& billboard, const vec2f& pixelSize, const vec3f& nodeScale) {
    const vec3f fixed(pixelSize * billboard.FixedScaleFactors, 1.0f);
    return billboard.KeepNodeScale ? nodeScale * fixed : fixed;
}

mat3f ComputeScreenAlignedRotationMatrix(const Viewer& viewer) {
    return {viewer.right, viewer.up, -viewer.direction};
}

mat3f ComputeViewerAlignedRotationMatrix(const Viewer& viewer, const vec3f& anchor) {
    if (viewer.IsOrthographic()) return ComputeScreenAlignedRotationMatrix(viewer);

    const auto look = viewer.LookAt(anchor);
    if (!look) return {};

    const vec3f x = viewer.Across(viewer.up, *look);
    return {x, Cross(*look, x), *look};
}

mat3f ComputeAxisAlignedRotationMatrix(const Viewer& viewer, const vec3f& anchor, const vec3f& axis) {
    const auto look = viewer.LookAt(anchor);
    if (!look) return {};

    const vec3f x = viewer.Across(axis, *look);
    return {x, axis, Cross(x, axis)};
}

mat3f Aligned(const Billboard& billboard, const Viewer& viewer, const Pose& pose) {
    switch (billboard.Alignment) {
    case Billboard::EAlignment::None: return pose.rotation;
    case Billboard::EAlignment::Screen: return ComputeScreenAlignedRotationMatrix(viewer);
    case Billboard::EAlignment::Viewer: return ComputeViewerAlignedRotationMatrix(viewer, pose.anchor);
    case Billboard::EAlignment::Axis:
        return ComputeAxisAlignedRotationMatrix(viewer, pose.anchor, billboard.RotationAxis);
    }
    Sys::Error(L"Invalid Alignment Type");
    return pose.rotation;
}

/// For vertices that are relative to a geometry origin, which lies at `originFromAnchor` in the model.
ADevMatrix ConstructNewWorldMatrix(const Pose& pose, const vec3d& originFromAnchor) {
    const vec3f origin = vec3f(vec3d(pose.scale) * originFromAnchor) * pose.rotation + pose.anchor;
    return mat4f::FromAxes(pose.rotation.Row(0) * pose.scale.x, pose.rotation.Row(1) * pose.scale.y,
                           pose.rotation.Row(2) * pose.scale.z, origin);
}

} // namespace

std::optional<ADevMatrix> Billboard::ComputeBillboardMatrix(const ADrawContext& context,
                                                            const TraversalState& state) const {
    const ARenderNode* node = state.RenderNode();
    const bool hasFixedSize = FixedScaleFactors.x != 0 && FixedScaleFactors.y != 0;
    if (!node || (FixedPositionFlag && !(hasFixedSize && Alignment == EAlignment::Screen))) return std::nullopt;

    const Viewer viewer(context, node->Locale());
    Pose pose = DecomposeWorldMatrix(node->WorldMatrixWithoutOrigin(), AnchorPosition);

    if (FixedPositionFlag) pose.anchor = ComputeWorldAnchor(context, ScreenPosition, node->Locale());
    if (hasFixedSize) {
        const vec2f pixelSize = viewer.PixelSizeAt(pose.anchor, context.ViewportSize());
        pose.scale = ComputeScalingForFixedSize(*this, pixelSize, pose.scale);
    }
    if (!LeftHanded) pose.scale.y = -pose.scale.y;

    pose.rotation = Aligned(*this, viewer, pose);
    return ConstructNewWorldMatrix(pose, node->GeometryOrigin() - vec3d(AnchorPosition));
}

} // namespace QEL::Graphics
