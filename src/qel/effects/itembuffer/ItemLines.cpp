/*
 * Turns line meshes into numbered segments and polylines, and runs the serial walks in which
 * agents meet those meshes. `WalkLines` puts its own agents before the caller's and hands over to
 * `RunOverAddedNodes`, which runs them all as one pipeline; agents derived from `ALineItemAgent`
 * then get a state's line items through `ForEachLineItem`. Walks can share numbers only while
 * agent list, item order and `ItemLines` numbering stay the same, so a change to one of these must
 * reach every walk.
 */
#include <qel/effects/itembuffer/ItemLines.h>

#include <qel/hiddenline/HiddenLineAgents.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stylization/lines/LineConnectivity.h>

namespace QEL::Graphics {

ItemLines::ItemLines(const SimpleMesh& mesh, const LineConnectivity* connectivity) {
    const PositionReader positions(mesh.VertexBuffer());
    if (!positions || mesh.PrimitiveType() != EPrimitiveType::LineList) return;

    const Segments stored(mesh);
    const auto addPolyline = [&](int first, int last, bool isClosed) {
        const int begin = static_cast<int>(segments.size());
        // Clamped at both ends, as a record may reach past the mesh: with 4 stored segments, a
        // record of 3 to 6 adds segment 3 alone.
        for (int segment = std::max(first, 0); segment <= last && segment < stored.Size(); ++segment)
            segments.push_back({positions[stored[segment][0]], positions[stored[segment][1]]});
        // Added even when no segment was, as an empty chain, so that a polyline's index stays that
        // of its record.
        polylines.push_back({begin, static_cast<int>(segments.size()), isClosed});
    };

    if (!connectivity) {
        for (int segment = 0; segment < stored.Size(); ++segment)
            addPolyline(segment, segment, false);
        return;
    }
    for (int polyline = 0; polyline < connectivity->PolylineCount(); ++polyline) {
        const LineConnectivity::Record record = connectivity->GetPolyline(polyline);
        // Records count indices, two to a segment, with `last` included: 4 to 7 gives segments 2
        // and 3.
        addPolyline(record.first / 2, record.last / 2, record.IsClosed());
    }
}

ARenderNode* ALineItemAgent::NodeToVisit(const TraversalState& state) {
    return state.HasAny(TraversalFlags::HeldBack) ? nullptr : state.RenderNode();
}

void ALineItemAgent::ForEachLineItem(TraversalState& state, ItemVisitor visit) {
    const ARenderNode* node = NodeToVisit(state);
    if (!node) return;

    for (AutoPtr<IRenderItem>& item : state.mRenderItems) {
        SimpleMesh* mesh = item ? SimpleMeshOf(item->RenderGeometry(), state.mActiveLOD) : nullptr;
        // Strips pass this test too, but `ItemLines` is empty for them.
        if (mesh && CornerCount(mesh->PrimitiveType()) == 2)
            visit(item, *mesh, LineConnectivityContainer::Find(node, item.Get()));
    }
}

void WalkLines(ADrawContext& context, IWorld& world, std::wstring_view inputType, const ListOfAgents& agents) {
    ListOfAgents walk = CreateAgents({"RealizeBoxAgent"_id, "FrustumAgent"_id, "SwapAgent"_id, "LinesOnlyAgent"_id});
    walk.insert(walk.end(), agents.begin(), agents.end());

    TraversalStatePtr state = TraversalState::NewTraversalState();
    if (!inputType.empty()) state->mAttributeID = Intern(inputType);
    RunOverAddedNodes(context, std::move(walk), std::move(state), world);
}

void RunOverAddedNodes(ADrawContext& context, ListOfAgents agents, TraversalStatePtr state, IWorld& world) {
    const ESceneFilter filter = context.SceneFilter();
    // Restores the filter on every way out, an exception included.
    const ScopeGuard restore([&] { context.SceneFilter(filter); });
    // The filter sets the raw scene, and leaves out the nodes that the scene does not draw: drawn into the picture of
    // the lines, theirs would take the pixels of lines that are seen.
    agents.insert(agents.begin(), Make<RawSceneFilterAgent>());
    APipeline(std::move(agents)).Run(context, std::move(state), &world);
}

} // namespace QEL::Graphics
