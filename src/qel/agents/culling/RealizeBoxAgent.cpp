/*
 * Turns the outcome of finding a world box into the control of the walk. A render node fills the
 * state itself and answers with a status, while a cell's box is read here and placed by the
 * state's matrix.
 */
#include <qel/agents/culling/RealizeBoxAgent.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

namespace {

/// A host's hook may answer this in place of `Realized`, when it has filled the state itself.
constexpr auto kRealizedByHost = static_cast<EBoxStatus>(2);

EAgentControl RealizeCellBox(TraversalState& state) {
    const SBox3 box = state.mpNode->WorldBox();
    // Returning here leaves the state's earlier world box in place, unchanged.
    if (box.IsEmpty()) return EAgentControl::SkipAgents;

    state.mWorldBox = state.mpWorldMatrix ? PlaceBox(box, state.mpWorldMatrix.Get(), state.mpLocale) : box;
    return EAgentControl::Continue;
}

} // namespace

QEL_PICK_ROAD EAgentControl RealizeBoxAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    ARenderNode* node = state.RenderNode();
    if (!node) return state.mpNode && state.mpNode->IsCell() ? RealizeCellBox(state) : EAgentControl::Continue;

    const EBoxStatus status = node->RealizeWorldBox(context, state);
    if (status == EBoxStatus::Realized || status == kRealizedByHost) return EAgentControl::Continue;
    if (status == EBoxStatus::NoBox) return EAgentControl::SkipAgents;

    // Unlike a node without a box, one with an unknown status is reported and loses its children
    // too.
    Sys::Error(L"Error world box status.");
    return EAgentControl::Prune;
}

} // namespace QEL::Graphics
