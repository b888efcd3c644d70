#pragma once

#include <qel/agents/occlusion/QueryList.h>
#include <qel/pipeline/AAgent.h>
#include <qel/pipeline/Lanes.h>

#include <deque>

namespace QEL::Graphics {

/// The attachment in which occlusion agents keep what they know of a node, counted in its visits.
struct OcclusionMonitor final : IDelete {
    int framesSinceTest = 0;
    /// 0 for a node that was hidden at its last test.
    int testInterval = 0;
};

/// Culls what is hidden behind other things, by drawing world boxes inside occlusion queries. It never waits in a walk:
/// - a node that was visible is drawn at once, and tested again after 1, 11, 21 ... frames;
/// - a node that was hidden is held back while its box is drawn, and comes back as a deferred state if that shows.
///
/// A budget caps the queries of a pass and follows how many of them pay off. The agent stands after the `LODAgent` and
/// the `ImposterAgent`, and before the `SwapAgent` and the `DrawAgent`, which draws the boxes. (The imposter agent
/// prunes what is held back, so behind it a hidden node would never be tested again.) Without occlusion queries it
/// does nothing.
///
/// Parameter: "OcclusionItemEffect", the effect instance of the boxes; by default the stock solid one.
class OcclusionAgent : public AgentPrototype<OcclusionAgent, AAgent, "OcclusionAgent"> {
public:
    static const UString* ItemEffectID() { return "OcclusionItemEffect"_id; }
    static const UString* OcclusionMonitorID() { return "OcclusionMonitor"_id; }
    /// Null for a node that no occlusion agent has considered.
    static OcclusionMonitor* MonitorOf(const ISpatialNode& node);

    OcclusionAgent();
    ~OcclusionAgent() override;

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    TraversalStatePtr GetDeferred(ADrawContext& context) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

    int QueryBudget() const { return mBudget; }
    /// Of the current or the last pass.
    int QueriesIssued() const { return mIssued.load(std::memory_order_relaxed); }

    /// Lists a test, drawn or not, for its result to be read. Called by the one thread that draws. Outside a pass the
    /// entry is dropped.
    void AddOcclusionQuery(QueryList entry);

protected:
    /// Called when a result is read, after the node's monitor has taken it in.
    virtual void OnObjectVisible(ISpatialNode&) {}
    virtual void OnObjectInvisible(ISpatialNode&) {}
    /// Called for a node that counts as visible without a test, possibly on a walking thread.
    virtual void OnObjectSkipped(ISpatialNode&) {}

    /// Adds the item that draws the state's box into a test.
    virtual void RealizeOcclusionItem(ADrawContext& context, TraversalState& state);
    /// That item, tested under `depthState` if there is one, which must live as long as the agent.
    void AddOcclusionItem(TraversalState& state, const ADepthStencilState* depthState);

    /// Deals with an entry that has been read, before it is dropped. With `release` its state was held back and is
    /// visible, and is made a deferred state.
    virtual void UpdateQueryList(bool release, QueryList& entry);

private:
    /// Counts a frame. Answers the monitor as it is then, and as a new one for a node's first visit.
    OcclusionMonitor CountFrame(ISpatialNode& node);
    void ReadOldestQuery();
    void AdjustBudget();

    bool mIsActive = false;
    AutoPtr<EffectInstance> mEffect;

    int mBudget = 300;
    bool mIsFirstPass = true;
    LaneCounter mCandidates;
    std::atomic<int> mIssued = 0;
    /// The visits that set up a test in this pass, counted as they do so: in a parallel walk the tests are drawn, and
    /// only then issued, well after the walkers have moved on, so that `mIssued` would let them far over the budget.
    std::atomic<int> mClaimed = 0;
    int mVisibleResults = 0;

    std::deque<QueryList> mQueries;
    std::deque<TraversalStatePtr> mDeferred;
};

} // namespace QEL::Graphics
