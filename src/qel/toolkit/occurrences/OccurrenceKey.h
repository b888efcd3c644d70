#pragma once

// What the agents that create and remove occurrences have in common.

#include <qel/toolkit/Forward.h>

#include <unordered_map>

namespace QEL::Graphics::Occurrences {

/// Names one appearance of a node: the node, and the groups above it. Every walk makes its own `Occurrence` links, so
/// paths are compared by their nodes. Holds nothing.
struct OccurrenceKey {
    const ARenderNode* node = nullptr;
    /// Null at the top of the world.
    const Occurrence* path = nullptr;
    /// The link at which the path ends, which is not part of it: null, or that of a group whose child world the walk
    /// entered, when the key names the appearance within that world.
    const Occurrence* end = nullptr;

    /// Where the walk is now.
    static OccurrenceKey Of(const TraversalState& state);
    /// Where the walk is now within the child world of the group of `end`, a link of the state's path.
    static OccurrenceKey Within(const TraversalState& state, const Occurrence& end);

    bool operator==(const OccurrenceKey& other) const;

    struct Hash {
        std::size_t operator()(const OccurrenceKey& key) const;
    };
};

/// Each value must keep the node and the path of its key alive.
template <class Value>
using OccurrenceMap = std::unordered_map<OccurrenceKey, Value, OccurrenceKey::Hash>;

/// The owner for a notifier on the state's node, which is the world that holds the node: that of the group above it,
/// or else `top`.
ARefCounted& OwnerOf(const TraversalState& state, ARefCounted& top);

/// In a creation walk: whether the node, or a group above it, is new or has changed.
bool HasChangeMark(const TraversalState& state);
void SetChangeMark(TraversalState& state, bool on = true);

} // namespace QEL::Graphics::Occurrences
