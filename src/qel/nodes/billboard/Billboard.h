#pragma once

#include <qel/platform/objects/math/ADevMatrix.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/threads/Mutex.h>
#include <qel/toolkit/Forward.h>

#include <optional>

namespace QEL::Graphics {

/// Attached to a node, turns it towards the viewer in every frame, and can hold it at a size in pixels and at a place
/// on the target.
///
/// A computation runs in steps that a host may also call one by one. They write the working values `WorldAnchor`,
/// `Scale` and `Rotation`, and the last step replaces `BillboardMatrix`. Any number of nodes may share one billboard,
/// also on several threads: the walk computes through `MatrixFor`, which holds the billboard's own lock meanwhile. A
/// host that calls the steps itself must keep the walk off the billboard.
class Billboard : public Prototype<Billboard, ARefCounted, "QEL.Graphics.Billboard"> {
public:
    enum class EAlignment : std::int32_t {
        /// The node keeps its orientation.
        None = 0,
        /// x to the right of the screen, y up, z towards the viewer.
        Screen = 1,
        /// z from the eye to the anchor; as `Screen` under an orthographic projection.
        Viewer = 2,
        /// y along `RotationAxis`, z as far away from the eye as that allows.
        Axis = 3,
    };

    EAlignment Alignment = EAlignment::None;
    /// Of unit length.
    vec3f RotationAxis{0, 1, 0};
    /// The model point that stays in place.
    vec3f AnchorPosition;

    /// The pixels that one model unit covers along x and y. In effect only when neither is zero.
    vec2f FixedScaleFactors;
    /// Whether those factors multiply the node's own scale rather than replace it.
    bool KeepNodeScale = false;

    /// Puts the anchor at `ScreenPosition`. Needs `Screen` alignment and a fixed scale; without them a computation
    /// changes nothing, and the last matrix stays.
    bool FixedPositionFlag = false;
    /// In pixels from the top left corner, and a depth from 0 to 1.
    vec3f ScreenPosition;

    /// False mirrors the node along y.
    bool LeftHanded = true;

    /// The last matrix constructed, for vertices relative to the node's geometry origin, in the node's locale; what the
    /// walk constructs is the node's own matrix, under the groups above it. Null until a computation completes. Each
    /// one puts a new matrix here, so one already handed out never changes.
    AutoPtr<SharedMatrix> BillboardMatrix;
    /// Working values of the latest computation, in the node's locale: where the anchor lands, the scale along the
    /// billboard's axes, and in the first three rows of `Rotation` those unit axes. The walk's computations place the
    /// node under the groups above it; a host's steps take the node's own matrix.
    vec3f WorldAnchor;
    vec3f Scale;
    ADevMatrix Rotation = ADevMatrix::Identity();

    /// Replaces `BillboardMatrix` by the one for the state's node. Changes nothing when the state has no render node,
    /// or a fixed position lacks what it needs. An unknown alignment is reported, and the node's rotation stays.
    void ComputeBillboardMatrix(const ADrawContext& context, const TraversalState& state);

    /// The steps. `Scale`, `Rotation` and `WorldAnchor` from the world matrix of the state's node, which also
    /// becomes the locale of the steps that follow; nothing without a node.
    void DecomposeWorldMatrix(const ADrawContext& context, const TraversalState& state);
    /// `WorldAnchor` at `ScreenPosition` on the target.
    void ComputeWorldAnchor(const ADrawContext& context);
    /// `Scale` that shows a model unit as `FixedScaleFactors` pixels at the depth of `WorldAnchor`.
    void ComputeScalingForFixedSize(const ADrawContext& context);
    /// `Rotation` for each alignment. Those that look at the anchor give the identity when the eye is on it.
    void ComputeScreenAlignedRotationMatrix(const ADrawContext& context);
    void ComputeViewerAlignedRotationMatrix(const ADrawContext& context);
    void ComputeAxisAlignedRotationMatrix(const ADrawContext& context);
    /// `BillboardMatrix` from the working values, for a node whose geometry origin is `origin`. Negates `Scale.y`
    /// first when `LeftHanded` is false. After the screen-aligned step the matrix turns z towards the viewer, which
    /// draws under it are told of: they show both sides of their faces, since a face turned towards the viewer
    /// without the billboard is turned away with it.
    void ConstructNewWorldMatrix(const vec3d& origin);

    /// What the walk calls: computes under the billboard's lock and answers the matrix that the state's node is
    /// drawn with, which is the last one when this computation changed nothing. Null when none has completed yet.
    AutoPtr<SharedMatrix> MatrixFor(const ADrawContext& context, const TraversalState& state);

private:
    /// The placement by the groups above the node, in world coordinates, and its inverse.
    struct Parent {
        mat4d placement;
        mat4d inverse;
    };

    /// A computation for the state's node, which the walk then places by `parent`, that of the groups above it (null
    /// for none). The walk composes the two itself, so the matrix built undoes `parent`.
    void Compute(const ADrawContext& context, const TraversalState& state, const SharedMatrix* parent,
                 const ALocale* parentLocale);
    void TakeFrame(const ARenderNode& node, const SharedMatrix* parent, const ALocale* parentLocale);
    void Decompose(const ARenderNode& node);

    /// The locale of the node being computed; null for plain coordinates.
    const ALocale* mLocale = nullptr;
    /// None at the top of the walk, and under groups whose matrix has no inverse.
    std::optional<Parent> mParent;
    /// `Rotation` turns z towards the viewer, as the screen-aligned step does. In this library's views, which look
    /// along their z, its axes then mirror, and the matrix built from them says so (`SharedMatrix::TurnsZToTheViewer`),
    /// for a draw that shows the viewer both sides of a face.
    bool mZToTheViewer = false;
    Threads::SpinMutex mComputing;
};

} // namespace QEL::Graphics
