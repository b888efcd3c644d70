#include <qel/platform/devices/device/recording/RenderThread.h>
#include <qel/platform/devices/system/Sys.h>

#include <new>
#include <utility>

namespace QEL::Devices {
namespace {

constexpr int kMaxPendingBatches = 32;

} // namespace

std::shared_ptr<RenderThread> RenderThread::Start(BackendFactory makeBackend) {
    std::shared_ptr<RenderThread> thread(new RenderThread);
    thread->RunAndWait([&] {
        thread->mBackend = makeBackend();
        if (thread->mBackend) thread->mCaps = thread->mBackend->Caps();
    });
    return thread->mBackend ? thread : nullptr;
}

RenderThread::RenderThread() : mThread([this] { Loop(); }) {
    Register(*this);
}

RenderThread::~RenderThread() {
    Unregister(*this);
    {
        const std::lock_guard lock(mMutex);
        mIsStopping = true;
    }
    mWorkArrived.notify_one();
    mThread.join();
}

std::unique_ptr<CommandBatch> RenderThread::TakeBatch() {
    std::unique_lock lock(mMutex);
    if (mPendingBatches >= kMaxPendingBatches)
        mWorkDone.wait(lock, [&] { return mPendingBatches <= kMaxPendingBatches / 2; });
    if (mSpareBatches.empty()) return std::make_unique<CommandBatch>();

    auto batch = std::move(mSpareBatches.back());
    mSpareBatches.pop_back();
    return batch;
}

void RenderThread::Submit(std::unique_ptr<CommandBatch> batch) {
    {
        const std::lock_guard lock(mMutex);
        mQueue.push_back({std::move(batch)});
        ++mPendingBatches;
    }
    mWorkArrived.notify_one();
}

void RenderThread::Call(FunctionRef<void(IRenderBackend&)> function) {
    RunAndWait([&] { function(*mBackend); });
}

void RenderThread::Post(std::function<void(IRenderBackend&)> function) {
    {
        const std::lock_guard lock(mMutex);
        mQueue.push_back({nullptr, nullptr, nullptr, std::move(function)});
    }
    mWorkArrived.notify_one();
}

void RenderThread::RunAndWait(FunctionRef<void()> function) {
    bool isDone = false;
    std::unique_lock lock(mMutex);
    mQueue.push_back({nullptr, &function, &isDone});
    mWorkArrived.notify_one();
    mWorkDone.wait(lock, [&] { return isDone; });
}

void RenderThread::Retire(std::uint64_t resourceId) {
    const std::lock_guard lock(mMutex);
    try {
        mRetired.push_back(resourceId);
    } catch (const std::bad_alloc&) {
        // Called by destructors, which must not throw: the resource's twin in the driver stays until the device ends.
        try {
            Sys::Error(L"Error in RenderThread: out of memory; a device resource is kept until the device ends.");
        } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with.
        }
        return;
    }
    if (mRetired.size() == 1) mWorkArrived.notify_one();
}

void RenderThread::Loop() {
    std::vector<Work> queue;
    std::vector<std::uint64_t> retired;
    for (bool isLastRound = false; !isLastRound;) {
        {
            std::unique_lock lock(mMutex);
            mWorkArrived.wait(lock, [&] { return mIsStopping || !mQueue.empty() || !mRetired.empty(); });
            queue.swap(mQueue);
            retired.swap(mRetired);
            isLastRound = mIsStopping;
        }

        // A retired resource is dead, so no queued batch names it.
        if (mBackend) {
            for (const std::uint64_t id : retired)
                mBackend->DeleteTwin(id);
        }
        retired.clear();

        for (Work& work : queue)
            Do(work);
        queue.clear();
    }
    mBackend.reset();
}

void RenderThread::Do(Work& work) {
    if (work.posted) {
        // What it holds is released here, before the next work, and never under the queue's mutex.
        std::exchange(work.posted, nullptr)(*mBackend);
        return;
    }
    if (work.function) {
        (*work.function)();

        const std::lock_guard lock(mMutex);
        *work.isDone = true;
        mWorkDone.notify_all();
        return;
    }

    mBackend->Execute(*work.batch);
    work.batch->Clear();

    const std::lock_guard lock(mMutex);
    mSpareBatches.push_back(std::move(work.batch));
    if (--mPendingBatches == kMaxPendingBatches / 2) mWorkDone.notify_all();
}

} // namespace QEL::Devices
