/*
 * Builds test meshes and reads their points back. Quads and spheres are surfaces over the unit
 * square, which GridMesh samples on a regular grid and joins into triangles; boxes are stretched
 * from a shared stock mesh, and MeshOf takes its points as given. PositionsOf and CornersOf go the
 * other way, from a finished mesh to plain lists.
 */
#include <support/Meshes.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/StockMeshes.h>

namespace QEL::Testing {
namespace {

using namespace Devices;

struct SurfacePoint {
    vec3f position;
    vec3f normal;
};

/// `pointAt` takes texture coordinates; its derivative along u crossed with that along v points outside.
template <class Surface>
AutoPtr<SimpleMesh> GridMesh(int columns, int rows, const Surface& pointAt) {
    // There are (columns + 1) * (rows + 1) vertices, since both end lines are sampled too. Both
    // counts must be above 0, as they divide the texture coordinates.
    VertexBufferBuilder vertices(EVertexFormat::PositionNormalTexCoord);
    IndexBufferBuilder indices;
    for (int row = 0; row <= rows; ++row) {
        for (int column = 0; column <= columns; ++column) {
            const vec2f uv(float(column) / float(columns), float(row) / float(rows));
            const SurfacePoint point = pointAt(uv);
            // Read before the position is added, so it is the index that the new vertex gets.
            const auto here = std::uint32_t(vertices.VertexCount());
            vertices.AddPosition(point.position);
            vertices.Normal(point.normal);
            vertices.TexCoord2D(0, uv);
            // The last row and column only close the cells before them and start none of their
            // own.
            if (row == rows || column == columns) continue;

            std::uint32_t right = here + 1;
            // A row holds columns + 1 vertices. With 2 columns, vertex 0 has 1 to its right, 3
            // below and 4 opposite. Vertices 3 and 4 are added only when the next row is walked,
            // which is fine for indices.
            std::uint32_t below = right + std::uint32_t(columns);
            const std::uint32_t opposite = below + 1;
            // Swapping the two turns both triangles round: (0, 1, 4) and (0, 4, 3) become (0, 3,
            // 4) and (0, 4, 1). Fronts thus stay outside under either winding convention.
            if (!FrontFollowsCrossProduct()) std::swap(right, below);
            indices.AddTriangle(here, right, opposite);
            indices.AddTriangle(here, opposite, below);
        }
    }
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

} // namespace

AutoPtr<SimpleMesh> MeshOf(EPrimitiveType type, const std::vector<vec3f>& positions,
                           const std::vector<std::uint32_t>& indices) {
    VertexBufferBuilder vertexBuilder;
    vertexBuilder.AddVertices(positions);
    IndexBufferBuilder indexBuilder;
    indexBuilder.AddIndices(indices);
    // A null index buffer makes the mesh take its vertices in the order given.
    return Make<SimpleMesh>(type, vertexBuilder.ToVertexBuffer(),
                            indices.empty() ? nullptr : indexBuilder.ToIndexBuffer());
}

// v runs downwards, from max.y at 0 to min.y at 1, so that u crossed with v gives the normal -z.
// The exact comparison with 0 holds because a grid of one cell has no coordinates but 0 and 1.
AutoPtr<SimpleMesh> QuadMesh(const vec2f& min, const vec2f& max, float z) {
    return GridMesh(1, 1, [&](const vec2f& uv) {
        return SurfacePoint{{uv.x == 0 ? min.x : max.x, uv.y == 0 ? max.y : min.y, z}, {0, 0, -1}};
    });
}

AutoPtr<SimpleMesh> BoxMesh(const vec3f& min, const vec3f& max) {
    const SimpleMesh& unit = StockMeshes::Shared().BoxFaces();
    VertexBufferBuilder vertices(*unit.VertexFormat());
    // The stock mesh is shared, so its vertices are copied before they are moved; only its index
    // buffer is used as it is.
    vertices.AddVertexBuffer(*unit.VertexBuffer());
    const auto buffer = vertices.ToVertexBuffer();

    // Each coordinate of the unit box is a weight between min and max: with min 2 and max 5, 0
    // gives 2 and 1 gives 5. Normals are left alone, which suits a min below max on every axis.
    ChannelWriter<vec3f> positions(buffer.Get(), EVertexFieldUsage::Position);
    for (int vertex = 0; vertex < positions.Size(); ++vertex)
        positions.Set(vertex, min * (vec3f(1, 1, 1) - positions[vertex]) + max * positions[vertex]);
    return Make<SimpleMesh>(unit.PrimitiveType(), buffer, unit.IndexBuffer());
}

// `slices` must be at least 2, as half of it, rounded down, is the number of rows. 16 slices give
// 17 * 9 = 153 vertices.
AutoPtr<SimpleMesh> SphereMesh(const vec3f& center, float radius, int slices) {
    return GridMesh(slices, slices / 2, [&](const vec2f& uv) {
        // The seam and the poles close exactly.
        const float around = uv.x < 1 ? uv.x * kTwoPi<float> : 0;
        const float down = uv.y * kPi<float>;
        // In floats the sine of pi is not quite 0, which would leave a tiny ring at the lower
        // pole. The last column likewise takes angle 0 instead of two pi, yet keeps its texture
        // coordinate of 1.
        const float ring = uv.y < 1 ? std::sin(down) : 0;
        const vec3f normal(ring * std::cos(around), std::cos(down), ring * std::sin(around));
        return SurfacePoint{center + normal * radius, normal};
    });
}

std::vector<vec3f> PositionsOf(const SimpleMesh& mesh) {
    std::vector<vec3f> positions;
    for (const vec3f position : PositionReader(mesh.VertexBuffer()))
        positions.push_back(position);
    return positions;
}

// Shared vertices are repeated, once for each corner that uses them: a quad has 4 positions but 6
// corners.
std::vector<vec3f> CornersOf(const SimpleMesh& mesh) {
    const PositionReader positions(mesh.VertexBuffer());
    const PrimitiveReader primitives(mesh.PrimitiveType(), mesh.IndexBuffer(), positions.Size());
    std::vector<vec3f> corners;
    for (int primitive = 0; primitive < primitives.Size(); ++primitive)
        for (int corner = 0; corner < CornerCount(mesh.PrimitiveType()); ++corner)
            corners.push_back(positions[primitives.Vertex(primitive, corner)]);
    return corners;
}

} // namespace QEL::Testing
