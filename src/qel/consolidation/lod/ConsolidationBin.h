#pragma once

#include <qel/consolidation/lod/ConsolidatedNode.h>
#include <qel/consolidation/lod/ConsolidationMapping.h>

namespace QEL::Graphics {

/// The render items of one cell and level whose keys match: merged into meshes where they can be, otherwise drawn as
/// they are. It belongs to whoever is realizing its `LODConsolidationNode`, or running that node's merge.
///
/// A member is a node of the cell, given with its mapping. The bin and the mapping list each other until the member is
/// removed or the bin is cleared.
class ConsolidationBin final : public Identified<ConsolidationBin, ARefCounted, "ConsolidationBin">,
                               public FixedBlockAllocated {
public:
    /// The world is not held.
    ConsolidationBin(LODConsolidatedWorld& world, BucketKeyPtr key) : mWorld(world), mKey(std::move(key)) {}
    ~ConsolidationBin() override;

    const BaseBucketKey& Key() const { return *mKey; }
    const UnorderedListOfNodes& UnconsolidatedItems() const { return mUnconsolidatedItems; }
    std::span<const AutoPtr<ConsolidatedNode>> ConsolidationNodes() const { return mConsolidationNodes; }
    bool IsEmpty() const { return mUnconsolidatedItems.empty() && mQueue.empty() && mConsolidationNodes.empty(); }

    /// The unmerged nodes, then the merged ones; null beyond the last.
    ARenderNode* NodeAt(std::size_t position) const;

    /// An opaque simple mesh that is not too large, of a node that allows merging. `item` is one of the state's.
    static bool CanBeConsolidated(const ADrawContext& context, const TraversalState& state, const IRenderItem& item);

    /// True when the item waits for `Consolidate`; otherwise the bin has made a node that draws a copy of it.
    bool Add(const ADrawContext& context, const TraversalState& state, IRenderItem& item, ARenderNode& member,
             ConsolidationMapping& mapping);
    /// Has the member itself drawn.
    void AddWhole(ARenderNode& member, ConsolidationMapping& mapping);

    /// Merges the waiting items, first into the meshes that have room.
    void Consolidate();

    /// The merged meshes lose the member with the next `UpdateConsolidation`.
    void Remove(const ARenderNode& member, ConsolidationMapping& mapping);
    void UpdateConsolidation();

    void Clear();

private:
    struct QueuedItem {
        AutoPtr<ARenderNode> member;
        AutoPtr<IRenderItem> item;
        AutoPtr<IConsolidateableGeom> mesh;
        /// Into the key's locale; null is the identity.
        AutoPtr<SharedMatrix> matrix;
    };

    void Link(ConsolidationMapping& mapping);
    void Unlink(ConsolidationMapping& mapping);
    AutoPtr<SharedMatrix> MatrixInKeyLocale(const TraversalState& state, const IRenderItem& item) const;

    /// A node with room for so many more primitives, whose present mesh is put into the empty builder.
    ConsolidatedNode& FindConsolidationNode(int primitiveCount, MergedMeshBuilder& builder);
    void Append(const QueuedItem& queued, ConsolidatedNode& node, MergedMeshBuilder& builder);

    LODConsolidatedWorld& mWorld;
    BucketKeyPtr mKey;
    UnorderedListOfNodes mUnconsolidatedItems;
    std::vector<AutoPtr<ConsolidatedNode>> mConsolidationNodes;
    std::vector<QueuedItem> mQueue;
    std::vector<ConsolidationMapping*> mMappings;
    /// False while a mesh may still draw a member that was removed.
    bool mCompact = true;
};

using ConsolidationBins = std::vector<AutoPtr<ConsolidationBin>>;

} // namespace QEL::Graphics
