#include <qel/toolkit/worlds/SpatialIndex.h>

#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/toolkit/cells/NodeListIterator.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/AWorld.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace QEL::Graphics {

bool SpatialIndex::TreeCanFile(const SBox3& box) {
    for (int axis = 0; axis < 3; ++axis)
        if (std::isnan(box.mMin[axis]) || std::isnan(box.mMax[axis])) return false;
    return true;
}

bool SpatialIndex::KeptOutside(ARenderNode& node, const BaseGroupNode* group) const {
    if (node.HasAny(NodeFlags::OutsideTrees) || !TreeCanFile(node.WorldBox())) return true;
    return mGroupsBeside && group && GroupHoldsNodesOutsideTrees(*group);
}

bool SpatialIndex::KeptOutside(ARenderNode& node) const {
    return KeptOutside(node, mGroupsBeside ? InterfaceCast<BaseGroupNode>(&node) : nullptr);
}

bool SpatialIndex::IsOutside(ARenderNode& node) const {
    return (mGroups.empty() || !mGroups.contains(&node)) && KeptOutside(node);
}

void SpatialIndex::Add(ARenderNode& node) {
    Add(node, nullptr);
}

void SpatialIndex::Add(ARenderNode& node, const BSPCell* former) {
    const auto* const group = InterfaceCast<BaseGroupNode>(&node);
    if (KeptOutside(node, group)) {
        mOutside.Add(node);
        return;
    }
    mRoot->AddMemberNear(node, former);
    ++mTreeCount;
    if (group) mGroups.insert(&node);
}

bool SpatialIndex::Remove(ARenderNode& node) {
    const auto change = FindChange(node);
    if (change != mChanges.end() && change->mTakenOut > 0) {
        --change->mTakenOut;
        return true;
    }
    const bool outside = KeptOutside(node);
    return RemoveFrom(outside, node) || RemoveFrom(!outside, node) || RemoveFromTree(node, true);
}

bool SpatialIndex::RemoveFrom(bool outside, ARenderNode& node) {
    return outside ? mOutside.Remove(node) : RemoveFromTree(node);
}

bool SpatialIndex::RemoveFromTree(ARenderNode& node, bool searchAll, const BSPCell** former) {
    const auto group = mGroups.find(&node);
    const bool isGroup = group != mGroups.end();
    const BSPCell* left = nullptr;
    const bool removed = mRoot->RemoveFromTree(node, left);
    if (former) *former = left;
    if (!removed && !((searchAll || isGroup) && mRoot->RemoveFromAnyCell(node))) return false;

    if (isGroup) mGroups.erase(group);
    --mTreeCount;
    return true;
}

void SpatialIndex::Clear() {
    mRoot = Make<BSPCell>();
    mTreeCount = 0;
    mGroups.clear();
    mOutside.Clear();
    mChanges.clear();
}

std::vector<SpatialIndex::NodeInChange>::iterator SpatialIndex::FindChange(const ARenderNode& node) {
    return std::ranges::find_if(mChanges, [&](const NodeInChange& change) { return change.mNode == &node; });
}

void SpatialIndex::NodeAboutToChange(ARenderNode& node, ChangeFlags flags) {
    auto change = FindChange(node);
    const bool firstNotice = change == mChanges.end();
    if (firstNotice) change = mChanges.insert(change, {&node, IsOutside(node)});

    // The tree finds a node by its box, so the node should leave while that is still the old one. A new style graph
    // files it again too, so that the cells above it take the reach of its stroke.
    const bool mayMove =
        !change->mWasOutside && HasAny(flags, ChangeFlags::AffectingWorldBox | ChangeFlags::StyleGraph);
    if (!mayMove) return;
    const BSPCell* former = nullptr;
    if (RemoveFromTree(node, false, &former)) {
        ++change->mTakenOut;
        if (former) change->mFormerHome = former;
        // A world without notifiers hears once of a node that it holds twice; one with them hears once for each copy,
        // and the first notice takes them all.
        if (BSPCell::MayHoldSeveralTimes(node)) change->mTakenOut += RemoveOtherCopies(node, false);
    } else if (firstNotice) {
        // A node whose box changed before its notice: its present box leads to none of the cells that filed it.
        change->mTakenOut += RemoveOtherCopies(node, true);
    }
}

int SpatialIndex::RemoveOtherCopies(ARenderNode& node, bool searchAll) {
    int taken = 0;
    while (RemoveFromTree(node, searchAll))
        ++taken;
    return taken;
}

void SpatialIndex::NodeChanged(ARenderNode& node) {
    const auto found = FindChange(node);
    if (found == mChanges.end()) return;

    NodeInChange change = std::move(*found);
    mChanges.erase(found);

    const bool changesSides = change.mWasOutside != KeptOutside(node);
    while (changesSides && RemoveFrom(change.mWasOutside, node))
        ++change.mTakenOut;
    // Filing about any cell of the tree gives the tree that filing from the root gives; the home that the node left
    // is the one most likely near its new place.
    for (int i = 0; i < change.mTakenOut; ++i)
        Add(node, std::exchange(change.mFormerHome, nullptr));
}

QEL_PICK_ROAD IteratorPtr SpatialIndex::GetIterator() {
    const std::lock_guard lock(mCompressLock);
    mOutside.Compress();
    return MakeIterator<NodeListIterator>(mRoot.Get(), mOutside.Slots());
}

} // namespace QEL::Graphics
