#include <qel/platform/devices/device/resources/BufferStorage.h>

#include <algorithm>
#include <cstring>

namespace QEL::Devices {
namespace {

template <class Index>
std::uint64_t LargestPlusOne(std::span<const std::byte> bytes) {
    Index largest = 0;
    for (std::size_t offset = 0; offset < bytes.size(); offset += sizeof(Index)) {
        Index index;
        std::memcpy(&index, bytes.data() + offset, sizeof index);
        largest = std::max(largest, index);
    }
    return bytes.empty() ? 0 : std::uint64_t(largest) + 1;
}

} // namespace

std::uint64_t BufferData::VerticesNeeded(EIndexWidth width, std::size_t first, std::size_t count) const {
    const bool isShort = width == EIndexWidth::Bits16;
    const bool isWhole = count == mBytes.size() / std::size_t(width);
    std::atomic<std::uint64_t>& remembered = mVerticesNeeded[isShort];
    if (const std::uint64_t known = remembered.load(std::memory_order_relaxed); known != 0 && isWhole) return known;

    const auto range = Bytes().subspan(first * std::size_t(width), count * std::size_t(width));
    const std::uint64_t needed = isShort ? LargestPlusOne<std::uint16_t>(range) : LargestPlusOne<std::uint32_t>(range);
    if (isWhole) remembered.store(needed, std::memory_order_relaxed);
    return needed;
}

void BufferStorage::Assign(std::vector<std::byte> bytes) {
    Publish(bytes.empty() ? nullptr : std::make_shared<BufferData>(std::move(bytes)));
}

std::span<const std::byte> BufferStorage::Bytes() const {
    const auto current = Snapshot();
    return current ? current->Bytes() : std::span<const std::byte>();
}

std::span<std::byte> BufferStorage::BeginEdit() {
    if (mEditDepth == 0) {
        // The whole new version, control block and all, is made here, where a failure can still be thrown to the
        // caller, so that ending the edit (in a destructor) needs no memory.
        const auto current = Snapshot();
        if (current && !current->Bytes().empty()) {
            const auto bytes = current->Bytes();
            mEdit = std::make_shared<BufferData>(std::vector<std::byte>(bytes.begin(), bytes.end()));
        }
    }
    ++mEditDepth;
    return mEdit ? std::span<std::byte>(mEdit->mBytes) : std::span<std::byte>();
}

void BufferStorage::EndEdit() noexcept {
    if (mEditDepth <= 0) return;
    if (--mEditDepth == 0) Publish(std::exchange(mEdit, nullptr));
}

} // namespace QEL::Devices
