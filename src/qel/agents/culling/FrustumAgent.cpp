#include <qel/agents/culling/FrustumAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/nodes/ARenderNode.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/worlds/AWorld.h>

#include <algorithm>
#include <array>
#include <cmath>

#include <bit>

namespace QEL::Graphics {

namespace {

/// Sets of planes have bit i for plane i.
using PlaneMask = std::uint32_t;

/// Those of the `tested` planes that cut the box, if `findCuts`; nothing when the box lies outside one.
std::optional<PlaneMask> CompareWithPlanes(const SBox3& box, const XPlaneSet<float>& planes, PlaneMask tested,
                                           bool findCuts) {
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

/// Pixels that a stroke's edge may cover beyond its exact width once rasterized.
constexpr double kRasterSlack = 1;

/// Whether some of the box lies in the view once it is widened by the pixels on every side; in depth it is not.
bool ReachesIntoView(const ADrawContext& context, const SBox3& box, double pixels) {
    const vec2i viewport = context.ViewportSize();
    if (viewport.x <= 0 || viewport.y <= 0) return true;

    const mat4d toClip(*context.ViewProjMatrix());
    const vec2d grown(1 + 2 * pixels / viewport.x, 1 + 2 * pixels / viewport.y);
    std::array<int, 6> outside{};
    for (int corner = 0; corner < SBox3::kCornerCount; ++corner) {
        const vec4d c = vec4d(box[corner], 1) * toClip;
        const std::array sides = {
            c.z, c.w - c.z, c.w * grown.x + c.x, c.w * grown.x - c.x, c.w * grown.y + c.y, c.w * grown.y - c.y};
        for (std::size_t side = 0; side < sides.size(); ++side)
            outside[side] += sides[side] < 0;
    }
    return std::ranges::max(outside) < SBox3::kCornerCount;
}

} // namespace

EAgentControl FrustumAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    if (state.HasAny(TraversalFlags::Inside)) return EAgentControl::Continue;

    // One test of the flags for every node; only one that draws beyond its box looks further.
    ARenderNode* node = state.RenderNode();
    constexpr NodeFlags kLooksFurther =
        NodeFlags::NotCulled | NodeFlags::HasStyleGraph | NodeFlags::ReachesOutOfBox | NodeFlags::BoxedGroup;
    if (node && node->HasAny(kLooksFurther)) {
        if (node->HasAny(NodeFlags::NotCulled)) return EAgentControl::Continue;
        state.mFlags = CompareWidenedBox(context, state, *node);
    } else {
        // A cell may hold members whose strokes reach out of its box; its members are tested again by their own.
        TraversalFlags flags = CompareViewBox(context, state, *state.mpNode);
        if (flags == TraversalFlags::Outside && !node) flags = CompareReachingCell(context, state);
        state.mFlags = flags;
    }
    return state.HasAny(TraversalFlags::Outside) ? EAgentControl::Prune : EAgentControl::Continue;
}

TraversalFlags FrustumAgent::CompareViewBox(const ADrawContext& context, const TraversalState& state,
                                            ISpatialNode& node) {
    return CompareBox(context, state, node, state.mWorldBox, false);
}

TraversalFlags FrustumAgent::CompareWidenedBox(const ADrawContext& context, const TraversalState& state,
                                               ARenderNode& node) {
    const TraversalFlags flags = CompareViewBox(context, state, node);
    if (flags != TraversalFlags::Outside) return flags;

    ISpatialCell::StrokeReach reach;
    if (const StyleGraph* graph = node.AttachedStyleGraph()) {
        const StyleGraph::StrokeReach stroke = graph->ReachOfStroke();
        reach = {stroke.pixels, stroke.modelUnits};
    }
    if (node.HasAny(NodeFlags::ReachesOutOfBox)) reach.pixels = std::max(reach.pixels, node.ReachInPixels());
    // The state's matrix holds the group's own, which carries the reach of its members.
    if (const auto* group = node.HasAny(NodeFlags::BoxedGroup) ? InterfaceCast<BaseGroupNode>(&node) : nullptr) {
        const ISpatialCell::StrokeReach members = group->ReachOfMembers();
        reach = {std::max(reach.pixels, members.pixels), std::max(reach.modelUnits, members.modelUnits)};
    }
    return CompareGrownBox(context, state, node, reach);
}

TraversalFlags FrustumAgent::CompareReachingCell(const ADrawContext& context, const TraversalState& state) {
    const ISpatialCell* cell = state.mpNode->SpatialCell();
    return cell ? CompareGrownBox(context, state, *state.mpNode, cell->ReachOfStrokes()) : TraversalFlags::Outside;
}

TraversalFlags FrustumAgent::CompareGrownBox(const ADrawContext& context, const TraversalState& state,
                                             ISpatialNode& node, const ISpatialCell::StrokeReach& reach) {
    if (!(reach.pixels > 0 || reach.modelUnits > 0)) return TraversalFlags::Outside;
    // A cell's reach without end keeps it, and its members are tested against every plane.
    if (std::isinf(reach.pixels) || std::isinf(reach.modelUnits)) return TraversalFlags::Untested;
    SBox3 box = state.mWorldBox;
    if (reach.modelUnits > 0) box.Inflate(reach.modelUnits * LargestStretchOf(state.mpWorldMatrix.Get()));
    if (reach.pixels > 0 && !ReachesIntoView(context, box, reach.pixels + kRasterSlack)) return TraversalFlags::Outside;
    return CompareBox(context, state, node, box, reach.pixels > 0);
}

TraversalFlags FrustumAgent::CompareBox(const ADrawContext& context, const TraversalState& state, ISpatialNode& node,
                                        const SBox3& box, bool isInView) {
    const bool hasChildren = node.HasChildren();
    const PlaneMask untested = ToUnderlying(state.mFlags & TraversalFlags::StraddlesViewPlanes);
    auto straddled = hasChildren ? static_cast<TraversalFlags>(untested) : TraversalFlags::None;
    if (!isInView) {
        SBox3 viewBox = box;
        if (const ALocale* locale = context.ViewLocale()) ALocaleStrategy::ConvertBox(viewBox, nullptr, locale);
        const auto viewCuts = CompareWithPlanes(viewBox, context.ComputeViewPlanes(), untested, hasChildren);
        if (!viewCuts) return TraversalFlags::Outside;
        straddled = static_cast<TraversalFlags>(*viewCuts);
    }

    // Unlike the view planes, these are in world coordinates.
    if (const XPlaneSet<float>* clipping = ClippingPlanesOf(context, state, node)) {
        const auto clippingCuts = CompareWithPlanes(box, *clipping, EnabledPlanes(*clipping), hasChildren);
        if (!clippingCuts) return TraversalFlags::Outside;
        if (*clippingCuts != 0) straddled |= TraversalFlags::StraddlesClippingPlanes;
    }
    return straddled == TraversalFlags::None ? TraversalFlags::Inside : straddled;
}

} // namespace QEL::Graphics
