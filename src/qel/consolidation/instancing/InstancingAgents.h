#pragma once

// The agents that keep an instancing world in step with the scene, in the walks of an occurrence filter world. They
// are for serial walks.

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics::Instancing {

class LODInstancingWorld;

/// Heads a creation walk: lets the agents behind it see original nodes only, marks the states from a changing node
/// downward, and has the nodes that a change concerns realize their attributes.
class OccurrenceCreationFilterAgent
    : public AgentPrototype<OccurrenceCreationFilterAgent, AAgent, "Instancing.OccurrenceCreationFilterAgent"> {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// An agent that works for one instancing world. Without one, as in a clone, it does nothing.
class AWorldAgent : public AAgent {
public:
    /// Not held.
    LODInstancingWorld* World() const { return mWorld; }
    void World(LODInstancingWorld* world) { mWorld = world; }

    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }

private:
    LODInstancingWorld* mWorld = nullptr;
};

/// Sees to it that the world has an occurrence of each candidate leaf that can stand in a tree, and keeps those leaves
/// from the agents behind it.
class OccurrenceAgent : public AgentPrototype<OccurrenceAgent, AWorldAgent, "Instancing.OccurrenceAgent"> {
public:
    /// Nodes that are drawn through a style graph are not.
    static bool IsNodeSuitableForInstancingDraw(const ARenderNode& node);

    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Drops the world's occurrence of each node on the very path by which it is met, and keeps the nodes that had one from
/// the agents behind it.
class OccurrenceRemovalAgent
    : public AgentPrototype<OccurrenceRemovalAgent, AWorldAgent, "Instancing.OccurrenceRemovalAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

} // namespace QEL::Graphics::Instancing
