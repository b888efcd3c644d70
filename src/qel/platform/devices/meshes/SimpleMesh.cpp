/*
 * Holds one vertex buffer through two members, an atomic pointer that drawing and counting read
 * without a lock and an owning one guarded by mMutex, and turns it into device draw calls.
 * ComputeMissingChannels adds channels to the buffer and hands the result to the setter, which
 * updates both members. Draw and DrawInstances gather the vertex streams and end in Submit, which
 * makes the call. Where both locks are held, mMutex is taken before mBoxLock.
 */
#include <qel/platform/devices/meshes/SimpleMesh.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/MeshSupplement.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

std::optional<ETopology> TopologyOf(EPrimitiveType type) {
    switch (BaseType(type)) {
    case EPrimitiveType::PointList: return ETopology::Points;
    case EPrimitiveType::LineList: return ETopology::Lines;
    case EPrimitiveType::LineStrip: return ETopology::LineStrip;
    case EPrimitiveType::TriangleList: return ETopology::Triangles;
    case EPrimitiveType::TriangleStrip: return ETopology::TriangleStrip;
    case EPrimitiveType::LineListAdjacency: return ETopology::LinesAdjacency;
    case EPrimitiveType::TriangleListAdjacency: return ETopology::TrianglesAdjacency;
    default: return std::nullopt;
    }
}

bool LaysOutOnTheScreen(const EffectInstance* effect) {
    return effect && effect->LaysOutOnTheScreen();
}

} // namespace

SimpleMesh::SimpleMesh(EPrimitiveType type, AutoPtr<AVertexBuffer> vertices, AutoPtr<AIndexBuffer> indices,
                       const SBox3* box)
    : Prototype(box),
      mType(type),
      mVertices(vertices.Get()),
      mIndices(std::move(indices)),
      mOwnedVertices(std::move(vertices)) {}

// Loads the other mesh's pointer once: mOwnedVertices is made from this mesh's mVertices, which is
// declared before it, so both name the same buffer. The kept box is not copied.
SimpleMesh::SimpleMesh(const SimpleMesh& other)
    : Prototype(other),
      mType(other.mType),
      mVertices(other.VertexBuffer()),
      mIndices(other.mIndices),
      mOwnedVertices(VertexBuffer()) {}

void SimpleMesh::VertexBuffer(AutoPtr<AVertexBuffer> vertices) {
    const std::lock_guard lock(mMutex);
    // The raw pointer has to be taken before the move empties the argument. It is published before
    // the old buffer is let go, so later readers get the new one.
    mVertices.store(vertices.Get(), std::memory_order_release);
    mOwnedVertices = std::move(vertices);
    const std::lock_guard boxLock(mBoxLock);
    // ComputeBox never files a box under version 0, so the next call measures anew.
    mBoxedVersion = 0;
}

QEL_PICK_ROAD int SimpleMesh::VertexCount() const {
    const AVertexBuffer* vertices = VertexBuffer();
    return vertices ? vertices->VertexCount() : 0;
}

int SimpleMesh::PrimitiveCount() const {
    const int vertexCount = VertexCount();
    // Without vertices nothing is counted, even if there are indices. A triangle list of 4
    // vertices and 6 indices counts 6 / 3 = 2.
    return CountPrimitives(mType, mIndices && vertexCount > 0 ? mIndices->IndexCount() : vertexCount);
}

AVertexFormat* SimpleMesh::VertexFormat() const {
    const AVertexBuffer* vertices = VertexBuffer();
    return vertices ? vertices->VertexFormat() : nullptr;
}

SBox3 SimpleMesh::ComputeBox() const {
    // A version's id is never reused, so the box that was made for it still holds: only a new box takes the mutex.
    const auto keptFor = [&](const AVertexBuffer* vertices) -> std::optional<SBox3> {
        const AVertexBuffer* stream = vertices ? vertices->StreamOf(EVertexFieldUsage::Position) : nullptr;
        const std::uint64_t version = stream ? stream->Storage().VersionId() : 0;
        if (version == 0) return SBox3();

        const std::lock_guard boxLock(mBoxLock);
        return mBoxedVersion == version ? std::optional(mComputedBox) : std::nullopt;
    };
    if (auto kept = keptFor(VertexBuffer())) return *kept;

    const std::lock_guard lock(mMutex);
    // Asks again, for while this thread waited another may have made the box or replaced the
    // buffer.
    if (auto kept = keptFor(mOwnedVertices.Get())) return *kept;

    // Neither pointer can be null here, as keptFor has answered for those cases. The version is
    // read before the positions: if they change in between, the box is filed under the older id
    // and made again next time.
    const std::uint64_t version = mOwnedVertices->StreamOf(EVertexFieldUsage::Position)->Storage().VersionId();
    SBox3 box;
    for (const vec3f position : PositionReader(mOwnedVertices.Get()))
        if (IsFinite(position)) box.IncludePoint(position);

    const std::lock_guard boxLock(mBoxLock);
    mComputedBox = box;
    mBoxedVersion = version;
    return box;
}

void SimpleMesh::ComputeMissingChannels(const AVertexFormat& required) {
    const AVertexFormat* present = VertexFormat();
    if (!present || (required.ShaderInputs() & ~present->ShaderInputs()) == 0) return;

    const std::lock_guard lock(mMutex);
    AutoPtr<AVertexBuffer> vertices = mOwnedVertices;
    // Works on a local pointer, so a failure leaves the mesh as it was. The setter locks mMutex a
    // second time, which is why that mutex is recursive.
    if (MeshSupplement::ComputeMissingData(vertices, required, mIndices.Get(), mType,
                                           MeshSupplement::EPlacement::NewStream))
        VertexBuffer(std::move(vertices));
}

void SimpleMesh::PageOut() {
    if (mIndices) mIndices->PageOut();
    if (const AVertexBuffer* vertices = VertexBuffer())
        for (AVertexBuffer* stream : vertices->Streams().buffers)
            stream->PageOut();
}

bool SimpleMesh::Draw(ADrawContext& context) const {
    const AVertexBuffer* vertices = VertexBuffer();
    if (!vertices) return true;

    const AVertexBuffer::StreamTable& streams = vertices->Streams();
    return Submit(context, streams.bindings, streams.vertexCount, 1);
}

bool SimpleMesh::DrawInstances(ADrawContext& context, const AVertexBuffer& instances, int instanceCount) const {
    const AVertexBuffer* vertices = VertexBuffer();
    if (!vertices || instanceCount == 0) return true;

    const AVertexBuffer::StreamTable& streams = vertices->Streams();
    std::array<VertexStream, kMaxVertexStreams> bindings;
    std::ranges::copy(streams.bindings, bindings.begin());
    // The instance records follow the mesh's own streams: with 2 of those they take slot 2, and 3
    // bindings are submitted. The mesh itself may therefore use at most kMaxVertexStreams - 1.
    bindings[streams.bindings.size()] = {&instances.Storage(), instances.VertexFormat()->InstanceLayout()};
    return Submit(context, std::span(bindings).first(streams.bindings.size() + 1), streams.vertexCount, instanceCount);
}

bool SimpleMesh::Submit(ADrawContext& context, std::span<const VertexStream> streams, int vertexCount,
                        int instanceCount) const {
    const int elementCount = mIndices ? mIndices->IndexCount() : vertexCount;
    // Nothing to draw counts as success, even without a device. A pass for back faces alone is
    // skipped when both sides are drawn, since bothSides below already covers them.
    if (elementCount == 0 || (context.DrawsBothSides() && context.BackFacesOnly())) return true;

    const auto topology = TopologyOf(mType);
    AVirtualDevice* device = context.VirtualDevice();
    if (!topology || !device) {
        Sys::Error(device ? L"A mesh has a primitive type that cannot be drawn." : L"Cannot draw without a device.");
        return false;
    }

    // The count is of indices or vertices, not of primitives. The index width means nothing when
    // indices is null.
    return device->Draw({
        .topology = *topology,
        .streams = streams,
        .indices = mIndices ? &mIndices->Storage() : nullptr,
        .indexWidth = mIndices ? mIndices->IndexWidth() : EIndexWidth::Bits16,
        .count = std::uint32_t(elementCount),
        .instanceCount = std::uint32_t(instanceCount),
        .mirrored = context.WorldMirrors() && !LaysOutOnTheScreen(context.EffectInst()),
        .bothSides = context.DrawsBothSides(),
    });
}

SimpleMesh* SimpleMeshOf(IRenderGeom* geometry, int lod) {
    return geometry ? InterfaceCast<SimpleMesh>(geometry->AtLOD(lod)) : nullptr;
}

} // namespace QEL::Devices
