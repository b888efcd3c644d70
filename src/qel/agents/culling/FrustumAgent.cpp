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
#include <limits>
#include <optional>

#include <bit>

namespace QEL::Graphics {

namespace {

/// Sets of planes have bit i for plane i.
using PlaneMask = std::uint32_t;

/// Twice the rounding to float of the terms of a distance: about what far views are seen to need.
constexpr double kRounding = std::numeric_limits<float>::epsilon();

/// A bound of the eye's distance from the origin of the view locale: the view's translation over its least stretch,
/// which holds for a view that turns and scales. 0 without a view, or with one that flattens the world.
double EyeReach(const ADrawContext& context) {
    if (!context.HasView()) return 0;
    const mat4f& view = *context.ViewLocaleMatrix();
    double leastStretch = std::numeric_limits<double>::infinity();
    for (int column = 0; column < 3; ++column)
        leastStretch = std::min(leastStretch, Length(vec3d(view.Upper3x3().Column(column))));
    const vec3d translation = Abs(vec3d(view.Origin()));
    const double reach = (translation.x + translation.y + translation.z) / leastStretch;
    return std::isfinite(reach) ? reach : 0;
}

/// Those of the `tested` planes that cut the box, if `findCuts`; nothing when the box lies outside one. `view` is the
/// context whose view the planes come from, null for clipping planes.
///
/// A corner is outside only where it lies below a plane by more than the planes' own rounding: the planes are floats,
/// and view planes come from a view whose translation was rounded to floats as well, which moves them by about the
/// eye's distance from the origin times a float's precision. Far from the origin of its locale that is more than a
/// small node's size, and a test against 0 would cull nodes that show. The float test settles every corner that it
/// finds inside, and the bound is made only for a corner that it finds outside.
std::optional<PlaneMask> CompareWithPlanes(const SBox3& box, const XPlaneSet<float>& planes, PlaneMask tested,
                                           bool findCuts, const ADrawContext* view) {
    std::optional<double> reach;
    const auto reachOf = [&] {
        if (!reach) {
            const vec3d farthest = Max(Abs(box.mMin), Abs(box.mMax));
            const double extent = farthest.x + farthest.y + farthest.z;
            reach = (std::isfinite(extent) ? extent : 0) + (view ? EyeReach(*view) : 0);
        }
        return *reach;
    };

    PlaneMask cuts = 0;
    for (; tested != 0; tested &= tested - 1) {
        const int index = std::countr_zero(tested);
        const Plane<float>& plane = planes[index];
        const auto isOutside = [&](int corner) {
            const vec3d point = box[corner];
            if (!(plane.Distance(vec3f(point)) < 0)) return false;
            const vec3d normal(plane.normal);
            const vec3d size = Abs(normal);
            const double slack = kRounding * ((size.x + size.y + size.z) * reachOf() + std::abs(double(plane.d)));
            return Dot(normal, point) + double(plane.d) < -slack;
        };

        const int farthestCorner = planes.FarthestCorners()[index];
        if (isOutside(farthestCorner)) return std::nullopt;
        if (findCuts && isOutside(SBox3::kCornerCount - 1 - farthestCorner)) cuts |= 1u << index;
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
        const auto viewCuts = CompareWithPlanes(viewBox, context.ComputeViewPlanes(), untested, hasChildren, &context);
        if (!viewCuts) return TraversalFlags::Outside;
        straddled = static_cast<TraversalFlags>(*viewCuts);
    }

    // Unlike the view planes, these are in world coordinates.
    if (const XPlaneSet<float>* clipping = ClippingPlanesOf(context, state, node)) {
        const auto clippingCuts = CompareWithPlanes(box, *clipping, EnabledPlanes(*clipping), hasChildren, nullptr);
        if (!clippingCuts) return TraversalFlags::Outside;
        if (*clippingCuts != 0) straddled |= TraversalFlags::StraddlesClippingPlanes;
    }
    return straddled == TraversalFlags::None ? TraversalFlags::Inside : straddled;
}

} // namespace QEL::Graphics
