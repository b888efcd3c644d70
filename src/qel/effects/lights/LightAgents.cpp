/*
 * Picks the lights worth an occlusion query and reports what the queries find. `LightFrustumAgent`
 * copies each light node's stored culling state into the traversal flags, which
 * `LightOcclusionAgent` reads when it adds a query; so the states must be set before the walk, and
 * the frustum agent must come first in it.
 */
#include <qel/effects/lights/LightAgents.h>

#include <qel/effects/lights/LightCullingCache.h>
#include <qel/effects/lights/SimpleLightNode.h>

namespace QEL::Graphics {

namespace {

constexpr int kVisibleRetestInterval = 4;
constexpr auto kStraddlesNearPlane = static_cast<TraversalFlags>(ECullState::StraddlesNearPlane);

} // namespace

EAgentControl LightFrustumAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    if (state.mpNode->IsCell()) return EAgentControl::Continue;

    const auto* node = InterfaceCast<SimpleLightNode>(state.RenderNode());
    if (!node) return EAgentControl::Prune;

    const ECullState culling = node->GetCullingState();
    state.mFlags = static_cast<TraversalFlags>(culling);

    // States up to `StraddlesAllPlanes` are masks of the planes that cut the box; only in those
    // does the near plane's bit count.
    const bool isCut = culling <= ECullState::StraddlesAllPlanes && state.HasAny(kStraddlesNearPlane);
    return isCut || culling == ECullState::Culled ? EAgentControl::Prune : EAgentControl::Continue;
}

LightOcclusionAgent::LightOcclusionAgent() {
    Parameters().Declare(CacheID(), EParameterType::Object);

    // Where the scene has no surface, a box would pass the depth test with nothing there to light.
    DepthStencilDesc& test = mOnSceneOnly->Desc();
    test.stencilEnable = true;
    test.referenceStencil = kSceneStencil;
    test.frontFace.function = ECompare::Equal;
    test.backFace.function = ECompare::Equal;
}

void LightOcclusionAgent::OnObjectVisible(ISpatialNode& node) {
    if (Report(node, true)) MonitorOf(node)->testInterval = kVisibleRetestInterval;
}

void LightOcclusionAgent::RealizeOcclusionItem(ADrawContext&, TraversalState& state) {
    AddOcclusionItem(state, state.HasAny(kStraddlesNearPlane) ? nullptr : mOnSceneOnly.Get());
}

bool LightOcclusionAgent::Report(ISpatialNode& node, bool enable) const {
    const auto* lightNode = InterfaceCast<SimpleLightNode>(node.RenderNode());
    if (!lightNode || !lightNode->GetLightInstance()) return false;

    if (auto* cache = Parameters()[CacheID()]->AsObject<LightCullingCache>())
        cache->Add({lightNode->GetLightInstance(), enable});
    // True without a cache too, so the retest interval is still set.
    return true;
}

} // namespace QEL::Graphics
