/*
 * Finds where a channel's values lie, and reads indices from a snapshot that is checked against a
 * vertex count. A PrimitiveReader builds on an IndexReader: it asks how many vertices the indices
 * need, and counts primitives only if there are enough. Without an index buffer the same path runs
 * on consecutive numbers.
 */
#include <qel/platform/devices/buffers/BufferViews.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/CodePlacement.h>

#include <algorithm>

namespace QEL::Devices {

QEL_PICK_ROAD ChannelPlace::ChannelPlace(const AVertexBuffer* buffer, EVertexFieldUsage usage) {
    if (!buffer) return;

    // The stream that `StreamOf` finds, the last with the field, and the field that it is found by.
    const auto streams = buffer->Streams().buffers;
    // If no stream has the field, the members keep their defaults, and the null `stream` makes the
    // views test false.
    for (auto candidate = streams.rbegin(); candidate != streams.rend(); ++candidate) {
        const AVertexFormat& format = *(*candidate)->VertexFormat();
        const int index = format.IndexOfField(usage);
        if (index < 0) continue;

        const VertexField& field = format.Fields()[std::size_t(index)];
        stream = *candidate;
        offset = std::size_t(field.ByteOffset());
        stride = std::size_t(format.SizeInMemory());
        vertexCount = std::min(buffer->VertexCount(), stream->VertexCount());
        type = field.mType;
        return;
    }
}

QEL_PICK_ROAD IndexReader::IndexReader(const AIndexBuffer* buffer, int vertexCount)
    : mSize(buffer ? buffer->IndexCount() : vertexCount) {
    if (!buffer) return;

    mData = buffer->Snapshot();
    // Points into the snapshot, so it is valid only while mData holds that.
    mBytes = mData->Bytes().data();
    mWidth = buffer->IndexWidth();
}

std::uint64_t IndexReader::VerticesNeeded() const {
    // Without a buffer the numbers run from 0 to mSize - 1, which takes mSize vertices.
    return mBytes ? mData->VerticesNeeded(mWidth, 0, std::size_t(mSize)) : std::uint64_t(mSize);
}

// Members are initialised in their declared order, each from those before it. With 4 vertices an
// index of 4 needs 5, so the reader has size 0, even if that index belongs to no whole primitive.
QEL_PICK_ROAD PrimitiveReader::PrimitiveReader(EPrimitiveType type, const AIndexBuffer* indices, int vertexCount,
                                               EUnsound unsound)
    : mIndices(indices, vertexCount),
      mType(type),
      mIsSound(mIndices.VerticesNeeded() <= std::uint64_t(vertexCount)),
      mSize(mIsSound ? CountPrimitives(type, mIndices.Size()) : 0) {
    if (unsound == EUnsound::Report) ReportUnsound();
}

QEL_PICK_ROAD void PrimitiveReader::ReportUnsound() const {
    if (!mIsSound) Sys::Error(L"An index lies beyond its vertex buffer.");
}

} // namespace QEL::Devices
