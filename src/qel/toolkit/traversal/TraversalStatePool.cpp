#include <qel/toolkit/traversal/TraversalStatePool.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/threads/ThreadEnd.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <algorithm>
#include <mutex>
#include <new>

namespace QEL::Graphics {

namespace {

using Stock = std::vector<std::unique_ptr<TraversalState>>;

constexpr std::size_t kBatch = 64;
constexpr std::size_t kLargestThreadStock = 4 * kBatch;

void MoveNewest(Stock& from, Stock& to, std::size_t count) {
    const auto first = from.end() - std::min(count, from.size());
    to.insert(to.end(), std::make_move_iterator(first), std::make_move_iterator(from.end()));
    from.erase(first, from.end());
}

struct SharedPool {
    std::mutex mutex;
    Stock stock;
    std::vector<Stock*> threadStocks;
};

SharedPool& Shared() {
    // Never destroyed: worker threads end after the static objects do.
    static auto* const sShared = new SharedPool;
    return *sShared;
}

std::atomic<bool> gOpen = false;

/// Trivially destructible, so that both can still be read while the thread's other objects are being destroyed.
/// Every take and give reads them, through the thread pointer without a call into the loader.
[[gnu::tls_model("initial-exec")]] thread_local Stock* tStock = nullptr;
[[gnu::tls_model("initial-exec")]] thread_local bool tThreadIsEnding = false;

class ThreadStock {
public:
    ThreadStock() {
        const std::lock_guard lock(Shared().mutex);
        Shared().threadStocks.push_back(&mStock);
        tStock = &mStock;
    }

    ~ThreadStock() {
        const std::lock_guard lock(Shared().mutex);
        std::erase(Shared().threadStocks, &mStock);
        try {
            MoveNewest(mStock, Shared().stock, mStock.size());
        } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): the states are deleted with the stock.
        }
        tStock = nullptr;
        tThreadIsEnding = true;
    }

private:
    Stock mStock;
};

void EndThreadStock(void* stock) {
    delete static_cast<ThreadStock*>(stock);
}

/// Once for each thread, apart from the path that every take and give goes, which then saves no registers. Null once
/// the thread is ending, or when memory ran out as its stock was being made: then states are made and deleted one by
/// one.
[[gnu::noinline]] Stock* MakeOwnStock() {
    if (!tThreadIsEnding) {
        static Objects::Threads::ThreadEnd sEnd(EndThreadStock);
        try {
            // Given back by EndThreadStock when the thread ends.
            auto* const owner = new ThreadStock;
            if (!sEnd.Register(owner)) delete owner;
        } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): the thread goes without a stock.
        }
    }
    return tStock;
}

/// Null once the thread is ending, or without a stock of its own.
inline Stock* OwnStock() {
    Stock* stock = tStock;
    return stock ? stock : MakeOwnStock();
}

void Refill(Stock& stock) {
    if (!gOpen.exchange(true)) Sys::AddShutdownCallback(TraversalStatePool::ResetPool);

    const std::lock_guard lock(Shared().mutex);
    MoveNewest(Shared().stock, stock, kBatch);
}

} // namespace

QEL_PICK_ROAD std::unique_ptr<TraversalState> TraversalStatePool::Take() {
    Stock* stock = OwnStock();
    if (stock && stock->empty()) Refill(*stock);
    if (!stock || stock->empty()) return std::make_unique<TraversalState>();

    auto state = std::move(stock->back());
    stock->pop_back();
    return state;
}

QEL_PICK_ROAD void TraversalStatePool::Give(std::unique_ptr<TraversalState> state) {
    Stock* stock = gOpen.load(std::memory_order_relaxed) ? OwnStock() : nullptr;
    if (!stock) return;

    try {
        if (stock->size() >= kLargestThreadStock) {
            const std::lock_guard lock(Shared().mutex);
            MoveNewest(*stock, Shared().stock, kBatch);
        }
        stock->push_back(std::move(state));
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch)
        // A stock that cannot grow keeps what it has, and the state is deleted here: giving back runs in deleters,
        // which must not throw.
    }
}

void TraversalStatePool::ResetPool() {
    Stock doomed;

    const std::lock_guard lock(Shared().mutex);
    gOpen = false;
    doomed.swap(Shared().stock);
    for (Stock* stock : Shared().threadStocks)
        MoveNewest(*stock, doomed, stock->size());
}

} // namespace QEL::Graphics
