#pragma once

#include <qel/pipeline/AAgent.h>

#include <vector>

namespace QEL::Graphics {

/// Realizes each node and gives its state the render items to be drawn: the node's plain ones at its level of detail,
/// or what a style graph makes of it. A state that is held back passes untouched.
///
/// Parameters, whose values a clone takes over:
/// - "UseStyleGraph" (true): whether any style graph applies;
/// - "StyleGraph" (none): one for all nodes, in place of those attached to them. When it changes to a graph whose
///   fragments keep their results under the keys of an earlier one's, as graphs of one kind do, the earlier one's
///   results are dropped from every node;
/// - "EnableComputeMissingChannel" (true): whether geometry is given the channels and the primitive type that its
///   effect needs.
class SwapAgent : public Prototype<SwapAgent, AAgent, "SwapAgent"> {
public:
    static const UString* UseStyleGraphID() { return "UseStyleGraph"_id; }
    static const UString* StyleGraphID() { return "StyleGraph"_id; }
    static const UString* ComputeMissingChannelsID() { return "EnableComputeMissingChannel"_id; }
    /// For hosts. The items that earlier agents attach reach a graph under `AttributeLODList::AttachedDataID()`.
    static const UString* AttachedDataID() { return "AttachedData"_id; }

    SwapAgent();
    SwapAgent(const SwapAgent& other);
    ~SwapAgent() override;

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

protected:
    virtual void RealizeNode(ARenderNode& node, ADrawContext& context, TraversalState& state, IteratorPtr& extra);

private:
    /// May be null.
    StyleGraph* StyleGraphFor(const ARenderNode& node) const;

    RememberedLookup mUseStyleGraphParameter{UseStyleGraphID()};
    RememberedLookup mComputeMissingChannelsParameter{ComputeMissingChannelsID()};
    RememberedLookup mStyleGraphParameter{StyleGraphID()};
    /// Unique among the passes of all swap agents.
    std::uint64_t mPassID;
    bool mUsesStyleGraph = true;
    bool mComputesMissingChannels = true;
    /// Held for the length of a pass.
    AutoPtr<StyleGraph> mStyleGraph;
    /// The graphs of "StyleGraph" whose results may still lie in the nodes, the latest last; no two keep them under
    /// one key. What one made stays for its return, unless a graph that comes after it keeps its results under the
    /// same keys, and so there are no more of them than kinds of graphs.
    std::vector<AutoPtr<StyleGraph>> mFormerStyleGraphs;
    /// The reads of the three settings, kept for the passes that follow while they stay current, with the graph read.
    RememberedReads mSettingsRead;
    StyleGraph* mReadStyleGraph = nullptr;
};

} // namespace QEL::Graphics
