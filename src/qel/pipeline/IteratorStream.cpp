#include <qel/pipeline/IteratorStream.h>

#include <qel/pipeline/ApplyIterator.h>
#include <qel/platform/objects/support/ScopeGuard.h>

namespace QEL::Graphics {
namespace {

/// Each parallel walk's own number; 0 for none.
std::uint64_t NewWalkSerial() {
    static std::atomic<std::uint64_t> sLast = 0;
    return sLast.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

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
    mWalkSerial = NewWalkSerial();
    // This thread's context and the first worker's are made here, where that takes little: a worker's first large
    // allocation in a walk may have to merge what this thread freed into its arena, and the first worker hands work on
    // to all the others.
    mContexts.MakeSpares(2);

    ++mWalkers;
    WorkOff(std::exchange(mReady, {}));
    tasks.Wait();
}

void IteratorStream::Share(IteratorItems items) {
    ++mWalkers;
    // A task must be copyable, and items are not.
    mTasks->Run([this, shared = std::make_shared<IteratorItems>(std::move(items))] { WorkOff(std::move(*shared)); });
}

IteratorItems IteratorStream::WorkOff(IteratorItems items) {
    const ScopeGuard leave([this] { --mWalkers; });
    ScopeGuard abortOnException([this] { Abort(); });

    if (mIsParallel) TakeProcessorOfTurn();
    const DrawContextPool::Loan context = mContexts.Acquire();
    ApplyIterator walk(*this, *context, std::move(items));
    walk.Run();
    abortOnException.Dismiss();
    return walk.LeaveRoom();
}

void IteratorStream::TakeProcessorOfTurn() {
    // A worker that the pool wakes for a share may have been put beside a busy walker; the kernel would leave the two
    // on one processor for milliseconds. Each thread of the walk takes a turn the first time it joins, and goes back to
    // the processor of its turn at every share: mostly where it is already, which costs a look and no move.
    thread_local std::uint64_t tWalk = 0;
    thread_local int tTurn = 0;
    if (tWalk != mWalkSerial) {
        tWalk = mWalkSerial;
        tTurn = mNextTurn.fetch_add(1, std::memory_order_relaxed);
    }
    MoveToProcessorOfTurn(tTurn);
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
