#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

class ConsolidatedWorld;

/// The last agent of a `ConsolidatedWorld`'s own pipeline. It files the items of a new node if every one of them can
/// be merged, and otherwise has the whole node drawn as it is. For serial walks only.
class ConsolidationAgent : public AgentPrototype<ConsolidationAgent, AAgent, "ConsolidationAgent"> {
public:
    /// Not held. Without one, as in a clone, the agent does nothing.
    void World(ConsolidatedWorld* world) { mWorld = world; }

    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    /// An opaque item with an effect and a simple mesh within the world's primitive limit.
    bool CanBeConsolidated(const IRenderItem& item, const ADrawContext& context) const;

private:
    ConsolidatedWorld* mWorld = nullptr;
};

} // namespace QEL::Graphics
