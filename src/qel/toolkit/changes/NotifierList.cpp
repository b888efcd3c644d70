/*
 * Keeps a node's notifiers in a vector that stays safe to walk while visitors attach, remove or
 * walk again. Removal only marks a notifier; `mWalks` counts the walks under way and holds off
 * erasing until it is zero.
 */
#include <qel/toolkit/changes/NotifierList.h>

#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/toolkit/changes/ChangeMark.h>

namespace QEL::Graphics {

NotifierList* NotifierList::Of(const ARenderNode& node) {
    return node.GetAttachment<NotifierList>(InterfaceID());
}

void NotifierList::Attach(ARenderNode& node, AutoPtr<DependencyNotifier> notifier) {
    if (!Of(node)) node.SetIDeleteAttachment(InterfaceID(), std::make_unique<NotifierList>());
    NotifierList& list = *Of(node);

    // A node that never changes is never walked, and would otherwise collect the notifiers of all its past owners.
    if (list.mNotifiers.size() == list.mNotifiers.capacity()) list.DropRemoved();
    list.mNotifiers.push_back(std::move(notifier));
}

void NotifierList::Detach(ARenderNode& node, const IWorld& world) {
    ForEach(node, [&](DependencyNotifier& notifier) {
        if (notifier.World() != &world) return;
        notifier.RemoveNodeImp(node);
        notifier.MarkRemoved();
    });
}

void NotifierList::ForEach(ARenderNode& node, FunctionRef<void(DependencyNotifier&)> visit) {
    NotifierList* list = Of(node);
    if (!list) return;

    const auto held = KeepAlive(node);
    // Declared before `walking`, so it runs after the count has gone back down; the other way
    // round `DropRemoved` would always return early.
    const ScopeGuard sweep([list] { list->DropRemoved(); });
    const ScopedValue walking(list->mWalks, list->mWalks + 1);

    // The count is taken once, so newly attached notifiers wait for the next walk; an index
    // survives the vector's growth.
    for (std::size_t i = 0, count = list->mNotifiers.size(); i < count; ++i)
        if (DependencyNotifier& notifier = *list->mNotifiers[i]; !notifier.IsRemoved()) visit(notifier);
}

void NotifierList::DropRemoved() {
    if (mWalks > 0) return;

    // Backwards, the last element that fills a gap has already been checked.
    for (std::size_t i = mNotifiers.size(); i-- > 0;)
        if (mNotifiers[i]->IsRemoved()) RemoveUnorderedAt(mNotifiers, i);
}

} // namespace QEL::Graphics
