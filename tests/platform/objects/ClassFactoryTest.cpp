/*
 * Checks how the object factory clones, refuses and replaces registered objects, where reports go,
 * how repeated errors are folded into one line with a count, and which version numbers are
 * accepted. The reporting tests capture output in a CapturedReports and compare its text. An open
 * FoldedErrors scope holds errors back, so most of these tests read the captured lines only after
 * their scopes have closed. Where threads must overlap, latches or counters force it instead of
 * leaving it to timing.
 */
#include <qel/platform/objects/system/IPlugInObject.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <support/CapturedReports.h>
#include <support/LiveObjects.h>
#include <support/RunOnThreads.h>
#include <support/Threads.h>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <latch>
#include <thread>

namespace QEL::Testing {
namespace {

struct Agent : Prototype<Agent, ARefCounted, "Agent"> {
    explicit Agent(int value = 0) : value(value) {}

    // Tells which registered object a clone came from, since the tests give each one a different
    // number.
    int value;
};

/// Uses the factory while it is cloned and while it dies, as a graph of fragments does.
struct Graph : Prototype<Graph, ARefCounted, "Graph">, AUniqueName {
    Graph() = default;
    // Only a clone gets a member, made by calling the factory again while it is busy cloning. The
    // registered graph itself comes from the default constructor and has none.
    Graph(const Graph& other) : Prototype(other), member(ObjModel::Factory().Create<Agent>("Agent"_id)) {}
    // No test registers "Helper", so nothing is removed; what counts is that the factory is called
    // from inside a destructor.
    ~Graph() override { ObjModel::Factory().RemoveObject("Helper"_id); }

    const UString* Name() const override { return "MyGraph"_id; }

    AutoPtr<Agent> member;
};

TEST(ClassFactory, ClonesByNameThroughShutDownAndRestart) {
    ClassFactory& factory = ObjModel::Factory();
    // The second pass starts from what the first left behind, so its opening null check also
    // proves that both names were really removed.
    for (int run = 0; run < 2; ++run) {
        const LiveObjects live;
        EXPECT_EQ(factory.Create("Agent"_id), nullptr);
        EXPECT_TRUE(factory.AddObject(Make<Agent>(1)));
        EXPECT_TRUE(factory.AddObject(Make<Graph>()));
        EXPECT_FALSE(factory.AddObject(Make<Graph>()));
        // Refused because the name is taken. The clone's member below still has value 1, not 2, so
        // the first object stayed.
        EXPECT_FALSE(factory.AddObject("Agent"_id, Make<Agent>(2)));

        EXPECT_EQ(factory.Create<Graph>("MyGraph"_id)->member->value, 1);
        EXPECT_NE(factory.Create("Agent"_id), factory.Find("Agent"_id));
        EXPECT_EQ(factory.Create<Graph>("Agent"_id), nullptr);

        // The name need not match the object: an Agent now answers to "MyGraph". The graph it
        // displaces loses its registration, and its destructor calls back into the factory.
        factory.ReplaceObject("MyGraph"_id, Make<Agent>(3));
        EXPECT_EQ(factory.Create<Agent>("MyGraph"_id)->value, 3);
        EXPECT_TRUE(factory.RemoveObject("Agent"_id));
        EXPECT_TRUE(factory.RemoveObject("MyGraph"_id));
    }
}

TEST(ClassFactory, CreatesWhileOtherThreadsReplace) {
    const LiveObjects live;
    ClassFactory factory;
    RunOnThreads(8, [&](int thread) {
        for (int i = 0; i < 500; ++i) {
            // Each thread registers before it creates and nobody removes, so a null could only
            // come from a gap between taking the old object out and putting the new one in.
            factory.ReplaceObject("Agent"_id, Make<Agent>(thread));
            EXPECT_NE(factory.Create<Agent>("Agent"_id), nullptr);
        }
    });
}

TEST(ObjModel, ReportsGoToTheLatestHandler) {
    const CapturedReports outer;
    {
        const CapturedReports inner;
        RunOnThreads(8, [](int) { ObjModel::Error(L"Not found:", L"ä.fx"); });
        EXPECT_EQ(inner.Errors(), std::vector<std::string>(8, "Not found: ä.fx"));
    }
    ObjModel::Warning(L"Late");
    // Empty because the eight errors went to the inner handler alone, not to both.
    EXPECT_THAT(outer.Errors(), testing::IsEmpty());
    EXPECT_THAT(outer.Warnings(), testing::ElementsAre("Late"));
}

TEST(FoldedErrors, AScopeTellsEachErrorOnceWithItsCountAlsoForThreadsWithoutAScope) {
    CapturedReports reports;
    FoldedErrors::Report(L"Outside");
    EXPECT_THAT(reports.Errors(), testing::ElementsAre("Outside"));
    reports.Clear();
    {
        const FoldedErrors frame;
        {
            // Closing the nested scope tells nothing yet. Its one "Lost" joins the four from the
            // threads, which gives the 5 told when the outer scope ends.
            const FoldedErrors nested;
            FoldedErrors::Report(L"Lost");
        }
        RunOnThreads(4, [](int) { FoldedErrors::Report(L"Lost"); });
        FoldedErrors::Report(L"Once");
        EXPECT_THAT(reports.Errors(), testing::IsEmpty());
    }
    EXPECT_THAT(reports.Errors(), testing::ElementsAre("Lost (given 5 times)", "Once"));
}

TEST(FoldedErrors, ScopesOneAfterAnotherEachTellWhatTheyGathered) {
    CapturedReports reports;
    // Each pass closes its scope before the next opens, so the counts are 3 and 2, never a joint
    // 5.
    for (const unsigned times : {3u, 2u}) {
        const FoldedErrors frame;
        for (unsigned i = 0; i < times; ++i)
            FoldedErrors::Report(L"Again");
    }
    EXPECT_THAT(reports.Errors(), testing::ElementsAre("Again (given 3 times)", "Again (given 2 times)"));
}

TEST(FoldedErrors, ThreadsThatReportWhileScopesOpenAndEndLoseNoneAndTellNoneTwice) {
    CapturedReports reports;
    constexpr int kThreads = 4, kReportsEach = 20000;
    std::atomic<int> running = kThreads;
    // Frames on this thread, and on another at once, come and go while the reports arrive: every thousand reports, a
    // thread waits for another frame of this thread, so that on a loaded machine too none runs through all of them
    // within one frame.
    std::atomic<int> scopes = 0;
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            for (int report = 0; report < kReportsEach; ++report) {
                // At report 0 a thread needs one scope opened, at report 19000 it needs twenty.
                // The loop below keeps opening them while any thread runs, so the wait ends.
                if (report % 1000 == 0)
                    while (scopes <= report / 1000)
                        std::this_thread::yield();
                FoldedErrors::Report(L"Busy");
            }
            --running;
        });
    }
    std::jthread otherFrames([&] {
        while (running > 0) {
            const FoldedErrors frame;
            std::this_thread::yield();
        }
    });
    while (running > 0) {
        const FoldedErrors frame;
        ++scopes;
        std::this_thread::yield();
    }
    // Both joins must come before the count: a frame still open on the other thread could be
    // holding errors back.
    threads.clear();
    otherFrames.join();

    unsigned told = 0;
    for (const std::string& error : reports.Errors()) {
        // Stays 1 for a plain "Busy", where sscanf is never reached; "Busy (given 7 times)" sets
        // it to 7.
        unsigned times = 1;
        ASSERT_TRUE(error == "Busy" || std::sscanf(error.c_str(), "Busy (given %u times)", &times) == 1) << error;
        told += times;
    }
    EXPECT_EQ(told, unsigned(kThreads * kReportsEach));
    // Fewer lines than reports proves that some folding took place.
    EXPECT_LT(reports.Errors().size(), std::size_t(kThreads * kReportsEach));
}

TEST(FoldedErrors, AScopeHasReportedWhatItsThreadAndItsTasksReportedSinceItOpened) {
    CapturedReports reports;
    std::uint64_t ended = 0;
    std::atomic<int> helpers = 0;
    WithThreads(2, [&] {
        const FoldedErrors frame;
        FoldedErrors::Report(L"Before");
        const FoldedErrors nested;
        // A thread that is no frame's helps fold, but its errors are not the frame's.
        RunOnThreads(1, [](int) { FoldedErrors::Report(L"Stranger"); });
        // "Before" came ahead of this scope and "Stranger" from a thread outside it, so neither
        // counts.
        EXPECT_FALSE(nested.HasReported());

        // Another frame opens later, on a thread of its own, and is open while this one's tasks run.
        std::latch opened(1), finished(1);
        // Starts out true so that only the other frame's own answer can turn it false.
        bool hasOtherReported = true;
        std::jthread other([&] {
            const FoldedErrors otherFrame;
            opened.count_down();
            finished.wait();
            hasOtherReported = otherFrame.HasReported();
        });
        opened.wait();
        // Two tasks that wait for each other run at once, so one of them runs on a thread of the pool: those report.
        std::latch both(2);
        TaskGroup tasks;
        for (int i = 0; i < 2; ++i) {
            tasks.Run([&, self = std::this_thread::get_id()] {
                both.arrive_and_wait();
                // The frame's own thread stays silent, so a positive answer below can only come
                // from a helper.
                if (std::this_thread::get_id() == self) return;
                ++helpers;
                FoldedErrors::Report(L"Helper");
            });
        }
        tasks.Wait();
        EXPECT_TRUE(nested.HasReported());
        // Must precede the join, as the other thread waits on this latch; the join in turn makes
        // its result ready to read.
        finished.count_down();
        other.join();
        EXPECT_FALSE(hasOtherReported) << "a frame heard another frame's helpers";
        // Keeps the scope's number beyond its life, for the late task below.
        ended = FoldedErrors::Current();
    });
    // One or both tasks may have run away from the frame's thread, hence the two possible texts.
    EXPECT_THAT(reports.Errors(),
                testing::ElementsAre("Before", "Stranger", helpers == 1 ? "Helper" : "Helper (given 2 times)"));
    reports.Clear();

    // A task of a scope that has ended tells at once, and into no scope opened since.
    const FoldedErrors later;
    std::jthread([&] {
        const FoldedErrors::Joined joined(ended);
        FoldedErrors::Report(L"Late");
    }).join();
    // Read while the later scope is still open, so the error was not held back by it.
    EXPECT_THAT(reports.Errors(), testing::ElementsAre("Late"));
    EXPECT_FALSE(later.HasReported());
}

TEST(FoldedErrors, WhatAPoolThreadDoesForAFrameIsTheFramesAtAnyDepth) {
    CapturedReports reports;
    const struct {
        const char* road;
        void (*onPoolThread)();
    } cases[] = {
        {"a loop's body", [] { FoldedErrors::Report(L"Loop"); }},
        {"a group of its own",
         [] {
             // The pool thread opens no scope here, so the frame must be passed on through a
             // second level of tasks.
             TaskGroup nested;
             nested.Run([] { FoldedErrors::Report(L"Group"); });
             nested.Wait();
         }},
        {"a loop of its own", [] { ParallelFor(0, 1, [](std::size_t) { FoldedErrors::Report(L"Inner loop"); }); }},
    };
    WithThreads(2, [&] {
        const FoldedErrors frame;
        for (const auto& [road, onPoolThread] : cases) {
            SCOPED_TRACE(road);
            // A fresh scope for each case, so an error from an earlier case cannot satisfy the
            // check.
            const FoldedErrors step;
            // Both halves wait for each other, so one of them runs on a thread of the pool.
            std::latch both(2);
            ParallelFor(0, 2, [&, self = std::this_thread::get_id()](std::size_t) {
                both.arrive_and_wait();
                if (std::this_thread::get_id() != self) onPoolThread();
            });
            EXPECT_TRUE(step.HasReported());
        }
    });
}

TEST(FoldedErrors, AFrameThreadThatCarriesOutAnotherFramesTaskReportsIntoItAndThenIntoItsOwnAgain) {
    // As a thread of the pool may, while it waits inside its own frame.
    CapturedReports reports;
    std::latch opened(1), done(1);
    std::uint64_t otherScope = 0;
    bool hasOtherReported = false;
    std::jthread other([&] {
        const FoldedErrors otherFrame;
        otherScope = FoldedErrors::Current();
        opened.count_down();
        done.wait();
        hasOtherReported = otherFrame.HasReported();
    });
    opened.wait();
    {
        const FoldedErrors frame;
        const std::uint64_t own = FoldedErrors::Current();
        {
            // Makes the other thread's scope current until the block ends, after which this
            // thread's own is current again.
            const FoldedErrors::Joined task(otherScope);
            EXPECT_EQ(FoldedErrors::Current(), otherScope) << "what the task hands on would not be the other frame's";
            FoldedErrors::Report(L"The other's");
        }
        EXPECT_EQ(FoldedErrors::Current(), own);
        EXPECT_FALSE(frame.HasReported());
        FoldedErrors::Report(L"Own");
        EXPECT_TRUE(frame.HasReported());
        // Lets the other thread read its answer and close its frame; it has to be joined before
        // that answer is checked.
        done.count_down();
        other.join();
        EXPECT_TRUE(hasOtherReported);
    }
    EXPECT_THAT(reports.Errors(), testing::ElementsAre("The other's", "Own"));
}

TEST(Toolkit, ServesOnlyClientsOfItsOwnRelease) {
    EXPECT_TRUE(Toolkit::CheckCompatibleVersion(3, 0, 0, 18));
    // Differs from the accepted call only in the last number, and the next one only in the first:
    // either mismatch is enough for a refusal.
    EXPECT_FALSE(Toolkit::CheckCompatibleVersion(3, 0, 0, 19));
    EXPECT_FALSE(Toolkit::CheckCompatibleVersion(2, 0, 0, 18));
}

} // namespace
} // namespace QEL::Testing
