#pragma once

#include <qel/toolkit/occurrences/AOccurrenceNode.h>

namespace QEL::Graphics {

/// Stands in a `LODConsolidatedWorld` for a node that lies under groups.
class OccurrenceNode final
    : public Identified<OccurrenceNode, Occurrences::AOccurrenceNode, "LODConsolidation.OccurrenceNode">,
      public FixedBlockAllocated {
public:
    explicit OccurrenceNode(const TraversalState& state);

    bool IsOriginal() const override { return false; }
    bool HasLODs() const override { return SourceNode() && SourceNode()->HasLODs(); }

    /// Picking finds nothing under a group that is not selectable.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using ARenderNode::GetIterator;
};

/// Whether some group of the path has one of the flags.
bool PathHasAny(const Occurrence* path, NodeFlags flags);

} // namespace QEL::Graphics
