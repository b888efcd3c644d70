#include <qel/toolkit/occurrences/DrawnByFilterWorlds.h>

#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics::Occurrences {

const OccurrenceFilterWorld* DrawnByFilterWorlds::TopOf(const Objects::IWorld& world) {
    return OccurrenceFilterWorld::Asked(&world);
}

bool DrawnByFilterWorlds::Draws(const TraversalState& state) const {
    const ARenderNode* node = state.RenderNode();
    if (!node || node->HasChildren()) return true;

    if (mTop) return mTop->DrawsLeaf(OccurrenceKey::Of(state));

    // The outermost one, whose occurrence worlds draw all that lies below it.
    const OccurrenceFilterWorld* outermost = nullptr;
    const Occurrence* end = nullptr;
    for (const Occurrence* link = state.mpOccurrence.Get(); link; link = link->Parent()) {
        const BaseGroupNode* group = link->Group();
        if (const OccurrenceFilterWorld* world = group ? OccurrenceFilterWorld::Asked(group->World()) : nullptr) {
            outermost = world;
            end = link;
        }
    }
    return !outermost || outermost->DrawsLeaf(OccurrenceKey::Within(state, *end));
}

} // namespace QEL::Graphics::Occurrences
