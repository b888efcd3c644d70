/*
 * Gathers requests for a group's children in two lists, then applies them, additions first, before
 * the changes of the base packet. No child stands in both lists at once, as each request first
 * tries to cancel an opposite one.
 */
#include <qel/toolkit/changes/GroupChangePacket.h>

#include <qel/toolkit/nodes/GroupNode.h>

namespace QEL::Graphics {

GroupChangePacket::GroupChangePacket(BaseGroupNode& group) : ChangePacket(group) {}

GroupChangePacket::~GroupChangePacket() {
    UnmarkAddedChildren();
}

void GroupChangePacket::ChildToAdd(ARenderNode* child) {
    Request(child, mToAdd, mToRemove);
}

void GroupChangePacket::ChildToRemove(ARenderNode* child) {
    Request(child, mToRemove, mToAdd);
}

void GroupChangePacket::Request(ARenderNode* child, RenderNodeList& wanted, RenderNodeList& opposite) {
    if (!child) return;

    // Adding a child twice and removing it once leaves one copy in `mToAdd` and nothing in
    // `mToRemove`.
    if (!opposite.Remove(*child)) wanted.Add(*child);
    UpdateChangeType();
}

void GroupChangePacket::UpdateChangeType() {
    SetFlags(ChangeFlags::ChildrenToAdd, !mToAdd.IsEmpty());
    SetFlags(ChangeFlags::ChildrenToRemove, !mToRemove.IsEmpty());
}

bool GroupChangePacket::UpdateNode() {
    auto& group = static_cast<BaseGroupNode&>(*Node());

    if (HasAny(ChangeFlags::ChildrenToAdd)) {
        mToAdd.Compress();
        for (const auto& child : mToAdd.Slots()) {
            // Marked before the group takes the child, and kept in `mAdded` because `mToAdd` is
            // emptied below, while the mark must still be taken off later.
            child->SetFlags(NodeFlags::Changing);
            mAdded.push_back(child);
            group.AddFollowedChild(*child);
        }
        mToAdd.Clear();
    }
    if (HasAny(ChangeFlags::ChildrenToRemove)) {
        mToRemove.Compress();
        for (const auto& child : mToRemove.Slots())
            group.RemoveFollowedChild(*child);
        mToRemove.Clear();
    }
    return ChangePacket::UpdateNode();
}

void GroupChangePacket::UpdateFinished() {
    UnmarkAddedChildren();
}

void GroupChangePacket::UnmarkAddedChildren() {
    // `mAdded` is emptied first, so the destructor's call after `UpdateFinished` finds nothing
    // left to unmark.
    for (const auto& child : std::exchange(mAdded, {}))
        child->ClearFlags(NodeFlags::Changing);
}

void GroupChangePacket::MergeChanges(const IChangePacket& laterPacket) {
    if (const auto* later = InterfaceCast<GroupChangePacket>(&laterPacket)) {
        // Going through the public requests lets a later addition cancel a waiting removal, and
        // updates the flags.
        if (later->HasAny(ChangeFlags::ChildrenToAdd))
            for (const auto& child : later->mToAdd.Slots())
                ChildToAdd(child.Get());

        if (later->HasAny(ChangeFlags::ChildrenToRemove))
            for (const auto& child : later->mToRemove.Slots())
                ChildToRemove(child.Get());
    }
    ChangePacket::MergeChanges(laterPacket);
}

} // namespace QEL::Graphics
