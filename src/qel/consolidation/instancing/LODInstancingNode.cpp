#include <qel/consolidation/instancing/LODInstancingNode.h>

#include <qel/agents/drawing/OutputAgent.h>
#include <qel/agents/drawing/SwapAgent.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/consolidation/KeepingLODAgent.h>
#include <qel/consolidation/instancing/LODInstancingCell.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/toolkit/cells/NodeListIterator.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>

#include <algorithm>

namespace QEL::Graphics::Instancing {

namespace {

/// Yields the nodes of one bin after those of the other.
class LODInstancingBinIterator final : public IWorldIterator {
public:
    explicit LODInstancingBinIterator(const InstancingBins& bins) : mBins(bins) {}

    void MoveFirst(const vec3f&) override {
        mNextBin = 0;
        mCurrent = nullptr;
    }

    ISpatialNode* MoveNext() override {
        ISpatialNode* node = mCurrent ? mCurrent->MoveNext() : nullptr;
        while (!node && mNextBin < mBins.size()) {
            mCurrent = mBins[mNextBin++]->GetIterator();
            node = mCurrent->MoveNext();
        }
        return node;
    }

private:
    const InstancingBins& mBins;
    std::size_t mNextBin = 0;
    IteratorPtr mCurrent;
};

/// Levels are measured where `drawn` shows the world.
AutoPtr<AAgent> CloneForRun(const AAgent& agent, const TraversalState& drawn) {
    AutoPtr<AAgent> clone = agent.Clone();
    if (InterfaceCast<LODAgent>(clone))
        return Make<KeepingLODAgent>(std::move(clone), drawn.mpWorldMatrix, drawn.mpLocale);

    if (InterfaceCast<SwapAgent>(clone)) {
        for (const UString* name : {SwapAgent::ComputeMissingChannelsID(), SwapAgent::UseStyleGraphID()})
            if (AParameter* parameter = SettingParameter(*clone, name)) parameter->AsBool(false);
    }
    return clone;
}

/// A walk within a frame's walk, which finds the render items of one occurrence at a time.
class ItemCollector {
public:
    ItemCollector(const ADrawContext& frame, const TraversalState& drawn, const ListOfAgents& agents)
        : mContext(frame) {
        // The frame's other threads may be realizing the same scene nodes for other cells.
        if (frame.MultiThreaded()) mContext.ExclusiveWalk(false);

        for (const auto& agent : agents)
            if (AutoPtr<AAgent> clone = CloneForRun(*agent, drawn)) mPipeline.Agents().push_back(std::move(clone));
        mPipeline.Agents().push_back(mOutput);
    }

    /// A state for each item, until the next call.
    const TraversalStateList& Collect(OccurrenceNode& occurrence, const TraversalState& root) {
        mWorld.Add(&occurrence);
        mPipeline.Run(mContext, root.Clone(), &mWorld);
        return mOutput->List();
    }

private:
    /// A copy, since a run changes its context.
    ADrawContext mContext;
    APipeline mPipeline;
    SingleNodeWorld mWorld;
    const AutoPtr<OutputAgent> mOutput = Make<OutputAgent>();
};

} // namespace

LODInstancingNode::LODInstancingNode(LODInstancingCell& cell) : mCell(cell) {
    SetFlags(NodeFlags::NotCulled);
}

SBox3 LODInstancingNode::WorldBox() {
    return mCell.WorldBox();
}

// Members and levels.

void LODInstancingNode::AddNode(OccurrenceNode& occurrence) {
    mNewMembers.emplace_back(&occurrence);
}

void LODInstancingNode::RemoveNode(OccurrenceNode& occurrence) {
    if (occurrence.Shares().empty()) RemoveUnordered(mNewMembers, &occurrence);

    while (!occurrence.Shares().empty()) {
        InstancingBin* bin = occurrence.Shares().back().bin;
        bin->Remove(occurrence);

        // Its instanced effect is a copy, which would otherwise outlive every edit of the original.
        if (bin->IsEmpty())
            for (InstancingBins& bins : mBins)
                std::erase(bins, bin);
    }
}

void LODInstancingNode::DropLevel(int level) {
    // A bin that somebody else holds must let go of the members too.
    for (const auto& bin : std::exchange(mBins[level], {}))
        bin->Clear();
    mLevels &= ~LevelBit(level);
}

void LODInstancingNode::ClearAllLODs() {
    for (int level = 0; level < kLODCount; ++level)
        DropLevel(level);
    mNewMembers.clear();
}

InstancingBin& LODInstancingNode::FindBin(int level, const ARenderNode& node, const IRenderItem* item, bool mirrors) {
    auto key = InstancingBinKey::Suits(item) ? mCell.World().KeyPrototype().GenerateKey(node, *item) : nullptr;
    if (key) key->Mirrors(mirrors);

    InstancingBins& bins = mBins[level];
    const auto found = std::ranges::find_if(bins, [&](const AutoPtr<InstancingBin>& bin) {
        if (!key || !bin->Key()) return !key && !bin->Key();
        return bin->Key()->Mirrors() == mirrors && bin->Key()->MatchKey(*key);
    });
    return found != bins.end() ? **found : *bins.emplace_back(Make<InstancingBin>(std::move(key)));
}

// Drawing.

void LODInstancingNode::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    if (context.OverrideEffect()) {
        extra = MakeIterator<NodeListIterator>(nullptr, mCell.Members());
        return;
    }

    const int level = std::clamp(state.mActiveLOD, 0, kFinestLOD);
    if (!HasLOD(level) || !mNewMembers.empty()) BringUpToDate(level, context, state);

    // Here rather than in the iterator, which runs when this thread no longer has the node to itself.
    for (const auto& bin : mBins[level])
        bin->UpdateInstancing();
    extra = MakeIterator<LODInstancingBinIterator>(mBins[level]);
}

void LODInstancingNode::BringUpToDate(int level, const ADrawContext& context, const TraversalState& state) {
    for (int other = 0; other < kLODCount && !mNewMembers.empty(); ++other)
        if (other != level) DropLevel(other);

    const UnorderedListOfNodes& occurrences = HasLOD(level) ? mNewMembers : mCell.Members();
    if (occurrences.empty()) return;

    const TraversalStatePtr root = TraversalState::NewTraversalState();
    root->mActiveLOD = level;
    state.GetClientStates().ForEach([&](const ClientTraversalState& client) { root->Attach(*client.Acquire()); });

    RealizeNodesForInstancing(context, state, *root, occurrences);
    mNewMembers.clear();

    // The walks of an aborted frame end early, and what they left out must not stay missing.
    if (context.IsAborted()) DropLevel(level);
}

void LODInstancingNode::RealizeNodesForInstancing(const ADrawContext& context, const TraversalState& drawn,
                                                  const TraversalState& root, const UnorderedListOfNodes& occurrences) {
    const int level = root.mActiveLOD;
    ItemCollector collector(context, drawn, mCell.World().Agents());

    for (const auto& member : occurrences) {
        auto& occurrence = static_cast<OccurrenceNode&>(*member);
        const ARenderNode& source = *occurrence.SourceNode();
        if (!source.HasAny(NodeFlags::InstancingCandidate) || source.HasAny(NodeFlags::Hidden)) {
            FindBin(level, occurrence, nullptr).AddWhole(occurrence);
            continue;
        }

        const TraversalStateList& items = collector.Collect(occurrence, root);
        for (int i = 0; i < items.Count(); ++i) {
            const IRenderItem* item = items[i].mRenderItems.front().Get();
            const AutoPtr<SharedMatrix> matrix = item ? items[i].GetItemMatrix(*item) : nullptr;
            const bool mirrors = !SharedMatrix::IsNullOrIdentity(matrix.Get()) && Mirrors(matrix->Values());
            FindBin(level, source, item, mirrors).Add(context, items[i].Clone(), occurrence);
        }
    }

    for (const auto& bin : mBins[level])
        bin->Instance();
    mLevels |= LevelBit(level);
}

} // namespace QEL::Graphics::Instancing
