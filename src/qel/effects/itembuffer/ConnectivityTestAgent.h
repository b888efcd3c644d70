#pragma once

#include <qel/effects/itembuffer/ItemLines.h>

namespace QEL::Graphics {

/// "VE_ConnectivityTestAgent", for debugging: prints the polylines of each line mesh that has a connectivity to
/// standard output, and gives each a short tick beyond both its ends. It changes the meshes for good, again on every
/// visit: they lose their indices, and all but their positions becomes zero.
class ConnectivityTestAgent : public AgentPrototype<ConnectivityTestAgent, ALineItemAgent, "ConnectivityTestAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

} // namespace QEL::Graphics
