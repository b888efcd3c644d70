#include <qel/toolkit/worlds/SpatialIndex.h>

#include <qel/toolkit/cells/NodeListIterator.h>
#include <qel/toolkit/nodes/GroupNode.h>

#include <algorithm>

namespace QEL::Graphics {

void SpatialIndex::Add(ARenderNode& node) {
    if (node.HasAny(NodeFlags::OutsideTrees)) {
        mOutside.Add(node);
        return;
    }
    mRoot->AddMember(&node);
    if (InterfaceCast<BaseGroupNode>(&node)) mGroups.insert(&node);
}

bool SpatialIndex::Remove(ARenderNode& node) {
    const auto change = FindChange(node);
    if (change != mChanges.end() && change->mTakenOut > 0) {
        --change->mTakenOut;
        return true;
    }
    const bool outside = node.HasAny(NodeFlags::OutsideTrees);
    return RemoveFrom(outside, node) || RemoveFrom(!outside, node) || mRoot->RemoveFromAnyCell(node);
}

bool SpatialIndex::RemoveFrom(bool outside, ARenderNode& node) {
    return outside ? mOutside.Remove(node) : RemoveFromTree(node);
}

bool SpatialIndex::RemoveFromTree(ARenderNode& node) {
    const auto group = mGroups.find(&node);
    if (group == mGroups.end()) return mRoot->RemoveFromTree(&node);

    mGroups.erase(group);
    return mRoot->RemoveFromTree(&node) || mRoot->RemoveFromAnyCell(node);
}

void SpatialIndex::Clear() {
    mRoot = Make<BSPCell>();
    mGroups.clear();
    mOutside.Clear();
    mChanges.clear();
}

int SpatialIndex::Count() const {
    return mRoot->TotalMemberCount() + mOutside.LiveCount();
}

std::vector<SpatialIndex::NodeInChange>::iterator SpatialIndex::FindChange(const ARenderNode& node) {
    return std::ranges::find_if(mChanges, [&](const NodeInChange& change) { return change.mNode == &node; });
}

void SpatialIndex::NodeAboutToChange(ARenderNode& node, ChangeFlags flags) {
    auto change = FindChange(node);
    if (change == mChanges.end()) change = mChanges.insert(change, {&node, node.HasAny(NodeFlags::OutsideTrees)});

    // The tree finds a node by its box, so the node must leave while that is still the old one.
    const bool mayMove = !change->mWasOutside && HasAny(flags, ChangeFlags::AffectingWorldBox);
    if (mayMove && RemoveFromTree(node)) ++change->mTakenOut;
}

void SpatialIndex::NodeChanged(ARenderNode& node) {
    const auto found = FindChange(node);
    if (found == mChanges.end()) return;

    NodeInChange change = std::move(*found);
    mChanges.erase(found);

    const bool changesSides = change.mWasOutside != node.HasAny(NodeFlags::OutsideTrees);
    while (changesSides && RemoveFrom(change.mWasOutside, node))
        ++change.mTakenOut;
    for (int i = 0; i < change.mTakenOut; ++i)
        Add(node);
}

IteratorPtr SpatialIndex::GetIterator() {
    const std::lock_guard lock(mCompressLock);
    mOutside.Compress();
    return MakeIterator<NodeListIterator>(mRoot.Get(), mOutside.Slots());
}

} // namespace QEL::Graphics
