#include <qel/agents/culling/FrustumAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <bit>

namespace QEL::Graphics {

namespace {

/// Sets of planes have bit i for plane i.
using PlaneMask = std::uint32_t;

/// Those of the `tested` planes that cut the box, if `findCuts`; nothing when the box lies outside one.
std::optional<PlaneMask> CompareBox(const SBox3& box, const XPlaneSet<float>& planes, PlaneMask tested, bool findCuts) {
    PlaneMask cuts = 0;
    for (; tested != 0; tested &= tested - 1) {
        const int index = std::countr_zero(tested);
        const auto isOutside = [&](int corner) { return planes[index].Distance(vec3f(box[corner])) < 0; };

        const int farthest = planes.FarthestCorners()[index];
        if (isOutside(farthest)) return std::nullopt;
        if (findCuts && isOutside(SBox3::kCornerCount - 1 - farthest)) cuts |= 1u << index;
    }
    return cuts;
}

PlaneMask EnabledPlanes(const XPlaneSet<float>& planes) {
    PlaneMask enabled = 0;
    for (int index = 0; index < planes.Count(); ++index)
        if (planes.IsEnabled(index)) enabled |= 1u << index;
    return enabled;
}

const XPlaneSet<float>* ClippingPlanesOf(const ADrawContext& context, const TraversalState& state, ISpatialNode& node) {
    if (const ARenderNode* renderNode = node.RenderNode())
        if (const XPlaneSet<float>* own = renderNode->ClippingPlanes()) return own;
    return state.HasAny(TraversalFlags::StraddlesClippingPlanes) ? context.ClippingPlanes() : nullptr;
}

} // namespace

EAgentControl FrustumAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    if (state.HasAny(TraversalFlags::Inside)) return EAgentControl::Continue;

    const ARenderNode* node = state.RenderNode();
    if (node && node->HasAny(NodeFlags::NotCulled)) return EAgentControl::Continue;

    state.mFlags = CompareViewBox(context, state, *state.mpNode);
    return state.HasAny(TraversalFlags::Outside) ? EAgentControl::Prune : EAgentControl::Continue;
}

TraversalFlags FrustumAgent::CompareViewBox(const ADrawContext& context, const TraversalState& state,
                                            ISpatialNode& node) {
    SBox3 viewBox = state.mWorldBox;
    if (const ALocale* locale = context.ViewLocale()) ALocaleStrategy::ConvertBox(viewBox, nullptr, locale);

    const bool hasChildren = node.HasChildren();
    const PlaneMask untested = ToUnderlying(state.mFlags & TraversalFlags::StraddlesViewPlanes);
    const auto viewCuts = CompareBox(viewBox, context.ComputeViewPlanes(), untested, hasChildren);
    if (!viewCuts) return TraversalFlags::Outside;
    auto straddled = static_cast<TraversalFlags>(*viewCuts);

    // Unlike the view planes, these are in world coordinates.
    if (const XPlaneSet<float>* clipping = ClippingPlanesOf(context, state, node)) {
        const auto clippingCuts = CompareBox(state.mWorldBox, *clipping, EnabledPlanes(*clipping), hasChildren);
        if (!clippingCuts) return TraversalFlags::Outside;
        if (*clippingCuts != 0) straddled |= TraversalFlags::StraddlesClippingPlanes;
    }
    return straddled == TraversalFlags::None ? TraversalFlags::Inside : straddled;
}

} // namespace QEL::Graphics
