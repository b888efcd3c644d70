/*
 * Decides at each node whether the walk goes below it and whether later agents see it, from the
 * node's flags or the primitives of its render items. A state without a render node passes all
 * three filters unchanged.
 */
#include <qel/agents/culling/FilterAgents.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <algorithm>

namespace QEL::Graphics {

bool DrawFilterAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    context.SceneFilter(ESceneFilter::Drawing);
    return false;
}

EAgentControl DrawFilterAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = state.RenderNode();
    if (!node) return EAgentControl::Continue;

    // This comes before the flags are read, so that a flag changed by realizing counts in the same
    // visit.
    node->RealizeAttributes(context, state);
    return node->HasAny(NodeFlags::NotDrawn) ? EAgentControl::Prune : EAgentControl::Continue;
}

EAgentControl ShadowCastingFilterAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = state.RenderNode();
    return node && node->HasAny(NodeFlags::CastsNoShadow) ? EAgentControl::Prune : EAgentControl::Continue;
}

EAgentControl PrimitiveFilterAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    if (state.HasAny(TraversalFlags::HeldBack) || !state.RenderNode()) return EAgentControl::Continue;

    const auto isWanted = [this](const AutoPtr<IRenderItem>& item) {
        const IRenderGeom* geometry = item ? item->RenderGeometry() : nullptr;
        return geometry && Keeps(geometry->PrimitiveType());
    };
    // This also holds for an empty list, so a node without items is hidden from the later agents.
    if (std::ranges::none_of(state.mRenderItems, isWanted)) return EAgentControl::SkipAgents;

    // Slots are emptied, not erased, so the others keep their index: lines, triangles becomes
    // null, triangles when only faces are kept.
    for (AutoPtr<IRenderItem>& item : state.mRenderItems)
        if (!isWanted(item)) item.Reset();
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics
