#pragma once

#include <cstddef>

namespace QEL::Objects {

/// Pools of equal blocks, one for each size, for small objects that come and go in great numbers. Every thread keeps
/// some free blocks of its own, so the usual call takes no lock; a block may be freed on any thread. The pools keep
/// their memory for the life of the process. Under AddressSanitizer, blocks come from the heap, where it sees them.
class FixedBlockAllocator {
public:
    FixedBlockAllocator() = delete;

    /// Anything larger comes from the heap.
    static constexpr std::size_t kLargestBlock = 1024;

    /// Aligned like `operator new`.
    static void* Allocate(std::size_t size);
    /// `size` is the one that was asked for.
    static void Free(void* block, std::size_t size) noexcept;
};

/// As a base class: `new` and `delete` of the class and its subclasses use the fixed-block pools.
class FixedBlockAllocated {
public:
    static void* operator new(std::size_t size) { return FixedBlockAllocator::Allocate(size); }
    static void operator delete(void* block, std::size_t size) noexcept { FixedBlockAllocator::Free(block, size); }
};

} // namespace QEL::Objects
