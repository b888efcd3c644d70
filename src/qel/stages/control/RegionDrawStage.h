#pragma once

#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/stages/AParentStage.h>

namespace QEL::Devices {
class SolidEffectInstance;
}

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
    /// Always true. `draw` concerns the children only.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;
    void ExcludeFromChild(bool toArguments, IStage* child, ListOfPUStrings& names) override;
    virtual bool InterpretParameters();

private:
    void InitializeMaskStage();

    void DeferredStencilingRendering(double time, void* data, bool draw);
    void DirectStencilingRendering(double time, void* data, bool draw);

    void PrepareChild(ATarget* target, bool clearColor, bool clearDepth);
    void DrawMask(double time, void* data, bool draw);
    void ExcludeOutsideOfViewport();
    void ApplyRegionStates();
    void Composite();

    AutoPtr<IStage> mMaskStage;
    AutoPtr<ADrawContext> mContext;
    AutoPtr<SolidEffectInstance> mCopyEffect;
    BorrowedTarget mOffscreen;

    AutoPtr<ATarget> mDestination;
    AutoPtr<ATarget> mDepthStencil;
    bool mIsInverse = false;
};

} // namespace QEL::Graphics
