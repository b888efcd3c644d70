#pragma once

#include <qel/consolidation/buckets/ConsolidationBucket.h>

namespace QEL::Graphics {

class ConsolidatedWorld;

/// One merge of one bucket: turns the candidates of every cell of its tree into merged nodes.
class BucketMerger {
public:
    BucketMerger(ConsolidatedWorld& world, ConsolidationBucket& bucket) : mWorld(world), mBucket(bucket) {}

    /// Both work on a cell and all below it, and answer true when those have no members.
    ///
    /// No mesh exceeds the world's primitive limit. The last node of a cell stays open for later candidates.
    bool ConsolidateCell(BSPCell& cell);
    /// For a bucket of `ConsolidationLodRenderItem`s: leaves one `ConsolidationLodNode` in each cell.
    bool ConsolidateLODCell(BSPCell& cell);

private:
    using Members = std::span<const AutoPtr<ARenderNode>>;

    /// Turns the merged nodes that lost a source back into candidates.
    static void HandleDeletedItems(BSPCell& cell);

    bool MergeTree(BSPCell& cell, ListOfNodes (BucketMerger::*mergeMembers)(Members));
    ListOfNodes MergeUpToLimit(Members members);
    ListOfNodes MergeByLevel(Members members);

    AutoPtr<ConsolidationNode> MergeIntoNode(Members members);
    /// Appends a candidate or an earlier merged node, and moves its sources to `target`.
    void Absorb(ARenderNode& member, ConsolidationItem& target, MergedMeshBuilder& builder);
    void AppendGeometry(ARenderNode& member, MergedMeshBuilder& builder, bool pageOut);
    /// `mesh` itself, or a `LODMesh` whose coarse level holds only the large ones of the members that went into it.
    AutoPtr<IRenderGeom> GenerateLODMesh(Members members, const AutoPtr<SimpleMesh>& mesh);

    ConsolidatedWorld& mWorld;
    ConsolidationBucket& mBucket;
};

} // namespace QEL::Graphics
