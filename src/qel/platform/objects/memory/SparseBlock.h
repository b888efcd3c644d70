#pragma once

#include <cstddef>

namespace QEL::Objects {

/// Room for a large table of which only some parts are ever written, such as a raster of which faces cover a few
/// regions. It comes straight from the system, which provides its pages only when they are first touched, and in
/// small pages, so that only what is written is ever cleared. Every byte reads as zero until it is written. The whole
/// block is given back when it goes.
///
/// For one owner; its bytes may be written by any thread.
class SparseBlock {
public:
    SparseBlock() = default;
    /// Throws `std::bad_alloc` when the system has no room.
    explicit SparseBlock(std::size_t bytes);
    ~SparseBlock();
    SparseBlock(SparseBlock&& other) noexcept;
    SparseBlock& operator=(SparseBlock&& other) noexcept;
    SparseBlock(const SparseBlock&) = delete;
    SparseBlock& operator=(const SparseBlock&) = delete;

    /// Aligned to 2 MB, the large pages of x86-64 and of most 64-bit ARM systems; null for an empty block.
    void* Data() const { return mData; }
    std::size_t Size() const { return mSize; }

private:
    void Free() noexcept;

    void* mData = nullptr;
    /// As asked for.
    std::size_t mSize = 0;
    /// As mapped.
    std::size_t mMapped = 0;
};

} // namespace QEL::Objects
