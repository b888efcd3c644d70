#pragma once

#include <cstddef>

namespace QEL::Objects {

/// Freed blocks of small sizes, kept on each thread for the next block of that size that the thread asks for, up to a
/// bound a size; beyond it, and on a thread that is ending, blocks go back to the heap. For objects that a host makes
/// in a batch and lets go a frame later, such as the matrices and change packets of moved nodes: such a block is cold
/// when it is taken again, so the list lies apart from the blocks, and each take asks for the block that the next take
/// will hand out, so that whoever writes the next object does not wait for its line. A block may be given back on any
/// thread. Unlike `FixedBlockAllocator`, whose pools keep what they have made for the life of the process, a shelf
/// holds only what was freed lately: a host that lets a large scene go gets its memory back. Both serve the same
/// classes of size (`SmallBlockClasses`).
class BlockShelf {
public:
    BlockShelf() = delete;

    /// Anything larger comes from the heap and goes back to it.
    static constexpr std::size_t kLargestBlock = 512;

    /// Aligned like `operator new`.
    static void* Take(std::size_t size);
    /// `size` is the one that was asked for.
    static void Give(void* block, std::size_t size) noexcept;
};

} // namespace QEL::Objects
