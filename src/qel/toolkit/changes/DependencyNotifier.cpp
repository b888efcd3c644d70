/*
 * Passes both halves of a node's change notice on to the world behind the owner, which is looked
 * up anew for each half; without a world the notice is dropped.
 */
#include <qel/toolkit/changes/DependencyNotifier.h>

#include <qel/toolkit/nodes/GroupNode.h>

namespace QEL::Graphics {

DependencyNotifier::DependencyNotifier(ARefCounted& source)
    : mpSource(&source), mGroup(InterfaceCast<BaseGroupNode>(&source)) {
    // Other owners leave `mLease` null, and only `MarkRemoved` or a second lease ends their
    // notifiers.
    if (auto* owner = dynamic_cast<NotifierOwner*>(&source)) mLease = owner->CurrentLease();
}

ARenderNode* DependencyNotifier::RenderNode() const {
    return InterfaceCast<ARenderNode>(mpSource);
}

IWorld* DependencyNotifier::World() const {
    return mGroup ? mGroup->World() : InterfaceCast<IWorld>(mpSource);
}

void DependencyNotifier::NodeAboutToChange(ARenderNode& node, ChangeFlags flags) {
    if (IWorld* world = World()) world->NodeAboutToChange(&node, flags);
}

void DependencyNotifier::NodeChanged(ARenderNode& node, ChangeFlags flags) {
    if (IWorld* world = World()) world->NodeChanged(&node, flags);
}

} // namespace QEL::Graphics
