#include <qel/platform/devices/buffers/AVertexBuffer.h>

namespace QEL::Devices {

AVertexBuffer* AVertexBuffer::Stream(int index) const {
    const auto buffers = Streams().buffers;
    return std::size_t(index) < buffers.size() ? buffers[index] : nullptr;
}

AVertexBuffer* AVertexBuffer::StreamOf(EVertexFieldUsage usage) const {
    const auto buffers = Streams().buffers;
    for (auto stream = buffers.rbegin(); stream != buffers.rend(); ++stream)
        if ((*stream)->VertexFormat()->HasField(usage)) return *stream;
    return nullptr;
}

} // namespace QEL::Devices
