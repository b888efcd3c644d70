#include <qel/consolidation/lod/OccurrenceNode.h>

namespace QEL::Graphics {

OccurrenceNode::OccurrenceNode(const TraversalState& state) : Identified(state) {
    SetFlags(NodeFlags::MadeByConsolidation);
    // These change without the occurrence being made again.
    ClearFlags(NodeFlags::NotSelectable | NodeFlags::Changing | NodeFlags::AboutToChange);
}

IteratorPtr OccurrenceNode::GetIterator(ESceneFilter filter) {
    if (filter == ESceneFilter::Selection && PathHasAny(Path(), NodeFlags::NotSelectable)) return nullptr;
    return AOccurrenceNode::GetIterator(filter);
}

bool PathHasAny(const Occurrence* path, NodeFlags flags) {
    while (path && !path->RenderNode()->HasAny(flags))
        path = path->Parent();
    return path != nullptr;
}

} // namespace QEL::Graphics
