/*
 * Assembles vertices as interleaved records in one byte vector, and hands them to BufferCache as a
 * buffer. Vertices come in one by one, as ready records, or out of other buffers, whose channels
 * are converted where the formats differ. The byte vector is kept at mVertexCount times mStride
 * bytes, so whatever adds records must change both. Setting a format discards the vertices, so it
 * has to come before any are added.
 */
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>

#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/objects/support/Containers.h>

namespace QEL::Devices {

VertexBufferBuilder::VertexBufferBuilder(EVertexFormat channels, int capacity)
    : VertexBufferBuilder(*AcquireFormat(channels), capacity) {}

VertexBufferBuilder::VertexBufferBuilder(const AVertexFormat& format, int capacity) {
    // Comes before the reservation, which needs the stride that it sets.
    SetVertexFormat(format);
    if (capacity > 0) mBytes.reserve(std::size_t(capacity) * mStride);
}

// Position field and stride are kept from the shared format, so that adding a vertex needs no
// search. The old records go because their bytes have the layout of the former format.
void VertexBufferBuilder::SetVertexFormat(const AVertexFormat& format) {
    mFormat = AcquireInterleavedFormat(format);
    mPosition = mFormat->FindField(EVertexFieldUsage::Position);
    mStride = std::size_t(mFormat->SizeInMemory());
    Clear();
}

void VertexBufferBuilder::Clear() {
    mBytes.clear();
    mVertexCount = 0;
}

// Answers the number of the first new vertex: with 3 vertices, Grow(2) gives 3 and leaves 5. The
// new bytes are zero, which is what fields that nobody sets keep. Resizing may move the bytes, so
// take pointers to records only afterwards.
int VertexBufferBuilder::Grow(int count) {
    mBytes.resize(mBytes.size() + std::size_t(count) * mStride);
    return std::exchange(mVertexCount, mVertexCount + count);
}

// Adds a vertex even if the format has no position, so that the other fields still have a record
// to go in.
void VertexBufferBuilder::AddPosition(const vec3f& position) {
    const int vertex = Grow(1);
    if (mPosition) StoreField(Record(vertex) + mPosition->ByteOffset(), mPosition->mType, position);
}

void VertexBufferBuilder::Reserve(int moreVertices) {
    if (moreVertices > 0) ReserveAtLeast(mBytes, mBytes.size() + std::size_t(moreVertices) * mStride);
}

vec3f VertexBufferBuilder::Position(int vertex) const {
    if (!mPosition) return {};
    return LoadField<vec3f>(mBytes.data() + std::size_t(vertex) * mStride + mPosition->ByteOffset(), mPosition->mType);
}

// The records must already have the builder's format, `count` times mStride bytes in all; nothing
// is converted.
void VertexBufferBuilder::AddVertices(int count, const void* records) {
    if (count <= 0) return;

    const auto* bytes = static_cast<const std::byte*>(records);
    mBytes.insert(mBytes.end(), bytes, bytes + std::size_t(count) * mStride);
    mVertexCount += count;
}

void VertexBufferBuilder::AddVertices(std::span<const vec3f> positions, std::span<const vec2f> uv0,
                                      std::span<const vec2f> uv1) {
    // The positions set the number of vertices. Where a coordinate span is shorter its field stays
    // zero, and surplus coordinates are ignored. AddPosition goes first because it makes the
    // record.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        AddPosition(positions[i]);
        if (i < uv0.size()) TexCoord2D(0, uv0[i]);
        if (i < uv1.size()) TexCoord2D(1, uv1[i]);
    }
}

// Works field by field, since each channel may lie in another stream of the source with its own
// stride. `sourceOf` maps the i-th new vertex to a vertex of `buffer` and is not checked, so
// callers must keep it in range. Channels that the source lacks stay zero.
template <class SourceVertex>
int VertexBufferBuilder::Gather(const AVertexBuffer& buffer, int count, const SourceVertex& sourceOf) {
    const int first = Grow(count);
    for (const VertexField& field : mFormat->Fields()) {
        const ChannelPlace source(&buffer, field.Usage());
        if (!source.stream || !field.IsUsable()) continue;

        // Holds the bytes for the whole loop over the vertices.
        const auto data = source.stream->Snapshot();
        const auto size = std::size_t(field.SizeInMemory());
        for (int i = 0; i < count; ++i) {
            const std::byte* from = data->Bytes().data() + source.ByteOf(sourceOf(i));
            std::byte* to = Record(first + i) + field.ByteOffset();
            if (source.type == field.mType)
                std::memcpy(to, from, size);
            else
                EncodeField(to, field.mType, DecodeField(from, source.type));
        }
    }
    return first;
}

int VertexBufferBuilder::AddVertexBuffer(const AVertexBuffer& buffer, const mat4f* matrix) {
    return AddVertexRange(buffer, 0, buffer.VertexCount(), matrix);
}

// Answers the number of the first added vertex, which callers can use as the base for indices, or
// -1 with nothing added when the buffer does not hold the range.
int VertexBufferBuilder::AddVertexRange(const AVertexBuffer& buffer, int first, int count, const mat4f* matrix) {
    if (first < 0 || count < 0 || count > buffer.VertexCount() - first) return -1;

    const int start = mVertexCount;
    const AVertexBuffer::StreamTable& streams = buffer.Streams();
    // With one stream of an equal format the records match byte for byte and are copied whole: at
    // a stride of 32, first 2 starts at byte 64. The temporary snapshot lives until AddVertices
    // returns.
    if (streams.buffers.size() == 1 && streams.format->Equals(*mFormat))
        AddVertices(count, streams.buffers[0]->Snapshot()->Bytes().data() + std::size_t(first) * mStride);
    else
        Gather(buffer, count, [&](int i) { return first + i; });

    // Starts at the first vertex just added, so that earlier ones are not transformed again.
    if (matrix && !matrix->IsIdentity()) Transform(start, *matrix);
    return start;
}

// Vertices may repeat and come in any order: 4, 4, 1 adds three.
void VertexBufferBuilder::AddVerticesAt(const AVertexBuffer& buffer, std::span<const int> vertices) {
    Gather(buffer, int(vertices.size()), [&](int i) { return vertices[i]; });
}

void VertexBufferBuilder::Transform(int first, const mat4f& matrix) {
    // Rewrites one channel from `first` to the last vertex, in the type it is stored in; a channel
    // that the format lacks is passed over.
    const auto change = [&](EVertexFieldUsage usage, const auto& transformed) {
        const VertexField* field = mFormat->FindField(usage);
        for (int vertex = first; field && vertex < mVertexCount; ++vertex) {
            std::byte* at = Record(vertex) + field->ByteOffset();
            StoreField(at, field->mType, transformed(LoadField<vec3f>(at, field->mType)));
        }
    };
    // Normals need a matrix of their own to stay perpendicular. Doubling x turns the surface
    // direction (1, -1, 0) into (2, -1, 0); the normal (1, 1, 0) treated alike would be (2, 1, 0),
    // and their dot product 3 instead of 0.
    const mat3f normalMatrix = NormalMatrix(matrix);
    const auto alongSurface = [&](const vec3f& direction) { return Normalized(TransformVector(direction, matrix)); };

    change(EVertexFieldUsage::Position, [&](const vec3f& position) { return TransformPoint(position, matrix); });
    change(EVertexFieldUsage::Normal, [&](const vec3f& normal) { return Normalized(normal * normalMatrix); });
    change(EVertexFieldUsage::Tangent, alongSurface);
    change(EVertexFieldUsage::Binormal, alongSurface);
}

AutoPtr<AVertexBuffer> VertexBufferBuilder::ToVertexBuffer() const& {
    return BufferCache::Acquire(*mFormat, mBytes);
}

// The inner call picks the const overload, because *this is an lvalue here. On that path the
// builder keeps its vertices, so a caller must not count on finding it empty.
AutoPtr<AVertexBuffer> VertexBufferBuilder::ToVertexBuffer() && {
    // A copy would hold just the bytes; spare room is not handed on to a buffer that keeps it for its life.
    if (mBytes.capacity() != mBytes.size()) return ToVertexBuffer();

    AutoPtr<AVertexBuffer> buffer = BufferCache::Acquire(*mFormat, std::move(mBytes));
    // A moved-from vector has no specified contents, so bytes and count are both reset to agree
    // again.
    mBytes.clear();
    mVertexCount = 0;
    return buffer;
}

} // namespace QEL::Devices
