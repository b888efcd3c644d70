#pragma once

// The agents that walk a world of `SimpleLightNode`s. Both are for serial walks.

#include <qel/agents/occlusion/OcclusionAgent.h>
#include <qel/platform/devices/states/DeviceStates.h>

namespace QEL::Graphics {

/// The stencil value of the pixels in which the scene has a surface.
inline constexpr int kSceneStencil = 1;

/// Lets through the lights that are worth an occlusion query: those in view whose box the near plane does not cut.
/// It goes by the nodes' culling states, and prunes any node that is no light.
class LightFrustumAgent : public AgentPrototype<LightFrustumAgent, AAgent, "LightFrustumAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Finds the lights whose box shows in front of no pixel that has `kSceneStencil`, and so can light nothing in view.
/// A visible light is tested again on the fourth frame, and a hidden one on the next.
///
/// Parameter: "LightCullingCache", the `LightCullingCache` that gets the decisions. Borrowed; without one they are
/// lost.
class LightOcclusionAgent : public AgentPrototype<LightOcclusionAgent, OcclusionAgent, "LightOcclusionAgent"> {
public:
    static const UString* CacheID() { return "LightCullingCache"_id; }

    LightOcclusionAgent();

protected:
    void OnObjectVisible(ISpatialNode& node) override;
    void OnObjectInvisible(ISpatialNode& node) override { Report(node, false); }
    void OnObjectSkipped(ISpatialNode& node) override { Report(node, true); }

    void RealizeOcclusionItem(ADrawContext& context, TraversalState& state) override;
    /// A light is never drawn, so none is deferred.
    void UpdateQueryList(bool, QueryList&) override {}

private:
    /// False for a node that stands for no light.
    bool Report(ISpatialNode& node, bool enable) const;

    const AutoPtr<ADepthStencilState> mOnSceneOnly = Make<ZLessNoW>();
};

} // namespace QEL::Graphics
