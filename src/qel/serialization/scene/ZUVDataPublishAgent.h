#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/serialization/Record.h>
#include <qel/serialization/SerializerTrait.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <memory>
#include <vector>

namespace QEL::Graphics {

/// Writes the nodes that it visits, or their render items, as members of a world's record. For serial walks only; it
/// aborts the walk once the record has failed.
///
/// In a package, nodes are written in batches: each batch on several threads, each node into a container of its own
/// (see `Serialization::WritingApart`), which are then added to the world's container in the order of the walk. A node
/// that cannot be written so, such as one that links an object met for the first time, is written on the walk's thread
/// in its turn, so that the stored text is the same as if every node had been written there as it was met. In an
/// archive's stream the nodes of a batch are written in their turn on the walk's thread, which fetches what the nodes
/// ahead will look up.
class ZUVDataPublishAgent : public Identified<ZUVDataPublishAgent, AAgent, "ZUVDataPublishAgent"> {
public:
    /// The record must outlive the agent.
    ZUVDataPublishAgent(Serialization::Record& world, Serialization::ESerializationMode mode)
        : mWorld(world), mMode(mode) {}

    /// Warns and answers null.
    AutoPtr<ARefCounted> CloneObject() const override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    /// Writes the nodes that are still waiting.
    void EndPass(ADrawContext& context, IWorld* world) override;

private:
    void Write(ARenderNode& node);
    void PublishItems(const TraversalState& state);

    /// Whether a node may wait to be written with others.
    bool MayWait(ARenderNode& node) const;
    void WritePending();
    /// The waiting nodes of a stream, which holds them one after the other, each written in its turn here.
    void WriteInTurn();
    /// Whether each waiting node came before, in the batch.
    std::vector<bool> RepeatedPending() const;
    void WriteApart(std::vector<std::unique_ptr<Data::IContainer>>& written, std::size_t bytesPerNode) const;

    /// The first batch is small, as its nodes mostly link objects met for the first time; each next one is twice as
    /// large, up to the largest.
    static constexpr std::size_t kFirstBatch = 64;
    static constexpr std::size_t kLargestBatch = 4096;

    Serialization::Record& mWorld;
    Serialization::ESerializationMode mMode;
    std::vector<AutoPtr<ARenderNode>> mPending;
    std::size_t mBatchSize = kFirstBatch;
};

} // namespace QEL::Graphics
