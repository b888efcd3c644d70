#include <qel/platform/objects/memory/BlockShelf.h>

#include <qel/platform/objects/memory/SmallBlockClasses.h>
#include <qel/platform/objects/support/Prefetch.h>
#include <qel/platform/objects/threads/ThreadEnd.h>

#include <array>
#include <new>

namespace QEL::Objects {
namespace {

using SmallBlockClasses::BlockSizeOf;

constexpr std::size_t kShelfCount = BlockShelf::kLargestBlock / SmallBlockClasses::kGranule;
/// Enough for the batches of edits that a frame takes; a larger one's blocks beyond go back to the heap.
constexpr int kMostKept = 1024;

struct Shelf {
    void** blocks = nullptr; ///< Room for `kMostKept`, made when the first block is given back.
    int count = 0;
};

struct ThreadShelves {
    std::array<Shelf, kShelfCount> shelves;
};

constinit thread_local ThreadShelves* tShelves = nullptr;
/// Set once the thread's shelves have been given back, or could not be made: its blocks then go to the heap.
constinit thread_local bool tKeepsNone = false;

void GiveBackShelves(void* value) {
    tKeepsNone = true;
    tShelves = nullptr;
    auto* const thread = static_cast<ThreadShelves*>(value);
    for (std::size_t index = 0; index < kShelfCount; ++index) {
        Shelf& shelf = thread->shelves[index];
        for (int i = 0; i < shelf.count; ++i)
            ::operator delete(shelf.blocks[i], BlockSizeOf(index));
        delete[] shelf.blocks;
    }
    delete thread;
}

/// Null on a thread that keeps none.
ThreadShelves* Shelves() noexcept {
    if (tShelves || tKeepsNone) [[likely]]
        return tShelves;

    static Threads::ThreadEnd sEnd(GiveBackShelves);
    auto* const made = new (std::nothrow) ThreadShelves;
    if (!made || !sEnd.Register(made)) {
        delete made;
        tKeepsNone = true;
        return nullptr;
    }
    return tShelves = made;
}

/// At least `kShelfCount` for a size that no shelf serves.
std::size_t ShelfOf(std::size_t size) {
    return SmallBlockClasses::ClassOf(size, kShelfCount);
}

void AskFor(const void* block, std::size_t size) {
    PrefetchForWriting(block);
    PrefetchForWriting(static_cast<const char*>(block) + size - 1);
}

} // namespace

void* BlockShelf::Take(std::size_t size) {
    const std::size_t index = ShelfOf(size);
    if (index >= kShelfCount) return ::operator new(size);

    if (ThreadShelves* const thread = Shelves()) {
        Shelf& shelf = thread->shelves[index];
        if (shelf.count > 0) {
            void* const block = shelf.blocks[--shelf.count];
            if (shelf.count > 0) AskFor(shelf.blocks[shelf.count - 1], size);
            return block;
        }
    }
    return ::operator new(BlockSizeOf(index));
}

void BlockShelf::Give(void* block, std::size_t size) noexcept {
    if (!block) return;
    const std::size_t index = ShelfOf(size);
    if (index >= kShelfCount) {
        ::operator delete(block, size);
        return;
    }

    if (ThreadShelves* const thread = Shelves()) {
        Shelf& shelf = thread->shelves[index];
        if (!shelf.blocks) shelf.blocks = new (std::nothrow) void*[kMostKept];
        if (shelf.blocks && shelf.count < kMostKept) {
            shelf.blocks[shelf.count++] = block;
            return;
        }
    }
    ::operator delete(block, BlockSizeOf(index));
}

} // namespace QEL::Objects
