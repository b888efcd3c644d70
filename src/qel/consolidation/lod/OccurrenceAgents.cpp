#include <qel/consolidation/lod/OccurrenceAgents.h>

#include <qel/consolidation/lod/ConsolidationNotifiers.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/HandOvers.h>
#include <qel/toolkit/traversal/Occurrence.h>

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

    if (Occurrences::HasChangeMark(state) || IsGroupAboutToChange(*node)) node->RealizeAttributes(context, state);
    return EAgentControl::Continue;
}

EAgentControl OccurrenceAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = OriginalNodeOf(state);
    if (!node || !mWorld) return EAgentControl::Continue;

    const bool isTakenWhole = node->HasAny(kTakenWhole);
    if (!Occurrences::HasChangeMark(state)) {
        if (!IsGroupAboutToChange(*node)) return EAgentControl::Prune;
        // A group that is filed whole left the consolidation as the change below it began, for its box may move: it is
        // filed again. Anything else that is about to change waits for the mark of its own change.
        const bool isGroupFiledWhole = isTakenWhole && node->HasChildren();
        if (!isGroupFiledWhole) return isTakenWhole ? EAgentControl::Prune : EAgentControl::Continue;
    } else if (node->HasChildren() && !isTakenWhole) {
        return EAgentControl::Continue;
    }

    mWorld->AddOccurrence(state);
    return !state.mpOccurrence || isTakenWhole ? EAgentControl::Prune : EAgentControl::Continue;
}

EAgentControl OccurrenceRemovalAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = OriginalNodeOf(state);
    const Occurrence* path = state.mpOccurrence.Get();
    if (!node || !path || !mWorld) return EAgentControl::Continue;

    const auto handOvers = LockHandOversBelow(path);
    NotifierList::ForEach(*node, [&](DependencyNotifier& notifier) {
        auto* ours = dynamic_cast<AConsolidationNotifier*>(&notifier);
        if (!ours || !ours->Serves(*mWorld)) return;

        // The walk starts at the top of the world, so an appearance whose path runs on above that is another one: the
        // node's top may also stand in a group, where it stays.
        const Occurrence* theirs = ours->Path();
        if (!pathsMatch(path, theirs) || !pathsMatch(theirs, path)) return;

        // A group's notifier is only marked: the walk that it would run is this one.
        if (InterfaceCast<ConsolidationNotifier>(ours))
            ours->RemoveNodeImp(*node);
        else
            mWorld->RemoveOccurrence({node, theirs});
        ours->MarkRemoved();
    });
    return node->HasAny(kTakenWhole) ? EAgentControl::Prune : EAgentControl::Continue;
}

bool pathsMatch(const Occurrence* a, const Occurrence* b) {
    for (; a; a = a->Parent(), b = b->Parent())
        if (!b || a->RenderNode() != b->RenderNode()) return false;
    return true;
}

} // namespace QEL::Graphics
