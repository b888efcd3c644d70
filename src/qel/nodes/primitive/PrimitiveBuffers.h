#pragma once

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/AVertexBuffer.h>
#include <qel/platform/objects/models/EPrimitiveType.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class IndexBufferBuilder;
class VertexBufferBuilder;
} // namespace QEL::Devices

namespace QEL::Graphics {

/// What the sampling of a model comes to.
struct PrimitiveBuffers {
    /// The type is that of the index builder if it holds indices, and otherwise `unindexedType`.
    static PrimitiveBuffers From(const VertexBufferBuilder& vertices, const IndexBufferBuilder& indices,
                                 EPrimitiveType unindexedType);
    /// The same from a builder that is done, whose vertices the buffer may take.
    static PrimitiveBuffers From(VertexBufferBuilder&& vertices, const IndexBufferBuilder& indices,
                                 EPrimitiveType unindexedType);

    /// Derives the channels that the effect reads and the vertices lack, into a new plain buffer.
    void Supplement(const EffectInstance& effect);

    AutoPtr<IRenderGeom> ToMesh() const&;
    /// The same, handing the mesh the buffers' references.
    AutoPtr<IRenderGeom> ToMesh() &&;
    /// The same, split when it is too large for one draw of the context's device.
    AutoPtr<IRenderGeom> ToMeshWithinLimits(const ADrawContext& context) const;

    AutoPtr<AVertexBuffer> vertices;
    /// Null when the vertices are taken in order.
    AutoPtr<AIndexBuffer> indices;
    EPrimitiveType type = EPrimitiveType::Unknown;
};

/// Replaces the indices by the triangles of the polygon through all the vertices, in their order. When there are none
/// it warns, leaves the indices as they are and answers false.
bool TriangulateOutline(const VertexBufferBuilder& vertices, IndexBufferBuilder& indices);

} // namespace QEL::Graphics
