/*
 * Keeps members and child cells in the order of their arrival, and carries their extent upward.
 * Whatever is added, a member or a whole child cell, widens the box and the stroke reach here and
 * then in the ancestors, so both can be read without a walk.
 */
#include <qel/toolkit/cells/OrderedWorldCell.h>

#include <qel/platform/objects/support/Containers.h>
#include <qel/toolkit/cells/NodeListIterator.h>
#include <qel/toolkit/worlds/AWorld.h>

#include <algorithm>

namespace QEL::Graphics {

IteratorPtr OrderedWorldCell::GetIterator(ESceneFilter) {
    // There is no leading node; the iterator passes over the null and starts with the first
    // member.
    return MakeIterator<NodeListIterator>(nullptr, mMembers);
}

void OrderedWorldCell::AddMember(ARenderNode* node) {
    if (!node || IsFull()) return;

    mMembers.emplace_back(node);
    UpdateWorldBox(node->WorldBox());
    // The world keeps its order, so a member whose stroke reaches out of its box stays, and its cells grow by that.
    if (StrokeReachesOutOfBox(*node)) UpdateReach(ReachOfStroke(*node));
}

void OrderedWorldCell::SetChild(AutoPtr<OrderedWorldCell> child) {
    // The parent link carries later growth of the child up to this cell; what the child already
    // holds is brought over by the two updates below.
    child->mParent = this;
    UpdateWorldBox(child->mBox);
    UpdateReach(child->mReach);
    mChildren.push_back(std::move(child));
}

void OrderedWorldCell::UpdateWorldBox(const SBox3& box) {
    // Stops at the first cell that already contains the box, since the ancestors of that cell
    // enclose it too.
    for (OrderedWorldCell* cell = this; cell && !cell->mBox.Contains(box); cell = cell->mParent)
        cell->mBox.IncludeBox(box);
}

void OrderedWorldCell::UpdateReach(const StrokeReach& reach) {
    for (OrderedWorldCell* cell = this; cell; cell = cell->mParent) {
        StrokeReach& kept = cell->mReach;
        // Both measures must be covered before the climb may stop: a kept (4, 1) still has to grow
        // for (2, 3), and becomes (4, 3).
        if (kept.pixels >= reach.pixels && kept.modelUnits >= reach.modelUnits) break;
        kept = {std::max(kept.pixels, reach.pixels), std::max(kept.modelUnits, reach.modelUnits)};
    }
}

ARenderNode* OrderedWorldCell::Member(int index) const {
    return index >= 0 && index < MemberCount() ? mMembers[index].Get() : nullptr;
}

OrderedWorldCell* OrderedWorldCell::Child(int index) const {
    return index >= 0 && index < ChildCount() ? mChildren[index].Get() : nullptr;
}

OrderedWorldCell* OrderedWorldCell::PrevChild(const OrderedWorldCell* child) const {
    // For a first child the index is -1, `Child` answers null, and the parent is asked for the
    // cell before this one. At the root the answer is null.
    if (OrderedWorldCell* const sibling = Child(IndexOf(mChildren, child) - 1)) return sibling;
    return mParent ? mParent->PrevChild(this) : nullptr;
}

int OrderedWorldCell::TotalMemberCount() const {
    int count = MemberCount();
    for (const auto& child : mChildren)
        count += child->TotalMemberCount();
    return count;
}

} // namespace QEL::Graphics
