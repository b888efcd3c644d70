/*
 * Files the render items of a cell's members into bins during a run. The first agent decides
 * whether a member is skipped, filed whole or walked further, and in the last case attaches the
 * member to the state. The last agent reads that name, so items realized on nodes below a member
 * are still filed under its mapping.
 */
#include <qel/consolidation/lod/ConsolidationRunAgents.h>

#include <qel/consolidation/lod/LODConsolidationCell.h>

namespace QEL::Graphics {

namespace {

/// Null while the walk is at the member itself and has not yet named it.
ARenderNode* NamedMember(const TraversalState& state) {
    const auto* client = state.FindClientState<ConsolidationTraversalState>();
    return client ? client->mNode : nullptr;
}

} // namespace

EAgentControl PreConsolidationAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    ARenderNode* member = state.RenderNode();
    if (!member) return EAgentControl::Prune;

    // A node below a member may be a member too, on another path. That mapping has no say here.
    if (NamedMember(state)) return EAgentControl::Continue;

    ConsolidationMapping* mapping = ConsolidationMapping::GetFromNode(member, mWorld);
    if (!mapping) return EAgentControl::Prune;

    const bool isTakenWhole = member->HasAny(NodeFlags::Hidden | NodeFlags::NoConsolidation);
    // A filed member is walked again only if it has levels of detail and is not taken whole, since
    // another level may bring other items.
    if (mapping->mIsFiled && (isTakenWhole || !member->HasLODs())) return EAgentControl::Prune;

    if (!isTakenWhole) {
        state.Attach(ConsolidationTraversalState(member));
        return EAgentControl::Continue;
    }

    // Without a bin the member stays unfiled, so a later run tries it again.
    if (auto* bin = mapping->mCell->ConsolidationNode()->FindBin(state.mActiveLOD, *member, *member, nullptr)) {
        bin->AddWhole(*member, *mapping);
        mapping->mIsFiled = true;
    }
    return EAgentControl::Prune;
}

EAgentControl LODConsolidationAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = state.RenderNode();
    // Without a name in the state, the visited node counts as the member.
    ARenderNode* member = NamedMember(state) ? NamedMember(state) : state.RenderNode();
    ConsolidationMapping* mapping = ConsolidationMapping::GetFromNode(member, mWorld);
    if (!node || !mapping || state.mRenderItems.empty()) return EAgentControl::Prune;

    LODConsolidationNode& owner = *mapping->mCell->ConsolidationNode();
    for (const AutoPtr<IRenderItem>& item : state.mRenderItems) {
        // The bin is chosen per item, so one member may end up in several bins.
        ConsolidationBin* bin = item ? owner.FindBin(mLevel, *member, *node, item.Get()) : nullptr;
        if (bin) bin->Add(context, state, *item, *member, *mapping);
    }

    mapping->mIsFiled = true;
    // The bins have taken over the items, so the state must not carry them on to a further visit.
    state.mRenderItems.clear();
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics
