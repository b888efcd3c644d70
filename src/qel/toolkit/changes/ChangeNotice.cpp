#include <qel/toolkit/changes/ChangeNotice.h>

#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/nodes/GroupNode.h>

namespace QEL::Graphics {

namespace {

bool HasGroupNotifierFor(ARenderNode& node, const IWorld& world) {
    bool found = false;
    NotifierList::ForEach(node, [&](const DependencyNotifier& notifier) {
        found = found || (notifier.Group() && notifier.World() == &world);
    });
    return found;
}

} // namespace

ChangeNotice::ChangeNotice(ARenderNode& node, ChangeFlags flags, IWorld* unlinkedWorld)
    : mFlags(flags), mUnlinkedWorld(unlinkedWorld), mOwn{&node, KeepAlive(node)} {
    TellOwners(mOwn);
    // What a group holds changes under every group that holds the same world.
    if (Objects::HasAny(flags, ChangeFlags::Children))
        if (const auto* group = InterfaceCast<BaseGroupNode>(&node)) AnnounceSharingGroups(*group);
}

ChangeNotice::ChangeNotice(ChangeFlags flags, BaseGroupNode& group) : mFlags(flags) {
    mOwn = GroupAboutToChange(group);
    AnnounceSharingGroups(group);
}

ChangeNotice::~ChangeNotice() {
    Conclude(mOwn);
    for (auto announcement = mAbove.rbegin(); announcement != mAbove.rend(); ++announcement)
        Conclude(*announcement);

    // Only now, since a world at the top follows the marks down to the node that changed.
    for (const Announcement& announcement : mAbove)
        if (announcement.setMark) announcement.node->ClearFlags(NodeFlags::AboutToChange);
    if (mOwn.setMark) mOwn.node->ClearFlags(NodeFlags::AboutToChange);
}

ChangeNotice::Announcement ChangeNotice::GroupAboutToChange(BaseGroupNode& group) {
    Announcement announcement{&group, KeepAlive(group)};
    announcement.isGroupAbove = true;
    announcement.setMark = !group.HasAny(NodeFlags::AboutToChange);

    if (announcement.setMark) {
        group.SetFlags(NodeFlags::AboutToChange);
        TellOwners(announcement);
    }
    return announcement;
}

void ChangeNotice::TellOwners(Announcement& announcement) {
    ARenderNode& node = *announcement.node;

    // The unlinked world may itself be a group's child world, which hears through that group's notifier. A node with
    // no attachments, as most in such a world, has no notifiers to look through.
    announcement.toUnlinkedWorld =
        mUnlinkedWorld && !(node.HasAttachments() && HasGroupNotifierFor(node, *mUnlinkedWorld));
    if (announcement.toUnlinkedWorld) mUnlinkedWorld->NodeAboutToChange(&node, mFlags);

    if (!node.HasAttachments()) return;
    NotifierList::ForEach(node, [&](DependencyNotifier& notifier) {
        announcement.listeners.push_back({&notifier, KeepAlive(*notifier.Source())});
        notifier.NodeAboutToChange(node, mFlags);
        if (BaseGroupNode* group = notifier.Group()) {
            mAbove.push_back(GroupAboutToChange(*group));
            AnnounceSharingGroups(*group);
        }
    });
}

void ChangeNotice::AnnounceSharingGroups(const BaseGroupNode& group) {
    // The notifier that told the world hangs for one of its groups; the others hold the same children.
    group.ForEachSharingGroup([&](BaseGroupNode& other) { mAbove.push_back(GroupAboutToChange(other)); });
}

void ChangeNotice::Conclude(const Announcement& announcement) const {
    ARenderNode& node = *announcement.node;
    // A group keeps the reach of its members' strokes beside its box, so a new style graph below lets go of both.
    if (announcement.isGroupAbove && Objects::HasAny(mFlags, ChangeFlags::AffectingWorldBox | ChangeFlags::StyleGraph))
        node.ClearFlags(NodeFlags::WorldBoxValid);

    if (announcement.toUnlinkedWorld) mUnlinkedWorld->NodeChanged(&node, mFlags);
    for (const Listener& listener : announcement.listeners)
        listener.notifier->NodeChanged(node, mFlags);
}

} // namespace QEL::Graphics
