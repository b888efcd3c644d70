#pragma once

#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/toolkit/changes/ChangeFlags.h>
#include <qel/toolkit/changes/NotifierOwner.h>

namespace QEL::Graphics {

/// Hangs on a node, in its `NotifierList`, for one owner that must hear of the node's changes. This base passes them
/// on to the owner's world. Notifiers belong to the thread that changes the scene.
class DependencyNotifier : public Identified<DependencyNotifier, ARefCounted, "DependencyNotifier">,
                           public FixedBlockAllocated {
public:
    /// `source` is the owner, usually a world or a group. It is not held; if it is a `NotifierOwner`, the notifier
    /// ends with it.
    explicit DependencyNotifier(ARefCounted& source);

    /// Makes the notifier end with a second object too: one that a subclass points at.
    void EndWith(NotifierOwner& other) { mSecondLease = other.CurrentLease(); }

    /// A removed notifier starts no more notices, and leaves its list at the end of the next walk over it.
    bool IsRemoved() const { return mRemoved || HasEnded(mLease) || HasEnded(mSecondLease); }
    void MarkRemoved() { mRemoved = true; }

    // The owner, which may be gone once the notifier is removed.

    ARefCounted* Source() const { return mpSource; }
    /// Each is null when the owner is none.
    BaseGroupNode* Group() const { return mGroup; }
    ARenderNode* RenderNode() const;
    /// The owner if it is a world, the child world if it is a group, else null.
    IWorld* World() const;

    virtual bool IsOwner(const ARefCounted* owner) const { return owner == mpSource; }

    /// Called by `ChangeNotice`, always as a pair, during which the owner is kept alive.
    virtual void NodeAboutToChange(ARenderNode& node, ChangeFlags flags);
    virtual void NodeChanged(ARenderNode& node, ChangeFlags flags);

    /// The owner lets go of the node.
    virtual void RemoveNodeImp(ARenderNode&) {}

private:
    using Lease = AutoPtr<NotifierOwner::Lease>;
    static bool HasEnded(const Lease& lease) { return lease && lease->ended.load(std::memory_order_relaxed); }

    ARefCounted* mpSource;
    BaseGroupNode* mGroup;
    Lease mLease;
    Lease mSecondLease;
    bool mRemoved = false;
};

} // namespace QEL::Graphics
