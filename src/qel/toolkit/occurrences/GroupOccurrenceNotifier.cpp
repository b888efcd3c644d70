/*
 * Turns a change or removal of one followed group into a removal walk along the path this notifier
 * was made for.
 */
#include <qel/toolkit/occurrences/GroupOccurrenceNotifier.h>

#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>

namespace QEL::Graphics::Occurrences {

GroupOccurrenceNotifier::GroupOccurrenceNotifier(ARefCounted& source, OccurrenceFilterWorld& world, Occurrence* path)
    : Identified(source), mWorld(world), mPath(path) {
    EndWith(world);
}

void GroupOccurrenceNotifier::NodeAboutToChange(ARenderNode& node, ChangeFlags) {
    if (node.HasAny(NodeFlags::Changing)) RemoveNodeImp(node);
}

void GroupOccurrenceNotifier::RemoveNodeImp(ARenderNode& node) {
    // The walk comes before the mark, so the notifier still counts as live while the occurrences
    // go.
    mWorld.FlushCaches(node, mPath);
    MarkRemoved();
}

} // namespace QEL::Graphics::Occurrences
