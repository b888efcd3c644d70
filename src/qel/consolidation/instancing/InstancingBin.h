#pragma once

#include <qel/consolidation/instancing/InstancingBinKey.h>
#include <qel/consolidation/instancing/OccurrenceNode.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Devices {
class VertexBufferBuilder;
}

namespace QEL::Graphics::Instancing {

/// The render items of one cell and level whose keys match. Those that can be instanced become records of instancing
/// nodes, and the others copies that are drawn one by one.
///
/// It belongs to the thread that visits its `LODInstancingNode`, or that changes the scene.
class InstancingBin final : public Identified<InstancingBin, ARefCounted, "InstancingBin">, public FixedBlockAllocated {
public:
    /// A bin without a key instances nothing.
    explicit InstancingBin(std::unique_ptr<InstancingBinKey> key);
    ~InstancingBin() override;

    InstancingBinKey* Key() const { return mKey.get(); }
    bool IsEmpty() const { return mMembers.empty(); }

    const UnorderedListOfNodes& UninstancedItems() const { return mUninstancedItems; }
    /// Each is an `InstancingNode`.
    const UnorderedListOfNodes& InstancingNodes() const { return mInstancingNodes; }

    /// Whether the state's first item is an opaque one of a candidate, and a record can say all that sets it apart.
    bool CanBeInstanced(const ADrawContext& context, const TraversalState& state);

    /// Files the state's first item, if it has one. True when that now waits for `Instance`.
    bool Add(const ADrawContext& context, TraversalStatePtr state, OccurrenceNode& occurrence);
    /// Files an occurrence that is to be walked as it is.
    void AddWhole(OccurrenceNode& occurrence);
    /// Turns the waiting items into new instancing nodes.
    void Instance();

    /// The occurrence's copies go at once, its records at the next `UpdateInstancing`.
    void Remove(OccurrenceNode& occurrence);
    /// Compacts the instance buffers after removals, and drops the nodes that are left without a record.
    void UpdateInstancing();
    /// Also takes the bin's shares from its occurrences.
    void Clear();

    /// The first instancing node with free space, whose records are appended to `records`. Null when there is none,
    /// or when its format is not the builder's.
    InstancingNode* FindInstancingNode(VertexBufferBuilder& records) const;

    /// Yields the uninstanced nodes, then the instancing nodes.
    IteratorPtr GetIterator() const;

private:
    struct WaitingItem {
        TraversalStatePtr state;
        OccurrenceNode* occurrence;
    };

    /// Makes the occurrence a member if it is none.
    OccurrenceNode::Share& ShareOf(OccurrenceNode& occurrence);
    std::vector<OccurrenceNode::Share>::iterator FindShare(OccurrenceNode& occurrence) const;
    void Unlink(OccurrenceNode& occurrence);

    void AddUninstanced(ARenderNode& node, OccurrenceNode& occurrence);
    void ConstructInstancingNode(std::span<const WaitingItem> items);
    bool AddToInstancingMesh(const WaitingItem& waiting, VertexBufferBuilder& records, InstancingItem& item);

    std::unique_ptr<InstancingBinKey> mKey;
    std::vector<AutoPtr<OccurrenceNode>> mMembers;
    std::vector<WaitingItem> mWaiting;
    UnorderedListOfNodes mUninstancedItems;
    UnorderedListOfNodes mInstancingNodes;
    bool mUpToDate = true;
};

using InstancingBins = std::vector<AutoPtr<InstancingBin>>;

} // namespace QEL::Graphics::Instancing
