#pragma once

#include <qel/toolkit/occurrences/AOccurrenceNode.h>

namespace QEL::Graphics {

/// Stands in a `LODConsolidatedWorld` for a node that lies under groups. No walk of that world meets those groups, so
/// the occurrence is hidden, or excluded, when one of them is.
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

} // namespace QEL::Graphics
