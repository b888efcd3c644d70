#include <qel/consolidation/KeepingLODAgent.h>

#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/nodes/ARenderNode.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <optional>

namespace QEL::Graphics {

namespace {

/// What placed the node's box in the state: the state's matrix without the node's own, which the realized box has
/// composed. None where that cannot be undone.
std::optional<LocalizedMatrix> PlacementOfBox(const ARenderNode& node, const TraversalState& state) {
    if (node.HasAny(NodeFlags::HasBillboard)) return std::nullopt;

    const SharedMatrix* own = node.WorldMatrix();
    if (!own) return LocalizedMatrix{SharedMatrix::ValuesOf(state.mpWorldMatrix.Get()), state.mpLocale};
    if (!IsFinite(Inverse(mat4d(own->Values())))) return std::nullopt;

    const LocalizedMatrix inverse = ALocaleStrategy::Invert(own->Values(), node.Locale());
    return ALocaleStrategy::Combine(&inverse.matrix, inverse.locale, state.mpWorldMatrix.Get(), state.mpLocale);
}

} // namespace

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
    const std::optional<LocalizedMatrix> inWorld = own.IsEmpty() ? std::nullopt : PlacementOfBox(*node, state);
    if (!inWorld) return PlaceBox(state.mWorldBox, mPlacement.Get(), mLocale);

    const LocalizedMatrix whole =
        ALocaleStrategy::Combine(&inWorld->matrix, inWorld->locale, mPlacement.Get(), mLocale);
    return PlaceBox(own, Make<SharedMatrix>(whole.matrix).Get(), whole.locale);
}

} // namespace QEL::Graphics
