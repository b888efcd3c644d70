#pragma once

#include <qel/toolkit/cells/BSPCell.h>
#include <qel/toolkit/changes/ChangeFlags.h>

#include <unordered_set>

namespace QEL::Graphics {

/// The nodes of a world, filed by place: a BSP tree, and beside it a plain list of those that have one of the flags
/// `OutsideTrees` or a box with a face that is not a number. A node whose style graph changes is filed again, so that
/// the cells above it take the reach of its stroke. It keeps each
/// node in the right place across the notices of a change.
///
/// One thread changes it, never during a walk; any number may iterate it at once.
class SpatialIndex {
public:
    /// With `groupsBeside`, also the groups that `KeptOutsideTrees` names stand beside the tree: for a world that walks
    /// its groups whole. A world that follows the nodes inside its groups by itself leaves it off.
    explicit SpatialIndex(bool groupsBeside = false) : mGroupsBeside(groupsBeside) {}

    void Add(ARenderNode& node);
    /// False when the node is not held.
    bool Remove(ARenderNode& node);
    /// Replaces the root.
    void Clear();
    /// In constant time: a walk asks it of every group's world.
    int Count() const { return mTreeCount + mOutside.LiveCount(); }

    /// A node whose box may move leaves the tree until `NodeChanged`: every copy of it at the first notice of a change,
    /// also where its box changed before that notice and no longer leads to where the tree filed it. That search
    /// costs nothing more for a node of one home; for one that another tree holds too, a descent by its box, and where
    /// that finds no copy, a walk of the whole tree. The pairs of several nodes may overlap, and nodes that are not
    /// held are ignored.
    void NodeAboutToChange(ARenderNode& node, ChangeFlags flags);
    void NodeChanged(ARenderNode& node);
    /// See IWorld::PrefetchChanges.
    void PrefetchChanges(std::span<ISpatialNode* const> nodes) const { mRoot->PrefetchRoads(nodes); }
    /// See IWorld::PrefetchFilings.
    void PrefetchFilings(std::span<ISpatialNode* const> nodes, std::span<const SBox3> boxes) const {
        mRoot->PrefetchFilings(nodes, boxes);
    }

    /// Not for adding or removing members.
    BSPCell& Root() const { return *mRoot; }
    const RenderNodeList& OutsideNodes() const { return mOutside; }

    /// Yields the root, even if it is empty, and then the outside nodes in the order of their arrival.
    IteratorPtr GetIterator();

    /// Whether a tree can file a node of that box. No plane tells the side of a face that is not a number, and no
    /// cell's box grows to hold it: such a node waits beside the tree until its box is a number again.
    static bool TreeCanFile(const SBox3& box);

private:
    struct NodeInChange {
        AutoPtr<ARenderNode> mNode;
        bool mWasOutside;
        /// How many of the node's places in the tree it has left.
        int mTakenOut = 0;
        /// The home that it left, where its home named it.
        const BSPCell* mFormerHome = nullptr;
    };

    /// Whether the node belongs in the plain list rather than the tree.
    bool KeptOutside(ARenderNode& node) const;
    /// With the node as a group, or null if it is none.
    bool KeptOutside(ARenderNode& node, const BaseGroupNode* group) const;
    /// Where a held node stands now. A group in the tree may have gained children kept outside since it was filed.
    bool IsOutside(ARenderNode& node) const;
    /// With `former`, filed again about the home that it left.
    void Add(ARenderNode& node, const BSPCell* former);
    std::vector<NodeInChange>::iterator FindChange(const ARenderNode& node);
    bool RemoveFrom(bool outside, ARenderNode& node);
    /// With `searchAll`, also where the node's present box does not lead. Into `former`, the home that it left.
    bool RemoveFromTree(ARenderNode& node, bool searchAll = false, const BSPCell** former = nullptr);
    /// Every copy of the node that the search by its present box still finds, or with `searchAll` that is still in the
    /// tree wherever it was filed; how many.
    int RemoveOtherCopies(ARenderNode& node, bool searchAll);

    bool mGroupsBeside;
    AutoPtr<BSPCell> mRoot = Make<BSPCell>();
    int mTreeCount = 0;
    /// The groups in the tree. One that gains or loses children changes its box without notice.
    std::unordered_multiset<const ARenderNode*> mGroups;
    RenderNodeList mOutside;
    std::vector<NodeInChange> mChanges;
    Threads::SpinMutex mCompressLock;
};

} // namespace QEL::Graphics
