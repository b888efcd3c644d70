/*
 * Tests nodes made of points against a region of any kind and fills their hit records. A node
 * flagged as inside skips the region's test; otherwise the region gets the local points together
 * with their placement. TestPoint and TestSymbol take their record from FindPoint and differ in
 * how they deliver it. TestObject makes one record for a whole set, while CollectVertices makes
 * one per point for an inside node and otherwise leaves the records to the region.
 */
#include <qel/nodes/picking/PointPick.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/picking/NodeState.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

ESelectResult PointPick::RefuseType() {
    Sys::Error(L"Invalid Selection Type");
    return ESelectResult::NotHandled;
}

bool PointPick::IsInside() const {
    return mState.HasAny(TraversalFlags::Inside);
}

Placement PointPick::Place() const {
    return {mState.mpWorldMatrix.Get(), mState.mpLocale};
}

NodeState PointPick::Location() const {
    NodeState location;
    // Without a selection state the location starts from a default NodeState; the path, matrix and
    // node are set below in either case.
    if (const NodeState* selecting = Selecting()) location.ResetFrom(*selecting);

    // The selection state still holds those of the group above.
    location.mpPath = mState.mpOccurrence.Get();
    location.mpWorldMatrix = mState.mpWorldMatrix;
    location.mpNode = &mNode;
    return location;
}

AutoPtr<IIntersection> PointPick::NewRecord(bool isVertex) const {
    AutoPtr<IIntersection> hit;
    if (isVertex)
        hit = Creator().NewVertexIntersection();
    else
        hit = Creator().NewItemIntersection();

    hit->Locate(Location());
    return hit;
}

AutoPtr<SharedMatrix> PointPick::OutputMatrix() const {
    if (!mSelection.TransformsHitPoint()) return nullptr;

    // ComputeTransformMatrix is handed only the selection and the context, so the context must
    // hold this node's matrix first.
    mContext.WorldMatrix(mState.mpWorldMatrix.Get());
    return ISelectionRegion::ComputeTransformMatrix(mSelection, mContext);
}

vec3f PointPick::ToOutput(const vec3f& point) const {
    return ISelectionRegion::TransformHitPoint(point, OutputMatrix().Get(), mSelection);
}

ESelectResult PointPick::FindPoint(const vec3f& point, AutoPtr<IIntersection>& hit) const {
    const ESelectionType type = mSelection.mSelectionType;
    if (NeverHitsPoints(type)) return ESelectResult::Miss;

    // The depth goes into the region's test holding the limit, and what it holds afterwards goes
    // into the record. For an inside node no test runs, so the record carries the limit itself.
    float depth = DepthLimit();
    int index = -1;
    if (!IsInside() && !(mRegion && mRegion->TestPoints({&point, 1}, Place(), depth, index)))
        return ESelectResult::Miss;
    if (type != ESelectionType::Item && !WantsVertices(type)) return RefuseType();

    hit = NewRecord(WantsVertices(type));
    hit->Depth(depth);
    hit->Index(0);
    return ESelectResult::Hit;
}

ESelectResult PointPick::TestPoint(const vec3f& point) const {
    AutoPtr<IIntersection> hit;
    const ESelectResult result = FindPoint(point, hit);
    if (!hit) return result;

    hit->IntersectionPoint(ToOutput(point));
    Report(hit);
    return result;
}

ESelectResult PointPick::TestSymbol(const vec3f& point) const {
    AutoPtr<IIntersection> hit;
    const ESelectResult result = FindPoint(point, hit);
    if (!hit) return result;

    if (mSelection.TransformsHitPoint()) hit->IntersectionPoint(ToOutput(point));

    // If only the nearest hit is wanted, the first is kept whatever its depth, and a later one
    // only if strictly nearer: against a limit of 0.4, a hit at 0.3 is kept and one at 0.4 is not.
    if (mHits && (mSelection.mStopAtFirstHit || !mSelection.NearestOnly()))
        mHits->Append(hit);
    else if (mHits && (mHits->Count() == 0 || hit->Depth() < DepthLimit()))
        mHits->KeepNearest(hit);

    NodeState* selecting = Selecting();
    // The callback hears of the hit even when the list did not keep it.
    mSelection.NotifyHit(hit.Get(), selecting);
    if (selecting && mSelection.mStopAtFirstHit) selecting->mFlags |= ENodeStateFlags::Stop;
    return result;
}

bool PointPick::HoldsObject(std::span<const vec3f> points, float& depth, int& index) const {
    if (!mRegion) return false;

    switch (mSelection.mMode) {
    case ESelectionMode::Inside: return mRegion->TestPoints(points, Place(), depth, index);
    case ESelectionMode::Enclosed:
    case ESelectionMode::Crossing: {
        const float limit = depth;
        const EPointSetContainment held = mRegion->ClassifyPoints(points, Place(), depth, index);
        const bool isPointRegion = HasAny(mRegion->Kind(), ERegionKind::Point);
        // Holding all the points is a hit. Holding some is one only for a point region, and only
        // below the old limit: with a limit of 0.5, a depth of 0.3 hits and 0.5 does not. A volume
        // needs all of them even in the mode Crossing.
        return held == EPointSetContainment::All ||
               (held == EPointSetContainment::Some && isPointRegion && depth < limit);
    }
    }
    // Reached only by a mode that the switch does not name; the caller turns the false into a
    // miss.
    RefuseType();
    return false;
}

ESelectResult PointPick::TestObject(std::span<const vec3f> points) const {
    if (points.empty()) return ESelectResult::Miss;

    float depth = DepthLimit();
    int index = -1;
    if (!IsInside() && !HoldsObject(points, depth, index)) return ESelectResult::Miss;

    const AutoPtr<IIntersection> hit = NewRecord(false);
    hit->Depth(mSelection.NearestOnly() ? depth : IIntersectionList::kNoDepthLimit);
    // The index is still -1 if the node is inside, and then the first point stands for the set.
    // There is one, since an empty set has already missed.
    hit->IntersectionPoint(ToOutput(points[index < 0 ? 0 : index]));
    Report(hit);
    return ESelectResult::Hit;
}

ESelectResult PointPick::CollectVertices(std::span<const vec3f> points) const {
    const AutoPtr<SharedMatrix> toOutput = OutputMatrix();

    if (IsInside()) {
        for (std::size_t index = 0; index < points.size(); ++index) {
            const AutoPtr<IIntersection> hit = NewRecord(true);
            hit->Index(int(index));
            hit->IntersectionPoint(ISelectionRegion::TransformHitPoint(points[index], toOutput.Get(), mSelection));
            Report(hit);
        }
        return ESelectResult::Hit;
    }

    NodeState location = Location();
    location.mpTransformMatrix = toOutput;
    IIntersectionList unwanted;
    const bool found =
        mRegion && mRegion->CollectVertices(points, Place(), mContext, mSelection, location, mHits ? *mHits : unwanted);

    // The region worked on a copy of the state, so a stop that it asked for must be carried back,
    // or the walk would go on.
    if (NodeState* selecting = Selecting()) selecting->mFlags |= location.mFlags & ENodeStateFlags::Stop;
    return found ? ESelectResult::Hit : ESelectResult::Miss;
}

} // namespace QEL::Graphics
