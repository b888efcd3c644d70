#pragma once

#include <qel/agents/drawing/ListingAgent.h>

namespace QEL::Graphics {

/// Hands the render items of original nodes to the caller, each in a state of its own, and leaves none to be drawn.
///
/// Parameter: "ClearOutputs" (true), whether a pass starts by emptying the list. Result: "Output", the list.
class OutputAgent : public AgentPrototype<OutputAgent, ListingAgent, "OutputAgent"> {
public:
    static const UString* ClearOutputsID() { return "ClearOutputs"_id; }
    static const UString* OutputID() { return "Output"_id; }

    OutputAgent();

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

} // namespace QEL::Graphics
