/*
 * Builds two agent pipelines at construction and runs them one after the other on each call. The
 * first walk draws the scene into a private depth and stencil target and marks the pixels it
 * reaches; the second walks the light world, where LightOcclusionAgent works against that result
 * and has the cache for its decisions. The second walk therefore depends on the first and cannot
 * be moved before it. Agents come from a factory by name and are set up through named parameters,
 * so a gap there clears a shared flag, and Run then returns before it touches the device.
 */
#include <qel/effects/lights/LightOcclusionPass.h>

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/effects/lights/LightAgents.h>
#include <qel/effects/lights/LightCullingCache.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/states/RenderStateCache.h>

namespace QEL::Graphics {

namespace {

/// Occluders are drawn as they would be at a twentieth of their size.
constexpr float kOccluderLODScale = 20;

/// Hands the value to the agent's parameter of that name. False, after an error report, when the agent has none.
template <class Set>
bool Configure(const AAgent* agent, const UString* name, const Set& set) {
    // A list without the agent counts as configured; what makes this false is an agent that is
    // present but lacks the parameter.
    if (!agent) return true;
    AParameter* parameter = SettingParameter(*agent, name);
    if (parameter) set(*parameter);
    return parameter != nullptr;
}

ListOfAgents DepthAgents(bool& isComplete) {
    ListOfAgents agents =
        CreateAgents({"DrawFilterAgent"_id, "RealizeBoxAgent"_id, "FrustumAgent"_id, "LODAgent"_id, "ImposterAgent"_id,
                      "SwapAgent"_id, "TextureAgent"_id, "TransparencyAgent"_id, "DrawAgent"_id});

    const auto coarse = Make<PixelBasedLODStrategy>();
    coarse->LODScale(kOccluderLODScale);
    const bool hasStyleSwitch = Configure(FindAgent<SwapAgent>(agents), SwapAgent::UseStyleGraphID(),
                                          [](AParameter& parameter) { parameter.AsBool(false); });
    const bool hasStrategy = Configure(FindAgent<LODAgent>(agents), LODAgent::StrategyID(),
                                       [&](AParameter& parameter) { parameter.AsObject(coarse); });
    // Both settings are tried before the results are joined, so that each missing parameter gets
    // its own report. The flag is also an operand, because the constructor passes the same one to
    // both builders: a false from the first must survive the second.
    isComplete = isComplete && hasStyleSwitch && hasStrategy;
    return agents;
}

ListOfAgents QueryAgents(LightCullingCache& cache, EffectInstance* volumeEffect, bool& isComplete) {
    ListOfAgents agents =
        CreateAgents({"RealizeBoxAgent"_id, "LightFrustumAgent"_id, "LightOcclusionAgent"_id, "DrawAgent"_id});

    const auto* occlusion = FindAgent<LightOcclusionAgent>(agents);
    const bool hasEffect = Configure(occlusion, LightOcclusionAgent::ItemEffectID(),
                                     [&](AParameter& parameter) { parameter.AsObject(volumeEffect); });
    const bool hasCache = Configure(occlusion, LightOcclusionAgent::CacheID(),
                                    [&](AParameter& parameter) { parameter.AsObject(&cache); });
    isComplete = isComplete && hasEffect && hasCache;
    return agents;
}

/// Marks both sides of a surface: one that is seen from behind is lit too.
const ADepthStencilState* MarkingState(AVirtualDevice& device) {
    // Starting from ZLess keeps the depth test: the stencil comparison passes everywhere, but
    // Replace writes the reference value just where the depth test passes too.
    ZLess state;
    state.Name("ZLessStencilAlwaysReplace"_id);

    DepthStencilDesc& marking = state.Desc();
    marking.stencilEnable = true;
    marking.referenceStencil = kSceneStencil;
    marking.frontFace = {.passOp = EStencilOperation::Replace, .function = ECompare::Always};
    marking.backFace = marking.frontFace;
    return device.States().Acquire(state);
}

} // namespace

LightOcclusionPass::LightOcclusionPass(LightCullingCache& cache, EffectInstance* volumeEffect)
    : mDepthPipeline(DepthAgents(mIsComplete)), mQueryPipeline(QueryAgents(cache, volumeEffect, mIsComplete)) {}

bool LightOcclusionPass::Run(ADrawContext& context, ATarget& target, IWorld& lightWorld, IWorld& sceneWorld) {
    if (!mIsComplete) return false;

    AVirtualDevice& device = *context.VirtualDevice();
    // Bound together with the target below, so size and sample count have to match it. The format
    // needs stencil bits for the marking. A failure here leaves before any device state has
    // changed.
    if (!mDepthStencil.Require(device, {target.Width(), target.Height(), EFormat::D24S8, target.MultiSampleType()}))
        return false;

    // Both guards stand before the first change to the device, so that they record the state to
    // which they return it.
    const ScopedTargets restoreTargets(device);
    const ScopedStates restoreStates(device);
    // The walks leave their traces in a copy.
    const AutoPtr<ADrawContext> passContext = context.Clone();

    device.SetTarget(&target, mDepthStencil.Get());
    // The colour target stays bound through both walks. Its content survives because the clear
    // names depth and stencil alone and the blend state masks colour writes.
    device.Clear(EClearFlags::DepthStencil, {});
    device.SetBlendState(device.States().Acquire<ABlendState>("ColorOff"_id));

    device.SetDepthStencilState(MarkingState(device));
    mDepthPipeline.Run(*passContext, TraversalState::NewTraversalState(), &sceneWorld);
    mQueryPipeline.Run(*passContext, TraversalState::NewTraversalState(), &lightWorld);
    return true;
}

} // namespace QEL::Graphics
