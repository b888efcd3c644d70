// The edge table and the silhouette of a torus of COUNT triangles, and the triangles of a holed contour with a tenth
// as many points.

#include <benchmarks/Bench.h>

#include <qel/edges/contour/KT_Contour_Set.h>
#include <qel/edges/table/TempEdge.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/devices/meshes/analysis/MeshDualVerticesChannel.h>

namespace Bench {
namespace {

using namespace QEL;
using namespace QEL::Graphics;

constexpr int kRounds = 5;

vec3f OnUnitCircle(int step, int steps) {
    const double angle = kTwoPi<double> * step / steps;
    return vec3f(vec3d(std::cos(angle), std::sin(angle), 0));
}

/// Of `side` squared quadrilaterals.
AutoPtr<SimpleMesh> Torus(int side) {
    const auto vertexAt = [side](int around, int across) {
        return std::uint32_t(around % side * side + across % side);
    };

    VertexBufferBuilder vertices(EVertexFormat::PositionNormal);
    IndexBufferBuilder indices;
    for (int around = 0; around < side; ++around) {
        for (int across = 0; across < side; ++across) {
            const vec3f outward = OnUnitCircle(around, side);
            const vec3f section = OnUnitCircle(across, side);
            const vec3f normal = outward * section.x + vec3f(0, 0, section.y);
            vertices.AddPosition(outward * 3.0f + normal);
            vertices.Normal(normal);

            const std::uint32_t here = vertexAt(around, across);
            const std::uint32_t opposite = vertexAt(around + 1, across + 1);
            indices.AddIndices(
                std::array{here, vertexAt(around + 1, across), opposite, here, opposite, vertexAt(around, across + 1)});
        }
    }
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

/// Two wavy rings of `each` points, one inside the other.
std::vector<vec3f> WavyRings(int each) {
    constexpr int kPointsPerWave = 20;

    std::vector<vec3f> points;
    for (const float radius : {1000.0f, 500.0f})
        for (int step = 0; step < each; ++step)
            points.push_back(OnUnitCircle(step, each) * (radius + 20 * OnUnitCircle(step, kPointsPerWave).x));
    return points;
}

bool Run(int count) {
    const auto mesh = Torus(std::max(3, int(std::sqrt(count / 2))));
    const int ringSize = std::max(20, count / 20);
    const std::vector<vec3f> rings = WavyRings(ringSize);

    int edges = 0;
    const auto buildTable = [&] { edges = TempEdge(*mesh).EdgeCount(); };

    // With the analysis of the mesh, as a frame pays for it when the node keeps none.
    std::vector<vec3f> silhouette;
    const auto traceSilhouette = [&] {
        silhouette.clear();
        MeshDualVerticesChannel::GetPerspSilhouette({9, 2, 7}, silhouette, MeshData(*mesh));
    };

    int triangles = 0;
    const auto triangulate = [&] {
        triangles = 0;
        Korvi::KT_Contour_Set_Data(std::array{ringSize, ringSize}, rings, false)
            .triangulate_to_simple([&](const vec3f&, const vec3f&, const vec3f&) { ++triangles; });
    };

    const std::vector<Timing> timings = Measure({buildTable, traceSilhouette, triangulate}, kRounds);
    Report("edge_table", timings[0]);
    Report("silhouette", timings[1]);
    Report("triangulate", timings[2]);

    return Check(2 * edges == 3 * mesh->PrimitiveCount(), "the torus is not closed") &&
           Check(!silhouette.empty(), "the torus has no silhouette") &&
           Check(triangles >= int(rings.size()), "the contour lacks triangles");
}

const Workload kWorkload("edges", 1000000, Run);

} // namespace
} // namespace Bench
