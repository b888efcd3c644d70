#pragma once

#include <qel/consolidation/LODCells.h>
#include <qel/consolidation/instancing/InstancingBin.h>

#include <array>

namespace QEL::Graphics::Instancing {

class LODInstancingCell;

/// Draws the direct members of one cell. For each level of detail it keeps bins, which it fills in the frame that first
/// needs them, on the visiting thread. Members that arrive later join the bins of the level drawn next; the other
/// levels are then dropped.
///
/// It has no lock of its own: one thread at a time visits a node, and members change between frames or in a split,
/// which comes before any visit.
class LODInstancingNode final : public Identified<LODInstancingNode, ARenderNode, "LODInstancingNode">,
                                public FixedBlockAllocated {
public:
    /// The cell owns the node.
    explicit LODInstancingNode(LODInstancingCell& cell);

    bool IsOriginal() const override { return false; }

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return SharedMatrix::Identity(); }
    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;

    /// Leaves in `extra` what the bins of the state's level hold. Under an override effect, as in a pick pass, it
    /// leaves the cell's occurrences instead.
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    void AddNode(OccurrenceNode& occurrence);
    /// A bin goes with its last member.
    void RemoveNode(OccurrenceNode& occurrence);
    /// Drops the bins of every level, and forgets which members are new.
    void ClearAllLODs();

    bool HasLOD(int level) const { return (mLevels & LevelBit(level)) != 0; }
    int ClosestLOD(int level) const { return ClosestLevel(mLevels, level); }

    const InstancingBins& Bins(int level) const { return mBins[level]; }
    /// The bin for the item, made if need be. Null, and whatever has no key, share one bin for each level. `mirrors`
    /// says whether the item's matrix mirrors it: such items have bins of their own.
    InstancingBin& FindBin(int level, const ARenderNode& node, const IRenderItem* item, bool mirrors = false);

private:
    void BringUpToDate(int level, const ADrawContext& context, const TraversalState& state);
    /// Files the occurrences at the level of `root`, a state of its own, and instances its bins. Levels of parts are
    /// measured where `drawn` shows the world.
    void RealizeNodesForInstancing(const ADrawContext& context, const TraversalState& drawn, const TraversalState& root,
                                   const UnorderedListOfNodes& occurrences);
    void DropLevel(int level);

    LODInstancingCell& mCell;
    std::array<InstancingBins, kLODCount> mBins;
    UnorderedListOfNodes mNewMembers;
    /// Bit n is set when level n has been realized.
    std::uint32_t mLevels = 0;
};

} // namespace QEL::Graphics::Instancing
