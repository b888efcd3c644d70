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
    /// True when the iterator has to wait, false when it is done.
    bool VisitNodes(IWorldIterator& siblings, const TraversalState& parent);
    void VisitBusyNodes(IWorldIterator& siblings);
    /// False when another thread has the node.
    bool TryVisit(TraversalState& state, IWorldIterator& siblings);
    void Visit(AgentSpan agents, TraversalState& state, IWorldIterator& siblings);

    /// Queues the nodes of `iterator` under a copy of `state`, whose node came from `siblings`.
    void AddClone(IteratorPtr iterator, const TraversalState& state, IWorldIterator& siblings);
    void ShareOlderHalf();

    IteratorStream& mStream;
    ADrawContext& mContext;
    const bool mMarksBusy;
    IteratorItems mReady;
    /// Of the current item's nodes that another thread was visiting.
    std::vector<TraversalStatePtr> mBusy;
    /// The state in which `VisitNodes` shows each node to the agents; it holds nothing between the calls.
    TraversalStatePtr mNodeState;
};

} // namespace QEL::Graphics
