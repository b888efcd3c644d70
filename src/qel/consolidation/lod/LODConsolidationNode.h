#pragma once

#include <qel/consolidation/LODCells.h>
#include <qel/consolidation/lod/ConsolidationBin.h>

#include <array>

namespace QEL::Graphics {

class LODConsolidationCell;

/// Draws the members of one cell. Each time it is realized it hands the walk either the members themselves or its
/// merged meshes for the state's level of detail, which it first makes if need be, in the frame or beside it.
///
/// At most one such run is in progress for a node. Until it ends, the bins are its own and frames get the members.
class LODConsolidationNode final : public Identified<LODConsolidationNode, ARenderNode, "LODConsolidationNode">,
                                   public FixedBlockAllocated {
public:
    /// The cell is not held.
    explicit LODConsolidationNode(LODConsolidationCell& cell);

    bool IsOriginal() const override { return false; }
    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return nullptr; }
    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    bool HasLOD(int level) const { return (mHasLOD & LevelBit(level)) != 0; }
    bool ProcessingLOD(int level) const { return (mProcessingLOD & LevelBit(level)) != 0; }
    int ClosestLOD(int level) const { return ClosestLevel(mHasLOD, level); }

    // All that follows is for times when no run is in progress, or for the run itself.

    const ConsolidationBins& Bins(int level) const { return mLODBins[level]; }
    /// Those of the members that look the same at every level.
    const ConsolidationBins& NoLODBins() const { return mNoLODBins; }

    /// The bin for an item of `node`, which is `member` or lies below it; without an item, for the member as a whole.
    /// Made if need be. Null for a level out of range.
    ConsolidationBin* FindBin(int level, const ARenderNode& member, const ARenderNode& node, const IRenderItem* item);

    void AddNode(ARenderNode& member) { mNewMembers.emplace_back(&member); }
    void RemoveNode(ARenderNode& member);
    /// Drops every bin, so that the next run starts from all the cell's members.
    void ClearAllLODs();

private:
    class Run;
    using LevelMask = std::atomic<std::uint32_t>;

    /// Starts a run if one is due. False when the members themselves are to be drawn.
    bool PrepareLevel(ADrawContext& context, const TraversalState& state);
    bool StartRun(ADrawContext& context, const TraversalState& state);
    /// The members that a run for the level has to walk. New members outdate all other levels.
    UnorderedListOfNodes TakeMembersToWalk(int level);
    void RealizeNodesForConsolidation(Run& run);

    LODConsolidationCell& mCell;
    std::array<ConsolidationBins, kLODCount> mLODBins;
    ConsolidationBins mNoLODBins;
    /// Added since the last run.
    UnorderedListOfNodes mNewMembers;

    /// A run publishes its bins by setting its bit in the first and then clearing it in the second.
    LevelMask mHasLOD = 0;
    LevelMask mProcessingLOD = 0;
    /// The frame stamp at which the last run started.
    std::uint32_t mLastRun = 0;
};

} // namespace QEL::Graphics
