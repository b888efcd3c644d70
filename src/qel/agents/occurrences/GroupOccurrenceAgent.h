#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics::Occurrences {

class OccurrenceFilterWorld;

/// Has a filter world follow every group of its creation walk, once for each path. A group that is new on its path
/// gets the change mark and one that is known loses it, so that the agents behind capture each occurrence once.
///
/// Prunes the groups that are not drawn, and the known ones that a change of their siblings does not concern.
class GroupOccurrenceAgent : public AgentPrototype<GroupOccurrenceAgent, AAgent, "Occurrences.GroupOccurrenceAgent"> {
public:
    /// The world is not held. Without one, as in a clone, the agent does nothing.
    explicit GroupOccurrenceAgent(OccurrenceFilterWorld* world = nullptr) : mWorld(world) {}

    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    OccurrenceFilterWorld* mWorld;
};

/// Heads the removal walk: has the filter world forget the groups that it meets.
class GroupOccurrenceRemovalAgent : public AAgent {
public:
    explicit GroupOccurrenceRemovalAgent(OccurrenceFilterWorld& world) : mWorld(world) {}

    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    OccurrenceFilterWorld& mWorld;
};

} // namespace QEL::Graphics::Occurrences
