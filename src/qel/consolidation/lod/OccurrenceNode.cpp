#include <qel/consolidation/lod/OccurrenceNode.h>

namespace QEL::Graphics {

namespace {

/// Those that any of the groups has.
NodeFlags FlagsOf(const Occurrence* path) {
    NodeFlags flags = NodeFlags::None;
    for (; path; path = path->Parent())
        flags |= path->RenderNode()->Flags();
    return flags;
}

} // namespace

OccurrenceNode::OccurrenceNode(const TraversalState& state) : Identified(state) {
    SetFlags(NodeFlags::MadeByConsolidation | (FlagsOf(Path()) & (NodeFlags::Hidden | NodeFlags::Excluded)));
    // These change without the occurrence being made again.
    ClearFlags(NodeFlags::NotSelectable | NodeFlags::Changing | NodeFlags::AboutToChange);
}

IteratorPtr OccurrenceNode::GetIterator(ESceneFilter filter) {
    if (filter == ESceneFilter::Selection && Objects::HasAny(FlagsOf(Path()), NodeFlags::NotSelectable)) return nullptr;
    return AOccurrenceNode::GetIterator(filter);
}

} // namespace QEL::Graphics
