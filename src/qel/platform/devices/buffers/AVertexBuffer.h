#pragma once

#include <qel/platform/devices/buffers/ABuffer.h>
#include <qel/platform/devices/buffers/VertexFormat.h>
#include <qel/platform/devices/device/DrawCall.h>

namespace QEL::Devices {

/// Vertices: a plain buffer, which is its own single stream of interleaved fields, or a VertexBufferSet of such.
/// VertexBufferBuilder and BufferCache::Acquire make plain ones.
class AVertexBuffer : public Identified<AVertexBuffer, ABuffer, "AVertexBuffer"> {
public:
    /// The streams at one moment. Immutable, and valid as long as the buffer.
    struct StreamTable {
        AutoPtr<AVertexFormat> format;
        int vertexCount = 0;
        std::span<AVertexBuffer* const> buffers;
        std::span<const VertexStream> bindings; ///< The same streams, as a device reads them.
    };

    const StreamTable& Streams() const { return *mStreams.load(std::memory_order_acquire); }

    /// A shared format. Null only for a set that has no streams.
    AVertexFormat* VertexFormat() const { return Streams().format.Get(); }
    int VertexCount() const { return Streams().vertexCount; }

    int StreamCount() const { return int(Streams().buffers.size()); }
    /// A plain buffer; null when there is no such stream.
    AVertexBuffer* Stream(int index) const;
    /// The plain buffer that supplies a channel, or null.
    AVertexBuffer* StreamOf(EVertexFieldUsage usage) const;

protected:
    explicit AVertexBuffer(std::vector<std::byte> bytes) : Identified(std::move(bytes)) {}

    void Publish(const StreamTable& streams) { mStreams.store(&streams, std::memory_order_release); }

private:
    std::atomic<const StreamTable*> mStreams = nullptr;
};

} // namespace QEL::Devices
