#pragma once

#include <qel/consolidation/instancing/InstancingNode.h>
#include <qel/toolkit/changes/DependencyNotifier.h>
#include <qel/toolkit/nodes/RenderNodeList.h>
#include <qel/toolkit/occurrences/AOccurrenceNode.h>

namespace QEL::Graphics::Instancing {

class InstancingBin;
class LODInstancingCell;
class LODInstancingWorld;
class OccurrenceNode;

/// Hangs on a scene node, one for each of its occurrences, and takes that out of its world when the node leaves or
/// changes in a way that shows in an instance. It ends with the occurrence.
class InstancingNotifier final : public Identified<InstancingNotifier, DependencyNotifier, "InstancingNotifier"> {
public:
    InstancingNotifier(ARefCounted& source, OccurrenceNode& occurrence, LODInstancingWorld& world);

    void NodeAboutToChange(ARenderNode& node, ChangeFlags flags) override;
    void NodeChanged(ARenderNode&, ChangeFlags) override {}
    void RemoveNodeImp(ARenderNode& node) override;

private:
    OccurrenceNode& mOccurrence;
    LODInstancingWorld& mWorld;
};

/// A member of the instancing world. It knows what it has in each bin, so that it can leave without a search.
class OccurrenceNode final
    : public Identified<OccurrenceNode, Occurrences::AOccurrenceNode, "Instancing.OccurrenceNode">,
      public FixedBlockAllocated {
public:
    /// What the occurrence has in one bin.
    struct Share {
        /// Not held: a bin takes its shares away before it ends.
        InstancingBin* bin;
        /// The occurrence's position among the bin's members.
        std::size_t slot;
        ListOfInstancingSegment segments;
        /// Those of the bin's uninstanced nodes that are copies of its items, or itself. The bin holds them.
        std::vector<ARenderNode*> items;
    };

    explicit OccurrenceNode(const TraversalState& state);
    ~OccurrenceNode() override;

    /// Takes over the present flags of the scene node.
    void CopySourceFlags();

    /// Hangs the notifier on the scene node. `owner` is the world that holds that node.
    void FollowSource(ARefCounted& owner, LODInstancingWorld& world);
    /// False also when the owner has ended its notifiers without a word.
    bool FollowsSource() const { return mNotifier && !mNotifier->IsRemoved(); }
    void StopFollowing();

    /// The cell whose member it is, or null.
    LODInstancingCell* OwningCell() const { return mCell; }
    void OwningCell(LODInstancingCell* cell) { mCell = cell; }

    const std::vector<Share>& Shares() const { return mShares; }

private:
    friend InstancingBin;

    std::vector<Share> mShares;
    AutoPtr<InstancingNotifier> mNotifier;
    LODInstancingCell* mCell = nullptr;
};

} // namespace QEL::Graphics::Instancing
