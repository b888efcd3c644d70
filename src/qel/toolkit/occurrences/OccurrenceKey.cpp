/*
 * Names an appearance by its node and the groups above it, so that keys from separate walks can
 * find the same map entry. Equality and hash both follow the path through `Before`, which makes
 * them agree on where it ends.
 */
#include <qel/toolkit/occurrences/OccurrenceKey.h>

#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics::Occurrences {

namespace {

/// The link, or null where the key's path ends.
const Occurrence* Before(const Occurrence* link, const Occurrence* end) {
    return link == end ? nullptr : link;
}

} // namespace

OccurrenceKey OccurrenceKey::Of(const TraversalState& state) {
    return {state.RenderNode(), state.mpOccurrence.Get()};
}

OccurrenceKey OccurrenceKey::Within(const TraversalState& state, const Occurrence& end) {
    return {state.RenderNode(), state.mpOccurrence.Get(), &end};
}

bool OccurrenceKey::operator==(const OccurrenceKey& other) const {
    const Occurrence* mine = Before(path, end);
    const Occurrence* theirs = Before(other.path, other.end);
    // Stops at the first differing group or at the end of the shorter path. Paths A, B and A, B, C
    // leave C over on one side, so the keys differ.
    while (mine && theirs && mine->RenderNode() == theirs->RenderNode()) {
        mine = Before(mine->Parent(), end);
        theirs = Before(theirs->Parent(), other.end);
    }
    return node == other.node && !mine && !theirs;
}

std::size_t OccurrenceKey::Hash::operator()(const OccurrenceKey& key) const {
    constexpr std::size_t kPrime = 1'000'003;
    const std::hash<const ARenderNode*> hashOf;

    std::size_t hash = hashOf(key.node);
    // Mixes in nodes, not link addresses, because equal keys may have different links. Multiplying
    // at each step makes the order of the groups count.
    for (const Occurrence* link = Before(key.path, key.end); link; link = Before(link->Parent(), key.end))
        hash = hash * kPrime + hashOf(link->RenderNode());
    return hash;
}

ARefCounted& OwnerOf(const TraversalState& state, ARefCounted& top) {
    const BaseGroupNode* group = state.mpOccurrence ? state.mpOccurrence->Group() : nullptr;
    // A group that has no world also falls back to `top`.
    return group && group->World() ? *group->World() : top;
}

bool HasChangeMark(const TraversalState& state) {
    return state.HasAny(TraversalFlags::ChangeMark);
}

void SetChangeMark(TraversalState& state, bool on) {
    state.mFlags = on ? TraversalFlags::ChangeMark : TraversalFlags::Untested;
}

} // namespace QEL::Graphics::Occurrences
