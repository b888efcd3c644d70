#pragma once

#include <qel/toolkit/changes/DependencyNotifier.h>

#include <vector>

namespace QEL::Graphics {

/// Brackets one change of a node. Making it tells the node's owners that the node is about to change and, for those
/// that are groups, their owners that the group is, and so on upward. Its end tells the very same owners that the
/// change is done.
///
/// A group that is reached over several paths is announced once, and concluded only when the last path is, so that
/// its box is whole again when its owners ask for it. Meanwhile it carries `NodeFlags::AboutToChange`.
class [[nodiscard]] ChangeNotice {
public:
    /// `unlinkedWorld` hangs no notifiers on its nodes, and is therefore told directly: of the node, and of every
    /// group above it. It may be null.
    ChangeNotice(ARenderNode& node, ChangeFlags flags, IWorld* unlinkedWorld = nullptr);
    /// For a change of the group's content that starts at the group.
    static ChangeNotice ForContentOf(BaseGroupNode& group, ChangeFlags flags) { return {group, flags, Content()}; }

    ChangeNotice(const ChangeNotice&) = delete;
    ChangeNotice& operator=(const ChangeNotice&) = delete;
    ~ChangeNotice();

private:
    struct Content {};

    /// One owner that was told about one node.
    struct Told {
        ARenderNode* node;
        /// Null for the unlinked world.
        AutoPtr<DependencyNotifier> notifier;
        AutoPtr<ARefCounted> owner;
    };

    ChangeNotice(BaseGroupNode& group, ChangeFlags flags, Content);

    void Announce(ARenderNode& node);
    void Conclude(ARenderNode& node);
    void GroupAboutToChange(BaseGroupNode& group);
    void GroupChanged(BaseGroupNode& group);

    ARenderNode& mNode;
    ChangeFlags mFlags;
    IWorld* mUnlinkedWorld = nullptr;
    BaseGroupNode* mContentGroup = nullptr;
    std::vector<Told> mTold;
};

} // namespace QEL::Graphics
