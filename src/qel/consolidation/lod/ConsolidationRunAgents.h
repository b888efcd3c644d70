// The first and the last agent of a run, which walks members of one cell and files their render items in its bins.
// Between them stand the agents that realize those items.
#pragma once

#include <qel/consolidation/lod/OccurrenceAgents.h>
#include <qel/toolkit/traversal/ClientTraversalState.h>

namespace QEL::Graphics {

/// Tells the agents of a run to which member of the cell the node under visit belongs.
class ConsolidationTraversalState final
    : public Prototype<ConsolidationTraversalState, ClientTraversalState, "ConsolidationTraversalState"> {
public:
    explicit ConsolidationTraversalState(ARenderNode* member = nullptr) : mNode(member) {}

    AutoPtr<ClientTraversalState> Acquire() const override { return Make<ConsolidationTraversalState>(); }
    void Reset(const ClientTraversalState& source) override {
        mNode = static_cast<const ConsolidationTraversalState&>(source).mNode;
    }
    void CopyFrom(const ClientTraversalState& source) override { Reset(source); }
    void Activate(ADrawContext&) override {}
    void Clear() override { mNode = nullptr; }

    /// Not held.
    ARenderNode* mNode;
};

/// Prunes the members that need no filing, files whole those that are hidden or not to be merged, and names the others
/// in the state.
class PreConsolidationAgent
    : public AgentPrototype<PreConsolidationAgent, ALODConsolidationAgent, "LODConsolidation.PreConsolidationAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Moves the state's render items into the bins of one level. Hosts know its class id in this spelling.
class LODConsolidationAgent
    : public AgentPrototype<LODConsolidationAgent, ALODConsolidationAgent, "LODConsolidation.LODConsoildationAgent"> {
public:
    void Level(int level) { mLevel = level; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    int mLevel = 0;
};

} // namespace QEL::Graphics
