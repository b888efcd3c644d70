// The edge table and the silhouette of a torus of COUNT triangles, the triangles of a holed contour with a tenth as
// many points, and the outline under the non-zero rule of three wavy rings that cross one another, with 12 points for
// each 100 triangles.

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

/// Three rings of `each` points about nearby centres, wavy at different frequencies, so that they cross at every few
/// waves; all run counter-clockwise.
std::vector<vec3f> CrossingRings(int each) {
    const std::array<vec3f, 3> centres = {vec3f(0, 0, 0), vec3f(30, 0, 0), vec3f(0, 30, 0)};
    const std::array<int, 3> pointsPerWave = {20, 23, 27};
    std::vector<vec3f> points;
    for (std::size_t ring = 0; ring < centres.size(); ++ring) {
        for (int step = 0; step < each; ++step) {
            const float radius = 1000.0f + 20 * OnUnitCircle(step, pointsPerWave[ring]).x;
            points.push_back(centres[ring] + OnUnitCircle(step, each) * radius);
        }
    }
    return points;
}

/// Whether the outline fills what the rings fill under the non-zero rule, at points along a diameter.
bool FillsWhatTheRingsFill(const Korvi::KT_Contour_Set_Data& outline, const Korvi::KT_Contour_Set_Data& rings) {
    for (float x = -1100; x <= 1100; x += 0.731f) {
        const vec3f point(x, 11.3f, 0);
        if (outline.point_inside(point) != rings.point_inside(point)) return false;
    }
    return true;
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

    const int crossingRingSize = std::max(20, count / 25);
    const std::vector<vec3f> crossingRings = CrossingRings(crossingRingSize);
    const std::array crossingCounts = {crossingRingSize, crossingRingSize, crossingRingSize};
    Korvi::KT_Contour_Set outline;
    const auto unite = [&] {
        Korvi::KT_Contour_Set_Data set(crossingCounts, crossingRings, false);
        set.fill_mode = Korvi::KT_Fill_Mode::Non_Zero;
        outline = set.process(Korvi::KT_Contour_Operation::Union, nullptr);
    };

    const std::vector<Timing> timings = Measure({buildTable, traceSilhouette, triangulate, unite}, kRounds);
    Report("edge_table", timings[0]);
    Report("silhouette", timings[1]);
    Report("triangulate", timings[2]);
    Report("contour_union", timings[3]);
    Report("contour_union_points", double(crossingRings.size()));

    Korvi::KT_Contour_Set_Data crossing(crossingCounts, crossingRings, false);
    crossing.fill_mode = Korvi::KT_Fill_Mode::Non_Zero;
    return Check(2 * edges == 3 * mesh->PrimitiveCount(), "the torus is not closed") &&
           Check(!silhouette.empty(), "the torus has no silhouette") &&
           Check(triangles >= int(rings.size()), "the contour lacks triangles") &&
           Check(outline && outline->fill_mode == Korvi::KT_Fill_Mode::Even_Odd, "the rings have no outline") &&
           Check(FillsWhatTheRingsFill(*outline, crossing), "the outline fills otherwise than the rings");
}

const Workload kWorkload("edges", 1000000, Run);

} // namespace
} // namespace Bench
