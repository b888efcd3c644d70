#pragma once

#include <qel/platform/devices/buffers/ABuffer.h>

namespace QEL::Devices {

/// Vertex numbers of 16 or 32 bits. IndexBufferBuilder and BufferCache::Acquire make them; IndexReader reads them.
class AIndexBuffer : public Identified<AIndexBuffer, ABuffer, "AIndexBuffer"> {
public:
    int IndexCount() const { return mIndexCount; }
    EIndexWidth IndexWidth() const { return mWidth; }
    bool Is16Bit() const { return mWidth == EIndexWidth::Bits16; }

protected:
    AIndexBuffer(EIndexWidth width, std::vector<std::byte> bytes)
        : Identified(std::move(bytes)),
          mIndexCount(int(Snapshot()->Bytes().size() / std::size_t(width))),
          mWidth(width) {}

private:
    int mIndexCount;
    EIndexWidth mWidth;
};

} // namespace QEL::Devices
