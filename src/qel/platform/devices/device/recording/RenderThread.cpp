#include <qel/platform/devices/device/recording/RenderThread.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/strings/KString.h>

#include <new>
#include <utility>

namespace QEL::Devices {
namespace {

constexpr int kMaxPendingBatches = 32;

/// Reports without throwing: it is called where nothing may leave.
void ReportError(std::wstring_view message, std::wstring_view detail = {}) {
    try {
        Sys::Error(message, detail);
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): nothing is left to say it with.
    }
}

void ReportOutOfMemory(std::wstring_view caller) {
    try {
        Sys::Error(Format(L"Error in %s: out of memory.", caller));
    } catch (const std::bad_alloc&) {
        ReportError(L"Error: out of memory.");
    }
}

/// Reports what the work of `kind` threw, which is being handled.
void ReportFailure(std::wstring_view kind) {
    try {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            Sys::Error(Format(L"Error in RenderThread: out of memory; %s is dropped.", kind));
        } catch (const std::exception& failure) {
            Sys::Error(Format(L"Error in RenderThread: %s failed.", kind), FromUTF8(failure.what()));
        } catch (...) {
            Sys::Error(Format(L"Error in RenderThread: %s failed.", kind));
        }
    } catch (const std::bad_alloc&) {
        // The words need memory of their own.
        ReportError(L"Error in RenderThread: out of memory.");
    }
}

} // namespace

std::shared_ptr<RenderThread> RenderThread::Start(BackendFactory makeBackend) {
    std::shared_ptr<RenderThread> thread(new RenderThread);
    try {
        thread->RunAndWait([&] {
            thread->mBackend = makeBackend();
            if (thread->mBackend) thread->mCaps = thread->mBackend->Caps();
        });
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(L"RenderThread::Start");
        return nullptr;
    }
    return thread->mBackend ? thread : nullptr;
}

RenderThread::RenderThread() : mThread([this] { Loop(); }) {
    Register(*this);
    // Room that a batch submitted out of memory finds; the thread's own half of the queue makes its room in Loop.
    const std::lock_guard lock(mMutex);
    try {
        mQueue.reserve(kMaxPendingBatches);
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): the queue grows as work arrives.
    }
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
        std::unique_lock lock(mMutex);
        if (MakeRoomInQueue(lock)) {
            mQueue.push_back({std::move(batch)});
            ++mPendingBatches;
            lock.unlock();
            mWorkArrived.notify_one();
            return;
        }
    }
    // Reported with no lock held, as a host's report hook may free resources, which retire here.
    ReportError(L"Error in RenderThread: out of memory; a batch of commands is dropped.");
}

bool RenderThread::MakeRoomInQueue(std::unique_lock<std::mutex>& lock) {
    if (mQueue.size() < mQueue.capacity()) return true;
    try {
        mQueue.reserve(2 * mQueue.capacity() + 1);
        return true;
    } catch (const std::bad_alloc&) {
        // Submitting is called where nothing may be thrown, by a recorder that flushes as a scope ends, so it waits
        // for the thread to take the queue and leave an emptied one of the same room in its place.
        if (mQueue.empty()) return false;
        ++mRoomWaiters;
        mWorkDone.wait(lock, [&] { return mQueue.empty(); });
        --mRoomWaiters;
        return mQueue.size() < mQueue.capacity();
    }
}

void RenderThread::Call(FunctionRef<void(IRenderBackend&)> function) {
    RunAndWait([&] { function(*mBackend); });
}

bool RenderThread::CallWithinMemory(std::wstring_view caller, FunctionRef<void(IRenderBackend&)> function) {
    try {
        Call(function);
        return true;
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(caller);
        return false;
    }
}

void RenderThread::Post(std::function<void(IRenderBackend&)> function) {
    {
        const std::lock_guard lock(mMutex);
        mQueue.push_back({.posted = std::move(function)});
    }
    mWorkArrived.notify_one();
}

void RenderThread::RunAndWait(FunctionRef<void()> function) {
    bool isDone = false;
    std::exception_ptr failure;
    {
        std::unique_lock lock(mMutex);
        mQueue.push_back({nullptr, &function, &isDone, &failure});
        mWorkArrived.notify_one();
        mWorkDone.wait(lock, [&] { return isDone; });
    }
    if (failure) std::rethrow_exception(failure);
}

bool RenderThread::Retire(std::uint64_t resourceId) noexcept {
    const std::lock_guard lock(mMutex);
    try {
        mRetired.push_back(resourceId);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (mRetired.size() == 1) mWorkArrived.notify_one();
    return true;
}

void RenderThread::Loop() {
    std::vector<Work> queue;
    try {
        queue.reserve(kMaxPendingBatches);
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): it takes the room of the queue it swaps with.
    }
    std::vector<std::uint64_t> retired;
    for (bool isLastRound = false; !isLastRound;) {
        {
            std::unique_lock lock(mMutex);
            mWorkArrived.wait(lock, [&] { return mIsStopping || !mQueue.empty() || !mRetired.empty(); });
            queue.swap(mQueue);
            retired.swap(mRetired);
            isLastRound = mIsStopping;
            if (mRoomWaiters > 0) mWorkDone.notify_all();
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
        try {
            std::exchange(work.posted, nullptr)(*mBackend);
        } catch (...) {
            ReportFailure(L"a function that nobody waits for");
        }
        return;
    }
    if (work.function) {
        try {
            (*work.function)();
        } catch (...) {
            // Refers to the exception itself, so it needs no memory of its own.
            *work.failure = std::current_exception();
        }

        const std::lock_guard lock(mMutex);
        *work.isDone = true;
        mWorkDone.notify_all();
        return;
    }
    Execute(work);
}

void RenderThread::Execute(Work& work) {
    try {
        mBackend->Execute(*work.batch);
    } catch (...) {
        ReportFailure(L"a batch of commands");
    }
    work.batch->Clear();

    const std::lock_guard lock(mMutex);
    try {
        mSpareBatches.push_back(std::move(work.batch));
    } catch (const std::bad_alloc&) { // NOLINT(bugprone-empty-catch): the batch is freed, and another made when needed.
    }
    if (--mPendingBatches == kMaxPendingBatches / 2) mWorkDone.notify_all();
}

} // namespace QEL::Devices
