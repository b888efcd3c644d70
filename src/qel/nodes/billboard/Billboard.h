#pragma once

#include <qel/platform/objects/math/ADevMatrix.h>
#include <qel/toolkit/Forward.h>

#include <optional>

namespace QEL::Graphics {

/// Attached to a node, turns it towards the viewer in every frame, and can hold it at a size in pixels and at a place
/// on the target. It is only settings, so any number of nodes and threads may share one.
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

    /// Puts the anchor at `ScreenPosition`. Needs `Screen` alignment and a fixed scale.
    bool FixedPositionFlag = false;
    /// In pixels from the top left corner, and a depth from 0 to 1.
    vec3f ScreenPosition;

    /// False mirrors the node along y.
    bool LeftHanded = true;

    /// The matrix that replaces that of the state's node, in the node's locale. None when the state has no render
    /// node, or a fixed position lacks what it needs. An unknown alignment is reported and treated as `None`.
    std::optional<ADevMatrix> ComputeBillboardMatrix(const ADrawContext& context, const TraversalState& state) const;
};

} // namespace QEL::Graphics
