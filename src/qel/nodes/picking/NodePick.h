#pragma once

#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/platform/objects/models/APrimitive.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <optional>

namespace QEL::Graphics {

/// One exact test of one node against the selection region: the frames in which it works, and the recording of its hit.
/// Lives on the stack for one `SelectTest`:
///
///     ESelectResult BallNode::SelectTest(context, selection, state, hits) {
///         return NodePick(*this, context, selection, state, hits).Dispatch(*this);
///     }
///     ESelectResult BallNode::PointRegionTest(const PointRegion& region, const NodePick& pick) const;
///
/// "Local" is the node's own frame: its model's, with the geometry origin at zero.
class NodePick {
public:
    /// Makes the state's locale the context's current one. Without `hits`, a hit reaches the host's callback only.
    NodePick(ARenderNode& node, ADrawContext& context, const SelectionContext& selection, TraversalState& state,
             IIntersectionList* hits);

    /// Calls the node's `PointRegionTest`, `CubeRegionTest`, `SphereRegionTest` or `CylinderRegionTest`, whichever
    /// suits the context's region; `NotHandled` if the node has no such member. A region that is not of the class that
    /// its kind names is reported, and a miss; but a false cylinder is just not handled.
    template <class Node>
    ESelectResult Dispatch(const Node& node) const;

    const SelectionContext& Selection() const { return mSelection; }

    // Point regions.

    /// With a direction of unit length. None under a singular matrix. In double precision, since its origin, on the
    /// near plane, may lie far from the node; a test in single precision rounds it.
    std::optional<ExactPickRay> LocalRay(const PointRegion& region) const;
    /// Records a hit if the point lies under the region's square, and within the depth range and limit.
    ESelectResult HitIfUnder(const PointRegion& region, const vec3f& localPoint) const;
    /// For a point on the pick ray: records a hit if it lies within the depth range and limit.
    ESelectResult HitIfInDepth(const vec3f& localPoint) const;

    // Volume regions.

    /// From the local frame to the world, the locale included.
    mat4d ToWorld() const;
    /// The same, but none unless shapes keep their form under it: a test then answers `NotHandled`. Lengths scale by
    /// that of any of its axes.
    std::optional<mat4d> OrthogonalToWorld() const;
    /// From the local frame to the region's own.
    mat4d ToRegion(const AVolumeRegion& region) const;
    /// From the local frame to one that is parallel to the world's, with the region's centre at zero.
    mat4d ToCenterOf(const SphereRegion& region) const;

    struct Ball {
        vec3d center;
        double radius = 0;
    };
    /// The region in the local frame; none where `OrthogonalToWorld` has none.
    std::optional<Ball> LocalSphere(const SphereRegion& region) const;

    /// Records a hit without a depth, or else answers `Miss`.
    ESelectResult HitIf(bool hit) const;
    /// What lies inside is hit in every mode; what crosses, in the mode `Crossing`.
    ESelectResult HitIf(EContainment place) const;

protected:
    /// From the local frame to the state's locale.
    const mat4f& Matrix() const;
    /// The same with a weight of 1, as the drawing divides by it.
    mat4d ToLocale() const;
    /// Records a hit on the whole node.
    ESelectResult Hit(float depth) const;
    /// Beyond it a hit is of no use.
    float DepthLimit() const;
    const IIntersectionCreator& Creator() const;
    /// Null when the walk has no selection state.
    NodeState* Selecting() const;
    /// Hands a finished record to the list and to the host's callback.
    void Report(const AutoPtr<IIntersection>& hit) const;

    ARenderNode& mNode;
    ADrawContext& mContext;
    const SelectionContext& mSelection;
    TraversalState& mState;
    IIntersectionList* const mHits;
    /// May be null.
    const ISelectionRegion* const mRegion;

private:
    template <class Region, class Test>
    ESelectResult TestAs(const Test& test) const {
        const auto* region = InterfaceCast<Region>(mRegion);
        return region ? test(*region) : RefuseRegion();
    }

    static ESelectResult RefuseRegion();
};

template <class Node>
ESelectResult NodePick::Dispatch(const Node& node) const {
    const ERegionKind kind = mRegion ? mRegion->KindWithoutFlags() : ERegionKind();

    if constexpr (requires { &Node::PointRegionTest; }) {
        if (kind == ERegionKind::Point)
            return TestAs<PointRegion>([&](const auto& region) { return node.PointRegionTest(region, *this); });
    }
    if constexpr (requires { &Node::CubeRegionTest; }) {
        if (kind == ERegionKind::Cube)
            return TestAs<CubeRegion>([&](const auto& region) { return node.CubeRegionTest(region, *this); });
    }
    if constexpr (requires { &Node::SphereRegionTest; }) {
        if (kind == ERegionKind::Sphere)
            return TestAs<SphereRegion>([&](const auto& region) { return node.SphereRegionTest(region, *this); });
    }
    if constexpr (requires { &Node::CylinderRegionTest; }) {
        const auto* cylinder = kind == ERegionKind::Cylinder ? InterfaceCast<CylinderRegion>(mRegion) : nullptr;
        if (cylinder) return node.CylinderRegionTest(*cylinder, *this);
    }
    return ESelectResult::NotHandled;
}

} // namespace QEL::Graphics
