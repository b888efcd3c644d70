#include <qel/platform/devices/buffers/BufferViews.h>

#include <qel/platform/devices/system/Sys.h>

#include <algorithm>

namespace QEL::Devices {

ChannelPlace::ChannelPlace(const AVertexBuffer* buffer, EVertexFieldUsage usage)
    : stream(buffer ? buffer->StreamOf(usage) : nullptr) {
    if (!stream) return;

    const AVertexFormat& format = *stream->VertexFormat();
    const VertexField& field = *format.FindField(usage);
    offset = std::size_t(field.ByteOffset());
    stride = std::size_t(format.SizeInMemory());
    vertexCount = std::min(buffer->VertexCount(), stream->VertexCount());
    type = field.mType;
}

IndexReader::IndexReader(const AIndexBuffer* buffer, int vertexCount)
    : mSize(buffer ? buffer->IndexCount() : vertexCount) {
    if (!buffer) return;

    mData = buffer->Snapshot();
    mBytes = mData->Bytes().data();
    mWidth = buffer->IndexWidth();
}

std::uint64_t IndexReader::VerticesNeeded() const {
    return mBytes ? mData->VerticesNeeded(mWidth, 0, std::size_t(mSize)) : std::uint64_t(mSize);
}

PrimitiveReader::PrimitiveReader(EPrimitiveType type, const AIndexBuffer* indices, int vertexCount)
    : mIndices(indices, vertexCount),
      mType(type),
      mIsSound(mIndices.VerticesNeeded() <= std::uint64_t(vertexCount)),
      mSize(mIsSound ? CountPrimitives(type, mIndices.Size()) : 0) {
    if (!mIsSound) Sys::Error(L"An index lies beyond its vertex buffer.");
}

} // namespace QEL::Devices
