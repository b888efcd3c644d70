/*
 * Turns a model's sampled vertices and indices into device buffers, then into a mesh that can be
 * drawn. From settles the primitive type, Supplement may fill in vertex channels for an effect,
 * and the ToMesh calls wrap the result. Supplement has to come before the mesh is made, since a
 * mesh takes the buffers as they are at that moment.
 */
#include <qel/nodes/primitive/PrimitiveBuffers.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/devices/meshes/MeshSupplement.h>
#include <qel/platform/devices/system/Sys.h>

#include <numeric>

namespace QEL::Graphics {

PrimitiveBuffers PrimitiveBuffers::From(const VertexBufferBuilder& vertices, const IndexBufferBuilder& indices,
                                        EPrimitiveType unindexedType) {
    if (indices.IndexCount() == 0) return {vertices.ToVertexBuffer(), nullptr, unindexedType};
    return {vertices.ToVertexBuffer(), indices.ToIndexBuffer(), indices.PrimitiveType()};
}

PrimitiveBuffers PrimitiveBuffers::From(VertexBufferBuilder&& vertices, const IndexBufferBuilder& indices,
                                        EPrimitiveType unindexedType) {
    // One return runs for each call, so the builder is moved from once.
    if (indices.IndexCount() == 0) return {std::move(vertices).ToVertexBuffer(), nullptr, unindexedType};
    return {std::move(vertices).ToVertexBuffer(), indices.ToIndexBuffer(), indices.PrimitiveType()};
}

void PrimitiveBuffers::Supplement(const EffectInstance& effect) {
    // An effect that names no vertex format leaves the buffer as it is.
    if (const AVertexFormat* required = effect.RequiredVertexFormat())
        MeshSupplement::ComputeMissingData(vertices, *required, indices.Get(), type);
}

AutoPtr<IRenderGeom> PrimitiveBuffers::ToMesh() const& {
    return Make<SimpleMesh>(type, vertices, indices);
}

AutoPtr<IRenderGeom> PrimitiveBuffers::ToMesh() && {
    return Make<SimpleMesh>(type, std::move(vertices), std::move(indices));
}

AutoPtr<IRenderGeom> PrimitiveBuffers::ToMeshWithinLimits(const ADrawContext& context) const {
    const AVirtualDevice* device = context.VirtualDevice();
    // Without a device there is no limit to compare with, and the code below dereferences the
    // vertices.
    if (!device || !vertices) return ToMesh();

    // An indexed draw is measured by its indices: a quad of 4 vertices and 6 indices counts as 6.
    const int elements = indices ? indices->IndexCount() : vertices->VertexCount();
    // The comparison is strict, so a count equal to the maximum is already split.
    if (elements < device->Caps().maxVertexCount) return ToMesh();
    return Make<CoherentSplitMesh>(type, *vertices, indices.Get());
}

bool TriangulateOutline(const VertexBufferBuilder& vertices, IndexBufferBuilder& indices) {
    std::vector<std::uint32_t> polygon(vertices.VertexCount());
    std::iota(polygon.begin(), polygon.end(), 0);

    std::vector<std::uint32_t> triangles;
    // The size test comes first, so that fewer than three vertices never cost a vertex buffer.
    if (polygon.size() < 3 || !MeshSupplement::TriangulatePolygon(*vertices.ToVertexBuffer(), polygon, triangles)) {
        Sys::Warning(L"Triangulate Failed!");
        return false;
    }

    indices.Clear();
    indices.AddIndices(triangles);
    // From reads the type off the builder once it holds indices, so the two must change together.
    indices.PrimitiveType(EPrimitiveType::TriangleList);
    return true;
}

} // namespace QEL::Graphics
