#pragma once

#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/stages/AParentStage.h>

namespace QEL::Devices {
class ABaseRenderState;
class SolidEffectInstance;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// Confines what its child draws to a region of "Target". It works through the stencil of "DepthStencil", whose
/// contents it does not preserve.
///
/// Arguments, besides the child's:
/// - "Mask World": the region is what its front faces cover, in device coordinates of the viewport;
/// - "Inverse Region" (false): the child shows outside the region instead;
/// - "Direct Stenciling" (false): the child draws straight into the target, under the stencil test, and clears nothing.
///   That does not confine a child which sets a depth-stencil state of its own, as the 2D stage does. Otherwise the
///   child draws off screen, and the region of that picture replaces the target's;
/// - "Clear Color Buffer", "Clear Depth Buffer" (true): for the child when it draws off screen. Without the first it
///   draws over a copy of the target.
class RegionDrawStage : public AWrapperStage {
public:
    RegionDrawStage(IStage* child, AVirtualDevice* device);
    ~RegionDrawStage() override;

    bool Initialize(bool attach) override;
    /// False when the child or the mask answers false; the steps that can run are run all the same. Like a plain
    /// stage, it draws nothing and answers true before `Initialize`, without a child, and without a "Target" to draw
    /// off screen like. `draw` concerns the children only.
    bool RunInternal(double time, void* data, bool draw) override;

    // The steps of `Initialize` and of a frame, for hosts that drive the stage themselves. Each frame step reads the
    // arguments as the last `InterpretParameters` found them.

    /// Removes the arguments by which the mask stage would clear colour, change the clear colour or light.
    void AdjustMaskRendererParameters();
    /// The mask is drawn with identity matrices: its coordinates are those of the device.
    void InitializeMaskWorldCamera();
    /// The effect that copies the offscreen picture in. False when the device has none.
    bool InitializeEffect();
    /// Each makes its states once, from the device's cache.
    void PrepareMaskRendererState();
    void PrepareClippingState();
    /// The region's stencil test for "Inverse Region", anew.
    void UpdateStencilState();

    /// A target like "Target", kept while that keeps its size and format. False without one.
    bool AcquireOffscreenBuffer();
    /// Each answers as `RunInternal`.
    bool DeferredStencilingRendering(double time, void* data, bool draw);
    bool DirectStencilingRendering(double time, void* data, bool draw);

    ATarget* OffscreenTarget() const { return mOffscreen.Get(); }
    /// The rasterizer, depth-stencil and blend states of the mask pass, and those under which the region is drawn.
    /// Null before `Initialize`.
    const ABaseRenderState* MaskState() const { return mMaskState.Get(); }
    const ABaseRenderState* RegionState() const { return mRegionState.Get(); }

protected:
    void InitializeParameterSets() override;
    void ExcludeFromChild(bool toArguments, IStage* child, ListOfPUStrings& names) override;
    virtual bool InterpretParameters();

private:
    void PrepareChild(ATarget* target, bool clearColor, bool clearDepth);
    bool DrawMask(double time, void* data, bool draw);
    void ExcludeOutsideOfViewport();
    void Composite();

    AutoPtr<IStage> mMaskStage;
    AutoPtr<IRenderCamera> mMaskCamera;
    AutoPtr<ADrawContext> mContext;
    AutoPtr<SolidEffectInstance> mCopyEffect;
    AutoPtr<ABaseRenderState> mMaskState;
    AutoPtr<ABaseRenderState> mRegionState;
    BorrowedTarget mOffscreen;

    AutoPtr<ATarget> mDestination;
    AutoPtr<ATarget> mDepthStencil;
    bool mIsInverse = false;
};

} // namespace QEL::Graphics
