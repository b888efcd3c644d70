/*
 * Carries a selection region into a node's frame, or the node's points out to its locale, and
 * records the hit. The frames here start from the traversal state's matrix with its weight divided
 * out; adding the locale leads to the world, and from there to a region's own frame. The
 * constructor sets the context's locale before a test asks that context for a ray or a projection.
 * The tests that succeed end in Hit, which fills a record and passes it to Report.
 */
#include <qel/nodes/picking/NodePick.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {
namespace {

/// The same placement with a weight of 1. The drawing divides positions by the weight, so the tests must too.
mat4d Unweighted(const mat4f& matrix) {
    mat4d placement(matrix);
    const double weight = placement[3][3];
    // A non-zero fourth column makes the weight differ from point to point, so no single division
    // could remove it, and a weight of 0 cannot be divided by. Otherwise a matrix with 2, 2, 2, 2
    // on its diagonal becomes the identity.
    if (placement.Column(3).XYZ() != vec3d() || weight == 0 || weight == 1) return placement;

    for (int row = 0; row < 4; ++row)
        placement.Row(row, placement.Row(row) / weight);
    return placement;
}

} // namespace

NodePick::NodePick(ARenderNode& node, ADrawContext& context, const SelectionContext& selection, TraversalState& state,
                   IIntersectionList* hits)
    : mNode(node),
      mContext(context),
      mSelection(selection),
      mState(state),
      mHits(hits),
      mRegion(context.SelectionRegion()) {
    context.Locale(state.mpLocale);
}

ESelectResult NodePick::RefuseRegion() {
    Sys::Error(L"Invalid selection region.");
    return ESelectResult::Miss;
}

const mat4f& NodePick::Matrix() const {
    return SharedMatrix::ValuesOf(mState.mpWorldMatrix.Get());
}

mat4d NodePick::ToLocale() const {
    return Unweighted(Matrix());
}

std::optional<ExactPickRay> NodePick::LocalRay(const PointRegion& region) const {
    const ExactPickRay ray = region.GetExactRay(mContext);
    if (SharedMatrix::IsNullOrIdentity(mState.mpWorldMatrix.Get())) return ray;

    const mat4d toLocal = Inverse(ToLocale());
    // The inverse scales the direction too: under a node scale of 2 a unit direction shrinks to
    // 0.5. Normalizing it makes distances along the ray count in local units.
    const ExactPickRay local{TransformPoint(ray.origin, toLocal), Normalized(TransformVector(ray.direction, toLocal))};
    return IsFinite(toLocal) && IsFinite(local.origin) ? std::optional(local) : std::nullopt;
}

ESelectResult NodePick::HitIfUnder(const PointRegion& region, const vec3f& localPoint) const {
    const vec3f point(TransformPoint(vec3d(localPoint), ToLocale()));
    vec3f projected;
    const bool isUnder = IsFinite(point) && region.IntersectPoint(point, mContext, mSelection, projected, DepthLimit());
    return isUnder ? Hit(projected.z) : ESelectResult::Miss;
}

ESelectResult NodePick::HitIfInDepth(const vec3f& localPoint) const {
    const vec3f point(TransformPoint(vec3d(localPoint), ToLocale()));
    // Both ends of the depth range count as hits. A depth that is not a number fails the
    // comparisons below and so gives a miss.
    const float depth = ProjectPoint(point, mContext.ViewProjMatrix()->Values()).z;
    const bool counts = mSelection.mNearDepth <= depth && depth <= mSelection.mFarDepth && depth <= DepthLimit();
    return counts ? Hit(depth) : ESelectResult::Miss;
}

mat4d NodePick::ToWorld() const {
    return ALocaleStrategy::WorldMatrix(mat4f(ToLocale()), mState.mpLocale);
}

std::optional<mat4d> NodePick::OrthogonalToWorld() const {
    if (!ToLocale().IsOrthogonal()) return std::nullopt;
    return ToWorld();
}

mat4d NodePick::ToRegion(const AVolumeRegion& region) const {
    if (SharedMatrix::IsNullOrIdentity(region.Matrix())) return ToWorld();
    // Factors apply from left to right: first out to the world, then back through the region's
    // matrix into its frame.
    return ToWorld() * Inverse(mat4d(region.Matrix()->Values()));
}

mat4d NodePick::ToCenterOf(const SphereRegion& region) const {
    return ToWorld() * mat4d::Translation(-vec3d(region.WorldCenter()));
}

std::optional<NodePick::Ball> NodePick::LocalSphere(const SphereRegion& region) const {
    const std::optional<mat4d> toWorld = OrthogonalToWorld();
    if (!toWorld) return std::nullopt;

    const vec3d center = TransformVector(vec3d(region.WorldCenter()) - toWorld->Origin(), Inverse(*toWorld));
    // The axes are equally long here, so one gives the scale: with axes of length 2, a world
    // radius of 6 is 3 in the local frame.
    return Ball{center, region.WorldRadius() / Length(toWorld->Axis(0))};
}

ESelectResult NodePick::HitIf(bool hit) const {
    return hit ? Hit(IIntersection::kNoDepth) : ESelectResult::Miss;
}

ESelectResult NodePick::HitIf(EContainment place) const {
    const bool crossingCounts = mSelection.mMode == ESelectionMode::Crossing;
    return HitIf(place == EContainment::Inside || (place == EContainment::Crossing && crossingCounts));
}

ESelectResult NodePick::Hit(float depth) const {
    const auto hit = Creator().NewItemIntersection();
    hit->HitNode(&mNode);
    hit->HitPath(mState.mpOccurrence.Get());
    hit->WorldMatrix(mState.mpWorldMatrix.Get());
    hit->Depth(depth);

    Report(hit);
    return ESelectResult::Hit;
}

float NodePick::DepthLimit() const {
    return mHits ? mHits->DepthLimit(mSelection) : IIntersectionList::kNoDepthLimit;
}

const IIntersectionCreator& NodePick::Creator() const {
    return mHits ? mHits->Creator() : IIntersectionList::mDefaultCreator;
}

NodeState* NodePick::Selecting() const {
    return mState.FindClientState<SelectionState>();
}

void NodePick::Report(const AutoPtr<IIntersection>& hit) const {
    // The list receives the selection and the node state along with the record; the callback is
    // called directly here only when there is no list.
    if (mHits)
        mHits->Report(hit, mSelection, Selecting());
    else
        mSelection.NotifyHit(hit.Get(), Selecting());
}

} // namespace QEL::Graphics
