#include <qel/selection/SWPickAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/devices/picking/ISelectionRegion.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <unordered_set>

namespace QEL::Graphics {

namespace {

/// The pick of one node's items. While it lives, it lends the node state its two lists of lines.
class ItemPick {
public:
    ItemPick(const ADrawContext& context, const SelectionContext& selection, const TraversalState& state,
             NodeState& selecting, IIntersectionList& hits)
        : mContext(context), mSelection(selection), mState(state), mSelecting(selecting), mHits(hits) {
        selecting.mpReportedLines = &mReportedLines;
        selecting.mpExcludedLines = &mExcludedLines;
    }
    ItemPick(const ItemPick&) = delete;
    ItemPick& operator=(const ItemPick&) = delete;

    ~ItemPick() {
        mSelecting.mpReportedLines = nullptr;
        mSelecting.mpExcludedLines = nullptr;
    }

    void ReportWhole(IRenderItem& item, IRenderGeom& geometry) {
        const auto hit = mHits.Creator().NewItemIntersection();
        if (mSelection.WantsHitPoint()) hit->IntersectionPoint(HitPoint(item, geometry));
        Report(hit, item, geometry);
    }

    /// False for a miss.
    bool Test(IRenderItem& item, IRenderGeom& geometry) {
        const LineMappings* mappings = MappingsOf(geometry);
        const bool isNewSource = !mappings || !mappings->mpSource || mappings->mpSource != mLastSource;
        if (mappings) mLastSource = mappings->mpSource;
        if (isNewSource) {
            mReportedLines.clear();
            mExcludedLines.clear();
        }

        // The state's own matrix is lent: the state holds it while the test runs, out of the reach of the geometry's
        // test and of the host's callbacks. An item's own matrix, which a callback may replace, and a product are held.
        const auto [inner, outer] = mState.ItemMatrixFactors(item);
        const AutoPtr<SharedMatrix> held = inner ? mState.GetItemMatrix(item) : nullptr;
        const SharedMatrix* matrix = inner ? held.Get() : outer;
        Placement placement = PlacementOf(matrix);
        // As the draw's product of the two says it (`TraversalState::ActivateItem`).
        placement.drawsBothSides = (inner && inner->TurnsZToTheViewer()) || (outer && outer->TurnsZToTheViewer());
        const bool isHit = geometry.SelectTest(mContext, mSelection, mSelecting, placement, &item, mHits);

        if (mappings && isNewSource && mSelection.mMode == ESelectionMode::Inside)
            ReportLines(*mappings, item, geometry);
        return isHit;
    }

private:
    Placement PlacementOf(const SharedMatrix* matrix) const {
        return {matrix ? &matrix->Values() : nullptr, mState.mpLocale};
    }

    vec3f HitPoint(const IRenderItem& item, const IRenderGeom& geometry) const {
        const AutoPtr<SharedMatrix> matrix = mState.GetItemMatrix(item);
        const Placement placement = PlacementOf(matrix.Get());
        const auto transform = ISelectionRegion::ComputeTransformMatrix(mSelection, mContext, &placement);
        return ISelectionRegion::TransformHitPoint(ISelectionRegion::HitPoint(geometry), transform.Get(), mSelection);
    }

    const LineMappings* MappingsOf(const IRenderGeom& geometry) const {
        if (!mSelecting.HasAny(ENodeStateFlags::LineMappings)) return nullptr;
        return InterfaceCast<LineMappings>(geometry.GetAttachmentRefCountedData(LineMappings::AttachmentID()));
    }

    /// Each line that the geometry's test has not excluded, once.
    void ReportLines(const LineMappings& mappings, IRenderItem& item, IRenderGeom& geometry) {
        std::unordered_set<int> settled(mExcludedLines.begin(), mExcludedLines.end());
        for (const LineMappingDesc& line : mappings.mRecords) {
            if (mSelecting.HasAny(ENodeStateFlags::Stop) || (mSelection.mStopAtFirstHit && mHits.Count() > 0)) return;
            if (!settled.insert(int(line.lineID)).second) continue;

            const auto hit = mHits.Creator().NewEdgeIntersection();
            hit->Index(int(line.lineID));
            hit->Vertices(int(line.sourceStart), int(line.sourceEnd));
            Report(hit, item, geometry);
        }
    }

    void Report(const AutoPtr<IIntersection>& hit, IRenderItem& item, IRenderGeom& geometry) {
        hit->HitItem(&item);
        hit->HitGeom(&geometry);
        hit->HitNode(mSelecting.mpNode);
        hit->HitPath(mSelecting.mpPath);
        hit->WorldMatrix(mSelecting.mpWorldMatrix.Get());
        mHits.Report(hit, mSelection, &mSelecting);
    }

    const ADrawContext& mContext;
    const SelectionContext& mSelection;
    const TraversalState& mState;
    NodeState& mSelecting;
    IIntersectionList& mHits;

    /// Both are about the lines of `mLastSource`.
    std::vector<int> mReportedLines;
    std::vector<int> mExcludedLines;
    const void* mLastSource = nullptr;
};

} // namespace

QEL_PICK_ROAD EAgentControl SWPickAgent::Pick(ARenderNode& node, ADrawContext& context, TraversalState& state,
                                              NodeState& selecting) const {
    selecting.mpNode = &node;
    selecting.mpPath = state.mpOccurrence.Get();
    selecting.mpWorldMatrix = state.mpWorldMatrix;
    if (state.HasAny(TraversalFlags::Inside)) selecting.mFlags |= ENodeStateFlags::Inside;

    // A geometry with levels of its own tests the one that the context names.
    context.CurrentLOD(state.mActiveLOD);

    const bool takesWhole = selecting.HasAny(ENodeStateFlags::Inside) && TakesWholeItems();
    ItemPick pick(context, *mSelection, state, selecting, *mHits);
    for (const AutoPtr<IRenderItem>& item : state.mRenderItems) {
        IRenderGeom* geometry = item ? item->RenderGeometry() : nullptr;
        if (!geometry) continue;

        // What an item's planes cut away is not taken with it: its test keeps only what they keep.
        if (takesWhole && !item->ClippingPlanes())
            pick.ReportWhole(*item, *geometry);
        else if (!pick.Test(*item, *geometry) && mSelection->NotifyMiss())
            return EAgentControl::Abort;

        if (IsFinished(selecting)) return EAgentControl::Abort;
    }
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics
