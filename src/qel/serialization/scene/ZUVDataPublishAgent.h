#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/serialization/Record.h>
#include <qel/serialization/SerializerTrait.h>

namespace QEL::Graphics {

/// Writes the nodes that it visits, or their render items, as members of a world's record. For serial walks only; it
/// aborts the walk once the record has failed.
class ZUVDataPublishAgent : public Identified<ZUVDataPublishAgent, AAgent, "ZUVDataPublishAgent"> {
public:
    /// The record must outlive the agent.
    ZUVDataPublishAgent(Serialization::Record& world, Serialization::ESerializationMode mode)
        : mWorld(world), mMode(mode) {}

    /// Warns and answers null.
    AutoPtr<ARefCounted> CloneObject() const override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    void PublishItems(const TraversalState& state);

    Serialization::Record& mWorld;
    Serialization::ESerializationMode mMode;
};

} // namespace QEL::Graphics
