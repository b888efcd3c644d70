#pragma once

// All task parallelism goes through this header. It runs on oneTBB, except in a ThreadSanitizer build, where it runs on
// plain threads: the sanitizer cannot see the synchronisation inside an uninstrumented oneTBB.

#include <qel/platform/objects/support/FunctionRef.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>

namespace QEL::Objects {

/// How many threads work on a parallel loop that the caller starts, the caller included.
int DefaultThreadCount();

/// Starts the threads that work on parallel loops, once in a process, and waits up to a second for them. The pool
/// starts each of them at its first need, on whichever of its threads needs it, and ends the process when the system
/// refuses one: a process whose memory runs short would lose its first parallel frame that way. So the device library
/// calls this when it starts.
void StartThreads();

/// Tasks that may run on other threads while the caller goes on. A task may also stay queued until `Wait`, so nobody
/// may wait for its effects in any other way. Any thread, and the group's own tasks, may call `Run`. What a task
/// reports goes where the caller's reports go (FoldedErrors), as does what `ParallelFor`'s body reports.
class TaskGroup {
public:
    TaskGroup();
    /// Waits, and drops an exception that `Wait` would throw.
    ~TaskGroup();

    void Run(std::function<void()> task);

    /// Works on the tasks until none is left, and on nothing else meanwhile: a task of a parallel walk that waits here
    /// takes up no other part of the walk. Throws the first exception that one threw; others may then not have run.
    void Wait();

private:
    class Tasks;
    std::unique_ptr<Tasks> mTasks;
};

/// The processor that the calling thread runs on now, or -1 where the system does not say.
int CurrentProcessor();

/// Offers the processors that the calling thread may run on to `take`, in order, until it takes one, and moves the
/// thread there, leaving it free to move on from there to any processor that it was allowed at the call (that set then
/// stands as the thread's own). Answers the processor taken, or -1 when `take` took none, or the system offers no such
/// move or refused it (also after `take` took one, which the caller then gives back).
int MoveToProcessor(FunctionRef<bool(int)> take);

/// Calls `body` once for every index in [begin, end), in any order. While it waits, the calling thread works on nothing
/// but this loop, so it may hold a lock.
void ParallelFor(std::size_t begin, std::size_t end, FunctionRef<void(std::size_t)> body);

/// Works off items whose number is not known at the start, since working on one may add more. `Item` is copyable.
template <class Item>
class ParallelWhile {
public:
    /// Calls `body` for every item that `pop` yields until it first answers false, and for every item added meanwhile.
    /// `pop` runs on the calling thread only.
    void Run(FunctionRef<bool(Item&)> pop, FunctionRef<void(Item&)> body) {
        mBody = &body;
        for (Item item; pop(item);)
            Add(std::move(item));
        mTasks.Wait();
    }

    /// Only from inside `body`.
    void Add(Item item) {
        mTasks.Run([body = *mBody, item = std::move(item)]() mutable { body(item); });
    }

private:
    const FunctionRef<void(Item&)>* mBody = nullptr;
    TaskGroup mTasks;
};

/// A stable sort, so that the result does not depend on the number of threads.
template <class Iterator, class Less = std::less<>>
void ParallelSort(Iterator first, Iterator last, const Less& less = {}) {
    constexpr std::ptrdiff_t kWorthSplitting = 4096;
    if (last - first < kWorthSplitting) {
        std::stable_sort(first, last, less);
        return;
    }

    const Iterator bounds[] = {first, first + (last - first) / 2, last};
    ParallelFor(0, 2, [&](std::size_t half) { ParallelSort(bounds[half], bounds[half + 1], less); });
    std::inplace_merge(first, bounds[1], last, less);
}

} // namespace QEL::Objects
