/*
 * Checks the locks and the parallel helpers by letting threads work on plain, unsynchronised
 * variables: a lost update, a torn read or a double visit leaves a wrong total. Two tests work
 * otherwise. NamedLock must let two threads hold different names at once, and MoveToProcessor is
 * compared with what the kernel reports about the thread's processors.
 */
#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/threads/Mutex.h>
#include <qel/platform/objects/threads/NamedLock.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/platform/objects/threads/ThreadSlot.h>

#include <support/RunOnThreads.h>

#include <gmock/gmock.h>

#include <sched.h>

#include <chrono>
#include <random>
#include <set>
#include <shared_mutex>
#include <thread>

namespace QEL::Testing {
namespace {

using testing::Each;

TEST(Locks, LoseNoUpdate) {
    Threads::SpinMutex spin;
    Threads::SleepingMutex sleeping;
    Threads::MutexPool pool;
    std::array<int, 4> counts{};

    RunOnThreads(8, [&](int) {
        for (int i = 0; i < 2000; ++i) {
            const std::lock_guard lock(spin);
            ++counts[0];
        }
        for (int i = 0; i < 2000; ++i) {
            // The pool chooses a mutex by address, so all threads must pass the same one to
            // exclude each other.
            const std::lock_guard lock(pool.For(&counts));
            ++counts[1];
        }
        for (int i = 0; i < 2000; ++i) {
            const Threads::NamedLock lock("counter"_id);
            // The same thread takes the name a second time; a lock that could not be re-entered
            // would hang here.
            const Threads::NamedLock again("counter"_id);
            ++counts[2];
        }
        for (int i = 0; i < 2000; ++i) {
            const std::lock_guard lock(sleeping);
            ++counts[3];
        }
    });
    EXPECT_THAT(counts, Each(16000));
}

TEST(SleepingMutex, LetsOneInWhileOthersSleepAndWakesThemAll) {
    Threads::SleepingMutex mutex;
    std::atomic<int> inside = 0;
    std::atomic<int> overlaps = 0;
    int count = 0;

    // Holding it across a sleep makes the others wait on it, so that every unlock has sleepers to wake.
    RunOnThreads(8, [&](int) {
        for (int i = 0; i < 100; ++i) {
            const std::lock_guard lock(mutex);
            // Anything but 0 before the addition means that another thread is inside the lock at
            // the same time.
            if (inside.fetch_add(1) != 0) ++overlaps;
            if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
            ++count;
            inside.fetch_sub(1);
        }
    });
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(count, 800);
    EXPECT_TRUE(mutex.try_lock());
    // The mutex is not recursive: even the thread that holds it is refused a second time.
    EXPECT_FALSE(mutex.try_lock());
    mutex.unlock();
}

TEST(ReadMostlyMutex, ReadersSeeWhatOneWriterWroteWhole) {
    Threads::ReadMostlyMutex mutex;
    std::array<int, 2> pair{};
    std::atomic<int> torn = 0;

    // More threads than the mutex has slots, so that some readers share one.
    RunOnThreads(24, [&](int thread) {
        for (int i = 0; i < 2000; ++i) {
            // Threads 0, 4, 8, 12, 16 and 20 write and the other 18 read. A writer raises the two
            // halves one after the other, so a reader let in between them would find them unequal.
            if (thread % 4 == 0) {
                const std::lock_guard writing(mutex);
                ++pair[0];
                ++pair[1];
            } else {
                const std::shared_lock reading(mutex);
                if (pair[0] != pair[1]) ++torn;
            }
        }
    });
    EXPECT_EQ(torn, 0);
    EXPECT_THAT(pair, Each(6 * 2000));
}

TEST(NamedLock, DoesNotHoldUpAnotherName) {
    std::latch allHold(2);
    RunOnThreads(2, [&](int thread) {
        // Each thread waits at the latch while holding its name. If the two names shut each other
        // out, the second thread could not arrive and the test would hang.
        const Threads::NamedLock lock(thread == 0 ? "one"_id : "other"_id);
        allHold.arrive_and_wait();
    });
}

TEST(ThisThreadSlot, IsKeptByEachThreadAndSharedByNone) {
    constexpr int kThreads = 6;
    std::vector<std::size_t> first(kThreads), again(kThreads);
    RunOnThreads(kThreads, [&](int thread) {
        first[thread] = Threads::ThisThreadSlot();
        again[thread] = Threads::ThisThreadSlot();
    });
    EXPECT_EQ(again, first);
    EXPECT_EQ(std::set(first.begin(), first.end()).size(), first.size());
    EXPECT_EQ(Threads::ThisThreadSlot(), Threads::ThisThreadSlot());
}

TEST(ParallelFor, VisitsEachIndexOnceAlsoWhenNested) {
    std::vector<int> visits(20 * 50);
    ParallelFor(10, 30, [&](std::size_t row) {
        // Row 12, column 3 counts at (12 - 10) * 50 + 3 = 103. Each element belongs to one pair of
        // indices, so plain ints will do, and a second visit would show as 2.
        ParallelFor(0, 50, [&](std::size_t column) { ++visits[(row - 10) * 50 + column]; });
    });
    ParallelFor(5, 5, [](std::size_t) { FAIL(); });
    EXPECT_THAT(visits, Each(1));
}

TEST(ParallelWhile, WorksOffItemsThatAddMore) {
    // A binary heap, from its second level down.
    std::vector<int> visits(1000);
    std::size_t nextRoot = 2;

    ParallelWhile<std::size_t> walk;
    // The source hands out 2 and 3 and ends at 4; the remaining items come from Add, as 7 adds 14
    // and 15. nextRoot is a plain variable, so the source must not be called by two threads at
    // once.
    walk.Run([&](std::size_t& item) { return (item = nextRoot++) < 4; },
             [&](std::size_t& item) {
                 ++visits[item];
                 for (const std::size_t child : {2 * item, 2 * item + 1})
                     if (child < visits.size()) walk.Add(child);
             });
    EXPECT_THAT(std::vector(visits.begin() + 2, visits.end()), Each(1));
}

TEST(ParallelSort, KeepsTheOrderOfEqualKeys) {
    std::mt19937 random(1);
    std::vector<std::pair<int, int>> items;
    for (int i = 0; i < 20001; ++i)
        items.emplace_back(random() % 100, i);

    // The second member is the original position, so sorting whole pairs gives what a stable sort
    // by key must produce. The comparison given to ParallelSort sees the key alone.
    auto expected = items;
    std::ranges::sort(expected);
    ParallelSort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(items, expected);
}

TEST(TaskGroup, HandsAnExceptionToWaitAndGoesOn) {
    int ran = 0;
    {
        TaskGroup group;
        group.Run([] { throw std::runtime_error("failed"); });
        EXPECT_THROW(group.Wait(), std::runtime_error);
        // The group still takes work after Wait() has thrown. Nobody waits for this task
        // explicitly, so the group's destructor must do so before ran is read.
        group.Run([&] { ++ran; });
    }
    EXPECT_EQ(ran, 1);
}

TEST(MoveToProcessor, MovesTheThreadToTheOneTakenAndLeavesItFreeToMoveOn) {
    // On a thread of its own, so that the test's thread keeps its processors whatever happens.
    std::thread([] {
        cpu_set_t allowed;
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        std::vector<int> processors;
        for (int processor = 0; processor < CPU_SETSIZE; ++processor)
            if (CPU_ISSET(processor, &allowed)) processors.push_back(processor);

        std::vector<int> offered;
        // Refusing every offer makes the call try all processors and then report -1.
        EXPECT_EQ(MoveToProcessor([&](int processor) {
                      offered.push_back(processor);
                      return false;
                  }),
                  -1);
        EXPECT_EQ(offered, processors) << "every processor that the thread may run on, in order";

        // Taking the last and then the first processor forces a real move wherever the thread may
        // use more than one.
        for (const int wanted : {processors.back(), processors.front()}) {
            // The kernel may move the thread on again at once; on a busy machine it is given a few tries.
            int seen = -1;
            for (int attempt = 0; attempt < 5 && seen != wanted; ++attempt) {
                EXPECT_EQ(MoveToProcessor([&](int processor) { return processor == wanted; }), wanted);
                seen = CurrentProcessor();
            }
            EXPECT_EQ(seen, wanted);

            cpu_set_t after;
            ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
            EXPECT_TRUE(CPU_EQUAL(&after, &allowed)) << "the thread may run wherever it could before";
        }
    }).join();
}

} // namespace
} // namespace QEL::Testing
