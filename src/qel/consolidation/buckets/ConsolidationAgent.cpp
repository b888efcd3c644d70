/*
 * Takes the render items of each node that the world's pipeline reaches and reports them back to
 * the world, either as one candidate per item or as a node to be drawn unmerged. All items are
 * tested before the first is filed, so no node is split between the two.
 */
#include <qel/consolidation/buckets/ConsolidationAgent.h>

#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/toolkit/traversal/Occurrence.h>

#include <algorithm>

namespace QEL::Graphics {

bool ConsolidationAgent::CanBeConsolidated(const IRenderItem& item, const ADrawContext& context) const {
    const EffectInstance* effect = item.EffectInst();
    return mWorld && MergeableGeometryOf(item, mWorld->PrimitiveLimit()) && effect && !effect->IsTransparent(context);
}

EAgentControl ConsolidationAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = state.RenderNode();
    if (!node || !mWorld) return EAgentControl::Continue;

    // The new node has realized further nodes, which only a walk of the node itself would draw.
    if (state.mpOccurrence) {
        // This also withdraws the candidates that an earlier visit may have filed for that node.
        mWorld->AddNonConsolidated(*state.mpOccurrence->RenderNode());
        return EAgentControl::Prune;
    }

    // Null items pass here and are skipped when filing. An empty list passes too, and the node is
    // then flagged without any candidates.
    const auto isMergeable = [&](const AutoPtr<IRenderItem>& item) {
        return !item || CanBeConsolidated(*item, context);
    };
    if (!std::ranges::all_of(state.mRenderItems, isMergeable)) {
        mWorld->AddNonConsolidated(*node);
        return EAgentControl::Continue;
    }

    for (const AutoPtr<IRenderItem>& item : state.mRenderItems)
        if (item) mWorld->AddToConsolidation(Make<CandidateItemNode>(*item, *node), state, false);
    node->SetFlags(NodeFlags::DrawnByConsolidation);
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics
