#include <qel/toolkit/occurrences/OccurrenceKey.h>

#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics::Occurrences {

OccurrenceKey OccurrenceKey::Of(const TraversalState& state) {
    return {state.RenderNode(), state.mpOccurrence.Get()};
}

bool OccurrenceKey::operator==(const OccurrenceKey& other) const {
    const Occurrence* mine = path;
    const Occurrence* theirs = other.path;
    while (mine && theirs && mine->RenderNode() == theirs->RenderNode()) {
        mine = mine->Parent();
        theirs = theirs->Parent();
    }
    return node == other.node && !mine && !theirs;
}

std::size_t OccurrenceKey::Hash::operator()(const OccurrenceKey& key) const {
    constexpr std::size_t kPrime = 1'000'003;
    const std::hash<const ARenderNode*> hashOf;

    std::size_t hash = hashOf(key.node);
    for (const Occurrence* link = key.path; link; link = link->Parent())
        hash = hash * kPrime + hashOf(link->RenderNode());
    return hash;
}

ARefCounted& OwnerOf(const TraversalState& state, ARefCounted& top) {
    const BaseGroupNode* group = state.mpOccurrence ? state.mpOccurrence->Group() : nullptr;
    return group && group->World() ? *group->World() : top;
}

bool HasChangeMark(const TraversalState& state) {
    return state.HasAny(TraversalFlags::ChangeMark);
}

void SetChangeMark(TraversalState& state, bool on) {
    state.mFlags = on ? TraversalFlags::ChangeMark : TraversalFlags::Untested;
}

} // namespace QEL::Graphics::Occurrences
