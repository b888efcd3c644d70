#include <qel/platform/objects/memory/FixedBlockAllocator.h>

#include <qel/platform/objects/memory/SmallBlockClasses.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/threads/Mutex.h>
#include <qel/platform/objects/threads/ThreadEnd.h>

#include <array>
#include <utility>

namespace QEL::Objects {
namespace {

using SmallBlockClasses::kGranule;

constexpr std::size_t kPoolCount = FixedBlockAllocator::kLargestBlock / kGranule;
/// Blocks move between a thread and the shared pool this many at a time.
constexpr int kBatchSize = 32;

struct FreeBlock {
    FreeBlock* next;
    FreeBlock* nextBatch; ///< Only in the first block of a batch that lies in a shared pool.
};
static_assert(sizeof(FreeBlock) <= kGranule);

class SharedPool {
public:
    /// Null when there is none.
    FreeBlock* TakeBatch() {
        const std::lock_guard lock(mMutex);
        return mBatches ? std::exchange(mBatches, mBatches->nextBatch) : nullptr;
    }

    void GiveBatch(FreeBlock* batch) {
        const std::lock_guard lock(mMutex);
        batch->nextBatch = std::exchange(mBatches, batch);
    }

private:
    Threads::SpinMutex mMutex;
    FreeBlock* mBatches = nullptr;
};

struct FreeList {
    void Push(void* block) {
        first = new (block) FreeBlock{first, nullptr};
        ++count;
    }

    void* Pop() {
        --count;
        return std::exchange(first, first->next);
    }

    FreeBlock* first = nullptr;
    int count = 0;
};

/// Has no destructor, so it still serves the destructors of the thread, and whatever frees blocks after it has been
/// given back.
struct ThreadCache {
    std::array<FreeList, kPoolCount> lists;
    bool threadIsEnding = false;
    bool isReturnedAtEnd = false;
};

constinit std::array<SharedPool, kPoolCount> gPools;
constinit thread_local ThreadCache tCacheStorage;
/// Where `tCacheStorage` lies, read through the thread pointer without a call into the loader, as every allocation and
/// freeing needs it. The storage outlives every destructor of the thread.
[[gnu::tls_model("initial-exec")]] constinit thread_local ThreadCache* tCacheAddress = nullptr;

ThreadCache& Cache() {
    if (!tCacheAddress) [[unlikely]]
        tCacheAddress = &tCacheStorage;
    return *tCacheAddress;
}

void ReturnBatch(std::size_t pool) {
    FreeList& list = Cache().lists[pool];
    FreeList batch;
    while (list.first && batch.count < kBatchSize)
        batch.Push(list.Pop());
    gPools[pool].GiveBatch(batch.first);
}

void ReturnCache(void*) {
    Cache().threadIsEnding = true;
    for (std::size_t pool = 0; pool < kPoolCount; ++pool)
        while (Cache().lists[pool].first)
            ReturnBatch(pool);
}

/// Once a thread: a thread that cannot have its cache given back when it ends keeps none.
void ReturnCacheWhenThreadEnds() {
    static Threads::ThreadEnd sEnd(ReturnCache);
    ThreadCache& cache = Cache();
    if (cache.isReturnedAtEnd || cache.threadIsEnding) return;
    cache.isReturnedAtEnd = true;
    if (!sEnd.Register(&cache)) cache.threadIsEnding = true;
}

void Refill(std::size_t pool) {
    FreeList& list = Cache().lists[pool];
    list.first = gPools[pool].TakeBatch();
    for (const FreeBlock* block = list.first; block; block = block->next)
        ++list.count;
    if (list.first) return;

    const std::size_t blockSize = SmallBlockClasses::BlockSizeOf(pool);
    auto* chunk = static_cast<std::byte*>(::operator new(kBatchSize * blockSize));
    for (int i = kBatchSize - 1; i >= 0; --i)
        list.Push(chunk + i * blockSize);
}

/// At least `kPoolCount` for a size that no pool serves.
std::size_t PoolOf(std::size_t size) {
    return SmallBlockClasses::ClassOf(size, kPoolCount);
}

} // namespace

QEL_PICK_ROAD void* FixedBlockAllocator::Allocate(std::size_t size) {
    const std::size_t pool = PoolOf(size);
    if (pool >= kPoolCount) return ::operator new(size);

    FreeList& list = Cache().lists[pool];
    if (!list.first) {
        ReturnCacheWhenThreadEnds();
        Refill(pool);
    }
    return list.Pop();
}

QEL_PICK_ROAD void FixedBlockAllocator::Free(void* block, std::size_t size) noexcept {
    const std::size_t pool = PoolOf(size);
    if (pool >= kPoolCount || !block) {
        ::operator delete(block);
        return;
    }

    FreeList& list = Cache().lists[pool];
    if (!list.first) ReturnCacheWhenThreadEnds();
    list.Push(block);
    if (list.count >= 2 * kBatchSize || Cache().threadIsEnding) ReturnBatch(pool);
}

} // namespace QEL::Objects
