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

void MergedMeshBuilder::Append(IConsolidateableGeom& mesh, const mat4f* matrix, bool pageOut) {
    const AVertexBuffer* vertices = mesh.VertexBuffer();
    if (!vertices) return;

    const int base = mVertices.AddVertexBuffer(*vertices, matrix);
    if (const AIndexBuffer* indices = mesh.IndexBuffer())
        mIndices.AddIndices(*indices, base, mesh.PrimitiveType());
    else
        mIndices.AddUnindexed(mesh.PrimitiveCount(), base, mesh.PrimitiveType());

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
