#pragma once

#include <qel/platform/devices/buffers/AVertexBuffer.h>
#include <qel/platform/objects/math/Matrix.h>
#include <qel/platform/objects/models/IBufferBuilder.h>

namespace QEL::Devices {

/// Collects interleaved vertices, from which it makes plain buffers. For one thread at a time.
///
/// Channels that are given but that the format lacks are dropped; channels that are not given are zero.
/// To change a finished buffer in place, use a ChannelWriter.
class VertexBufferBuilder final : public IVertexBufferBuilder {
public:
    /// Positions only.
    VertexBufferBuilder() : VertexBufferBuilder(EVertexFormat::Position) {}
    /// `capacity` is the number of vertices to make room for.
    explicit VertexBufferBuilder(EVertexFormat channels, int capacity = 0);
    explicit VertexBufferBuilder(const AVertexFormat& format, int capacity = 0);

    /// Empties the builder. The streams of a format that has several are interleaved.
    void SetVertexFormat(const AVertexFormat& format);
    AVertexFormat* VertexFormat() const { return mFormat.Get(); }

    int VertexCount() const override { return mVertexCount; }
    /// Keeps the format and the room.
    void Clear();

    /// Starts a vertex; the setters that follow belong to it.
    void AddPosition(const vec3f& position) override;
    void AddPosition(float x, float y, float z) { AddPosition({x, y, z}); }
    void Normal(const vec3f& normal) override { Set(EVertexFieldUsage::Normal, normal); }
    void Color(const vec4f& color) { Set(EVertexFieldUsage::Color, color); }
    void TexCoord2D(int set, const vec2f& coordinate) override { Set(TexCoordUsage(set), coordinate); }
    template <class T>
    void Set(EVertexFieldUsage usage, const T& value) {
        const VertexField* field = mFormat->FindField(usage);
        if (field && mVertexCount > 0) StoreField(Record(mVertexCount - 1) + field->ByteOffset(), field->mType, value);
    }

    vec3f Position(int vertex) const override;
    void Reserve(int moreVertices) override;

    /// Appends `count` whole records of the builder's format.
    void AddVertices(int count, const void* records);
    /// Appends positions, with texture coordinates of sets 0 and 1 as far as those reach.
    void AddVertices(std::span<const vec3f> positions, std::span<const vec2f> uv0 = {},
                     std::span<const vec2f> uv1 = {});

    /// Appends the vertices of a buffer of any format, channel by channel, and answers the number of the first.
    /// A matrix is baked into positions, normals, tangents and binormals.
    int AddVertexBuffer(const AVertexBuffer& buffer, const mat4f* matrix = nullptr);
    /// The same for a range; -1, and nothing added, when the buffer does not hold it.
    int AddVertexRange(const AVertexBuffer& buffer, int first, int count, const mat4f* matrix = nullptr);
    /// Appends the listed vertices, which the buffer must hold.
    void AddVerticesAt(const AVertexBuffer& buffer, std::span<const int> vertices);

    /// A new buffer of the vertices so far, which may be none. The builder keeps them.
    AutoPtr<AVertexBuffer> ToVertexBuffer() const&;
    /// The same from a builder that is done: the buffer takes its vertices where they fill their room exactly.
    AutoPtr<AVertexBuffer> ToVertexBuffer() &&;

private:
    std::byte* Record(int vertex) { return mBytes.data() + std::size_t(vertex) * mStride; }
    /// Appends zeroed vertices and answers the number of the first.
    int Grow(int count);
    template <class SourceVertex>
    int Gather(const AVertexBuffer& buffer, int count, const SourceVertex& sourceOf);
    void Transform(int first, const mat4f& matrix);

    AutoPtr<AVertexFormat> mFormat;
    const VertexField* mPosition = nullptr;
    std::size_t mStride = 0;
    int mVertexCount = 0;
    std::vector<std::byte> mBytes;
};

} // namespace QEL::Devices
