/*
 * Ties an occurrence to its scene node through a notifier, so that it leaves the world before a
 * change that would show in an instance. The notifier calls the world's removal, which in turn
 * calls `StopFollowing` and marks the notifier as removed. An occurrence keeps at most one
 * notifier at a time.
 */
#include <qel/consolidation/instancing/OccurrenceNode.h>

#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/occurrences/HandOvers.h>

namespace QEL::Graphics::Instancing {

InstancingNotifier::InstancingNotifier(ARefCounted& source, OccurrenceNode& occurrence, LODInstancingWorld& world)
    : Identified(source), mOccurrence(occurrence), mWorld(world) {
    EndWith(world);
}

void InstancingNotifier::NodeAboutToChange(ARenderNode& node, ChangeFlags flags) {
    if (IChangePacket::AffectsInstancing(flags)) RemoveNodeImp(node);
}

void InstancingNotifier::RemoveNodeImp(ARenderNode&) {
    // The removal marks this notifier, so a later notice ends at this check.
    if (!IsRemoved()) mWorld.RemoveOccurrenceNode(mOccurrence);
}

OccurrenceNode::OccurrenceNode(const TraversalState& state) : Identified(state) {
    CopySourceFlags();
}

OccurrenceNode::~OccurrenceNode() {
    StopFollowing();
}

void OccurrenceNode::CopySourceFlags() {
    Flags((SourceNode() ? SourceNode()->Flags() : NodeFlags::None) | NodeFlags::Instancing);
}

void OccurrenceNode::FollowSource(ARefCounted& owner, LODInstancingWorld& world) {
    StopFollowing();
    mNotifier = Make<InstancingNotifier>(owner, *this, world);
    const auto handOvers = LockHandOversBelow(Path());
    NotifierList::Attach(*SourceNode(), mNotifier);
}

void OccurrenceNode::StopFollowing() {
    if (!mNotifier) return;
    const auto handOvers = LockHandOversBelow(Path());
    // The member is emptied first, so a repeated call, such as the destructor's after a removal,
    // returns at the check above.
    std::exchange(mNotifier, nullptr)->MarkRemoved();
}

} // namespace QEL::Graphics::Instancing
