#include <qel/platform/objects/memory/SparseArena.h>

#include <qel/platform/objects/threads/Parallel.h>

#include <algorithm>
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
};

thread_local Cursor tCursor;

std::size_t Aligned(std::size_t bytes) {
    return (bytes + SparseArena::kAlignment - 1) / SparseArena::kAlignment * SparseArena::kAlignment;
}

} // namespace

SparseArena::SparseArena(std::size_t bytes)
    : mRunBytes(std::min(kRunBytes, Aligned(bytes))), mIdentity(++gLastIdentity) {
    if (bytes == 0) return;
    // Every run full but those that threads are still cutting from: a spare run for each thread of the pool, and for
    // the caller.
    const auto spare = static_cast<std::size_t>(std::max(1, DefaultThreadCount()) + 1);
    mRunCount = (bytes + mRunBytes - 1) / mRunBytes + spare;
    mBlock = SparseBlock(mRunCount * mRunBytes);
}

std::byte* SparseArena::TakeRun() {
    if (const std::size_t run = mNextRun.fetch_add(1, std::memory_order_relaxed); run < mRunCount)
        return static_cast<std::byte*>(mBlock.Data()) + run * mRunBytes;

    const std::lock_guard lock(mMoreMutex);
    return static_cast<std::byte*>(mMore.emplace_back(mRunBytes).Data());
}

void* SparseArena::Take(std::size_t bytes) {
    bytes = Aligned(bytes);
    if (bytes > mRunBytes) throw std::bad_alloc();

    Cursor& cursor = tCursor;
    if (cursor.arena != mIdentity || std::size_t(cursor.end - cursor.next) < bytes) {
        std::byte* const run = TakeRun();
        cursor = {mIdentity, run, run + mRunBytes};
    }
    std::byte* const piece = std::exchange(cursor.next, cursor.next + bytes);
    // A zero written into each page of the piece has the system map it in once, for writing. Read first, a page would
    // be mapped to the shared page of zeros, and then again, anew, when it is written.
    const std::size_t intoPage = reinterpret_cast<std::uintptr_t>(piece) % kSmallPage;
    for (std::size_t at = 0; at < bytes; at = ((at + intoPage) / kSmallPage + 1) * kSmallPage - intoPage)
        static_cast<volatile std::byte*>(piece)[at] = std::byte{0};
    return piece;
}

} // namespace QEL::Objects
