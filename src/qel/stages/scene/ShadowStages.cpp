/*
 * Draws a depth picture from a light's view into borrowed targets, then an ordinary 3D frame that
 * can sample it through a host's texture instance. The map's stage rewrites its agent list when
 * the choice of casters changes, and takes its view from the light. The outer stage passes it the
 * effect and the targets, runs it under adjusted device states, and detaches the targets again.
 * Only then does the texture receive the map and the frame begin, so the map is complete before it
 * is read.
 */
#include <qel/stages/scene/ShadowStages.h>

#include <qel/agents/drawing/TransparencyAgent.h>
#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/textures/TextureInstance.h>

namespace QEL::Graphics {

namespace {

namespace Names = StandardNames;
using namespace Parameters::Stages::ShadowMapStage;
using namespace Parameters::Stages::Draw3dShadowsStage;
using Parameters::Stages::OpaqueStage::TransparencyList;

constexpr int kDefaultResolution = 512;
constexpr vec4f kFarthest{1, 1, 1, 1};

// `None` has no opposite and stays, so two-sided drawing remains two-sided.
ECull Reversed(ECull mode) {
    if (mode == ECull::None) return mode;
    return mode == ECull::Front ? ECull::Back : ECull::Front;
}

} // namespace

void ShadowMapStage::InitializeParameterSets() {
    OpaqueStage::InitializeParameterSets();
    SetStageName(L"ShadowMapStage");

    // The base declares these names, so they can be removed only after its call.
    for (const UString* name : {Names::Camera(), Names::Lighting(), Names::BackgroundColor()})
        Arguments().Remove(name);
    Arguments().Declare(LightView(), EParameterType::Camera);
    Arguments().Declare(TransparentObjectShadow(), false);
}

void ShadowMapStage::UpdateAgentListStrings(bool transparentCasters) {
    // Without a `TransparencyAgent` nothing is set aside, and transparent items are drawn into the
    // map with the others.
    ListOfPUStrings names = StandardAgentNames(transparentCasters ? nullptr : "TransparencyAgent"_id);
    // The filter becomes the second agent. The insertion point requires at least one standard name
    // in the list.
    names.insert(names.begin() + 1, "ShadowCastingFilterAgent"_id);
    SetAgentNames(std::move(names));
    mTransparentCasters = transparentCasters;
}

bool ShadowMapStage::InterpretParameters() {
    const bool transparentCasters = Argument(TransparentObjectShadow()).AsBool();
    // The optional starts empty, which differs from both true and false, so the first run always
    // writes the list. Later runs write it only when the argument flips.
    if (mTransparentCasters != transparentCasters) UpdateAgentListStrings(transparentCasters);

    const bool hasScene = OpaqueStage::InterpretParameters();
    if (const auto* light = Argument(LightView()).AsObject<IRenderCamera>()) light->Activate(*Context());
    // A texel that no caster covers keeps 1 in its channel, and so reads as farthest from the
    // light.
    mBackgroundColor = kFarthest;

    // Judged by the map's effect, which overrides theirs, no item would ever be transparent.
    const auto* agent = Agent<TransparencyAgent>();
    // A missing agent counts as success, because the list has none while transparent items cast
    // shadows.
    const bool isSet = !agent || ConfigureAgent(*agent, TransparencyAgent::TestOriginalObjectID(),
                                                [](AParameter& parameter) { parameter.AsBool(true); });
    return hasScene && isSet;
}

bool Draw3dShadowsStage::Initialize(bool attach) {
    // Made before the base initializes, since `InitializeParameterSets` puts it among the
    // children. If it fails, `mShadowStage` stays null and `RunInternal` returns at once.
    const auto shadowStage = Make<ShadowMapStage>(VirtualDevice());
    if (!shadowStage->Initialize(false)) return false;

    mShadowStage = shadowStage;
    return Draw3dStage::Initialize(attach);
}

void Draw3dShadowsStage::InitializeParameterSets() {
    Draw3dStage::InitializeParameterSets();
    Children().insert(Children().begin(), mShadowStage.Get());
    SetStageName(L"Draw3dShadowsStage");

    Arguments().Declare(ShadowMapResolution(), kDefaultResolution);
    Arguments().Declare(ShadowMapSecondDepth(), true);
    Arguments().Declare(ShadowMapEffectInstance(), EParameterType::EffectInstance);
    Arguments().Declare(ShadowMapTexture(), EParameterType::Texture2);
}

void Draw3dShadowsStage::ExcludeFromChild(bool toArguments, IStage* child, ListOfPUStrings& names) {
    const auto exclude = [&](const ListOfPUStrings& arguments, const ListOfPUStrings& properties) {
        const ListOfPUStrings& chosen = toArguments ? arguments : properties;
        names.insert(names.end(), chosen.begin(), chosen.end());
    };

    // This class itself writes the shadow stage's targets and override effect on each run, so they
    // are not shown as parameters of the whole. The frame's own "Target" is thereby kept apart
    // from the map's.
    if (mShadowStage == child)
        exclude({Names::ListOfAgentStrings(), Names::Viewport(), Names::Target(), Names::DepthStencil(),
                 Names::ClearColorBuffer(), Names::ClearDepthBuffer(), Names::OverrideEffectInstance()},
                {Names::ListOfAgents(), Names::Target(), Names::DepthStencil(), TransparencyList()});
    else if (child == Transparent())
        exclude({Names::World(), Names::ListOfAgentStrings()}, {Names::ListOfAgents()});
    else
        exclude({}, {TransparencyList()});
}

bool Draw3dShadowsStage::InterpretParameters() {
    mShadowStage->SetArgument(Names::OverrideEffectInstance(),
                              Argument(ShadowMapEffectInstance()).AsObject<EffectInstance>());
    return true;
}

bool Draw3dShadowsStage::RunInternal(double time, void* data, bool draw) {
    if (!mShadowStage) return true;
    InterpretParameters();

    // Once the texture lets go of the last map, the cache can hand out the same target again.
    auto* texture = Argument(ShadowMapTexture()).AsObject<TextureInstance>();
    if (texture) texture->TheTexture(nullptr);

    const int side = Argument(ShadowMapResolution()).AsInt();
    // Both targets are locals of this method, so they stay borrowed until the frame at the end,
    // which samples the map, has been drawn.
    const BorrowedTarget map(*VirtualDevice(), {side, side, EFormat::R32Float});
    const BorrowedTarget depth(*VirtualDevice(), {side, side, EFormat::D24S8});
    DrawShadowMap(map.Get(), depth.Get(), time, data, draw);

    // A target cannot be drawn to and sampled at once, so the texture gets the map only after the
    // shadow pass has let go of it.
    if (texture) texture->TheTexture(map.Get());
    return Draw3dStage::RunInternal(time, data, draw);
}

void Draw3dShadowsStage::DrawShadowMap(ATarget* map, ATarget* depth, double time, void* data, bool draw) {
    AVirtualDevice& device = *VirtualDevice();
    const ScopedStates restore(device);
    RenderStates states = device.CurrentStates();
    states.depthStencil.stencilEnable = false;
    // If the caller culls `Back`, the map culls `Front` and records the faces turned away from the
    // light. These lie behind the lit faces, which therefore do not compare as shadowed by their
    // own depth.
    if (Argument(ShadowMapSecondDepth()).AsBool()) states.rasterizer.cullMode = Reversed(states.rasterizer.cullMode);
    device.CurrentStates(states);

    mShadowStage->SetArgument(Names::Target(), map);
    mShadowStage->SetArgument(Names::DepthStencil(), depth);
    RunChildStage(mShadowStage.Get(), time, data, draw);

    // The stage must not hold on to borrowed targets after its run. The marks are cleared after
    // this loop, since setting null here is itself a change to the arguments.
    for (const UString* name : {Names::Target(), Names::DepthStencil()}) {
        mShadowStage->SetArgument(name, nullptr);
        mShadowStage->SetProperty(name, nullptr);
    }

    // The renderer clears only the marks of the root's arguments, and these are not among them.
    for (const UString* name :
         {Names::Target(), Names::DepthStencil(), Names::OverrideEffectInstance(), Names::ListOfAgentStrings()})
        mShadowStage->Arguments()[name]->ClearChanged();
}

} // namespace QEL::Graphics
