#include <qel/toolkit/cells/OrderedWorldCell.h>

#include <qel/platform/objects/support/Containers.h>
#include <qel/toolkit/cells/NodeListIterator.h>

namespace QEL::Graphics {

IteratorPtr OrderedWorldCell::GetIterator(ESceneFilter) {
    return MakeIterator<NodeListIterator>(nullptr, mMembers);
}

void OrderedWorldCell::AddMember(ARenderNode* node) {
    if (!node || IsFull()) return;

    mMembers.emplace_back(node);
    UpdateWorldBox(node->WorldBox());
}

void OrderedWorldCell::SetChild(AutoPtr<OrderedWorldCell> child) {
    child->mParent = this;
    UpdateWorldBox(child->mBox);
    mChildren.push_back(std::move(child));
}

void OrderedWorldCell::UpdateWorldBox(const SBox3& box) {
    for (OrderedWorldCell* cell = this; cell && !cell->mBox.Contains(box); cell = cell->mParent)
        cell->mBox.IncludeBox(box);
}

ARenderNode* OrderedWorldCell::Member(int index) const {
    return index >= 0 && index < MemberCount() ? mMembers[index].Get() : nullptr;
}

OrderedWorldCell* OrderedWorldCell::Child(int index) const {
    return index >= 0 && index < ChildCount() ? mChildren[index].Get() : nullptr;
}

OrderedWorldCell* OrderedWorldCell::PrevChild(const OrderedWorldCell* child) const {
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
