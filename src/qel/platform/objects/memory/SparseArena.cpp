#include <qel/platform/objects/memory/SparseArena.h>

#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace QEL::Objects {

namespace {

/// The smallest pages of the systems that the library runs on.
constexpr std::size_t kSmallPage = 4096;

std::atomic<std::uint64_t> gLastIdentity = 0;

/// The run that a thread cuts its pieces from.
struct Cursor {
    std::uint64_t arena = 0;
    std::byte* next = nullptr;
    std::byte* end = nullptr;
    /// Whether its run holds what earlier pieces were written with.
    bool isUsed = false;
};

thread_local Cursor tCursor;

std::size_t Aligned(std::size_t bytes) {
    return (bytes + SparseArena::kAlignment - 1) / SparseArena::kAlignment * SparseArena::kAlignment;
}

/// Every run full but those that threads are still cutting from: a spare run for each thread of the pool, and for the
/// caller.
std::size_t RunCountFor(std::size_t bytes, std::size_t runBytes) {
    if (bytes == 0) return 0;
    const auto spare = static_cast<std::size_t>(std::max(1, DefaultThreadCount()) + 1);
    return (bytes + runBytes - 1) / runBytes + spare;
}

} // namespace

SparseArena::SparseArena(std::size_t bytes) {
    MakeRoom(bytes);
}

void SparseArena::MakeRoom(std::size_t bytes) {
    mIdentity = ++gLastIdentity;
    mRunBytes = std::min(kRunBytes, Aligned(bytes));
    mRunCount = 0;
    mUsedRuns = 0;
    mNextRun.store(0, std::memory_order_relaxed);
    mBlock = SparseBlock();
    mRunCount = RunCountFor(bytes, mRunBytes);
    if (mRunCount > 0) mBlock = SparseBlock(mRunCount * mRunBytes);
}

void SparseArena::Reuse(std::size_t bytes) {
    // The extra blocks are few and seldom there; a new arena has none.
    mMore.clear();
    const std::size_t runBytes = std::min(kRunBytes, Aligned(bytes));
    if (bytes == 0 || runBytes != mRunBytes || RunCountFor(bytes, runBytes) > mRunCount) {
        MakeRoom(bytes);
        return;
    }
    // Cursors of the arena's earlier use see a stranger.
    mIdentity = ++gLastIdentity;
    mUsedRuns = std::max(mUsedRuns, std::min(mNextRun.load(std::memory_order_relaxed), mRunCount));
    mNextRun.store(0, std::memory_order_relaxed);
}

SparseArena::Run SparseArena::TakeRun() {
    if (const std::size_t run = mNextRun.fetch_add(1, std::memory_order_relaxed); run < mRunCount)
        return {static_cast<std::byte*>(mBlock.Data()) + run * mRunBytes, run < mUsedRuns};

    const std::lock_guard lock(mMoreMutex);
    return {static_cast<std::byte*>(mMore.emplace_back(mRunBytes).Data()), false};
}

void* SparseArena::Take(std::size_t bytes) {
    bytes = Aligned(bytes);
    if (bytes > mRunBytes) throw std::bad_alloc();

    Cursor& cursor = tCursor;
    if (cursor.arena != mIdentity || std::size_t(cursor.end - cursor.next) < bytes) {
        const Run run = TakeRun();
        cursor = {mIdentity, run.start, run.start + mRunBytes, run.isUsed};
    }
    std::byte* const piece = std::exchange(cursor.next, cursor.next + bytes);
    if (cursor.isUsed) {
        std::memset(piece, 0, bytes);
        return piece;
    }
    // A zero written into each page of the piece has the system map it in once, for writing. Read first, a page would
    // be mapped to the shared page of zeros, and then again, anew, when it is written.
    const std::size_t intoPage = reinterpret_cast<std::uintptr_t>(piece) % kSmallPage;
    for (std::size_t at = 0; at < bytes; at = ((at + intoPage) / kSmallPage + 1) * kSmallPage - intoPage)
        static_cast<volatile std::byte*>(piece)[at] = std::byte{0};
    return piece;
}

} // namespace QEL::Objects
