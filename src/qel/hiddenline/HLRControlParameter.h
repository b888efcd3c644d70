#pragma once

#include <qel/platform/objects/Core.h>

namespace QEL::Graphics {

/// The settings of a hidden-line run.
class HLRControlParameter : public Prototype<HLRControlParameter, ARefCounted, "QEL.Graphics.HLRControlParameter"> {
public:
    /// Which lines are made from faces, besides those that the model has.
    enum class EEdgeMode : int {
        None = 0,
        /// Creases, rims and contours. The model's own lines are then put out twice.
        Edges = 1,
        /// The exact silhouettes of smooth surfaces.
        Silhouettes = 2,
    };

    /// With any other value nothing is put out, unless it has the bit of `kJoinPolylines`.
    enum EOutputFlags : int { kLineLists = 0, kJoinPolylines = 1 };

    /// Pixels along the longer side of the depth map.
    int mDepthMapSize = 2048;
    EEdgeMode mEdgeMode = EEdgeMode::Silhouettes;
    /// How far a line may lie behind a surface and still show, as a share of its item's radius.
    float mDepthToleranceFactor = 0.003f;
    /// How many contrary samples in a row change a line's visibility.
    int mHysteresisCount = 3;
    int mOutputFlags = kLineLists;
    /// The sharpest turn within a joined polyline, in degrees.
    float mJoinTolerance = 25.0f;
    /// Whether lines hide lines.
    bool mLineDepthMapPass = true;
};

} // namespace QEL::Graphics
