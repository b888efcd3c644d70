#include <qel/stages/control/RegionDrawStage.h>

#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/stages/BaseStage.h>

namespace QEL::Graphics {

namespace {

namespace Names = StandardNames;
using namespace Parameters::Stages::RegionDrawStage;

constexpr int kUnmasked = 0;
constexpr int kMasked = 1;

void ApplyStencilStates(AVirtualDevice& device, DepthStencilDesc depth, const _SStencilOperation& stencil,
                        const UString* blend) {
    depth.stencilEnable = true;
    depth.referenceStencil = kMasked;
    depth.frontFace = depth.backFace = stencil;

    ADepthStencilState(depth).Apply(device);
    device.States().Acquire("FillCullCCW"_id)->Apply(device);
    device.States().Acquire(blend)->Apply(device);
}

} // namespace

RegionDrawStage::RegionDrawStage(IStage* child, AVirtualDevice* device) : AWrapperStage(child, device) {}

RegionDrawStage::~RegionDrawStage() = default;

bool RegionDrawStage::Initialize(bool attach) {
    if (!CheckDevice()) return false;

    mCopyEffect = NewEffectInstance<SolidEffectInstance>(VirtualDevice(), StockEffectNames::SolidTex());
    if (!mCopyEffect) return false;
    mCopyEffect->Texture(Make<TextureInstance>().Get());
    mContext = Make<ADrawContext>(VirtualDevice());

    InitializeMaskStage();
    return InitializeParent(attach);
}

void RegionDrawStage::InitializeMaskStage() {
    mMaskStage = Make<BaseStage>(VirtualDevice());
    mMaskStage->Initialize(false);

    for (const UString* name : {Names::BackgroundColor(), Names::ClearColorBuffer(), Names::Lighting()})
        mMaskStage->Arguments().Remove(name);
    mMaskStage->SetArgument(Names::Camera(), Make<ARenderCamera>());
}

void RegionDrawStage::InitializeParameterSets() {
    AWrapperStage::InitializeParameterSets();
    Children().push_back(mMaskStage.Get());
    SetStageName(L"RegionDrawStage");

    Arguments().Declare(MaskWorld(), EParameterType::World);
    Arguments().Declare(DirectStenciling(), false);
    Arguments().Declare(InverseRegion(), false);
    Arguments().Declare(Names::ClearColorBuffer(), true);
    Arguments().Declare(Names::ClearDepthBuffer(), true);
}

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
    mIsInverse = Argument(InverseRegion()).AsBool();

    mMaskStage->Arguments()[Names::World()]->CopyValue(Argument(MaskWorld()));
    return true;
}

bool RegionDrawStage::RunInternal(double time, void* data, bool draw) {
    if (!mMaskStage || !Child()) return true;
    InterpretParameters();

    if (Argument(DirectStenciling()).AsBool())
        DirectStencilingRendering(time, data, draw);
    else
        DeferredStencilingRendering(time, data, draw);
    return true;
}

void RegionDrawStage::DeferredStencilingRendering(double time, void* data, bool draw) {
    if (!mDestination || !mOffscreen.Require(*VirtualDevice(), mDestination->Desc())) return;

    const bool clearColor = Argument(Names::ClearColorBuffer()).AsBool();
    if (!clearColor) VirtualDevice()->CopyTarget(mDestination.Get(), mOffscreen.Get());
    PrepareChild(mOffscreen.Get(), clearColor, Argument(Names::ClearDepthBuffer()).AsBool());
    RunChildStage(Child(), time, data, draw);

    ExcludeOutsideOfViewport();
    DrawMask(time, data, draw);
    Composite();
}

void RegionDrawStage::DirectStencilingRendering(double time, void* data, bool draw) {
    DrawMask(time, data, draw);

    // A clear would wipe the mask, or the picture outside the region.
    PrepareChild(mDestination.Get(), false, false);

    const ScopedStates restore(*VirtualDevice());
    ApplyRegionStates();
    RunChildStage(Child(), time, data, draw);
}

void RegionDrawStage::PrepareChild(ATarget* target, bool clearColor, bool clearDepth) {
    Child()->SetArgument(Names::Target(), target);
    Child()->SetArgument(Names::ClearColorBuffer(), clearColor);
    Child()->SetArgument(Names::ClearDepthBuffer(), clearDepth);
}

void RegionDrawStage::DrawMask(double time, void* data, bool draw) {
    const ScopedStates restore(*VirtualDevice());
    ApplyStencilStates(*VirtualDevice(), {.depthEnable = false, .depthWriteEnable = false},
                       {.passOp = EStencilOperation::Replace}, "ColorOff"_id);
    RunChildStage(mMaskStage.Get(), time, data, draw);
}

/// The mask stage clears only its viewport, while the composite covers the whole target.
void RegionDrawStage::ExcludeOutsideOfViewport() {
    const _Box2 viewport = Argument(Names::Viewport()).AsBox2();
    if (viewport.Width() <= 0 || viewport.Height() <= 0) return;

    VirtualDevice()->SetTarget(mDestination.Get(), mDepthStencil.Get());
    VirtualDevice()->ClearRegion({0, 0}, {mDestination->Width(), mDestination->Height()}, EClearFlags::Stencil, {},
                                 mIsInverse ? kMasked : kUnmasked);
}

void RegionDrawStage::ApplyRegionStates() {
    ApplyStencilStates(*VirtualDevice(), {}, {.function = mIsInverse ? ECompare::NotEqual : ECompare::Equal},
                       "BlendOff"_id);
}

void RegionDrawStage::Composite() {
    AVirtualDevice& device = *VirtualDevice();
    device.SetTarget(mDestination.Get(), mDepthStencil.Get());
    mCopyEffect->Texture()->TheTexture(mOffscreen.Get());

    const ScopedStates restore(device);
    ApplyRegionStates();

    const ScopedDraw bracket(device);
    DrawManager::DrawScreenQuad(*mContext, *mCopyEffect);
}

} // namespace QEL::Graphics
