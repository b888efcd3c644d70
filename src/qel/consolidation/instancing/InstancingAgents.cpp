/*
 * Keeps the occurrences of an instancing world in step with the nodes that a walk meets. In a
 * creation walk the filter agent runs first and realizes attributes where a change is under way,
 * after which the occurrence agent reuses, replaces or captures the occurrence of each suitable
 * leaf. The removal agent finds occurrences by the same key, made from the traversal state, and
 * drops them.
 */
#include <qel/consolidation/instancing/InstancingAgents.h>

#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/instancing/OccurrenceNode.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>

namespace QEL::Graphics::Instancing {

using namespace Occurrences;

namespace {

bool IsCandidateLeaf(const ARenderNode& node) {
    return node.IsOriginal() && node.HasAny(NodeFlags::InstancingCandidate) && !node.HasAny(NodeFlags::OutsideTrees) &&
           !node.HasChildren();
}

void Capture(const TraversalState& state, LODInstancingWorld& world) {
    // The owner is sought in the filter world if there is one, else in the instancing world
    // itself. The occurrence follows its source before the world receives it.
    AWorld* top = world.FilterWorld();
    const auto occurrence = Make<OccurrenceNode>(state);
    occurrence->FollowSource(OwnerOf(state, top ? *top : world), world);
    world.AddOccurrenceNode(occurrence.Get());
}

} // namespace

EAgentControl OccurrenceCreationFilterAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = state.RenderNode();
    if (!node || !node->IsOriginal()) return EAgentControl::SkipAgents;

    // The mark is set before it is tested, so the changing node realizes its attributes too, and
    // not just the nodes below it.
    if (node->HasAny(NodeFlags::Changing)) SetChangeMark(state);
    if (HasChangeMark(state) || IsGroupAboutToChange(*node)) node->RealizeAttributes(context, state);
    return EAgentControl::Continue;
}

bool OccurrenceAgent::IsNodeSuitableForInstancingDraw(const ARenderNode& node) {
    return node.AttachedStyleGraph() == nullptr;
}

EAgentControl OccurrenceAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = state.RenderNode();
    if (!World() || !node || !IsCandidateLeaf(*node) || !IsNodeSuitableForInstancingDraw(*node))
        return EAgentControl::Continue;

    // An occurrence that is still there has seen no change, or one that left its instances as they are.
    OccurrenceNode* known = World()->FindOccurrenceNode(OccurrenceKey::Of(state));
    if (known && known->FollowsSource()) {
        known->CopySourceFlags();
    } else {
        // An occurrence that no longer follows its source is taken out before a new one is
        // captured from the same state, so the two are not in the world together.
        if (known) World()->RemoveOccurrenceNode(*known);
        Capture(state, *World());
    }
    return EAgentControl::SkipAgents;
}

EAgentControl OccurrenceRemovalAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    // Only the key is looked up, not the candidate flags, so an occurrence is still found after
    // its node has ceased to be a candidate.
    OccurrenceNode* occurrence = World() ? World()->FindOccurrenceNode(OccurrenceKey::Of(state)) : nullptr;
    if (!occurrence) return EAgentControl::Continue;

    World()->RemoveOccurrenceNode(*occurrence);
    return EAgentControl::SkipAgents;
}

} // namespace QEL::Graphics::Instancing
