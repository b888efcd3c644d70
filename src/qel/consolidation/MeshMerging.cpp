#include <qel/consolidation/MeshMerging.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/Primitives.h>
#include <qel/platform/objects/math/SharedMatrix.h>

#include <algorithm>
#include <ranges>

namespace QEL::Graphics {

IConsolidateableGeom* MergeableGeometryOf(const IRenderItem& item, int maxPrimitives) {
    auto* mesh = InterfaceCast<IConsolidateableGeom>(item.RenderGeometry());
    if (!mesh || !mesh->VertexFormat()) return nullptr;
    if (!IsMergeable(mesh->PrimitiveType()) || mesh->PrimitiveCount() > maxPrimitives) return nullptr;
    // Merged, an index beyond the mesh's vertices would point into another source's, or have the whole merged mesh
    // refused; drawn as it is, the mesh alone is refused, and reported. The buffer remembers what it needs.
    const bool isSound =
        IndexReader(mesh->IndexBuffer(), mesh->VertexCount()).VerticesNeeded() <= std::uint64_t(mesh->VertexCount());
    return isSound ? mesh : nullptr;
}

AutoPtr<SharedMatrix> PlacementOf(const ARenderNode* node, const IRenderItem* item) {
    SharedMatrix* own = item ? item->WorldMatrix() : nullptr;
    SharedMatrix* parent = node && !(item && item->IgnoreParentTransform()) ? node->WorldMatrix() : nullptr;

    if (own && parent && own != parent) return Make<SharedMatrix>(ADevMatrix::Multiply(*own, *parent));
    return own ? own : parent;
}

namespace {

/// Whether baking the matrix turns the winding of triangles over, so that the merged copy must be wound the other way
/// round to keep its front faces: a mirroring matrix does, as a draw under it would.
bool TurnsTrianglesOver(EPrimitiveType type, const mat4f* matrix) {
    const EPrimitiveType base = BaseType(type);
    return matrix && (base == EPrimitiveType::TriangleList || base == EPrimitiveType::TriangleStrip) &&
           Mirrors(*matrix);
}

void AddPrimitives(IndexBufferBuilder& indices, IConsolidateableGeom& mesh, int base) {
    if (const AIndexBuffer* own = mesh.IndexBuffer())
        indices.AddIndices(*own, base, mesh.PrimitiveType());
    else
        indices.AddUnindexed(mesh.PrimitiveCount(), base, mesh.PrimitiveType());
}

} // namespace

void MergedMeshBuilder::Append(IConsolidateableGeom& mesh, const mat4f* matrix, bool pageOut) {
    const AVertexBuffer* vertices = mesh.VertexBuffer();
    if (!vertices) return;

    const int base = mVertices.AddVertexBuffer(*vertices, matrix);
    if (TurnsTrianglesOver(mesh.PrimitiveType(), matrix)) {
        IndexBufferBuilder list;
        AddPrimitives(list, mesh, base);
        const std::span<const std::uint32_t> triangles = list.Indices();
        mIndices.Reserve(list.IndexCount());
        for (std::size_t first = 0; first + 2 < triangles.size(); first += 3) {
            mIndices.AddIndex(triangles[first]);
            mIndices.AddIndex(triangles[first + 2]);
            mIndices.AddIndex(triangles[first + 1]);
        }
    } else {
        AddPrimitives(mIndices, mesh, base);
    }

    if (pageOut) mesh.PageOut();
}

void MergedMeshBuilder::Clear() {
    mIndices.Clear();
    mVertices.Clear();
}

AutoPtr<SimpleMesh> MergedMeshBuilder::ConstructMesh(EPrimitiveType sourceType) const {
    if (IsEmpty()) return nullptr;

    const auto everyVertex = std::views::iota(0u, static_cast<unsigned>(mVertices.VertexCount()));
    const bool needsNoIndices =
        BaseType(sourceType) == EPrimitiveType::PointList && std::ranges::equal(mIndices.Indices(), everyVertex);

    return Make<SimpleMesh>(ListType(sourceType), mVertices.ToVertexBuffer(),
                            needsNoIndices ? nullptr : mIndices.ToIndexBuffer());
}

} // namespace QEL::Graphics
