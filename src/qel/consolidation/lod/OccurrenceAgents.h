// The agents that keep the occurrences of a LODConsolidatedWorld in step with the scene. They are for serial walks on
// the thread that changes it.
#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

class LODConsolidatedWorld;

/// An agent that works for one world, which it does not hold. Without one, as in a clone, it does nothing.
class ALODConsolidationAgent : public AAgent {
public:
    void World(LODConsolidatedWorld* world) { mWorld = world; }
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }

protected:
    LODConsolidatedWorld* mWorld = nullptr;
};

/// Opens a creation walk: marks the states at and below a node that is being added or changed, and keeps all but
/// original nodes, and the candidates for instancing, from the agents behind it.
class OccurrenceCreationFilterAgent
    : public AgentPrototype<OccurrenceCreationFilterAgent, AAgent, "LODConsolidation.OccurrenceCreationFilterAgent"> {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Gives the world an occurrence of every leaf in a marked state, and prunes whatever is not changing. A group that
/// stays outside trees, or is not to be merged, counts as a leaf.
class OccurrenceAgent
    : public AgentPrototype<OccurrenceAgent, ALODConsolidationAgent, "LODConsolidation.OccurrenceAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Drops the world's occurrences of every node met below the top of the walk, and stops following the groups there:
/// each appearance whose path is the one by which the walk reaches the node.
class OccurrenceRemovalAgent
    : public AgentPrototype<OccurrenceRemovalAgent, ALODConsolidationAgent, "LODConsolidation.OccurrenceRemovalAgent"> {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Whether `b` begins with the nodes of `a`, innermost first, for the whole length of `a`. A null `a` matches any path;
/// a longer `a` matches no shorter `b`.
bool pathsMatch(const Occurrence* a, const Occurrence* b);

} // namespace QEL::Graphics
