#pragma once

#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/toolkit/cells/ISpatialCell.h>
#include <qel/toolkit/changes/ChangeFlags.h>
#include <qel/toolkit/changes/NotifierOwner.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace QEL::Graphics {

class ChangeNotice;

/// A node whose children are the nodes of a world of its own. It has no matrix and no box, so it is never culled.
/// Its packet is a `GroupChangePacket`.
class BaseGroupNode : public Identified<BaseGroupNode, ARenderNode, "BaseGroupNode">, public NotifierOwner {
public:
    /// Without a child world.
    BaseGroupNode();
    ~BaseGroupNode() override;

    IWorld* World() const { return mWorld.Get(); }
    /// The group stops following the children of its old world. The new one is asked to hang no notifiers of its own.
    /// Several groups may hold one world: a change that one of them hears of, they all hear of. Nodes that the world
    /// holds already are not followed: for the group to hear of their later edits, hand them in with `AddChild(child,
    /// true)` or a group packet instead. False, with an error reported and nothing changed, for a world that holds the
    /// group, itself or through the worlds of further groups (see `WouldHoldItself`).
    bool World(IWorld* world);

    /// Calls `visit` for every other living group that holds the same child world, each with a reference. Nothing is
    /// visited, and nothing allocated, while the group is the world's only holder.
    void ForEachSharingGroup(FunctionRef<void(BaseGroupNode&)> visit) const;

    /// Guards the notifier lists of the child world's nodes against the hand-overs of the groups that share the world,
    /// which may come and go on other threads. A world that follows those nodes itself, as the merging worlds do, holds
    /// it while it hangs a notifier there or removes one. Empty without a child world.
    std::unique_lock<std::recursive_mutex> LockHandOvers() const;

    /// With `notify`, the group's owners hear of it, and the group hears of every later change of the child.
    /// False when there is no child world or it refuses, as it refuses a group that would hold itself.
    bool AddChild(ARenderNode* child, bool notify);
    bool AddChildAndNotifier(ARenderNode* child) { return AddChild(child, true); }
    bool RemoveChild(ARenderNode* child, bool notify);

    using ARenderNode::GetIterator;
    IteratorPtr GetIterator(ESceneFilter filter) override;
    bool HasChildren() const override;

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return nullptr; }

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override { return {}; }
    bool HasWorldBox() const override { return false; }

    void RealizeNode(ADrawContext&, TraversalState&, IteratorPtr&) override {}

    AutoPtr<ChangePacket> NewChangePacket() override;

    /// How far the strokes of the styled nodes below the group reach out of their boxes (see `ReachOfStroke`), in the
    /// units of its own world: its own matrix does not carry them. Nothing without a world. Measured anew at each call;
    /// a `GroupNode` keeps it beside its box. Any number of threads may ask while the group does not change.
    virtual ISpatialCell::StrokeReach ReachOfMembers() const;

private:
    friend class GroupChangePacket;
    friend class DirectFillNotice;

    /// Both leave the group's owners uninformed.
    bool AddFollowedChild(ARenderNode& child);
    bool RemoveFollowedChild(ARenderNode& child);

    /// Files the group under its world among the world's holders, or takes it out and lets go of the hand-over lock,
    /// if it holds it.
    void EnterHolders();
    void LeaveHolders(std::unique_lock<std::recursive_mutex>& handingOver);
    /// Before the group lets go of a world that others hold: the children that it follows are followed by one of
    /// those from now on, so that their changes still reach the world and its holders. Groups on other threads may
    /// hold the world too: the answer guards the world's hand-overs until the group has left its holders.
    std::unique_lock<std::recursive_mutex> HandOverFollowedChildren();

    friend bool WouldHoldItself(const IWorld& world, const ARenderNode& node);
    friend void NotePlacement(const IWorld& world, ARenderNode& node, bool placed);
    friend bool NotePlacementUnlessHoldingItself(const IWorld& world, ARenderNode& node);
    friend void ForgetPlacements(const IWorld& world);

    /// Whether `target` is one of the worlds or lies above them. The caller holds the holders' table.
    static bool IsAmongOrAbove(const std::vector<const IWorld*>& worlds, const IWorld& target);
    /// False when showing the world would have the group hold itself: the world is one that holds it, or lies above
    /// one. Otherwise the walks upward count the group among the world's holders from now on, until `EndShowing`, once
    /// it is filed there: two threads cannot each close half of a loop.
    bool BeginShowing(const IWorld& world);
    void EndShowing();
    /// Files one more copy of the group in the world, in its worlds and in the world's record. The caller holds the
    /// holders' table.
    static void FileCopy(const IWorld& world, BaseGroupNode& group);
    /// Takes the group out of the records of the worlds that hold it, as it goes.
    void LeavePlacements();

    AutoPtr<IWorld> mWorld;
    /// Whether another group holds the same world; kept by the holders' table.
    std::atomic<bool> mSharesWorld = false;
    /// The worlds that hold the group, once for each copy; kept by the holders' table, under its lock.
    std::vector<const IWorld*> mPlacedIn;
    /// The world under which the holders' table files the group, the other side of its entry there; kept by the table,
    /// under its lock, so that a walk down from a world need not read `mWorld` while another thread replaces it.
    const IWorld* mFiledUnder = nullptr;
    /// Where the group stands among the holders of `mFiledUnder`, so that it leaves them in a step; kept with it.
    std::size_t mFiledAt = 0;
};

/// Whether placing the node in the world would have the world hold itself: the node is a group whose world is that
/// world or lies above it, through the groups that hold it and the worlds that hold those. The walk goes up from the
/// world and down from the group's world, the shorter way first, and reads the records of groups only, never the
/// other nodes of a world. Worlds that the library does not make keep no record of the groups in them, and what they
/// hold is not followed.
bool WouldHoldItself(const IWorld& world, const ARenderNode& node);
/// `WouldHoldItself`, with an error reported when it would.
bool RefusesToHoldItself(const IWorld& world, const ARenderNode& node);

/// Brackets a node's coming to or leaving a world that groups hold, when the host does it directly, as it may until the
/// first frame: the owners of those groups hear of a change of what the groups hold, so that a world that filed a group
/// by the box of a world yet to be filled files it anew. It does nothing for a world that no group holds, nor within a
/// group's own `AddChild` and `RemoveChild`, whose `notify` decides.
class [[nodiscard]] DirectFillNotice {
public:
    DirectFillNotice(const IWorld& world, ChangeFlags flags);
    DirectFillNotice(const DirectFillNotice&) = delete;
    DirectFillNotice& operator=(const DirectFillNotice&) = delete;
    ~DirectFillNotice();

private:
    std::unique_ptr<ChangeNotice> mNotice;
};

/// Whether a change below the group has marked it `NodeFlags::AboutToChange`. The changes put that mark on groups
/// only; on another node, such as an image, the same bit is the host's `NodeFlags::InstancedImage`, so a reader that
/// may meet both asks here.
bool IsGroupAboutToChange(const ARenderNode& node);

/// A group that places its children with a matrix and has a box around them, by which it is sorted and culled.
class GroupNode : public Identified<GroupNode, BaseGroupNode, "GroupNode"> {
public:
    GroupNode();

    using BaseGroupNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return mMatrix.Get(); }
    void WorldMatrix(SharedMatrix* matrix, bool foldOrigin = true) override;
    void WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) override;

    SBox3 WorldBox() override;
    /// Gathers the children's boxes as this walk sees them. The result is kept only if every child had one.
    SBox3 WorldBox(ADrawContext& context, TraversalState& state) override;
    void WorldBox(const SBox3& box) override;
    bool HasWorldBox() const override { return HasChildren(); }
    /// What `WorldBox()` gives, where the group keeps it: null until it is known, and after a child has changed.
    const SBox3* KeptWorldBox() const { return HasAny(NodeFlags::WorldBoxValid) ? &mWorldBox : nullptr; }

    /// Kept while the box is, and measured anew with it: the frustum agent culls the group by its box grown so, as it
    /// culls a styled node. A change below the group that brings a new style graph lets go of the box as one that
    /// moves a child does.
    ISpatialCell::StrokeReach ReachOfMembers() const override;

private:
    /// Lets go of the kept reach, for a box that is being measured or set anew.
    void ForgetReach() const { mReachKnown.store(false, std::memory_order_relaxed); }

    AutoPtr<SharedMatrix> mMatrix;
    SBox3 mWorldBox;
    /// The kept reach; written only while the box is valid, by whichever thread asks first.
    mutable std::atomic<double> mReachInPixels = 0;
    mutable std::atomic<double> mReachInModelUnits = 0;
    mutable std::atomic<bool> mReachKnown = false;
};

} // namespace QEL::Graphics
