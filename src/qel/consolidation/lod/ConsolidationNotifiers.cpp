/*
 * Reacts to an announced change of a scene node by taking what the notifier guards out of the
 * consolidated world, and then ends the notifier. The base class decides when to act; the derived
 * classes decide which changes count and whether one occurrence or everything below a group is
 * removed.
 */
#include <qel/consolidation/lod/ConsolidationNotifiers.h>

#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/consolidation/lod/OccurrenceNode.h>
#include <qel/toolkit/changes/ChangeFlags.h>
#include <qel/toolkit/nodes/GroupNode.h>

namespace QEL::Graphics {

AConsolidationNotifier::AConsolidationNotifier(ARefCounted& source, LODConsolidatedWorld& world, Occurrence* path)
    : DependencyNotifier(source), mWorld(world), mPath(path) {
    EndWith(world);
}

bool AConsolidationNotifier::IsOwner(const ARefCounted* owner) const {
    return owner == Source() || owner == &mWorld;
}

void AConsolidationNotifier::NodeAboutToChange(ARenderNode& node, ChangeFlags flags) {
    // The wait comes before the tests, so even a change that is then ignored does not overlap with
    // a background run.
    mWorld.WaitForBackgroundRuns();
    if (!HasAny(flags, ChangeFlags::AffectingConsolidation) || !IsOutdatedByChange(node)) return;

    RemoveNodeImp(node);
    MarkRemoved();
}

void ConsolidationNotifier::RemoveNodeImp(ARenderNode& node) {
    // Node and path together form the key under which the world follows this occurrence.
    mWorld.RemoveOccurrence({&node, mPath});
}

bool ConsolidationNotifier::IsOutdatedByChange(const ARenderNode& node) const {
    return node.HasAny(NodeFlags::Changing) || IsGroupAboutToChange(node);
}

OccurrenceConsolidationNotifier::OccurrenceConsolidationNotifier(ARefCounted& source, LODConsolidatedWorld& world,
                                                                 OccurrenceNode& occurrence)
    : Identified(source, world, occurrence.Path()), mOccurrenceNode(occurrence) {}

void ConsolidationGroupNotifier::RemoveNodeImp(ARenderNode& node) {
    // A group may have many occurrences below it, so a removal walk starts at the group with the
    // path above it.
    mWorld.FlushCaches(node, mPath);
}

bool ConsolidationGroupNotifier::IsOutdatedByChange(const ARenderNode& node) const {
    return node.HasAny(NodeFlags::Changing);
}

} // namespace QEL::Graphics
