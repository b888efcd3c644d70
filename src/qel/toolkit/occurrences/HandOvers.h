#pragma once

#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/traversal/Occurrence.h>

#include <mutex>

namespace QEL::Graphics {

/// Held while a world that follows occurrences hangs a notifier on a node below a group, or removes one: the node lies
/// in the group's child world, whose other groups may come and go on other threads and hand over their follow-ups
/// meanwhile. `path` ends at that group; at the top of the world (null) nothing is shared.
inline std::unique_lock<std::recursive_mutex> LockHandOversBelow(const Occurrence* path) {
    const BaseGroupNode* group = path ? path->Group() : nullptr;
    return group ? group->LockHandOvers() : std::unique_lock<std::recursive_mutex>();
}

} // namespace QEL::Graphics
