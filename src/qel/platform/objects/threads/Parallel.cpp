#include <qel/platform/objects/threads/Parallel.h>

#include <qel/platform/objects/system/ObjModel.h>

#include <sched.h>

#ifdef QEL_THREAD_SANITIZER
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#else
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// A group whose tasks carry an isolation of their own, which its wait keeps to.
#define TBB_PREVIEW_ISOLATED_TASK_GROUP 1
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>
#endif

namespace QEL::Objects {

#ifdef QEL_THREAD_SANITIZER

int DefaultThreadCount() {
    // Several even on one core: races are what this build is for.
    return static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
}

/// A pool of its own for every group, grown as tasks arrive.
class TaskGroup::Tasks {
public:
    ~Tasks() {
        std::unique_lock lock(mMutex);
        mClosing = true;
        mChanged.notify_all();
        lock.unlock();
        mWorkers.clear();
    }

    void Run(std::uint64_t scope, std::function<void()> task) {
        const std::lock_guard lock(mMutex);
        mQueue.push_back([scope, task = std::move(task)] {
            const FoldedErrors::Joined joined(scope);
            task();
        });
        ++mUnfinished;
        if (std::ssize(mWorkers) < std::min(mUnfinished, DefaultThreadCount()))
            mWorkers.emplace_back([this] { WorkUntil([this] { return mClosing; }); });
        mChanged.notify_all();
    }

    void Wait() {
        WorkUntil([this] { return mUnfinished == 0; });
        const std::lock_guard lock(mMutex);
        if (mFailure) std::rethrow_exception(std::exchange(mFailure, nullptr));
    }

private:
    void WorkUntil(FunctionRef<bool()> done) {
        std::unique_lock lock(mMutex);
        while (!done()) {
            if (mQueue.empty())
                mChanged.wait(lock);
            else
                RunNewest(lock);
        }
    }

    void RunNewest(std::unique_lock<std::mutex>& lock) {
        auto task = std::move(mQueue.back());
        mQueue.pop_back();
        lock.unlock();

        std::exception_ptr failure;
        try {
            std::exchange(task, nullptr)();
        } catch (...) {
            failure = std::current_exception();
        }

        lock.lock();
        if (!mFailure) mFailure = std::move(failure);
        if (--mUnfinished == 0) mChanged.notify_all();
    }

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::function<void()>> mQueue;
    std::exception_ptr mFailure;
    int mUnfinished = 0;
    bool mClosing = false;
    std::vector<std::jthread> mWorkers;
};

void ParallelFor(std::size_t begin, std::size_t end, FunctionRef<void(std::size_t)> body) {
    std::atomic<std::size_t> next = begin;
    TaskGroup group;
    for (std::size_t worker = begin; worker < std::min(end, begin + DefaultThreadCount()); ++worker) {
        group.Run([&] {
            // Relaxed: an ordering between iterations would hide their races.
            for (std::size_t index; (index = next.fetch_add(1, std::memory_order_relaxed)) < end;)
                body(index);
        });
    }
    group.Wait();
}

void StartThreads() {
    // Each group starts threads of its own.
}

#else

int DefaultThreadCount() {
    // The concurrency of the arena that the caller works in: the machine's, unless a host made one of another size.
    return tbb::this_task_arena::max_concurrency();
}

/// The thread that waits works on the group's own tasks only, and on what they start: a waiting visit of a walk would
/// otherwise take up other parts of that walk, or of another, and visit a node inside the visit of another.
class TaskGroup::Tasks {
public:
    void Run(std::uint64_t scope, std::function<void()> task) {
        mGroup.run([scope, task = std::move(task)] {
            const FoldedErrors::Joined joined(scope);
            task();
        });
    }
    void Wait() { mGroup.wait(); }

private:
    tbb::isolated_task_group mGroup;
};

void ParallelFor(std::size_t begin, std::size_t end, FunctionRef<void(std::size_t)> body) {
    using Range = tbb::blocked_range<std::size_t>;
    const std::uint64_t scope = FoldedErrors::Current();
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(Range(begin, end), [&](const Range& range) {
            const FoldedErrors::Joined joined(scope);
            for (std::size_t index = range.begin(); index != range.end(); ++index)
                body(index);
        });
    });
}

void StartThreads() {
    static std::once_flag started;
    std::call_once(started, [] {
        // One task for each thread, each held until all have arrived: so every thread of the pool must start.
        const int count = DefaultThreadCount();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        std::atomic<int> arrived = 0;
        tbb::parallel_for(
            0, count,
            [&](int) {
                ++arrived;
                while (arrived.load() < count && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
            },
            tbb::simple_partitioner());
    });
}

#endif

int CurrentProcessor() {
    return sched_getcpu();
}

int MoveToProcessor(FunctionRef<bool(int)> take) {
    // Where the system refuses a move once (a sandbox may forbid the call), it is not asked again.
    static std::atomic<bool> sRefused = false;
    cpu_set_t allowed;
    if (sRefused.load(std::memory_order_relaxed) || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;

    for (int processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (!CPU_ISSET(processor, &allowed) || !take(processor)) continue;
        // Allowed that one alone, the thread moves there at once; allowed all again, it has no cause to move back.
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(processor, &only);
        if (sched_setaffinity(0, sizeof only, &only) != 0) {
            sRefused.store(true, std::memory_order_relaxed);
            return -1;
        }
        // The set it had holds the one just granted, so the system has no cause to refuse it; were it refused all the
        // same, the thread would stay where it is now, which is what the answer says.
        if (sched_setaffinity(0, sizeof allowed, &allowed) != 0) sRefused.store(true, std::memory_order_relaxed);
        return processor;
    }
    return -1;
}

TaskGroup::TaskGroup() : mTasks(std::make_unique<Tasks>()) {}

TaskGroup::~TaskGroup() {
    try {
        Wait();
    } catch (...) { // NOLINT(bugprone-empty-catch): an owner that cares about failures has called Wait.
    }
}

void TaskGroup::Run(std::function<void()> task) {
    // What the task reports is the caller's, on whichever thread it runs.
    mTasks->Run(FoldedErrors::Current(), std::move(task));
}

void TaskGroup::Wait() {
    mTasks->Wait();
}

} // namespace QEL::Objects
