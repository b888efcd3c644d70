#pragma once

// Typed access to buffers, whatever their streams, strides and widths:
//
//     const ChannelReader<vec3f> positions(buffer, EVertexFieldUsage::Position);
//     for (const auto [a, b, c] : Triangles(type, indexBuffer, positions.Size()))
//         area += Length(Cross(positions[b] - positions[a], positions[c] - positions[a])) / 2;
//
// A reader keeps the contents that the buffer had when the reader was made, and may outlive the buffer. A writer's
// changes appear when it ends. A view of a null buffer or of a missing channel is empty and tests false.
// Subscripts are not checked.

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/AVertexBuffer.h>
#include <qel/platform/devices/buffers/Primitives.h>

#include <array>
#include <optional>

namespace QEL::Devices {

/// Steps through a view by subscript, for range-based loops.
template <class View>
class ViewIterator {
public:
    ViewIterator(const View& view, int position) : mView(&view), mPosition(position) {}

    auto operator*() const { return (*mView)[mPosition]; }
    void operator++() { ++mPosition; }
    bool operator==(const ViewIterator&) const = default;

private:
    const View* mView;
    int mPosition;
};

/// Where the values of one channel lie.
struct ChannelPlace {
    ChannelPlace(const AVertexBuffer* buffer, EVertexFieldUsage usage);

    std::size_t ByteOf(int vertex) const { return offset + std::size_t(vertex) * stride; }

    AVertexBuffer* stream = nullptr;
    std::size_t offset = 0;
    std::size_t stride = 0;
    int vertexCount = 0;
    EVertexFieldType type = EVertexFieldType::Float3;
};

/// One channel as float, vec2f, vec3f or vec4f, converted from the type it is stored in.
template <class T>
class ChannelReader {
public:
    ChannelReader(const AVertexBuffer* buffer, EVertexFieldUsage usage) : mPlace(buffer, usage) {
        if (!mPlace.stream) return;
        mData = mPlace.stream->Snapshot();
        mBytes = mData->Bytes().data();
    }

    explicit operator bool() const { return mData != nullptr; }
    int Size() const { return mPlace.vertexCount; }
    T operator[](int vertex) const { return LoadField<T>(mBytes + mPlace.ByteOf(vertex), mPlace.type); }

    /// The first value where the buffer keeps the values as `T` itself, `Stride()` bytes apart; else null.
    const std::byte* KeptAsIs() const {
        return mBytes && mPlace.type == kFieldTypeOf<T> ? mBytes + mPlace.offset : nullptr;
    }
    std::size_t Stride() const { return mPlace.stride; }
    /// Of the channel in each record.
    std::size_t Offset() const { return mPlace.offset; }
    /// The version of the bytes that it reads; null without a buffer.
    const BufferData* Data() const { return mData.get(); }

    auto begin() const { return ViewIterator(*this, 0); }
    auto end() const { return ViewIterator(*this, Size()); }

private:
    ChannelPlace mPlace;
    std::shared_ptr<const BufferData> mData;
    const std::byte* mBytes = nullptr;
};

class PositionReader : public ChannelReader<vec3f> {
public:
    explicit PositionReader(const AVertexBuffer* buffer) : ChannelReader(buffer, EVertexFieldUsage::Position) {}
};

/// Edits one channel in place. Writers that a thread holds on one buffer at once make a single change of it.
template <class T>
class ChannelWriter {
public:
    ChannelWriter(AVertexBuffer* buffer, EVertexFieldUsage usage) : mPlace(buffer, usage) {
        if (mPlace.stream) mBytes = mEdit.emplace(*mPlace.stream).Bytes().data();
    }

    explicit operator bool() const { return mEdit.has_value(); }
    int Size() const { return mPlace.vertexCount; }
    T operator[](int vertex) const { return LoadField<T>(mBytes + mPlace.ByteOf(vertex), mPlace.type); }
    void Set(int vertex, const T& value) { StoreField(mBytes + mPlace.ByteOf(vertex), mPlace.type, value); }

private:
    ChannelPlace mPlace;
    std::optional<BufferEdit> mEdit;
    std::byte* mBytes = nullptr;
};

/// The indices of a buffer of either width; without a buffer, the numbers from 0 up to `vertexCount`.
class IndexReader {
public:
    explicit IndexReader(const AIndexBuffer* buffer, int vertexCount = 0);

    int Size() const { return mSize; }
    std::uint32_t operator[](int position) const {
        if (!mBytes) return std::uint32_t(position);
        return mWidth == EIndexWidth::Bits16 ? Load<std::uint16_t>(position) : Load<std::uint32_t>(position);
    }

    /// The largest index plus one.
    std::uint64_t VerticesNeeded() const;

    /// The indices as the buffer keeps them, `Width()` apart; null without a buffer.
    const std::byte* Bytes() const { return mBytes; }
    EIndexWidth Width() const { return mWidth; }
    /// The version read; null without a buffer.
    const BufferData* Data() const { return mData.get(); }

    auto begin() const { return ViewIterator(*this, 0); }
    auto end() const { return ViewIterator(*this, Size()); }

private:
    template <class Index>
    Index Load(int position) const {
        Index index;
        std::memcpy(&index, mBytes + std::size_t(position) * sizeof index, sizeof index);
        return index;
    }

    std::shared_ptr<const BufferData> mData;
    const std::byte* mBytes = nullptr;
    int mSize;
    EIndexWidth mWidth = EIndexWidth::Bits32;
};

/// The primitives of a list or a strip of any type, as vertex numbers that are safe to use: when an index lies beyond
/// the vertices an error is reported, and the reader is empty and tests false.
class PrimitiveReader {
public:
    /// Whether an index beyond the vertices is reported at once, or left to `ReportUnsound` for a caller that may not
    /// need the primitives after all.
    enum class EUnsound { Report, Defer };

    PrimitiveReader(EPrimitiveType type, const AIndexBuffer* indices, int vertexCount,
                    EUnsound unsound = EUnsound::Report);

    /// Reports an index beyond the vertices, if there is one, as the constructor does by default.
    void ReportUnsound() const;

    explicit operator bool() const { return mIsSound; }
    int Size() const { return mSize; }
    int Vertex(int primitive, int corner) const { return VertexAt(Element(primitive, corner)); }
    /// The vertex at that place of the index buffer, or among the vertices when there is none.
    int VertexAt(int element) const { return int(mIndices[element]); }
    /// The place of that corner in the index buffer, or among the vertices when there is none.
    int Element(int primitive, int corner) const { return ElementOf(mType, primitive, corner); }
    /// The indices that its primitives are read from.
    const IndexReader& Indices() const { return mIndices; }

private:
    IndexReader mIndices;
    EPrimitiveType mType;
    bool mIsSound;
    int mSize;
};

/// The primitives that have so many corners: empty for a type of another kind.
template <int Corners>
class PrimitiveView : public PrimitiveReader {
public:
    PrimitiveView(EPrimitiveType type, const AIndexBuffer* indices, int vertexCount)
        : PrimitiveReader(CornerCount(type) == Corners ? type : EPrimitiveType::Unknown, indices, vertexCount) {}

    /// Those of a SimpleMesh.
    template <class Mesh>
        requires requires(const Mesh& mesh) { mesh.IndexBuffer(); }
    explicit PrimitiveView(const Mesh& mesh)
        : PrimitiveView(mesh.PrimitiveType(), mesh.IndexBuffer(), mesh.VertexCount()) {}

    std::array<int, Corners> operator[](int primitive) const {
        std::array<int, Corners> vertices;
        for (int corner = 0; corner < Corners; ++corner)
            vertices[corner] = Vertex(primitive, corner);
        return vertices;
    }

    auto begin() const { return ViewIterator(*this, 0); }
    auto end() const { return ViewIterator(*this, Size()); }
};

using Segments = PrimitiveView<2>;
using Triangles = PrimitiveView<3>;

} // namespace QEL::Devices
