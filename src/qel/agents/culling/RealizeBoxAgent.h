#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Gives each state the world matrix and world box of its node, for the agents that measure and cull. Those do not
/// see a node that has no box, whose children are visited all the same.
class RealizeBoxAgent : public AgentPrototype<RealizeBoxAgent, AAgent, "RealizeBoxAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

} // namespace QEL::Graphics
