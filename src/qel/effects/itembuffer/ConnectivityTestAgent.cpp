/*
 * Walks the line items of a traversal, prints the entry range of each polyline, and rebuilds the
 * mesh as a plain run of vertices with the ticks added. Printing comes first, so it reports the
 * vertex count from before the rebuild.
 */
#include <qel/effects/itembuffer/ConnectivityTestAgent.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/stylization/lines/LineConnectivity.h>

#include <cinttypes>
#include <cstdio>

namespace QEL::Graphics {

namespace {

constexpr float kTickLength = 0.02f;

void Print(const SimpleMesh& mesh, const LineConnectivity& connectivity, const IRenderItem* item) {
    std::printf("\nStart Connectivity %d", mesh.VertexCount());
    for (int polyline = 0; polyline < connectivity.PolylineCount(); ++polyline) {
        const auto [first, last] = connectivity.GetPolyline(polyline);
        std::printf("\nCI: s: %d e: %d ri %" PRIxPTR, first, last, reinterpret_cast<std::uintptr_t>(item));
    }
}

void AddTicks(SimpleMesh& mesh, const LineConnectivity& connectivity) {
    const PositionReader positions(mesh.VertexBuffer());
    const IndexReader entries(mesh.IndexBuffer(), positions.Size());
    // A mesh whose indices reach past its vertices is left as it is.
    if (!positions || entries.VerticesNeeded() > static_cast<std::uint64_t>(positions.Size())) return;

    const auto pointAt = [&](int entry) { return positions[static_cast<int>(entries[entry])]; };
    // Steps 0.02 from the point, away from its neighbour: (0, 0, 0) with a neighbour at (1, 0, 0)
    // gives (-0.02, 0, 0).
    const auto tickAwayFrom = [&](int neighbour, const vec3f& point) {
        return point - Normalized(pointAt(neighbour) - point) * kTickLength;
    };

    VertexBufferBuilder builder(*mesh.VertexFormat());
    for (int entry = 0, polyline = 0; entry < entries.Size(); ++entry) {
        // Advances at most one polyline per entry, so their ranges must ascend. Entries after the
        // last polyline are copied without ticks.
        if (entry > connectivity.GetPolyline(polyline).last && polyline + 1 < connectivity.PolylineCount()) ++polyline;
        const auto [first, last] = connectivity.GetPolyline(polyline);
        const vec3f point = pointAt(entry);

        // Each tick adds two vertices, so entries that form pairs stay paired: a, b becomes tick,
        // a, a, b, b, tick.
        if (entry == first && entry + 1 < entries.Size())
            builder.AddVertices(std::array{tickAwayFrom(entry + 1, point), point});
        builder.AddPosition(point);
        if (entry == last && entry > 0) builder.AddVertices(std::array{point, tickAwayFrom(entry - 1, point)});
    }

    // Replaced only after the loop, which still reads the old buffers. The new vertices are
    // already in drawing order.
    mesh.VertexBuffer(builder.ToVertexBuffer());
    mesh.IndexBuffer(nullptr);
}

} // namespace

EAgentControl ConnectivityTestAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    ForEachLineItem(state, [](AutoPtr<IRenderItem>& item, SimpleMesh& mesh, const LineConnectivity* connectivity) {
        // AddTicks reads polyline 0 unconditionally, so at least one must exist.
        if (!connectivity || connectivity->PolylineCount() == 0) return;

        Print(mesh, *connectivity, item.Get());
        AddTicks(mesh, *connectivity);
    });
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics
