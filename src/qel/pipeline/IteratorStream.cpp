#include <qel/pipeline/IteratorStream.h>

#include <qel/pipeline/ApplyIterator.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <chrono>
#include <thread>

namespace QEL::Graphics {

IteratorStream::IteratorStream(APipeline& pipeline, ADrawContext& context, std::size_t cellAgentCount,
                               const INodeScreen* screen)
    : mPipeline(pipeline),
      mAgents(pipeline.Agents()),
      mCellAgents(mAgents.first(cellAgentCount)),
      mScreen(screen),
      mEyePosition(context.HasView() ? context.EyePosition() : vec3f()),
      mIsParallel(context.MultiThreaded()),
      mThreadCount(mIsParallel ? DefaultThreadCount() : 1),
      mContexts(context),
      mReady(std::move(pipeline.mItemRoom)) {}

IteratorStream::~IteratorStream() {
    // Enough for a pick, and no more than a walk that queued many items should hold on to.
    constexpr std::size_t kKeptRoom = 64;
    if (mReady.empty() && mReady.capacity() <= kKeptRoom) mPipeline.mItemRoom.swap(mReady);
}

void IteratorStream::Walk() {
    if (mIsParallel) return WalkInParallel();

    do {
        ++mWalkers;
        IteratorItems room = WorkOff(std::exchange(mReady, {}));
        if (mReady.empty()) mReady.swap(room);
    } while (ReadyNewestParked(false));
}

void IteratorStream::WalkInParallel() {
    TaskGroup tasks;
    mTasks = &tasks;
    ++mWalkers;

    // The pool wakes its sleeping workers in a chain, each woken one waking the next ones before it takes work, and
    // the system may put a thread so woken on its waker's processor. Woken by the first shares, a worker would then
    // wait there for milliseconds behind a walker at work while other processors stood idle. Woken here, all at the
    // walk's start, they wake each other while none of them walks, and each moves off a processor that another has
    // counted.
    mWaiterCount = mThreadCount - 1;
    mWaiters = std::make_unique<Waiter[]>(std::size_t(mWaiterCount));
    for (int index = 0; index < mWaiterCount; ++index)
        tasks.Run([this, &waiter = mWaiters[std::size_t(index)]] { AwaitShares(waiter); });

    // This thread's context and the first worker's are made here, where that takes little: a worker's first large
    // allocation in a walk may have to merge what this thread freed into its arena, and the first worker hands work on
    // to all the others.
    mContexts.MakeSpares(2);

    WorkOff(std::exchange(mReady, {}));
    tasks.Wait();
    mWaiterCount = 0;
}

void IteratorStream::AwaitShares(Waiter& waiter) {
    // Long enough for the first walkers to share; between shares, about as long as a worker of the pool looks for
    // tasks before it sleeps, since one that sleeps must be woken again, in the chain. Then the thread goes back to the
    // pool, whose other tasks (drawing) may need it.
    constexpr auto kFirstWait = std::chrono::milliseconds(1);
    constexpr auto kNextWait = std::chrono::microseconds(300);

    int processor = ClaimProcessor();
    // The threads that this one woke as it was woken were put on its processor: they move on before it walks.
    std::this_thread::yield();
    // Items may have come before this thread began: then it has no time to make its context ahead.
    DrawContextPool::Loan context;
    auto queued = Waiter::kQueued;
    if (waiter.state.compare_exchange_strong(queued, Waiter::kPreparing, std::memory_order_relaxed)) {
        try {
            context = mContexts.Acquire();
        } catch (...) { // NOLINT(bugprone-empty-catch): the walker tries again, and reports what fails then.
        }
        auto preparing = Waiter::kPreparing;
        waiter.state.compare_exchange_strong(preparing, Waiter::kWaiting, std::memory_order_relaxed);
    }

    for (auto wait = std::chrono::steady_clock::duration(kFirstWait);; wait = kNextWait) {
        const auto until = std::chrono::steady_clock::now() + wait;
        while (waiter.state.load(std::memory_order_acquire) != Waiter::kFilled) {
            // Items queued for the pool are taken there; without a walker at work nothing more is shared.
            const bool over = mQueuedShares.load(std::memory_order_relaxed) > 0 ||
                              mWalkers.load(std::memory_order_relaxed) == 0 ||
                              std::chrono::steady_clock::now() >= until;
            auto waiting = Waiter::kWaiting;
            if (over && waiter.state.compare_exchange_strong(waiting, Waiter::kGone, std::memory_order_relaxed)) {
                if (processor >= 0) mWalkersOn[std::size_t(processor)].fetch_sub(1, std::memory_order_relaxed);
                return;
            }
            // Others may be on this processor.
            std::this_thread::yield();
        }
        WorkOff(std::exchange(waiter.items, {}), processor, std::move(context));

        processor = ClaimProcessor();
        waiter.state.store(Waiter::kWaiting, std::memory_order_release);
    }
}

bool IteratorStream::HandToWaiter(IteratorItems& items) {
    // One that waits already, else one not yet begun, else one that makes its context: a task for the pool would wait
    // until one of them gave up.
    for (const Waiter::State wanted : {Waiter::kWaiting, Waiter::kQueued, Waiter::kPreparing}) {
        for (int index = 0; index < mWaiterCount; ++index) {
            Waiter& waiter = mWaiters[std::size_t(index)];
            auto state = wanted;
            if (waiter.state.load(std::memory_order_relaxed) != state ||
                !waiter.state.compare_exchange_strong(state, Waiter::kFilling, std::memory_order_acquire))
                continue;
            waiter.items = std::move(items);
            waiter.state.store(Waiter::kFilled, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void IteratorStream::Share(IteratorItems items) {
    ++mWalkers;
    if (HandToWaiter(items)) return;
    mQueuedShares.fetch_add(1, std::memory_order_relaxed);
    // A task must be copyable, and items are not.
    mTasks->Run([this, shared = std::make_shared<IteratorItems>(std::move(items))] {
        mQueuedShares.fetch_sub(1, std::memory_order_relaxed);
        WorkOff(std::move(*shared));
    });
}

IteratorItems IteratorStream::WorkOff(IteratorItems items) {
    return WorkOff(std::move(items), mIsParallel ? ClaimProcessor() : -1, {});
}

IteratorItems IteratorStream::WorkOff(IteratorItems items, int processor, DrawContextPool::Loan context) {
    const ScopeGuard leave([this] { --mWalkers; });
    ScopeGuard abortOnException([this] { Abort(); });
    const ScopeGuard unclaim([this, processor] {
        if (processor >= 0) mWalkersOn[std::size_t(processor)].fetch_sub(1, std::memory_order_relaxed);
    });
    if (!context) context = mContexts.Acquire();
    ApplyIterator walk(*this, *context, std::move(items));
    walk.Run();
    abortOnException.Dismiss();
    return walk.LeaveRoom();
}

int IteratorStream::ClaimProcessor() {
    // A worker that the pool wakes for a share may have been put beside a busy walker, and the kernel would leave the
    // two on one processor for milliseconds while another stands idle. The count is taken for the share's start: a
    // walker that the kernel moves later is found where it began.
    const int here = CurrentProcessor();
    if (here < 0 || std::size_t(here) >= mWalkersOn.size()) return -1;
    if (mWalkersOn[std::size_t(here)].fetch_add(1, std::memory_order_relaxed) == 0) return here;

    int claimed = -1;
    const int moved = MoveToProcessor([&](int processor) {
        if (std::size_t(processor) >= mWalkersOn.size()) return false;
        std::atomic<std::uint8_t>& walkers = mWalkersOn[std::size_t(processor)];
        if (walkers.load(std::memory_order_relaxed) != 0) return false;
        if (walkers.fetch_add(1, std::memory_order_relaxed) == 0) {
            claimed = processor;
            return true;
        }
        walkers.fetch_sub(1, std::memory_order_relaxed);
        return false;
    });
    // Where the system refused the move, the walker is counted where it is.
    if (moved < 0) {
        if (claimed >= 0) mWalkersOn[std::size_t(claimed)].fetch_sub(1, std::memory_order_relaxed);
        return here;
    }
    mWalkersOn[std::size_t(here)].fetch_sub(1, std::memory_order_relaxed);
    return moved;
}

void IteratorStream::Park(IteratorItem item) {
    const std::lock_guard lock(mParkedLock);
    mParked.push_back(std::move(item));
}

bool IteratorStream::ForceParked() {
    return ReadyNewestParked(true);
}

bool IteratorStream::ReadyNewestParked(bool force) {
    if (mParked.empty() || IsAborted()) return false;
    if (!force && mParked.back().iterator->IsNextDeferred()) return false;

    Add(std::move(mParked.back()));
    mParked.pop_back();
    return true;
}

} // namespace QEL::Graphics
