#pragma once

#include <qel/selection/SelectionAgents.h>

namespace QEL::Graphics {

/// The last agent of a software pick. It reports the items of a node that lies wholly inside the region, and has the
/// geometry of all others test itself. Stylized lines that carry `LineMappings` are reported by their source lines.
class SWPickAgent : public AgentPrototype<SWPickAgent, APickAgent, "SWPickAgent"> {
private:
    EAgentControl Pick(ARenderNode& node, ADrawContext& context, TraversalState& state,
                       NodeState& selecting) const override;
};

} // namespace QEL::Graphics
