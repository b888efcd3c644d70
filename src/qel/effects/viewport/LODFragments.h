#pragma once

// Both fragments take "framePressure" and the host's three pixel-based strategies: "standardLODStrategy" for a still
// view, "optimizedLODStrategy" during an interaction, and "progressiveLODStrategy" for the frames after it. They do
// nothing while a strategy is missing, and fail without the record or with a strategy of another kind.

#include <qel/effects/viewport/FramePressure.h>

namespace QEL::Graphics {

/// "LODSelector": puts the strategy of the current mode into "lodStrategy" and the interpreter's "::gLODStrategy".
class LODSelectorFragment : public Prototype<LODSelectorFragment, AProcFragment, "QEL.Gfx.LODSelectorFragment"> {
public:
    LODSelectorFragment();
    bool Run(AnyPointer context) override;
};

/// "LODAdjustor": during an interaction it steers the optimized strategy's LOD scale towards the desired frame rate,
/// until that has been met for "positiveHits" frames in a row. Afterwards it brings the progressive scale down to the
/// standard one, and then declares the mode standard. "lodAdjustorDone" tells that the picture has its full quality.
class LODAdjustorFragment : public Prototype<LODAdjustorFragment, AProcFragment, "QEL.Gfx.LODAdjustorFragment"> {
public:
    LODAdjustorFragment();
    bool Run(AnyPointer) override;

private:
    /// From the scale of the last frame to that of the next, which is never below `finest`.
    float SteerTowardsFrameRate(FramePressure& pressure, float scale, float finest);
    float Refine(FramePressure& pressure, float scale, float finest);

    float Setting(const UString* name) const { return FindInputFromName(name)->AsFloat(); }

    int mProgressiveSteps = 0;
    int mStableFrames = 0;
};

} // namespace QEL::Graphics
