#include <qel/pipeline/IteratorStream.h>

#include <qel/pipeline/ApplyIterator.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/support/ScopeGuard.h>

namespace QEL::Graphics {

namespace {

/// How many walks the thread is at work in: more than one where a visit began another walk.
constinit thread_local int tWalksHere = 0;

} // namespace

bool IteratorStream::IsWalkingHere() {
    return tWalksHere != 0;
}

QEL_PICK_ROAD IteratorStream::IteratorStream(APipeline& pipeline, ADrawContext& context, std::size_t cellAgentCount,
                                             const INodeScreen* screen)
    : mPipeline(pipeline),
      mAgents(pipeline.Agents()),
      mCellAgents(mAgents.first(cellAgentCount)),
      mScreen(screen),
      mEyePosition(context.HasView() ? context.EyePosition() : vec3f()),
      mIsParallel(context.MultiThreaded()),
      mThreadCount(mIsParallel ? DefaultThreadCount() : 1),
      mRunContext(context),
      mReady(std::move(pipeline.mItemRoom)) {
    if (mIsParallel) mContexts.emplace(context);
}

QEL_PICK_ROAD IteratorStream::~IteratorStream() {
    // Enough for a pick, and no more than a walk that queued many items should hold on to.
    constexpr std::size_t kKeptRoom = 64;
    if (mReady.empty() && mReady.capacity() <= kKeptRoom) mPipeline.mItemRoom.swap(mReady);
}

QEL_PICK_ROAD void IteratorStream::Walk() {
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
    // This thread's context and the first worker's are made here, where that takes little: a worker's first large
    // allocation in a walk may have to merge what this thread freed into its arena, and the first worker hands work on
    // to all the others.
    if (mContexts) mContexts->MakeSpares(2);

    ++mWalkers;
    WorkOff(std::exchange(mReady, {}));
    tasks.Wait();
}

void IteratorStream::Share(IteratorItems items) {
    ++mWalkers;
    // A task must be copyable, and items are not.
    mTasks->Run([this, shared = std::make_shared<IteratorItems>(std::move(items))] { WorkOff(std::move(*shared)); });
}

QEL_PICK_ROAD IteratorItems IteratorStream::WorkOff(IteratorItems items) {
    ++tWalksHere;
    const ScopeGuard leave([this] {
        --mWalkers;
        --tWalksHere;
    });
    ScopeGuard abortOnException([this] { Abort(); });

    const int processor = mIsParallel ? ClaimProcessor() : -1;
    const ScopeGuard unclaim([this, processor] {
        if (processor >= 0) mWalkersOn[std::size_t(processor)].fetch_sub(1, std::memory_order_relaxed);
    });
    const DrawContextPool::Loan loan = mContexts ? mContexts->Acquire() : DrawContextPool::Loan();
    // A serial walk takes the working state that the last one left, and leaves its own for the next.
    ApplyIterator walk(*this, loan ? *loan : mRunContext, std::move(items),
                       mIsParallel ? TraversalStatePtr() : std::move(mPipeline.mSpareState));
    walk.Run();
    abortOnException.Dismiss();
    if (!mIsParallel) mPipeline.mSpareState = walk.LeaveWorkingState();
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

QEL_PICK_ROAD bool IteratorStream::ForceParked() {
    return ReadyNewestParked(true);
}

QEL_PICK_ROAD bool IteratorStream::ReadyNewestParked(bool force) {
    if (mParked.empty() || IsAborted()) return false;
    if (!force && mParked.back().iterator->IsNextDeferred()) return false;

    Add(std::move(mParked.back()));
    mParked.pop_back();
    return true;
}

} // namespace QEL::Graphics
