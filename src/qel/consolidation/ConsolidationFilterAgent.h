#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Makes a walk meet the nodes as the host added them: asks worlds for their raw scene, and prunes hidden nodes and
/// whatever consolidation made.
class ConsolidationFilterAgent : public AgentPrototype<ConsolidationFilterAgent, AAgent, "ConsolidationFilterAgent"> {
public:
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

} // namespace QEL::Graphics
