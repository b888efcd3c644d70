#include <qel/toolkit/occurrences/DrawnByFilterWorlds.h>

#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/AOccurrenceWorld.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics::Occurrences {

namespace {

/// An occurrence world that a host fills itself, as a merging one: it walks the nodes below it as they were added,
/// those of a filter world too, and draws what it takes of them.
const AOccurrenceWorld* OnItsOwn(const Objects::IWorld* world) {
    const auto* occurrences = InterfaceCast<const AOccurrenceWorld>(world);
    return occurrences && !occurrences->FilterWorld() ? occurrences : nullptr;
}

} // namespace

const OccurrenceFilterWorld* DrawnByFilterWorlds::TopOf(const Objects::IWorld& world) {
    return OccurrenceFilterWorld::Asked(&world);
}

bool DrawnByFilterWorlds::StandsForAllBelow(const Objects::IWorld& world) {
    return OnItsOwn(&world) != nullptr;
}

bool DrawnByFilterWorlds::Draws(const TraversalState& state) const {
    const ARenderNode* node = state.RenderNode();
    if (!node || node->HasChildren()) return true;

    if (mTop) return mTop->DrawsLeaf(OccurrenceKey::Of(state));

    // The outermost world that stands for what lies below it: a filter world, or a merging world of the host's.
    const OccurrenceFilterWorld* outermost = nullptr;
    const AOccurrenceWorld* outermostOnItsOwn = nullptr;
    const Occurrence* end = nullptr;
    for (const Occurrence* link = state.mpOccurrence.Get(); link; link = link->Parent()) {
        const BaseGroupNode* group = link->Group();
        const IWorld* world = group ? group->World() : nullptr;
        if (const OccurrenceFilterWorld* filter = OccurrenceFilterWorld::Asked(world)) {
            outermost = filter;
            outermostOnItsOwn = nullptr;
            end = link;
        } else if (const AOccurrenceWorld* onItsOwn = OnItsOwn(world)) {
            outermost = nullptr;
            outermostOnItsOwn = onItsOwn;
            end = link;
        }
    }
    if (outermost) return outermost->DrawsLeaf(OccurrenceKey::Within(state, *end));
    return !outermostOnItsOwn || outermostOnItsOwn->Draws(OccurrenceKey::Within(state, *end));
}

} // namespace QEL::Graphics::Occurrences
