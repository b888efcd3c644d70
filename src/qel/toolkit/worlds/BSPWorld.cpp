#include <qel/toolkit/worlds/BSPWorld.h>

#include <qel/platform/objects/support/CodePlacement.h>

namespace QEL::Graphics {

bool BSPWorld::AddNode(ARenderNode* node) {
    if (!node || !NoteDirectAdd(*node)) return false;

    mNodes.Add(*node);
    InvalidateWorldBox();
    return true;
}

bool BSPWorld::RemoveNode(ARenderNode* node) {
    if (!node || !mNodes.Remove(*node)) return false;

    NoteDirectRemove(*node);
    InvalidateWorldBox();
    return true;
}

void BSPWorld::Clear() {
    // An empty world may still hold records of groups, as after an `Add` that failed part way.
    ForgetPlacements(*this);
    if (Count() == 0) return;

    ClearNotifiers();
    mNodes.Clear();
    InvalidateWorldBox();
}

SBox3 BSPWorld::ComputeWorldBox(double time) {
    if (!mNodes.OutsideNodes().IsEmpty()) return AWorld::ComputeWorldBox(time);

    // As the walk gathers a cell's box into an empty one.
    SBox3 box;
    box.IncludeBox(mNodes.Root().WorldBox());
    return box;
}

QEL_PICK_ROAD IteratorPtr BSPWorld::GetIterator(ESceneFilter filter) {
    return filter == ESceneFilter::Selection ? nullptr : mNodes.GetIterator();
}

void BSPWorld::NodeAboutToChange(ISpatialNode* node, ChangeFlags flags) {
    if (node && node->RenderNode()) mNodes.NodeAboutToChange(*node->RenderNode(), flags);
}

void BSPWorld::NodeChanged(ISpatialNode* node, ChangeFlags flags) {
    if (!node || !node->RenderNode()) return;

    mNodes.NodeChanged(*node->RenderNode());
    if (HasAny(flags, ChangeFlags::AffectingWorldBox)) InvalidateWorldBox();
}

} // namespace QEL::Graphics
