#pragma once

#include <qel/platform/objects/memory/SparseBlock.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace QEL::Objects {

/// Pieces of memory taken by several threads at once, from room that the system provides in pages as they are first
/// touched (`SparseBlock`). Each thread cuts its pieces from runs of 2 MB of its own, so that no two threads write
/// into one page, the pieces that are taken lie close together, and only the pages that they fill are ever cleared.
/// Every piece reads as zero until it is written.
///
/// Pieces are not given back one by one; they all go with the arena, or together to be taken again (`Reuse`). `Take` is
/// safe on any thread; the arena belongs to one owner, who destroys or reuses it once no thread takes from it.
class SparseArena {
public:
    static constexpr std::size_t kAlignment = 64;
    /// The largest piece.
    static constexpr std::size_t kRunBytes = std::size_t(2) << 20;

    SparseArena() = default;
    /// Room for pieces of `bytes` in all, and more if threads leave runs partly cut.
    explicit SparseArena(std::size_t bytes);
    SparseArena(const SparseArena&) = delete;
    SparseArena& operator=(const SparseArena&) = delete;

    /// At most `kRunBytes`, aligned to `kAlignment`. Throws `std::bad_alloc` when the system has no room.
    void* Take(std::size_t bytes);

    /// Takes every piece back, once nobody uses one, and makes room for pieces of `bytes` in all, as a new arena would.
    /// Pages that earlier pieces filled stay, and the thread that takes a piece from them clears it: cheaper than
    /// having the system give them back and provide them anew. Room too small, or cut otherwise, is given back.
    void Reuse(std::size_t bytes);

private:
    struct Run {
        std::byte* start;
        /// Whether pieces were cut from it before the arena was last reused.
        bool isUsed;
    };
    Run TakeRun();
    /// Fresh room for pieces of `bytes`.
    void MakeRoom(std::size_t bytes);

    /// `kRunBytes`, or less for a small arena.
    std::size_t mRunBytes = 0;
    /// Tells a thread's cursor which arena it cuts from; never used twice in a process.
    std::uint64_t mIdentity = 0;
    SparseBlock mBlock;
    std::atomic<std::size_t> mNextRun = 0;
    std::size_t mRunCount = 0;
    /// The runs of the block, from the first, that pieces were cut from before the arena was last reused.
    std::size_t mUsedRuns = 0;
    /// Taken when the block's runs are all gone, which only many threads' partly cut runs can bring about.
    std::mutex mMoreMutex;
    std::vector<SparseBlock> mMore;
};

} // namespace QEL::Objects
