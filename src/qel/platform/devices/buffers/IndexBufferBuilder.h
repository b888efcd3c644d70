#pragma once

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/objects/models/IBufferBuilder.h>
#include <qel/platform/objects/support/Containers.h>

namespace QEL::Devices {

/// Collects indices, from which it makes buffers. For one thread at a time.
class IndexBufferBuilder final : public IIndexBufferBuilder {
public:
    /// `capacity` is the number of indices to make room for.
    explicit IndexBufferBuilder(int capacity = 0);

    int IndexCount() const override { return int(mIndices.size()); }
    std::uint32_t Index(int position) const override { return mIndices[position]; }
    std::span<const std::uint32_t> Indices() const { return mIndices; }
    /// Keeps the primitive type and the room.
    void Clear() override { mIndices.clear(); }

    /// A triangle list at first.
    EPrimitiveType PrimitiveType() const override { return mType; }
    void PrimitiveType(EPrimitiveType type) override { mType = type; }

    void AddIndex(std::uint32_t index) override { mIndices.push_back(index); }
    void Reserve(int moreIndices) override {
        if (moreIndices > 0) ReserveAtLeast(mIndices, mIndices.size() + std::size_t(moreIndices));
    }
    /// Here and below `base` is added to every index.
    void AddIndices(std::span<const std::uint32_t> indices, int base = 0);
    /// Appends a range of a buffer as it is. False, and nothing added, when the buffer does not hold the range.
    bool AddIndexRange(const AIndexBuffer& buffer, int first, int count, int base = 0);

    /// Appends the whole primitives of a buffer as a list; odd triangle i of a strip becomes i + 2, i + 1, i.
    void AddIndices(const AIndexBuffer& buffer, int base, EPrimitiveType type);
    /// The same for so many primitives of vertices that are taken in order.
    void AddUnindexed(int primitiveCount, int base, EPrimitiveType type);

    /// A new buffer of the indices so far, which the builder keeps. It is wider than asked if an index needs that.
    AutoPtr<AIndexBuffer> ToIndexBuffer(EIndexWidth width = EIndexWidth::Bits16) const;

private:
    template <class Elements>
    void AddAsList(const Elements& elements, int primitiveCount, int base, EPrimitiveType type);

    std::vector<std::uint32_t> mIndices;
    EPrimitiveType mType = EPrimitiveType::TriangleList;
};

} // namespace QEL::Devices
