#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

struct IteratorItem;

/// Walks a world and shows every node to a list of agents. It may run any number of times, one run at a time.
///
///     APipeline pipeline(CreateAgents({"RealizeBoxAgent"_id, "FrustumAgent"_id, "SwapAgent"_id, "DrawAgent"_id}));
///     pipeline.Run(context, TraversalState::NewTraversalState(), world);
///
/// All the nodes of one iterator are visited before any of their children, and a serial walk then takes the children
/// of the last node first. Only a synchronized iterator keeps an order in a parallel walk.
class APipeline : public Identified<APipeline, IBaseInterface, "APipeline"> {
public:
    APipeline();
    explicit APipeline(ListOfAgents agents);
    /// The agents and the settings; each pipeline keeps its own room for items.
    APipeline(const APipeline& other);
    APipeline& operator=(const APipeline& other);
    APipeline(APipeline&&) noexcept;
    APipeline& operator=(APipeline&&) noexcept;
    ~APipeline() override;

    /// Not to be changed during a run.
    ListOfAgents& Agents() { return mAgents; }
    const ListOfAgents& Agents() const { return mAgents; }
    void Agents(ListOfAgents agents) { mAgents = std::move(agents); }

    /// Whether the walk may use worker threads, if the context's device allows it. A walk begun inside the visit of a
    /// node by another walk, as by an agent or a host's hook, runs on the visiting thread alone: that thread holds the
    /// node, which the walk then visits as well, while threads of its own would wait for it.
    bool MultiThreaded() const { return mMultiThreaded; }
    void MultiThreaded(bool on) { mMultiThreaded = on; }

    /// Whether states carry the path of original nodes above them.
    bool OccurrencePath() const { return mOccurrencePath; }
    void OccurrencePath(bool on) { mOccurrencePath = on; }

    /// Whether a walk on one thread shows the nodes to the agents in the order of their world even where another
    /// walk holds one as it comes to it (a drawing through another group of the world): it waits for that node,
    /// where otherwise it comes back to it after its siblings. For a walk whose agents write the world out.
    bool KeepsOrder() const { return mKeepsOrder; }
    void KeepsOrder(bool on) { mKeepsOrder = on; }

    /// One pass, whose top-level nodes start from `state`. Does nothing when the state or the world is null.
    /// An agent's `Abort` and the context's aborted flag end it early. So does an exception, from an agent or the walk,
    /// which is passed on once the agents that began the pass have ended it; of several, the first.
    virtual void Run(ADrawContext& context, TraversalStatePtr state, IWorld* world);

private:
    friend class IteratorStream;

    ListOfAgents mAgents;
    /// The room of the first items' list, kept empty from one run to the next: a short walk such as a pick would
    /// otherwise allocate it for each run.
    std::vector<IteratorItem> mItemRoom;
    /// The state in which the last serial walk showed nodes to the agents, holding nothing, kept for the next for the
    /// same reason.
    TraversalStatePtr mSpareState;
    bool mMultiThreaded = false;
    bool mOccurrencePath = true;
    bool mKeepsOrder = false;
};

} // namespace QEL::Graphics
