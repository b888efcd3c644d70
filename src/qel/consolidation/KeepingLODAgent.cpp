#include <qel/consolidation/KeepingLODAgent.h>

#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/nodes/ARenderNode.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <optional>

namespace QEL::Graphics {

KeepingLODAgent::KeepingLODAgent(AutoPtr<AAgent> inner, AutoPtr<SharedMatrix> placement, ALocale* locale)
    : mInner(std::move(inner)), mPlacement(std::move(placement)), mLocale(locale) {}

EAgentControl KeepingLODAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    const SBox3 box = state.mWorldBox;
    if (mPlacement || mLocale) state.mWorldBox = PlacedBox(context, state);
    const EAgentControl control = mInner->Visit(context, state, extra);
    state.mWorldBox = box;

    if (control == EAgentControl::Prune) {
        state.mFlags = TraversalFlags::Untested;
        state.mActiveLOD = kCoarsestDrawnLOD;
    }
    return EAgentControl::Continue;
}

SBox3 KeepingLODAgent::PlacedBox(ADrawContext& context, TraversalState& state) const {
    // Placing the realized box once more would widen it wherever both the world and the frame turn it; the node's own
    // box goes through the whole placement at once, as in a walk of the frame. A node without a box of its own was
    // given its parent's.
    ARenderNode* node = state.RenderNode();
    const SBox3 own = node && node->HasWorldBox() ? node->WorldBox(context, state) : SBox3();
    const std::optional<LocalizedMatrix> inWorld = own.IsEmpty() ? std::nullopt : PlacementOfParent(*node, state);
    if (!inWorld) return PlaceBox(state.mWorldBox, mPlacement.Get(), mLocale);

    const LocalizedMatrix whole =
        ALocaleStrategy::Combine(&inWorld->matrix, inWorld->locale, mPlacement.Get(), mLocale);
    return PlaceBox(own, Make<SharedMatrix>(whole.matrix).Get(), whole.locale);
}

} // namespace QEL::Graphics
