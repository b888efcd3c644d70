#include <qel/toolkit/occurrences/DrawnByFilterWorlds.h>

#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics::Occurrences {

void DrawnByFilterWorlds::BeginPass(const Objects::IWorld* world) {
    mTop = OccurrenceFilterWorld::Asked(world);
    mAsks = mTop || OccurrenceFilterWorld::AnyExists();
}

bool DrawnByFilterWorlds::Draws(const TraversalState& state) const {
    const ARenderNode* node = state.RenderNode();
    if (!node || node->HasChildren()) return true;

    for (const Occurrence* link = state.mpOccurrence.Get(); link; link = link->Parent()) {
        const BaseGroupNode* group = link->Group();
        if (const OccurrenceFilterWorld* world = group ? OccurrenceFilterWorld::Asked(group->World()) : nullptr)
            return world->DrawsLeaf(OccurrenceKey::Within(state, *link));
    }
    return !mTop || mTop->DrawsLeaf(OccurrenceKey::Of(state));
}

} // namespace QEL::Graphics::Occurrences
