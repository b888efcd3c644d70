#include <qel/consolidation/lod/OccurrenceAgents.h>

#include <qel/consolidation/lod/LODConsolidatedWorld.h>

namespace QEL::Graphics {

namespace {

constexpr NodeFlags kTakenWhole = NodeFlags::OutsideTrees | NodeFlags::NoConsolidation;

ARenderNode* OriginalNodeOf(const TraversalState& state) {
    ARenderNode* node = state.RenderNode();
    return node && node->IsOriginal() ? node : nullptr;
}

} // namespace

EAgentControl OccurrenceCreationFilterAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = OriginalNodeOf(state);
    if (!node) return EAgentControl::SkipAgents;

    if (node->HasAny(NodeFlags::Changing)) Occurrences::SetChangeMark(state);

    if (node->HasAny(NodeFlags::InstancingCandidate)) {
        // The agent that would place the children is among those skipped.
        if (node->HasChildren()) node->RealizeWorldBox(context, state);
        return EAgentControl::SkipAgents;
    }

    if (Occurrences::HasChangeMark(state) || node->HasAny(NodeFlags::AboutToChange))
        node->RealizeAttributes(context, state);
    return EAgentControl::Continue;
}

EAgentControl OccurrenceAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = OriginalNodeOf(state);
    if (!node || !mWorld) return EAgentControl::Continue;

    if (!Occurrences::HasChangeMark(state) && !node->HasAny(NodeFlags::AboutToChange)) return EAgentControl::Prune;
    if (node->HasChildren() && !node->HasAny(kTakenWhole)) return EAgentControl::Continue;

    mWorld->AddOccurrence(state);
    return !state.mpOccurrence || node->HasAny(kTakenWhole) ? EAgentControl::Prune : EAgentControl::Continue;
}

EAgentControl OccurrenceRemovalAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = OriginalNodeOf(state);
    if (!node || !mWorld) return EAgentControl::Continue;

    const bool wasMember = mWorld->RemoveOccurrence(Occurrences::OccurrenceKey::Of(state));
    return wasMember && node->HasAny(kTakenWhole) ? EAgentControl::Prune : EAgentControl::Continue;
}

} // namespace QEL::Graphics
