/*
 * Draws a cell's members as merged meshes, and as themselves while those are not ready.
 * `RealizeNode` asks `PrepareLevel` whether the bins of the drawn level can be used; if they are
 * missing or members are new, that may start a run. The run walks members through a pipeline of
 * its own, merges the bins and then sets the level's bit in `mHasLOD`. While `mProcessingLOD` is
 * not zero the bins belong to the run, and frames keep off them.
 */
#include <qel/consolidation/lod/LODConsolidationNode.h>

#include <qel/agents/lod/LODAgent.h>
#include <qel/consolidation/KeepingLODAgent.h>
#include <qel/consolidation/lod/ConsolidationRunAgents.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/consolidation/lod/LODConsolidationOption.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/context/DeviceContextCache.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/toolkit/cells/NodeListIterator.h>

#include <algorithm>
#include <cstdlib>

namespace QEL::Graphics {

namespace {

/// Lets a pipeline walk a list of nodes.
class ListWorld final : public AWorld {
public:
    explicit ListWorld(UnorderedListOfNodes nodes) : mNodes(std::move(nodes)) {}

    bool AddNode(ARenderNode*) override { return false; }
    bool RemoveNode(ARenderNode*) override { return false; }
    void Clear() override {}
    int Count() const override { return static_cast<int>(mNodes.size()); }
    IteratorPtr GetIterator(ESceneFilter) override { return MakeIterator<NodeListIterator>(nullptr, mNodes); }

private:
    UnorderedListOfNodes mNodes;
};

/// Yields the nodes of two lists of bins.
class ConsolidatedBinIterator final : public IWorldIterator {
public:
    // Holds the lists by reference, so neither may gain or lose a bin during the walk.
    ConsolidatedBinIterator(const ConsolidationBins& first, const ConsolidationBins& second)
        : mFirst(first), mSecond(second) {}

    void MoveFirst(const vec3f&) override { mBin = mPosition = 0; }

    ISpatialNode* MoveNext() override {
        // One index runs through both lists: with two bins in `mFirst`, `mBin` 2 is `mSecond[0]`.
        // A null from `NodeAt` ends a bin, and the position starts again at 0 in the next.
        for (; mBin < mFirst.size() + mSecond.size(); ++mBin, mPosition = 0) {
            const ConsolidationBin& bin = mBin < mFirst.size() ? *mFirst[mBin] : *mSecond[mBin - mFirst.size()];
            if (ARenderNode* node = bin.NodeAt(mPosition++)) return node;
        }
        return nullptr;
    }

private:
    const ConsolidationBins& mFirst;
    const ConsolidationBins& mSecond;
    std::size_t mBin = 0;
    std::size_t mPosition = 0;
};

void UpdateAndPrune(ConsolidationBins& bins) {
    // Goes backwards, so that a removal shifts only bins already updated. Of four bins, removing
    // the one at 1 leaves just the one at 0 to visit.
    for (std::size_t i = bins.size(); i-- > 0;) {
        bins[i]->UpdateConsolidation();
        if (bins[i]->IsEmpty()) RemoveUnorderedAt(bins, i);
    }
}

/// Empty when the class factory lacks one of the two that do the filing. Levels are measured where `drawn` shows the
/// world.
ListOfAgents AgentsOfRun(LODConsolidatedWorld& world, const TraversalState& drawn) {
    const int level = drawn.mActiveLOD;
    const auto first = InterfaceCast<PreConsolidationAgent>(CreateAgent(PreConsolidationAgent::InterfaceID()));
    const auto last = InterfaceCast<LODConsolidationAgent>(CreateAgent(LODConsolidationAgent::InterfaceID()));
    if (!first || !last) return {};

    first->World(&world);
    last->World(&world);
    last->Level(level);

    // The order matters: the two filing agents enclose the clones that realize members. Clones
    // keep the run from sharing agents with the world or another run.
    ListOfAgents agents{first};
    for (const AutoPtr<AAgent>& prototype : world.RealizeAgents()) {
        AutoPtr<AAgent> agent = prototype->Clone();
        if (InterfaceCast<LODAgent>(agent)) agent = Make<KeepingLODAgent>(agent, drawn.mpWorldMatrix, drawn.mpLocale);
        if (agent) agents.push_back(std::move(agent));
    }
    agents.push_back(last);
    return agents;
}

} // namespace

/// All that one run needs, sharing nothing with the frame that started it.
class LODConsolidationNode::Run {
public:
    Run(const ADrawContext& frame, const TraversalState& drawn, ListOfAgents agents, UnorderedListOfNodes members)
        : mLevel(drawn.mActiveLOD),
          mContext(frame.Clone()),
          mPipeline(std::move(agents)),
          mMembers(Make<ListWorld>(std::move(members))) {
        // What is merged lasts beyond the pass that asked for it.
        mContext->DetachAbortFlag();
        mContext->OverrideEffect(nullptr);
        // Set on the clone only. Other walks may visit the same nodes meanwhile, so this one has
        // to claim them.
        mContext->ExclusiveWalk(false);

        // The state is a new one: of the drawn state it takes over just the level and the client
        // states.
        mState->mActiveLOD = mState->mSchemaLOD = mLevel;
        drawn.GetClientStates().ForEach([&](const ClientTraversalState& client) { mState->Attach(client); });
    }

    ~Run() {
        if (mOwnDevice) mOwnDevice->DeviceContexts().Release(*mOwnDevice);
    }

    int Level() const { return mLevel; }

    /// Fits the run for another thread. False when the device does not allow that.
    bool Detach() {
        const AVirtualDevice* device = mContext->VirtualDevice();
        if (!device) return true;

        // If none can be had, the context keeps the frame's device, and `StartRun` does the work
        // on the spot.
        mOwnDevice = device->DeviceContexts().Acquire();
        if (mOwnDevice) mContext->VirtualDevice(mOwnDevice.Get());
        return mOwnDevice != nullptr;
    }

    // Gives its state away, so a run can be used only once.
    void FileMembers() { mPipeline.Run(*mContext, std::move(mState), mMembers.Get()); }

private:
    int mLevel;
    AutoPtr<ADrawContext> mContext;
    AutoPtr<AVirtualDevice> mOwnDevice;
    TraversalStatePtr mState = TraversalState::NewTraversalState();
    APipeline mPipeline;
    AutoPtr<ListWorld> mMembers;
};

LODConsolidationNode::LODConsolidationNode(LODConsolidationCell& cell) : mCell(cell) {
    SetFlags(NodeFlags::NotCulled | NodeFlags::HasLODs);
}

SBox3 LODConsolidationNode::WorldBox() {
    return mCell.WorldBox();
}

// Members and bins.

ConsolidationBin* LODConsolidationNode::FindBin(int level, const ARenderNode& member, const ARenderNode& node,
                                                const IRenderItem* item) {
    if (LevelBit(level) == 0) return nullptr;

    BucketKeyPtr key = mCell.World().KeyPrototype().GenerateKey(node, item);
    // Whatever goes to `mNoLODBins` is drawn with every level, while the bins in `mLODBins` serve
    // one level only.
    ConsolidationBins& bins = item && member.HasLODs() ? mLODBins[level] : mNoLODBins;

    for (const AutoPtr<ConsolidationBin>& bin : bins)
        if (bin->Key().MatchKey(*key)) return bin.Get();
    // The list may move its pointers as it grows, but not the bins, so those returned earlier stay
    // valid.
    return bins.emplace_back(Make<ConsolidationBin>(mCell.World(), std::move(key))).Get();
}

void LODConsolidationNode::RemoveNode(ARenderNode& member) {
    // From the back, where a split takes members away.
    for (std::size_t i = mNewMembers.size(); i-- > 0;)
        if (mNewMembers[i] == &member) return RemoveUnorderedAt(mNewMembers, i);

    // A member may be in several bins. The loop ends because `Remove` also takes the bin out of
    // the mapping's list.
    ConsolidationMapping* mapping = ConsolidationMapping::GetFromNode(&member, &mCell.World());
    while (mapping && !mapping->mBins.empty())
        mapping->mBins.back()->Remove(member, *mapping);
}

// Forgetting the new members loses nothing: with `mHasLOD` at 0, the next run walks all members of
// the cell. They must count as not filed for that.
void LODConsolidationNode::ClearAllLODs() {
    mLODBins = {};
    mNoLODBins.clear();
    mNewMembers.clear();
    mHasLOD = 0;

    for (const AutoPtr<ARenderNode>& member : mCell.Members())
        if (auto* mapping = ConsolidationMapping::GetFromNode(member.Get(), &mCell.World())) mapping->mIsFiled = false;
}

// Frames and runs.

void LODConsolidationNode::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    if (mCell.Members().empty()) return;

    if (!PrepareLevel(context, state)) {
        extra = MakeIterator<NodeListIterator>(nullptr, mCell.Members());
        return;
    }

    ConsolidationBins& levelBins = mLODBins[state.mActiveLOD];
    // No run is active here, since `PrepareLevel` has returned true, so bins may be changed and
    // removed.
    UpdateAndPrune(mNoLODBins);
    UpdateAndPrune(levelBins);
    extra = MakeIterator<ConsolidatedBinIterator>(levelBins, mNoLODBins);
}

// True when this walk can draw the level's bins. A run for any level blocks all of them, because
// they share `mNoLODBins`.
bool LODConsolidationNode::PrepareLevel(ADrawContext& context, const TraversalState& state) {
    const LODConsolidationOption& options = LODConsolidationOption::Instance();
    const int level = state.mActiveLOD;
    if (state.mActiveRawLOD >= options.mRawLODThreshold || LevelBit(level) == 0 || mProcessingLOD != 0) return false;

    // The cast to 32 bits keeps the distance small when a 32-bit stamp has wrapped: from
    // 4294967294 to 2 it is 4. The wider type lets `std::abs` take even the lowest 32-bit value.
    const std::int64_t framesSinceRun = static_cast<std::int32_t>(Sys::FrameStamp() - mLastRun);

    // All the passes of one frame draw alike, however soon a background run ends.
    if (HasLOD(level) && mNewMembers.empty()) return !options.mBackgroundTask || framesSinceRun != 0;

    // Limits how often a cell that keeps changing is merged. With a minimum of 10 and a last run
    // in frame 95, frame 100 still draws the members themselves.
    return std::abs(framesSinceRun) >= options.mMinFramesBetweenRuns && StartRun(context, state);
}

// True only if the run has already ended here. A background run gives false, so this walk draws
// the members themselves.
bool LODConsolidationNode::StartRun(ADrawContext& context, const TraversalState& state) {
    const int level = state.mActiveLOD;
    ListOfAgents agents = AgentsOfRun(mCell.World(), state);
    // Leaves before anything is taken from `mNewMembers`, so a later try still finds them.
    if (agents.empty()) return false;

    auto run = std::make_shared<Run>(context, state, std::move(agents), TakeMembersToWalk(level));
    mLastRun = Sys::FrameStamp();
    // Must be set before the run starts: a background run that ended earlier would clear it first,
    // and the level would then stay blocked.
    mProcessingLOD = LevelBit(level);

    // A walk that takes itself to be alone does not claim the nodes it visits, so nothing may run beside it.
    const bool inBackground =
        LODConsolidationOption::Instance().mBackgroundTask && !context.ExclusiveWalk() && run->Detach();
    if (!inBackground) {
        RealizeNodesForConsolidation(*run);
        return true;
    }

    // The exchange destroys the run, and so releases its device, as soon as the work ends, not
    // when the task object goes. The pointer is shared because `std::function` needs a callable
    // that can be copied.
    mCell.World().RunInBackground(
        [this, run = std::move(run)]() mutable { RealizeNodesForConsolidation(*std::exchange(run, nullptr)); });
    return false;
}

UnorderedListOfNodes LODConsolidationNode::TakeMembersToWalk(int level) {
    UnorderedListOfNodes newMembers = std::exchange(mNewMembers, {});

    // The list of new members is now empty, so other levels could not learn of them later and have
    // to start over. If levels 1 and 3 are merged and a member is added, drawing level 1 walks
    // that member alone, and level 3 next walks all.
    if (!newMembers.empty()) {
        for (int other = 0; other < kLODCount; ++other)
            if (other != level) mLODBins[other].clear();
        mHasLOD &= LevelBit(level);
    }

    if (HasLOD(level)) return newMembers;
    // Includes the new members, as the cell already holds them.
    return mCell.Members();
}

void LODConsolidationNode::RealizeNodesForConsolidation(Run& run) {
    // Guards run in reverse order: after a failure the bins are cleared first, and only then may
    // frames use them again.
    const ScopeGuard publish([this] { mProcessingLOD = 0; });
    // Should a node throw, the next run must not find some of the members filed already.
    ScopeGuard startOver([this] { ClearAllLODs(); });

    // All members are filed before a bin is merged, so each mesh is built from its full set.
    run.FileMembers();
    for (const ConsolidationBins* bins : {&mNoLODBins, &mLODBins[run.Level()]})
        for (const AutoPtr<ConsolidationBin>& bin : *bins)
            bin->Consolidate();

    // Dismissed only after the last step that may throw. The level's bit is set before `publish`
    // lets frames in.
    startOver.Dismiss();
    mHasLOD |= LevelBit(run.Level());
}

} // namespace QEL::Graphics
