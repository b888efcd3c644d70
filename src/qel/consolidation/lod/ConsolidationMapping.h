#pragma once

#include <qel/toolkit/nodes/ARenderNode.h>
#include <qel/toolkit/nodes/RenderNodeList.h>

namespace QEL::Graphics {

class ConsolidationBin;
class LODConsolidatedWorld;
class LODConsolidationCell;

/// What became of one member of a `LODConsolidatedWorld`, so that exactly that can be undone when it leaves. A node
/// carries its mappings, one for each world, as a chain in one attachment.
class ConsolidationMapping final : public Identified<ConsolidationMapping, IBaseInterface, "ConsolidationMapping"> {
public:
    /// What a bin draws unmerged for the node: a copy of one of its items, or the node itself. The bin holds it.
    struct Item {
        const ConsolidationBin* bin;
        const ARenderNode* node;
    };

    explicit ConsolidationMapping(const LODConsolidatedWorld& world) : mWorld(&world) {}

    /// Null for a null node, and for one that is no member of the world.
    static ConsolidationMapping* GetFromNode(const ARenderNode* node, const LODConsolidatedWorld* world);
    static ConsolidationMapping& FindOrAdd(ARenderNode& node, const LODConsolidatedWorld& world);
    /// The node has left its bins.
    static void RemoveFromNode(ARenderNode& node, const LODConsolidatedWorld& world);

    /// The cell that holds the node.
    LODConsolidationCell* mCell = nullptr;
    /// The bins that hold something of the node. They keep this list, and `mItems`, up to date.
    std::vector<ConsolidationBin*> mBins;
    std::vector<Item> mItems;
    /// Whether a run has dealt with the node. One without levels of detail then needs no other.
    bool mIsFiled = false;

private:
    const LODConsolidatedWorld* mWorld;
    std::unique_ptr<ConsolidationMapping> mNext;
};

} // namespace QEL::Graphics
