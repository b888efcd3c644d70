#include <qel/stages/control/RetainedStage.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>

#include <cmath>

namespace QEL::Graphics {

namespace {

using namespace Parameters::Stages::RetainedStage;

/// Drops the steps that would undo one another, or have nothing to work on.
int Normalized(int mode, int targets) {
    if (mode & Release) mode &= ~Save;
    if (mode == (Restore | Save)) mode = Restore;
    if (!(targets & (ColorTarget | DepthStencilTarget))) mode &= ~(Restore | Save | Release);
    return mode;
}

int RedrawnInsteadOfRestored(int mode) {
    return (mode & ~Restore) | Draw | Save;
}

} // namespace

RetainedStage::~RetainedStage() {
    if (VirtualDevice()) VirtualDevice()->RemoveDeviceRestoredCallback(DeviceRestoredCallBack, this);
}

bool RetainedStage::Initialize(bool attach) {
    if (!InitializeParent(attach)) return false;

    VirtualDevice()->AddDeviceRestoredCallback(DeviceRestoredCallBack, this);
    return true;
}

void RetainedStage::InitializeParameterSets() {
    AWrapperStage::InitializeParameterSets();
    SetStageName(L"RetainedStage");

    Arguments().Declare(RetainedMode(), int{Draw});
    Arguments().Declare(RetainedTargets(), int{ColorTarget});
}

void RetainedStage::DeviceRestoredCallBack(void* stage, AVirtualDevice*) {
    static_cast<RetainedStage*>(stage)->mDeviceRestored = true;
}

template <class Visit>
void RetainedStage::ForEachRetained(const Visit& visit) {
    const int targets = Argument(RetainedTargets()).AsInt();
    if (targets & ColorTarget) visit(Argument(StandardNames::Target()).AsObject<ATarget>(), mColorCopy, false);
    if (targets & DepthStencilTarget)
        visit(Argument(StandardNames::DepthStencil()).AsObject<ATarget>(), mDepthStencilCopy, true);
}

bool RetainedStage::AreTargetsSameSize() {
    bool same = true;
    ForEachRetained([&](const ATarget* target, const BorrowedTarget& copy, bool) {
        same = same && target && copy && target->Dimension() == copy->Dimension();
    });
    return same;
}

void RetainedStage::SaveTargets() {
    AVirtualDevice& device = *VirtualDevice();
    ForEachRetained([&](ATarget* target, BorrowedTarget& copy, bool isDepth) {
        if (!target || !copy.Require(device, {target->Width(), target->Height(), target->Format()})) return;
        if (isDepth)
            device.CopyDepthStencil(target, copy.Get());
        else
            device.CopyTarget(target, copy.Get());
    });
}

void RetainedStage::BlitTargets() {
    AVirtualDevice& device = *VirtualDevice();
    const _Box2& region = mSavedRegion;
    if (region.IsEmpty()) return;
    ForEachRetained([&](ATarget* target, const BorrowedTarget& copy, bool isDepth) {
        if (isDepth)
            device.CopyDepthStencilRegion(copy.Get(), region, target);
        else
            device.CopyTargetRegion(copy.Get(), region, target, {int(region.mMin.x), int(region.mMin.y)});
    });
}

void RetainedStage::DeleteTargets() {
    mColorCopy.GiveBack();
    mDepthStencilCopy.GiveBack();
}

std::optional<RetainedStage::View> RetainedStage::CurrentView() const {
    const auto* camera = Argument(StandardNames::Camera()).AsObject<IRenderCamera>();
    if (!camera) return std::nullopt;
    const mat4d* exact = camera->ExactViewMatrix();
    return View{*camera->ViewMatrix(), *camera->ProjectionMatrix(), exact ? std::optional(*exact) : std::nullopt,
                camera->ViewLocale()};
}

_Box2 RetainedStage::WholeTarget() const {
    const auto* target = Argument(StandardNames::Target()).AsObject<ATarget>();
    if (!target) target = Argument(StandardNames::DepthStencil()).AsObject<ATarget>();
    return {vec2f(), target ? vec2f(target->Dimension().XY()) : vec2f()};
}

_Box2 RetainedStage::CurrentPlacement() const {
    const _Box2 viewport = Argument(StandardNames::Viewport()).AsBox2();
    return viewport.Width() > 0 ? viewport : WholeTarget();
}

_Box2 RetainedStage::CurrentRegion() const {
    // As the child's stage gives it to the device, which draws only within the target, up to the nearest pixel edge.
    const _Box2 drawn = CurrentPlacement().Intersection(WholeTarget());
    if (drawn.IsEmpty()) return {};
    const auto edge = [](float coordinate) { return std::floor(coordinate + 0.5f); };
    return {edge(drawn.mMin.x), edge(drawn.mMin.y), edge(drawn.mMax.x), edge(drawn.mMax.y)};
}

bool RetainedStage::IsBlitValid() const {
    const std::optional<View> now = CurrentView();
    return (!now || now == mSavedView) && CurrentRegion() == mSavedRegion && CurrentPlacement() == mSavedPlacement;
}

bool RetainedStage::RunInternal(double time, void* data, bool draw) {
    if (!Child()) return false;
    if (!draw) return RunChildStage(Child(), time, data, false);

    const bool copiesFit = AreTargetsSameSize();
    if (!copiesFit) DeleteTargets();

    int mode = Normalized(Argument(RetainedMode()).AsInt(), Argument(RetainedTargets()).AsInt());
    if (mode == 0) return true;

    if (mDeviceRestored.exchange(false)) mode = RedrawnInsteadOfRestored(mode);
    if ((mode & Restore) && !(copiesFit && IsBlitValid())) {
        DeleteTargets();
        mode = RedrawnInsteadOfRestored(mode);
    }

    // A restore answers as the draw that it shows did, so that a failed picture does not pass for a success, and a
    // child that fails at every frame is still restored.
    if (mode & Restore) BlitTargets();
    bool drawn = !(mode & Restore) || mSavedDrawn;
    if (mode & Draw) {
        drawn = RunChildStage(Child(), time, data, true);
    }
    // An aborted draw leaves part of the picture: copies of it would later be shown as the whole frame, so the old
    // copies go too, and the next restore draws again.
    if ((mode & Draw) && GetIsAborted()) mode = (mode & ~Save) | Release;
    // The copies show the view of the save: a draw without one since may have shown another.
    if (mode & Save) {
        SaveTargets();
        mSavedDrawn = drawn;
        mSavedView = CurrentView();
        mSavedRegion = CurrentRegion();
        mSavedPlacement = CurrentPlacement();
    }
    if (mode & Release) DeleteTargets();
    return drawn;
}

} // namespace QEL::Graphics
