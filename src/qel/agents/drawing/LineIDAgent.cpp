/*
 * Stamps the vertices of line meshes with polyline numbers. `BeginPass` restarts the count,
 * `Visit` sends each line list among a state's render items through `AddPolylineIDField`, and
 * `EndPass` publishes the number of segments. The items must already be in the state when it is
 * visited.
 */
#include <qel/agents/drawing/LineIDAgent.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/meshes/MeshSupplement.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/stylization/lines/LineConnectivity.h>

namespace QEL::Graphics {

namespace {

constexpr EVertexFieldUsage kIDChannel = EVertexFieldUsage::TexCoord;

bool ProvideIDChannel(SimpleMesh& mesh) {
    AutoPtr<AVertexBuffer> vertices = mesh.VertexBuffer();
    if (!vertices) return false;
    if (vertices->StreamOf(kIDChannel)) return true;

    if (!MeshSupplement::AddField(vertices, kIDChannel, EVertexFieldType::Float2,
                                  MeshSupplement::EPlacement::NewStream))
        return false;
    // The field was added through the local pointer, so the mesh has to be given the buffer back.
    mesh.VertexBuffer(std::move(vertices));
    return true;
}

/// Answers the number of segments. `last` may name either vertex of the last one.
int WriteID(ChannelWriter<vec2f>& ids, int first, int last, int id) {
    const vec2f value(static_cast<float>(id), static_cast<float>(id));
    // A negative start moves to 0 or 1 by its parity, so that the pairs stay aligned: from -3 to
    // 4, the segments written start at 1 and 3.
    if (first < 0) first &= 1;

    int segments = 0;
    // From 4 to 6 and from 4 to 7 both give starts 4 and 6, two segments.
    for (int start = first; start <= last && start < ids.Size(); start += 2, ++segments) {
        ids.Set(start, value);
        if (start + 1 < ids.Size()) ids.Set(start + 1, value);
    }
    return segments;
}

} // namespace

LineIDAgent::LineIDAgent() {
    Results().Declare(LineCountID(), 0);
}

bool LineIDAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    mNextID = 1;
    mSegmentCount = 0;
    return false;
}

EAgentControl LineIDAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    if (state.HasAny(TraversalFlags::HeldBack) || !state.RenderNode()) return EAgentControl::Continue;

    for (const AutoPtr<IRenderItem>& item : state.mRenderItems) {
        SimpleMesh* mesh = item ? SimpleMeshOf(item->RenderGeometry(), state.mActiveLOD) : nullptr;
        if (!mesh || mesh->PrimitiveType() != EPrimitiveType::LineList) continue;

        const LineConnectivity* connectivity = LineConnectivityContainer::Find(state.RenderNode(), item.Get());
        AddPolylineIDField(*mesh, connectivity ? std::optional(connectivity->Records()) : std::nullopt);
    }
    return EAgentControl::Continue;
}

void LineIDAgent::EndPass(ADrawContext&, IWorld*) {
    Results()[LineCountID()]->AsInt(mSegmentCount);
}

void LineIDAgent::AddPolylineIDField(SimpleMesh& mesh, std::optional<std::span<const int>> polylines) {
    const std::lock_guard lock(mMutex);
    if (!ProvideIDChannel(mesh)) return;

    ChannelWriter<vec2f> ids(mesh.VertexBuffer(), kIDChannel);
    if (polylines) {
        // An odd entry at the end is ignored. A polyline that lies wholly beyond the mesh adds no
        // segments but still uses up its number.
        for (std::size_t i = 0; i + 1 < polylines->size(); i += 2)
            mSegmentCount += WriteID(ids, (*polylines)[i], (*polylines)[i + 1], mNextID++);
    } else {
        // Seven vertices give segments at 0, 2 and 4; the lone last vertex is not written.
        for (int start = 0; start + 1 < ids.Size(); start += 2)
            mSegmentCount += WriteID(ids, start, start + 1, mNextID++);
    }
}

} // namespace QEL::Graphics
