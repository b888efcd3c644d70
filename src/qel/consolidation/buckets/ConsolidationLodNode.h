// How a ConsolidatedWorld merges nodes that have levels of detail of their own. The host drives this: it walks the
// world's raw LOD scene on one thread, sweeps it, has the LOD buckets consolidated, and walks those.
#pragma once

#include <qel/consolidation/buckets/ConsolidationNode.h>

namespace QEL::Graphics {

class ConsolidatedWorld;

/// Waits for a walk to choose a level for its source. The first one files the source's items of that level with the
/// world, or, if any is transparent, clipped or too large, has the source drawn unmerged.
class RawLODNode final : public AStandInNode {
public:
    /// The world is not held.
    RawLODNode(ARenderNode& source, ConsolidatedWorld& world) : AStandInNode(source), mWorld(world) {}

    bool IsRealized() const { return mRealized; }
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    ConsolidatedWorld& mWorld;
    bool mRealized = false;
};

/// A candidate that was realized at one level.
class ConsolidationLodRenderItem final : public CandidateItemNode {
public:
    /// `itemIndex` is the item's position among those that the source has cached at that level.
    ConsolidationLodRenderItem(IRenderItem& item, ARenderNode& source, int lod, int itemIndex)
        : CandidateItemNode(item, source), mLod(lod), mItemIndex(itemIndex) {}

    int LOD() const { return mLod; }
    int ItemIndex() const { return mItemIndex; }
    IConsolidateableGeom* Mesh() const override { return SimpleMeshOf(Item().RenderGeometry(), mLod); }

private:
    int mLod;
    int mItemIndex;
};

/// A merged node that merges its sources again whenever it is drawn at a finer level than any before.
class ConsolidationLodNode final : public Identified<ConsolidationLodNode, ConsolidationNode, "ConsolidationLodNode"> {
public:
    using Identified::Identified;

    struct SourceStats {
        int lod;
        int vertexCount;
    };

    /// One entry for each source and level that was appended.
    std::span<const SourceStats> Stats() const { return mStats; }
    void AddSourceStats(int lod, int vertexCount);
    /// The finest level attempted; -1 at first.
    int EffectiveMaxLod() const { return mMaxLod; }

    void AddLevel(int lod, AutoPtr<SimpleMesh> mesh);
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    /// Gives up, silently, when a source has nothing at the state's level.
    void AppendLODConsolidation(ADrawContext& context, const TraversalState& state, IteratorPtr& extra);

    std::vector<SourceStats> mStats;
    int mMaxLod = -1;
};

} // namespace QEL::Graphics
