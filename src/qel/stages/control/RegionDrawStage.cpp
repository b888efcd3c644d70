/*
 * Limits what the child draws to the region that a second world, the mask, covers, or to the rest
 * when inverted. An inner stage draws the mask into the stencil buffer as ones, and a stencil test
 * then decides which pixels pass. The deferred way runs the child into an offscreen target first,
 * then draws the mask and copies the picture through the test. The direct way draws the mask first
 * and runs the child under the test, straight into the destination. Both need the child's target
 * and clear flags to be separate from this stage's own, which ExcludeFromChild sees to.
 */
#include <qel/stages/control/RegionDrawStage.h>

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/states/DeviceStates.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/stages/BaseStage.h>

namespace QEL::Graphics {

namespace {

namespace Names = StandardNames;
using namespace Parameters::Stages::RegionDrawStage;

constexpr int kUnmasked = 0;
// Serves as the reference value of both tests: the mask writes it, and the region test compares
// with it.
constexpr int kMasked = 1;

/// Rasterizer "FillCullCCW", the stencil test, and the blend state of that name.
AutoPtr<ABaseRenderState> StencilStates(AVirtualDevice& device, const DepthStencilDesc& depth, const UString* blend) {
    // A new object for each call, so UpdateStencilState can change the region's state without
    // touching the mask's.
    auto states = Make<ABaseRenderState>();
    states->RasterizerPart(device.States().Acquire<ARasterizerState>("FillCullCCW"_id));
    states->DepthStencilPart(device.States().Acquire(ADepthStencilState(depth)));
    states->BlendPart(device.States().Acquire<ABlendState>(blend));
    return states;
}

DepthStencilDesc StencilTest(DepthStencilDesc depth, const _SStencilOperation& stencil) {
    depth.stencilEnable = true;
    depth.referenceStencil = kMasked;
    depth.frontFace = depth.backFace = stencil;
    return depth;
}

/// Marks what the mask covers, and leaves depth alone.
DepthStencilDesc MaskTest() {
    // With the depth test off, parts of the mask that lie behind other geometry are marked too.
    return StencilTest({.depthEnable = false, .depthWriteEnable = false}, {.passOp = EStencilOperation::Replace});
}

// Equal lets the pixels marked 1 through; NotEqual lets through those that hold anything else,
// such as 0.
DepthStencilDesc RegionTest(bool isInverse) {
    return StencilTest({}, {.function = isInverse ? ECompare::NotEqual : ECompare::Equal});
}

} // namespace

RegionDrawStage::RegionDrawStage(IStage* child, AVirtualDevice* device) : AWrapperStage(child, device) {}

RegionDrawStage::~RegionDrawStage() = default;

bool RegionDrawStage::Initialize(bool attach) {
    if (!CheckDevice() || !InitializeEffect()) return false;
    mContext = Make<ADrawContext>(VirtualDevice());

    // Has to exist before InitializeParameterSets runs, which lists it among the children.
    mMaskStage = Make<BaseStage>(VirtualDevice());
    mMaskStage->Initialize(false);
    AdjustMaskRendererParameters();
    if (!InitializeParent(attach)) return false;

    InitializeMaskWorldCamera();
    PrepareMaskRendererState();
    PrepareClippingState();
    return true;
}

void RegionDrawStage::AdjustMaskRendererParameters() {
    if (!mMaskStage) return;
    // Attaching replaces only parameters that a stage has, so with these removed the mask stage
    // does not take them over from the others.
    for (const UString* name : {Names::BackgroundColor(), Names::ClearColorBuffer(), Names::Lighting()})
        mMaskStage->Arguments().Remove(name);
}

void RegionDrawStage::InitializeMaskWorldCamera() {
    if (!mMaskCamera) mMaskCamera = Make<ARenderCamera>();
    // The mask is seen through a camera of its own and not through that of the scene;
    // ExcludeFromChild keeps the two apart.
    if (mMaskStage) mMaskStage->SetArgument(Names::Camera(), mMaskCamera.Get());
}

bool RegionDrawStage::InitializeEffect() {
    if (mCopyEffect) return true;
    mCopyEffect = NewEffectInstance<SolidEffectInstance>(VirtualDevice(), StockEffectNames::SolidTex());
    // The texture instance stays empty until Composite points it at the offscreen picture.
    if (mCopyEffect) mCopyEffect->Texture(Make<TextureInstance>().Get());
    return mCopyEffect != nullptr;
}

void RegionDrawStage::PrepareMaskRendererState() {
    if (!mMaskState) mMaskState = StencilStates(*VirtualDevice(), MaskTest(), "ColorOff"_id);
}

void RegionDrawStage::PrepareClippingState() {
    // Built once, with the inversion known at that time. Later changes go through
    // UpdateStencilState, which swaps only the depth-stencil part.
    if (!mRegionState) mRegionState = StencilStates(*VirtualDevice(), RegionTest(mIsInverse), "BlendOff"_id);
}

void RegionDrawStage::UpdateStencilState() {
    if (mRegionState)
        mRegionState->DepthStencilPart(VirtualDevice()->States().Acquire(ADepthStencilState(RegionTest(mIsInverse))));
}

void RegionDrawStage::InitializeParameterSets() {
    AWrapperStage::InitializeParameterSets();
    Children().push_back(mMaskStage.Get());
    SetStageName(L"RegionDrawStage");

    Arguments().Declare(MaskWorld(), EParameterType::World);
    Arguments().Declare(DirectStenciling(), false);
    Arguments().Declare(InverseRegion(), false);
    // These two hold the caller's wishes. Were they shared with the child, PrepareChild would
    // overwrite them, and direct stencilling would leave both at false.
    Arguments().Declare(Names::ClearColorBuffer(), true);
    Arguments().Declare(Names::ClearDepthBuffer(), true);
}

// Lists the names that must not be unified with the given child. If the drawn child shared
// "Target", the offscreen target set by PrepareChild would be taken for the destination in the
// next frame.
void RegionDrawStage::ExcludeFromChild(bool toArguments, IStage* child, ListOfPUStrings& names) {
    const bool isMask = mMaskStage == child;
    if (!toArguments)
        names.push_back(isMask ? Names::ListOfAgents() : Names::Target());
    else if (isMask)
        names.insert(names.end(), {Names::ListOfAgentStrings(), Names::Camera(), Names::World(), Names::LODStrategy(),
                                   Names::OverrideEffectInstance(), Names::ClearDepthBuffer()});
    else
        names.insert(names.end(), {Names::Target(), Names::ClearColorBuffer(), Names::ClearDepthBuffer()});
}

bool RegionDrawStage::InterpretParameters() {
    if (const AParameter* target = Arguments()[Names::Target()]) mDestination = target->AsObject<ATarget>();
    if (const AParameter* depth = Arguments()[Names::DepthStencil()]) mDepthStencil = depth->AsObject<ATarget>();
    // The state is acquired again only when the flag flips, not at each run.
    if (const bool isInverse = Argument(InverseRegion()).AsBool(); isInverse != mIsInverse) {
        mIsInverse = isInverse;
        UpdateStencilState();
    }

    // Copied by value because the names differ: "Mask World" here is "World" in the mask stage.
    // That parameter is excluded from sharing, or the copy would replace the scene's world. The
    // mask stage must have declared it.
    mMaskStage->Arguments()[Names::World()]->CopyValue(Argument(MaskWorld()));
    return true;
}

bool RegionDrawStage::RunInternal(double time, void* data, bool draw) {
    // Comes before InterpretParameters, which uses the mask stage without a check. With a part
    // missing nothing is drawn, and the answer is still true.
    if (!mMaskStage || !mRegionState || !Child()) return true;
    InterpretParameters();

    return Argument(DirectStenciling()).AsBool() ? DirectStencilingRendering(time, data, draw)
                                                 : DeferredStencilingRendering(time, data, draw);
}

bool RegionDrawStage::AcquireOffscreenBuffer() {
    // Made to the destination's description, so that the copy before the child and the composite
    // after it match in size. False without a destination.
    return mDestination && mOffscreen.Require(*VirtualDevice(), mDestination->Desc());
}

bool RegionDrawStage::DeferredStencilingRendering(double time, void* data, bool draw) {
    if (!mMaskStage || !mRegionState || !Child() || !AcquireOffscreenBuffer()) return true;

    const bool clearColor = Argument(Names::ClearColorBuffer()).AsBool();
    // Without a clear the child draws over the existing picture, so that has to be in the
    // offscreen target beforehand.
    if (!clearColor) VirtualDevice()->CopyTarget(mDestination.Get(), mOffscreen.Get());
    PrepareChild(mOffscreen.Get(), clearColor, Argument(Names::ClearDepthBuffer()).AsBool());
    const bool drawn = RunChildStage(Child(), time, data, draw);

    ExcludeOutsideOfViewport();
    // Drawn after the child, so nothing the child does to the depth-stencil target can spoil the
    // mask. The result is stored, as the composite follows even when one of the two runs returned
    // false.
    const bool masked = DrawMask(time, data, draw);
    Composite();
    return drawn && masked;
}

bool RegionDrawStage::DirectStencilingRendering(double time, void* data, bool draw) {
    if (!mMaskStage || !mRegionState || !Child()) return true;
    const bool masked = DrawMask(time, data, draw);

    // A clear would wipe the mask, or the picture outside the region.
    PrepareChild(mDestination.Get(), false, false);

    const ScopedStates restore(*VirtualDevice());
    mRegionState->Apply(*VirtualDevice());
    // The child is called on the left of the `&&`, so it runs even if the mask returned false.
    return RunChildStage(Child(), time, data, draw) && masked;
}

void RegionDrawStage::PrepareChild(ATarget* target, bool clearColor, bool clearDepth) {
    Child()->SetArgument(Names::Target(), target);
    Child()->SetArgument(Names::ClearColorBuffer(), clearColor);
    Child()->SetArgument(Names::ClearDepthBuffer(), clearDepth);
}

bool RegionDrawStage::DrawMask(double time, void* data, bool draw) {
    // Set again at each run, so a camera given to the mask stage in the meantime does not last.
    mMaskStage->SetArgument(Names::Camera(), mMaskCamera.Get());
    const ScopedStates restore(*VirtualDevice());
    mMaskState->Apply(*VirtualDevice());
    return RunChildStage(mMaskStage.Get(), time, data, draw);
}

/// The mask stage clears only its viewport, while the composite covers the whole target.
void RegionDrawStage::ExcludeOutsideOfViewport() {
    const _Box2 viewport = Argument(Names::Viewport()).AsBox2();
    if (viewport.Width() <= 0 || viewport.Height() <= 0) return;

    VirtualDevice()->SetTarget(mDestination.Get(), mDepthStencil.Get());
    // Fills the whole stencil with the value that fails the region test: 0 fails Equal to 1, and 1
    // fails NotEqual to 1. With a 400 by 300 viewport in an 800 by 600 target, the composite thus
    // leaves the pixels outside the viewport as they were. It has to precede DrawMask, whose marks
    // it would wipe.
    VirtualDevice()->ClearRegion({0, 0}, {mDestination->Width(), mDestination->Height()}, EClearFlags::Stencil, {},
                                 mIsInverse ? kMasked : kUnmasked);
}

void RegionDrawStage::Composite() {
    AVirtualDevice& device = *VirtualDevice();
    // Bound anew, since the stages that ran before set targets of their own.
    device.SetTarget(mDestination.Get(), mDepthStencil.Get());
    mCopyEffect->Texture()->TheTexture(mOffscreen.Get());

    const ScopedStates restore(device);
    mRegionState->Apply(device);

    // Closes before `restore` does, so the region state holds for the whole draw.
    const ScopedDraw bracket(device);
    DrawManager::DrawScreenQuad(*mContext, *mCopyEffect);
}

} // namespace QEL::Graphics
