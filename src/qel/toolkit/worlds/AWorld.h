#pragma once

#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/toolkit/cells/ISpatialCell.h>
#include <qel/toolkit/changes/ChangeFlags.h>
#include <qel/toolkit/changes/NotifierOwner.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <atomic>
#include <optional>

namespace QEL::Graphics {

class BaseGroupNode;

void NotePlacement(const IWorld& world, ARenderNode& node, bool placed);
bool NotePlacementUnlessHoldingItself(const IWorld& world, ARenderNode& node);

/// The base of every world of the library: it takes render nodes only, keeps the world's box, and hangs the notifiers.
///
/// A subclass stores the nodes. Its `Clear` calls `ClearNotifiers`, `ForgetPlacements` and `InvalidateWorldBox`;
/// destruction needs none of them. A subclass that lets a node go by itself, not through `Remove`, tells
/// `NotePlacement`.
class AWorld : public Identified<AWorld, IWorld, "AWorld">, public AAttachable, public NotifierOwner {
public:
    ~AWorld() override;

    /// Both answer false for null and for anything but a render node. `Add` refuses, with an error reported, a group
    /// that would have the world hold itself (see `WouldHoldItself`).
    bool Add(ISpatialNode* node) override;
    bool Remove(ISpatialNode* node) override;

    /// The subclass's own storing and dropping, with no regard to notifiers. `Remove` keeps the node alive meanwhile.
    /// The worlds of the library refuse a group here too, as `Add` does, when it would have the world hold itself.
    virtual bool AddNode(ARenderNode* node) = 0;
    virtual bool RemoveNode(ARenderNode* node) = 0;

    /// May be called from several threads at once.
    SBox3 WorldBox(double time) override;

    bool SupportsNotification() const override { return mSupportsNotification; }
    /// Ignored unless the world is empty.
    void SupportsNotification(bool supports) override;
    /// Whether groups hold the world, so that a node that the host adds or removes directly where the world hangs no
    /// notifiers reaches their owners (see `DirectFillNotice`). Kept by the groups.
    bool IsHeldByGroups() const { return mHeldByGroups.load(std::memory_order_relaxed); }
    void IsHeldByGroups(bool held) { mHeldByGroups.store(held, std::memory_order_relaxed); }

    /// Whether it keeps nodes beside a spatial tree of its own (see `KeptOutsideTrees`). A world that keeps none apart
    /// answers false.
    virtual bool HoldsNodesOutsideTrees() const { return false; }

    /// For worlds of a host that have a store of their own.
    virtual bool Load() { return false; }
    virtual bool Save() { return false; }

protected:
    AWorld() = default;
    /// A copy starts as a new world does.
    AWorld(const AWorld&) : AWorld() {}
    AWorld& operator=(const AWorld&) = delete;

    /// For the subclass's `AddNode`, before it stores the node: a group that the host hands in directly, not through
    /// `Add`, is noted as `Add` notes it, and refused (false), with an error reported, when it would have the world
    /// hold itself. True for every other node, at the cost of a test of its flags: a group carries
    /// `NodeFlags::NotCulled` or, once it has a box, `NodeFlags::BoxedGroup`.
    bool NoteDirectAdd(ARenderNode& node) {
        return !node.HasAny(NodeFlags::NotCulled | NodeFlags::BoxedGroup) || &node == mNotedNode ||
               NotePlacementUnlessHoldingItself(*this, node);
    }
    /// For the subclass's `RemoveNode`, once a copy of the node has gone: a group let go directly, not through
    /// `Remove`, is no longer noted for that copy.
    void NoteDirectRemove(ARenderNode& node) {
        if (&node != mNotedNode) NotePlacement(*this, node, false);
    }

    /// Measures the nodes that the raw iterator yields.
    virtual SBox3 ComputeWorldBox(double time);
    void InvalidateWorldBox() { mBox.reset(); }

private:
    /// Runs the change with `mNotedNode` naming the node, until it ends however it ends.
    bool WithNoted(const ARenderNode& node, FunctionRef<bool()> change);
    bool AddLinked(ARenderNode& node);
    bool RemoveLinked(ARenderNode& node);

    struct TimedBox {
        double time;
        SBox3 box;
    };

    std::optional<TimedBox> mBox;
    std::mutex mBoxMutex;
    bool mSupportsNotification = false;
    std::atomic<bool> mHeldByGroups = false;
    /// The node of the `Add` or `Remove` under way, which notes the node itself, so that `AddNode` and `RemoveNode`
    /// leave the notes alone. The world's changes do not overlap.
    const ARenderNode* mNotedNode = nullptr;
};

/// A world's record of one copy more, or one fewer, of a group that it holds, by which `WouldHoldItself` finds the
/// worlds above a group; nothing for other nodes, nor for a copy that the world has no record of. `ForgetPlacements`
/// drops the world's records at once, for a world that lets all its nodes go, as in its `Clear` and its destruction.
void NotePlacement(const IWorld& world, ARenderNode& node, bool placed);
/// `NotePlacement` of one copy more, unless the node would have the world hold itself, which is reported (see
/// `WouldHoldItself`). The question and the record share one lock, so that two threads cannot each close half of a
/// loop.
bool NotePlacementUnlessHoldingItself(const IWorld& world, ARenderNode& node);
void ForgetPlacements(const IWorld& world);

/// Whether worlds keep the node beside their spatial trees: it has one of the flags `OutsideTrees`, or it is a group
/// whose world holds such nodes. Where those lie depends on the walk, and the group's box leaves them out, so a cell
/// that the group's box placed it in could be culled with them.
bool KeptOutsideTrees(const ARenderNode& node);
/// The group's part of `KeptOutsideTrees`, for a caller that has the group at hand.
bool GroupHoldsNodesOutsideTrees(const BaseGroupNode& group);
/// Whether the node's style graph lays a stroke that reaches out of the node's box, or the node draws beyond its box by
/// a reach of its own (`ARenderNode::ReachInPixels`), or it is a group with such nodes below it. The frustum agent
/// culls such a node by its box grown by that reach, in pixels or in model units, which no cell's box holds: the cells
/// that take it keep the reach beside their boxes (see `ISpatialCell::ReachOfStrokes`). The inline part is one test of
/// the flags, which is all that a node without a graph pays where it is filed; a group without a box is never filed in
/// a tree.
bool StrokeOfGraphReachesOutOfBox(const ARenderNode& node);
inline bool StrokeReachesOutOfBox(const ARenderNode& node) {
    return node.HasAny(NodeFlags::HasStyleGraph | NodeFlags::ReachesOutOfBox | NodeFlags::BoxedGroup) &&
           StrokeOfGraphReachesOutOfBox(node);
}
/// How far the stroke reaches out of the node's box, the model units carried to world units by its own matrix, and at
/// least the node's own reach in pixels; for a group, how far those of the nodes below it reach
/// (`BaseGroupNode::ReachOfMembers`), carried by its matrix.
ISpatialCell::StrokeReach ReachOfStroke(const ARenderNode& node);
/// The largest `ReachOfStroke` of the world's nodes. A cell that keeps the reach of its members answers for them.
ISpatialCell::StrokeReach ReachOfStrokesIn(IWorld& world);
/// How far along a world axis the matrix may carry a unit step of the model, and no less than 1; 1 for null.
double LargestStretchOf(const SharedMatrix* matrix);

} // namespace QEL::Graphics
