/*
 * Gathers 32-bit indices from spans, buffers and plain vertex runs, and packs them into an index
 * buffer at the end. Buffers are read through an IndexReader, so their width does not matter here.
 * Strips are unrolled into lists on the way in, while the width of the result is settled only in
 * ToIndexBuffer.
 */
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>

#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/BufferViews.h>

#include <algorithm>
#include <utility>

namespace QEL::Devices {
namespace {

// Casts without a check, so the caller must know that every index fits `Index`.
template <class Index>
std::vector<std::byte> Pack(std::span<const std::uint32_t> indices) {
    std::vector<std::byte> bytes(indices.size() * sizeof(Index));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const auto index = Index(indices[i]);
        std::memcpy(bytes.data() + i * sizeof index, &index, sizeof index);
    }
    return bytes;
}

} // namespace

IndexBufferBuilder::IndexBufferBuilder(int capacity) {
    if (capacity > 0) mIndices.reserve(std::size_t(capacity));
}

// A negative base works because unsigned sums wrap: index 5 with base -2 becomes 3.
void IndexBufferBuilder::AddIndices(std::span<const std::uint32_t> indices, int base) {
    for (const std::uint32_t index : indices)
        AddIndex(index + std::uint32_t(base));
}

bool IndexBufferBuilder::AddIndexRange(const AIndexBuffer& buffer, int first, int count, int base) {
    // Subtracting avoids the overflow that `first + count` could have. Of 10 indices, first 8 with
    // count 3 is refused, as 3 > 2; first 10 with count 0 passes and adds nothing.
    if (first < 0 || count < 0 || count > buffer.IndexCount() - first) return false;

    const IndexReader indices(&buffer);
    for (int position = first; position < first + count; ++position)
        AddIndex(indices[position] + std::uint32_t(base));
    return true;
}

// Strip elements 10, 11, 12, 13 make two triangles, added as 10, 11, 12 and 13, 12, 11. A type
// with no corners adds nothing. The builder's own primitive type is neither read nor changed.
template <class Elements>
void IndexBufferBuilder::AddAsList(const Elements& elements, int primitiveCount, int base, EPrimitiveType type) {
    const int corners = CornerCount(type);
    for (int primitive = 0; primitive < primitiveCount; ++primitive)
        for (int corner = 0; corner < corners; ++corner)
            AddIndex(elements[ElementOf(type, primitive, corner)] + std::uint32_t(base));
}

void IndexBufferBuilder::AddIndices(const AIndexBuffer& buffer, int base, EPrimitiveType type) {
    AddAsList(IndexReader(&buffer), CountPrimitives(type, buffer.IndexCount()), base, type);
}

void IndexBufferBuilder::AddUnindexed(int primitiveCount, int base, EPrimitiveType type) {
    // A reader without a buffer has size 0, but its subscript still answers the position itself,
    // so primitiveCount alone sets the extent.
    AddAsList(IndexReader(nullptr), primitiveCount, base, type);
}

AutoPtr<AIndexBuffer> IndexBufferBuilder::ToIndexBuffer(EIndexWidth width) const {
    const auto isNarrow = [](std::uint32_t index) { return std::in_range<std::uint16_t>(index); };
    // One index of 65536 makes the whole buffer 32 bits wide; 65535 still fits. Without indices
    // the narrow width stands.
    if (width == EIndexWidth::Bits16 && std::ranges::all_of(mIndices, isNarrow))
        return BufferCache::Acquire(EIndexWidth::Bits16, Pack<std::uint16_t>(mIndices));
    return BufferCache::Acquire(EIndexWidth::Bits32, Pack<std::uint32_t>(mIndices));
}

} // namespace QEL::Devices
