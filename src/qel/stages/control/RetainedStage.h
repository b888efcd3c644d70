#pragma once

#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/platform/objects/math/ADevMatrix.h>
#include <qel/stages/AParentStage.h>

namespace QEL::Graphics {

/// Keeps copies of what its child drew, and can restore them in place of running the child. A host draws one frame
/// with `Draw | Save`, and the following ones with `Restore`.
///
/// A restore turns into draw-and-save by itself when there are no copies, when a target has another size, when the
/// camera's matrices (its exact view and that view's locale among them) are not those of the last save, when the
/// "Viewport" is no longer that of the last save (a draw without a save since leaves the copies as they were), and
/// after the device was restored. A change of the scene is the host's to notice. The copies have one sample to the
/// pixel. A restore puts back only the pixels of the viewport (the whole target when it has no width), so that the
/// other views of a target keep what was drawn there since. A draw that ends with the child aborted keeps no copies,
/// not even the older ones: the next restore draws again.
///
/// Arguments, besides the child's: "Retained Mode", of `ERetainedStageModeFlags` (`Draw`); "Retained Targets", of
/// `ERetainedStageTargetsFlags` (`ColorTarget`).
class RetainedStage : public AWrapperStage, public AParameterMirror {
public:
    RetainedStage(IStage* child, AVirtualDevice* device) : AWrapperStage(child, device) {}
    ~RetainedStage() override;

    bool Initialize(bool attach) override;
    /// False without a child, and when the child that it runs answers false; a restore answers as the draw whose
    /// copies it shows did. Without `draw` it only runs the child, and answers as that does.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;

private:
    /// A camera's view far out is exact only in double: its rounding to single precision may stay the same while
    /// the picture moves.
    struct View {
        mat4f view;
        mat4f projection;
        std::optional<mat4d> exactView;
        const ALocale* viewLocale;

        bool operator==(const View&) const = default;
    };

    static void DeviceRestoredCallBack(void* stage, AVirtualDevice* device);

    /// Calls `visit(target, copy, isDepth)` for each target that is to be retained; the target may be null.
    template <class Visit>
    void ForEachRetained(const Visit& visit);

    bool AreTargetsSameSize();
    void SaveTargets();
    void BlitTargets();
    void DeleteTargets();

    std::optional<View> CurrentView() const;
    /// The pixels that the child draws into: its viewport within the target, on whole pixels.
    _Box2 CurrentRegion() const;
    /// Where the child's picture lies: its viewport as given, which may reach past the target (the pixels that it
    /// keeps are the same for many a viewport, the picture in them is not), or the whole target.
    _Box2 CurrentPlacement() const;
    _Box2 WholeTarget() const;
    bool IsBlitValid() const;

    BorrowedTarget mColorCopy;
    BorrowedTarget mDepthStencilCopy;
    std::optional<View> mSavedView;
    _Box2 mSavedRegion;
    _Box2 mSavedPlacement;
    /// The child's answer at the draw that the copies hold.
    bool mSavedDrawn = true;
    std::atomic<bool> mDeviceRestored = false;
};

} // namespace QEL::Graphics
