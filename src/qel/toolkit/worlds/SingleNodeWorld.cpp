#include <qel/toolkit/worlds/SingleNodeWorld.h>

#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>

namespace QEL::Graphics {

bool SingleNodeWorld::AddNode(ARenderNode* node) {
    if (node && !NoteDirectAdd(*node)) return false;

    const AutoPtr<ARenderNode> previous = std::exchange(mNode, node);
    // The world holds one copy at most: the record of the node that it held goes, even when that node is added again,
    // since it has been noted anew.
    if (previous) NotePlacement(*this, *previous, false);
    if (previous && previous != node && SupportsNotification()) NotifierList::Detach(*previous, *this);

    InvalidateWorldBox();
    return true;
}

bool SingleNodeWorld::RemoveNode(ARenderNode* node) {
    if (mNode == node) Clear();
    return true;
}

void SingleNodeWorld::Clear() {
    ClearNotifiers();
    ForgetPlacements(*this);
    InvalidateWorldBox();
    mNode.Reset();
}

IteratorPtr SingleNodeWorld::GetIterator(ESceneFilter filter) {
    return filter == ESceneFilter::Selection ? nullptr : MakeIterator<SingletonIterator>(mNode.Get());
}

void SingleNodeWorld::NodeChanged(ISpatialNode*, ChangeFlags flags) {
    if (IChangePacket::AffectsWorldBox(flags)) InvalidateWorldBox();
}

} // namespace QEL::Graphics
