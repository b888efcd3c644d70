#pragma once

#include <qel/platform/devices/device/recording/IRenderBackend.h>
#include <qel/platform/objects/support/FunctionRef.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <string_view>
#include <thread>

namespace QEL::Devices {

/// The thread that owns a backend, and the queue of its work. Any other thread may call; work is done in the order in
/// which it arrives. Destruction waits for all of it. What a piece of work throws never ends the thread: a waiting
/// caller gets it back, and the failure of work that nobody waits for goes to the error report.
class RenderThread final : private ITwinOwner {
public:
    using BackendFactory = FunctionRef<std::unique_ptr<IRenderBackend>()>;

    /// Runs `makeBackend` on a new thread; null if that gives none, or if it runs out of memory (reported).
    static std::shared_ptr<RenderThread> Start(BackendFactory makeBackend);
    ~RenderThread();

    const ADeviceCaps& Caps() const { return mCaps; }

    /// An empty batch. Waits while the thread is far behind, which bounds the memory and the lag of a frame.
    std::unique_ptr<CommandBatch> TakeBatch();
    /// Throws nothing: out of memory, it waits for room in the queue, and drops the batch (reported) only where the
    /// queue has never held any work.
    void Submit(std::unique_ptr<CommandBatch> batch);

    /// Runs `function` on the thread after all that was submitted, and waits for it. What it throws is thrown here.
    void Call(FunctionRef<void(IRenderBackend&)> function);
    /// Call, for a caller that answers with a status: running out of memory is reported as "Error in `caller`: out of
    /// memory." and answers false.
    bool CallWithinMemory(std::wstring_view caller, FunctionRef<void(IRenderBackend&)> function);
    /// Runs `function` on the thread after all that was submitted, without waiting. It is destroyed there, once it has
    /// run; destruction of the thread runs what is still queued. What it throws is reported, and the thread goes on.
    void Post(std::function<void(IRenderBackend&)> function);

private:
    /// A batch, a function whose caller waits for `isDone` and takes what it threw from `failure`, or a posted
    /// function that nobody waits for.
    struct Work {
        std::unique_ptr<CommandBatch> batch;
        const FunctionRef<void()>* function = nullptr;
        bool* isDone = nullptr;
        std::exception_ptr* failure = nullptr;
        std::function<void(IRenderBackend&)> posted;
    };

    RenderThread();

    bool Retire(std::uint64_t resourceId) noexcept override;
    /// Whether the queue can take one more without asking for memory.
    bool MakeRoomInQueue(std::unique_lock<std::mutex>& lock);
    void RunAndWait(FunctionRef<void()> function);
    void Loop();
    void Do(Work& work);
    void Execute(Work& work);

    std::unique_ptr<IRenderBackend> mBackend;
    ADeviceCaps mCaps;

    std::mutex mMutex;
    std::condition_variable mWorkArrived;
    std::condition_variable mWorkDone;
    std::vector<Work> mQueue;
    std::vector<std::uint64_t> mRetired;
    std::vector<std::unique_ptr<CommandBatch>> mSpareBatches;
    int mPendingBatches = 0;
    int mRoomWaiters = 0;
    bool mIsStopping = false;

    std::thread mThread;
};

} // namespace QEL::Devices
