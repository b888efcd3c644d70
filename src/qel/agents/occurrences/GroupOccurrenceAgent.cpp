#include <qel/agents/occurrences/GroupOccurrenceAgent.h>

#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/traversal/Occurrence.h>

namespace QEL::Graphics::Occurrences {

namespace {

bool IsBesideTheChange(const ARenderNode& group, const Occurrence* path) {
    return path && IsGroupAboutToChange(*path->RenderNode()) && !IsGroupAboutToChange(group);
}

} // namespace

EAgentControl GroupOccurrenceAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ARenderNode* group = state.RenderNode();
    if (!mWorld || !group || !group->HasChildren()) return EAgentControl::Continue;

    const bool isNew = mWorld->FollowGroup(state);
    SetChangeMark(state, isNew);

    // An occurrence is drawn without a look at its groups, so there must be none below a hidden one.
    if (group->HasAny(NodeFlags::NotDrawn)) return EAgentControl::Prune;
    // What lies below a known group that the change does not reach is followed and captured already.
    return !isNew && IsBesideTheChange(*group, state.mpOccurrence.Get()) ? EAgentControl::Prune
                                                                         : EAgentControl::Continue;
}

EAgentControl GroupOccurrenceRemovalAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    mWorld.ForgetGroup(OccurrenceKey::Of(state));
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics::Occurrences
