/*
 * Turns the context to the raw scene as a pass begins, then decides on each visited node by its
 * flags alone.
 */
#include <qel/consolidation/ConsolidationFilterAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

bool ConsolidationFilterAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    context.SceneFilter(ESceneFilter::Raw);
    return false;
}

EAgentControl ConsolidationFilterAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = state.RenderNode();
    // Either flag is enough to prune; a state without a render node lets the walk go on.
    const bool isFilteredOut = node && node->HasAny(NodeFlags::Hidden | NodeFlags::MadeByConsolidation);
    return isFilteredOut ? EAgentControl::Prune : EAgentControl::Continue;
}

} // namespace QEL::Graphics
