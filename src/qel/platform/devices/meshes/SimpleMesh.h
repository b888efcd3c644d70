#pragma once

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/AVertexBuffer.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/objects/threads/Mutex.h>

namespace QEL::Devices {

/// Primitives of one type over a vertex buffer and, if there is one, an index buffer. It shares both.
/// BufferViews.h reads it: `PositionReader(mesh.VertexBuffer())`, `Triangles(mesh)`, `Segments(mesh)`.
class SimpleMesh : public Prototype<SimpleMesh, IRenderGeom, "SimpleMesh"> {
public:
    SimpleMesh() = default;
    SimpleMesh(EPrimitiveType type, AutoPtr<AVertexBuffer> vertices, AutoPtr<AIndexBuffer> indices = nullptr,
               const SBox3* box = nullptr);
    SimpleMesh(const SimpleMesh& other);

    /// May be null. ComputeMissingChannels puts a set in the place of a plain buffer, which lives on as its stream 0.
    AVertexBuffer* VertexBuffer() const { return mVertices.load(std::memory_order_acquire); }
    /// May be called while others draw the mesh if the old buffer is the new one or a stream of it.
    void VertexBuffer(AutoPtr<AVertexBuffer> vertices);

    /// Null when the vertices are taken in order.
    AIndexBuffer* IndexBuffer() const { return mIndices.Get(); }
    void IndexBuffer(AutoPtr<AIndexBuffer> indices) { mIndices = std::move(indices); }

    EPrimitiveType PrimitiveType() const override { return mType; }
    void PrimitiveType(EPrimitiveType type) override { mType = type; }
    int VertexCount() const override;
    int PrimitiveCount() const override;
    AVertexFormat* VertexFormat() const override;

    void ComputeMissingChannels(const AVertexFormat& required) override;
    void PageOut() override;

    bool Draw(ADrawContext& context) const override;
    /// Draws copies of the mesh, each with its record of a plain buffer.
    bool DrawInstances(ADrawContext& context, const AVertexBuffer& instances, int instanceCount) const;

private:
    SBox3 ComputeBox() const override;
    bool Submit(ADrawContext& context, std::span<const VertexStream> streams, int vertexCount, int instanceCount) const;

    EPrimitiveType mType = EPrimitiveType::Unknown;
    std::atomic<AVertexBuffer*> mVertices = nullptr; ///< What mOwnedVertices holds, to be read without the mutex.
    AutoPtr<AIndexBuffer> mIndices;

    mutable std::recursive_mutex mMutex; ///< Guards mOwnedVertices, and the making of a box.
    AutoPtr<AVertexBuffer> mOwnedVertices;
    mutable Threads::SpinMutex mBoxLock; ///< Guards the members below, held only to read or write them.
    mutable SBox3 mComputedBox;
    mutable std::uint64_t mBoxedVersion = 0; ///< Of the positions that mComputedBox encloses.
};

/// The geometry whose vertices and indices can be copied into a merged mesh.
using IConsolidateableGeom = SimpleMesh;

/// The simple mesh that `geometry` is, or that it holds for a level of detail; otherwise null. The default level gives
/// the base mesh of a LODMesh.
SimpleMesh* SimpleMeshOf(IRenderGeom* geometry, int lod = std::numeric_limits<int>::max());

} // namespace QEL::Devices
