#pragma once

#include <qel/pipeline/IteratorStream.h>

namespace QEL::Graphics {

/// One thread's share of a walk: applies the agents to the nodes of its items, and to all below them. Private to the
/// pipeline.
class ApplyIterator {
public:
    ApplyIterator(IteratorStream& stream, ADrawContext& context, IteratorItems items);

    void Run();

private:
    void Apply(IteratorItem item);
    /// True when the iterator has to wait, false when it is done. A cell that the screen entered as the last of the
    /// siblings is left in `entered`, not queued; all others are queued.
    bool VisitNodes(IWorldIterator& siblings, const TraversalState& parent, IteratorItem& entered);
    /// Whether the children of a cell entered last among `siblings` may be walked at once, as the next item taken
    /// from the queue would be.
    bool CanWalkNext(const IteratorItem& entered, IWorldIterator& siblings) const;
    void VisitBusyNodes(IWorldIterator& siblings);
    /// False when another thread has the node.
    bool TryVisit(TraversalStatePtr& state, IWorldIterator& siblings);
    /// The children take over `state`, which is left null when the node has any.
    void Visit(AgentSpan agents, TraversalStatePtr& state, IWorldIterator& siblings);

    /// Queues the children of `node` under `state`, which is left null when there are any.
    void AddChildren(ISpatialNode& node, TraversalStatePtr& state, IWorldIterator& siblings);
    /// Queues the nodes of `iterator` under a copy of `state`, whose node came from `siblings`.
    void AddClone(IteratorPtr iterator, const TraversalState& state, IWorldIterator& siblings);
    /// The same under `state` itself, which nothing else uses any more.
    void Add(IteratorPtr iterator, TraversalStatePtr state, IWorldIterator& siblings);
    void Queue(IteratorItem item, IWorldIterator& siblings);
    void ShareOlderHalf();

    IteratorStream& mStream;
    ADrawContext& mContext;
    const bool mMarksBusy;
    IteratorItems mReady;
    /// Of the current item's nodes that another thread was visiting.
    std::vector<TraversalStatePtr> mBusy;
    /// The state in which `VisitNodes` shows each node to the agents; it holds nothing between the calls. A node with
    /// children hands it on to them, and the next node takes another from the pool.
    TraversalStatePtr mNodeState;
};

} // namespace QEL::Graphics
