#pragma once

#include <qel/toolkit/changes/DependencyNotifier.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <vector>

namespace QEL::Graphics {

/// Brackets one change of a node. Making it tells the node's owners that the node is about to change and, for those
/// that are groups, their owners that the group is, and so on upward. Its end tells the very same owners that the
/// change is done, whatever has happened to their notifiers meanwhile.
///
/// A group above the node carries `NodeFlags::AboutToChange` in between. If several paths lead to it, it is announced
/// once, and concluded after all of them, so that its box is whole again when its owners ask for it. Every group that
/// holds the same world as a group above the node is above the node too.
class [[nodiscard]] ChangeNotice {
public:
    /// `unlinkedWorld` hangs no notifiers on its nodes, and is therefore told directly: of the node, and of every
    /// group above it. It may be null.
    ChangeNotice(ARenderNode& node, ChangeFlags flags, IWorld* unlinkedWorld = nullptr);

    /// For a change of what a group holds: the notice starts at the group, as if it had come from below.
    static ChangeNotice ForContentOf(BaseGroupNode& group, ChangeFlags flags) { return {flags, group}; }

    ChangeNotice(const ChangeNotice&) = delete;
    ChangeNotice& operator=(const ChangeNotice&) = delete;
    ~ChangeNotice();

private:
    struct Listener {
        AutoPtr<DependencyNotifier> notifier;
        AutoPtr<ARefCounted> owner;
    };

    /// Who was told about one node.
    struct Announcement {
        ARenderNode* node;
        AutoPtr<ARenderNode> held;
        std::vector<Listener> listeners;
        bool toUnlinkedWorld = false;
        bool isGroupAbove = false;
        bool setMark = false;
    };

    ChangeNotice(ChangeFlags flags, BaseGroupNode& group);

    /// Marks the group and tells its owners, unless it carries the mark already; answers who was told.
    Announcement GroupAboutToChange(BaseGroupNode& group);
    void TellOwners(Announcement& announcement);
    /// Announces the other groups that hold the group's world.
    void AnnounceSharingGroups(const BaseGroupNode& group);
    void Conclude(const Announcement& announcement) const;

    ChangeFlags mFlags;
    AutoPtr<IWorld> mUnlinkedWorld;
    /// Of the node or group that the notice is about; kept apart, so that a notice about a node without groups above
    /// it allocates nothing.
    Announcement mOwn{};
    /// Of the groups above, each behind those of all the groups above it.
    std::vector<Announcement> mAbove;
};

} // namespace QEL::Graphics
