#include <qel/nodes/billboard/Billboard.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/context/TransformHelper.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/nodes/ARenderNode.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <cmath>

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

/// A placement in world coordinates, in those of a locale.
mat4f InLocale(mat4d world, const ALocale* locale) {
    world.Axis(3, world.Axis(3) - (locale ? locale->Origin() : vec3d()));
    return mat4f(world);
}

/// Rows 0 to 2 of a rotation.
void SetAxes(ADevMatrix& rotation, const vec3f& x, const vec3f& y, const vec3f& z) {
    rotation.Axis(0, x);
    rotation.Axis(1, y);
    rotation.Axis(2, z);
}

} // namespace

void Billboard::ComputeBillboardMatrix(const ADrawContext& context, const TraversalState& state) {
    Compute(context, state, nullptr, nullptr);
}

void Billboard::Compute(const ADrawContext& context, const TraversalState& state, const SharedMatrix* parent,
                        const ALocale* parentLocale) {
    const ARenderNode* node = state.RenderNode();
    if (!node) return;
    TakeFrame(*node, parent, parentLocale);

    const bool hasFixedSize = FixedScaleFactors.x != 0 && FixedScaleFactors.y != 0;
    if (FixedPositionFlag) {
        if (!hasFixedSize || Alignment != EAlignment::Screen) return;
        // So that a kept node scale is this node's, not what the last computation left.
        if (KeepNodeScale) Decompose(*node);
        ComputeWorldAnchor(context);
    } else {
        Decompose(*node);
    }
    if (hasFixedSize) ComputeScalingForFixedSize(context);

    switch (Alignment) {
    case EAlignment::None: break;
    case EAlignment::Screen: ComputeScreenAlignedRotationMatrix(context); break;
    case EAlignment::Viewer: ComputeViewerAlignedRotationMatrix(context); break;
    case EAlignment::Axis: ComputeAxisAlignedRotationMatrix(context); break;
    default: Sys::Error(L"Invalid Alignment Type");
    }
    ConstructNewWorldMatrix(node->GeometryOrigin());
}

void Billboard::TakeFrame(const ARenderNode& node, const SharedMatrix* parent, const ALocale* parentLocale) {
    mLocale = node.Locale();
    mParent.reset();
    if (!parent) return;
    const mat4d placement = ALocaleStrategy::WorldMatrix(*parent, parentLocale);
    const double determinant = Determinant(placement.Upper3x3());
    if (std::isfinite(determinant) && determinant != 0) mParent = Parent{placement, Inverse(placement)};
}

void Billboard::DecomposeWorldMatrix(const ADrawContext&, const TraversalState& state) {
    const ARenderNode* node = state.RenderNode();
    if (!node) return;
    TakeFrame(*node, nullptr, nullptr);
    Decompose(*node);
}

void Billboard::Decompose(const ARenderNode& node) {
    mat4f world = node.WorldMatrixWithoutOrigin();
    if (mParent) world = InLocale(ALocaleStrategy::WorldMatrix(world, mLocale) * mParent->placement, mLocale);
    Scale = {Length(world.Axis(0)), Length(world.Axis(1)), Length(world.Axis(2))};
    SetAxes(Rotation, Normalized(world.Axis(0)), Normalized(world.Axis(1)), Normalized(world.Axis(2)));
    mZToTheViewer = false;
    WorldAnchor = TransformPoint(AnchorPosition, world);
}

void Billboard::ComputeWorldAnchor(const ADrawContext& context) {
    const vec3d pinned(Utilities::TransformHelper::TargetToWorld(context, ScreenPosition));
    WorldAnchor = vec3f(ALocaleStrategy::ConvertPoint(pinned, nullptr, mLocale));
}

void Billboard::ComputeScalingForFixedSize(const ADrawContext& context) {
    const Viewer viewer(context, mLocale);
    const vec3f fixed(viewer.PixelSizeAt(WorldAnchor, context.ViewportSize()) * FixedScaleFactors, 1.0f);
    Scale = KeepNodeScale ? vec3f(Scale.x * fixed.x, Scale.y * fixed.y, Scale.z) : fixed;
}

void Billboard::ComputeScreenAlignedRotationMatrix(const ADrawContext& context) {
    const Viewer viewer(context, mLocale);
    SetAxes(Rotation, viewer.right, viewer.up, -viewer.direction);
    mZToTheViewer = true;
}

void Billboard::ComputeViewerAlignedRotationMatrix(const ADrawContext& context) {
    const Viewer viewer(context, mLocale);
    if (viewer.IsOrthographic()) return ComputeScreenAlignedRotationMatrix(context);

    mZToTheViewer = false;
    const auto look = viewer.LookAt(WorldAnchor);
    if (!look) {
        Rotation = ADevMatrix::Identity();
        return;
    }
    const vec3f x = viewer.Across(viewer.up, *look);
    SetAxes(Rotation, x, Cross(*look, x), *look);
}

void Billboard::ComputeAxisAlignedRotationMatrix(const ADrawContext& context) {
    const Viewer viewer(context, mLocale);
    mZToTheViewer = false;
    const auto look = viewer.LookAt(WorldAnchor);
    if (!look) {
        Rotation = ADevMatrix::Identity();
        return;
    }
    const vec3f x = viewer.Across(RotationAxis, *look);
    SetAxes(Rotation, x, RotationAxis, Cross(x, RotationAxis));
}

void Billboard::ConstructNewWorldMatrix(const vec3d& origin) {
    if (!LeftHanded) Scale.y = -Scale.y;

    // Where the geometry origin lands, with the anchor kept in place.
    const vec3f fromAnchor(vec3d(Scale) * (origin - vec3d(AnchorPosition)));
    const vec3f x = Rotation.Axis(0), y = Rotation.Axis(1), z = Rotation.Axis(2);
    const vec3f placed = x * fromAnchor.x + y * fromAnchor.y + z * fromAnchor.z + WorldAnchor;
    mat4f matrix = mat4f::FromAxes(x * Scale.x, y * Scale.y, z * Scale.z, placed);
    if (mParent) matrix = InLocale(ALocaleStrategy::WorldMatrix(matrix, mLocale) * mParent->inverse, mLocale);
    const auto turned = Make<SharedMatrix>(matrix);
    turned->TurnsZToTheViewer(mZToTheViewer);
    BillboardMatrix = turned;
}

AutoPtr<SharedMatrix> Billboard::MatrixFor(const ADrawContext& context, const TraversalState& state) {
    const std::lock_guard lock(mComputing);
    // The walk asks before it composes the node's matrix with the state's, which is then that of the groups above.
    Compute(context, state, state.mpWorldMatrix.Get(), state.mpLocale);
    return BillboardMatrix;
}

} // namespace QEL::Graphics
