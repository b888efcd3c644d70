#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics::IntersectionEdges {

/// Hands the stored edge nodes of each occurrence to the walk, to be drawn like any node. It belongs behind the swap
/// agent. An edge node comes once in a frame of the device, and only when both its occurrences are visited.
///
/// Parameters, which all clones share:
/// - "intersectionEdgesShowEdges" (true): without it the agent does nothing;
/// - "intersectionEdgesEffectInstance": for all edges. By default an edge node has its own effect, or else is red;
/// - "intersectionEdgesStyleGraph": for all edges, in place of their own.
///
/// Its result "intersectionEdgesValidity" tells whether all the geometry that it met had its edges up to date.
class DisplayAgent : public Prototype<DisplayAgent, AAgent, "IntersectionEdgesDisplayAgent"> {
public:
    DisplayAgent();
    DisplayAgent(const DisplayAgent& source);
    ~DisplayAgent() override;

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

    /// Lets go of the red effect that all display agents share.
    static void ReleaseDefaultEffect();

private:
    AutoPtr<EffectInstance> mEffect;
    AutoPtr<StyleGraph> mStyleGraph;
    bool mUsesDefaultEffect = false;
    bool mShowsEdges = true;
    std::atomic<bool> mSomeAreMissing = false;
};

} // namespace QEL::Graphics::IntersectionEdges
