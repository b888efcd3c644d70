#include <qel/platform/devices/device/recording/Recorder.h>
#include <qel/platform/devices/device/recording/RenderThread.h>
#include <qel/platform/devices/device/resources/DeviceResource.h>

#include <support/AllocationFaults.h>
#include <support/CapturedReports.h>
#include <support/SecondProcess.h>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>

#include <sys/wait.h>

namespace QEL::Devices {
namespace {

using Testing::CapturedReports;
using testing::ElementsAre;
using Testing::ExitStatusAlone;
using testing::HasSubstr;
using Testing::MemoryRunsOut;

/// Batches given to any idle back end whose counted spans do not each end in the batch that begins them, as a driver
/// needs.
std::atomic<int> gUnevenBatches = 0;

/// Draws nothing; counts the batches it is given.
class IdleBackend final : public IRenderBackend {
public:
    explicit IdleBackend(std::atomic<int>* executed = nullptr) : mExecuted(executed) {}

    const ADeviceCaps& Caps() const override { return mCaps; }
    void Execute(const CommandBatch& batch) override {
        if (mExecuted) ++*mExecuted;
        int open = 0;
        bool isEven = true;
        batch.ForEach([&](const CommandBatch::Record& record) {
            if (record.Code() == ECommand::BeginCounting) isEven = isEven && open++ == 0;
            if (record.Code() == ECommand::EndCounting) isEven = isEven && open-- == 1;
        });
        if (!isEven || open != 0) ++gUnevenBatches;
    }
    void Finish() override {}
    void DeleteTwin(std::uint64_t /*resourceId*/) override {}
    ProgramInfo Compile(const ShaderProgram& /*program*/) override { return {}; }
    std::optional<PixelImage> ReadBack(const TextureData& /*texture*/, int /*face*/, int /*level*/) override {
        return std::nullopt;
    }
    void CompleteCounters() override {}
    bool AttachWindow(unsigned long /*window*/) override { return false; }
    void DetachWindow(unsigned long /*window*/) override {}
    bool Present(const TextureData& /*picture*/, unsigned long /*window*/) override { return false; }

private:
    ADeviceCaps mCaps;
    std::atomic<int>* mExecuted;
};

std::shared_ptr<RenderThread> StartIdle(std::atomic<int>* executed = nullptr) {
    return RenderThread::Start([=] { return std::make_unique<IdleBackend>(executed); });
}

/// The id of the render thread, asked of it after whatever came before.
std::thread::id RenderThreadId(RenderThread& thread) {
    std::thread::id id;
    thread.Call([&](IRenderBackend& /*backend*/) { id = std::this_thread::get_id(); });
    return id;
}

TEST(RenderThreadFailures, WhatAWaitedFunctionThrowsReachesItsCallerAndTheThreadGoesOn) {
    const CapturedReports reports;
    const auto thread = StartIdle();
    ASSERT_NE(thread, nullptr);
    const std::thread::id before = RenderThreadId(*thread);

    EXPECT_THROW(thread->Call([](IRenderBackend& /*backend*/) { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_THROW(thread->Call([](IRenderBackend& /*backend*/) { throw std::runtime_error("lost"); }),
                 std::runtime_error);

    EXPECT_FALSE(thread->CallWithinMemory(L"Host", [](IRenderBackend& /*backend*/) { throw std::bad_alloc(); }));
    bool hasRun = false;
    EXPECT_TRUE(thread->CallWithinMemory(L"Host", [&](IRenderBackend& /*backend*/) { hasRun = true; }));
    EXPECT_TRUE(hasRun);

    EXPECT_EQ(RenderThreadId(*thread), before);
    EXPECT_THAT(reports.Errors(), ElementsAre("Error in Host: out of memory."));
}

TEST(RenderThreadFailures, ACallThatFindsNoRoomInTheQueueAnswersFalseAndSaysSo) {
    // The queue keeps room for 32 pieces of work; the thread is held while they wait, so that one more must grow it.
    const CapturedReports reports;
    const auto thread = StartIdle();
    ASSERT_NE(thread, nullptr);
    std::atomic<bool> started = false, released = false;
    thread->Post([&](IRenderBackend& /*backend*/) {
        started = true;
        started.notify_all();
        released.wait(false);
    });
    started.wait(false);
    for (int i = 0; i < 32; ++i)
        thread->Post([](IRenderBackend& /*backend*/) {});
    // Should the call find room after all, it waits: the thread is let go soon, and the call answers true.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
        released.notify_all();
    });

    bool called = true;
    bool hasRun = false;
    {
        // Room for the words, not for a larger queue.
        const auto out = MemoryRunsOut::AfterBytes(1024);
        called = thread->CallWithinMemory(L"Host", [&](IRenderBackend& /*backend*/) { hasRun = true; });
    }
    releaser.join();
    RenderThreadId(*thread);

    EXPECT_FALSE(called);
    EXPECT_FALSE(hasRun);
    EXPECT_THAT(reports.Errors(), ElementsAre("Error in Host: out of memory."));
}

TEST(RenderThreadFailures, APostedFunctionThatThrowsIsReportedAndTheNextOneRuns) {
    const CapturedReports reports;
    const auto thread = StartIdle();
    ASSERT_NE(thread, nullptr);

    thread->Post([](IRenderBackend& /*backend*/) { throw std::bad_alloc(); });
    thread->Post([](IRenderBackend& /*backend*/) { throw std::runtime_error("the driver said no"); });
    bool hasRun = false;
    thread->Post([&](IRenderBackend& /*backend*/) { hasRun = true; });
    RenderThreadId(*thread);

    EXPECT_TRUE(hasRun);
    EXPECT_THAT(reports.Errors(), ElementsAre(HasSubstr("out of memory"), HasSubstr("the driver said no")));
}

TEST(RenderThreadFailures, ABackendThatRunsOutOfMemoryIsNoThreadAndIsReported) {
    const CapturedReports reports;

    EXPECT_EQ(RenderThread::Start([]() -> std::unique_ptr<IRenderBackend> { throw std::bad_alloc(); }), nullptr);

    EXPECT_THAT(reports.Errors(), ElementsAre(HasSubstr("out of memory")));
}

TEST(RenderThreadFailures, ABatchSubmittedOutOfMemoryToAFullQueueWaitsForRoomAndIsCarriedOut) {
    const CapturedReports reports;
    std::atomic<int> executed = 0;
    const auto thread = StartIdle(&executed);
    ASSERT_NE(thread, nullptr);
    // More batches than the queue has room for while the thread is busy.
    constexpr int kBatches = 80;
    std::vector<std::unique_ptr<CommandBatch>> batches;
    for (int i = 0; i < kBatches; ++i)
        batches.push_back(thread->TakeBatch());

    std::atomic<bool> released = false;
    thread->Post([&](IRenderBackend& /*backend*/) { released.wait(false); });
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        released.notify_all();
    });
    bool waited = false;
    {
        // Checked after the window: a failed expectation asks for memory.
        const auto out = MemoryRunsOut::AfterAllocations(0);
        for (auto& batch : batches)
            thread->Submit(std::move(batch));
        waited = released;
    }
    releaser.join();
    // The queue could not grow, so the last of them waited for the thread to take it.
    EXPECT_TRUE(waited);
    RenderThreadId(*thread);

    EXPECT_EQ(executed, kBatches);
    EXPECT_THAT(reports.Errors(), testing::IsEmpty());
}

TEST(RenderThreadFailures, ABatchSubmittedOutOfMemoryBehindQueuedFunctionsIsWokenWhenTheQueueIsTaken) {
    // The queue is full of functions, not batches, so no batch that is carried out tells the submitter of room.
    const CapturedReports reports;
    std::atomic<int> executed = 0;
    const auto thread = StartIdle(&executed);
    ASSERT_NE(thread, nullptr);
    std::atomic<bool> started = false, released = false, submitted = false, rescued = false;
    thread->Post([&](IRenderBackend& /*backend*/) {
        started = true;
        started.notify_all();
        released.wait(false);
    });
    started.wait(false);
    constexpr int kQueuedFunctions = 32; // the room that the queue keeps
    for (int i = 0; i < kQueuedFunctions; ++i)
        thread->Post([](IRenderBackend& /*backend*/) {});
    auto batch = thread->TakeBatch();

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        released.notify_all();
        // A submitter still waiting long after is woken by a call, which is seen as the failure.
        for (int wait = 0; wait < 50 && !submitted; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!submitted) {
            rescued = true;
            thread->Call([](IRenderBackend& /*backend*/) {});
        }
    });
    {
        const auto out = MemoryRunsOut::AfterAllocations(0);
        thread->Submit(std::move(batch));
        submitted = true;
    }
    releaser.join();
    RenderThreadId(*thread);

    EXPECT_FALSE(rescued);
    EXPECT_EQ(executed, 1);
    EXPECT_THAT(reports.Errors(), testing::IsEmpty());
}

/// A resource whose twin a device holds.
struct Twinned final : DeviceResource {
    Twinned() { NoteTwin(); }
};

/// A host's report hook that lets go of a resource of its own when it hears of an error.
class FreesOnReport final : IReportHandler {
public:
    explicit FreesOnReport(std::unique_ptr<Twinned> held)
        : mHeld(std::move(held)), mPrevious(ObjModel::SetReportHandler(this)) {}
    FreesOnReport(const FreesOnReport&) = delete;
    FreesOnReport& operator=(const FreesOnReport&) = delete;
    ~FreesOnReport() { ObjModel::SetReportHandler(mPrevious); }

    int Reports() const { return mReports; }

private:
    void Report(EReportKind /*kind*/, std::wstring_view /*message*/, std::wstring_view /*detail*/) override {
        ++mReports;
        mHeld.reset();
    }

    std::unique_ptr<Twinned> mHeld;
    IReportHandler* mPrevious;
    int mReports = 0;
};

TEST(RenderThreadFailures, ATwinKeptForWantOfMemoryIsReportedWhereTheHostMayFreeResources) {
    // Alone, as a report made under the device's locks would hang the process.
    const std::optional<int> status = ExitStatusAlone(
        [] {
            const auto thread = StartIdle();
            ASSERT_NE(thread, nullptr);
            auto dying = std::make_unique<Twinned>();
            FreesOnReport hook(std::make_unique<Twinned>());
            {
                const auto out = MemoryRunsOut::AfterAllocations(0);
                dying.reset();
            }
            const int reports = hook.Reports();
            EXPECT_EQ(reports, 2) << "each resource whose death could not be noted";
        },
        std::chrono::seconds(20));
    ASSERT_TRUE(status.has_value()) << "hung";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

/// Runs `act` on a recorder whose open batch holds one counted span begun after spans that fill it, once for each of
/// 64 lengths of the first command: each puts the batch's end elsewhere, one of them where the command that closes the
/// span is the first that would not fit. Opening and closing spans writes no draw, so nothing hands the batch over.
template <class Act>
void ForEveryEndOfAFullBatchOfSpans(const Act& act) {
    constexpr std::size_t kPairsToFill = 2 * CommandBatch::kFullSize / 25 - 2;
    const auto counter = std::make_shared<SampleCounter>();
    for (std::size_t length = 0; length < 64; ++length) {
        SCOPED_TRACE(length);
        Recorder recorder(StartIdle());
        recorder.Annotate(Commands::EAnnotation::Marker, std::string(length, 'a'));
        for (std::size_t pair = 0; pair < kPairsToFill; ++pair) {
            ASSERT_TRUE(recorder.BeginCounting(counter));
            recorder.EndCounting();
        }
        ASSERT_TRUE(recorder.BeginCounting(counter));
        act(recorder, counter);
    }
}

TEST(RecorderFailures, AFlushClosesACountedSpanWithoutMemoryHoweverFullTheBatch) {
    ForEveryEndOfAFullBatchOfSpans([](Recorder& recorder, const std::shared_ptr<SampleCounter>&) {
        bool thrown = false;
        {
            const auto out = MemoryRunsOut::AfterAllocations(0);
            try {
                recorder.Flush();
            } catch (...) {
                thrown = true;
            }
        }
        EXPECT_FALSE(thrown);
        recorder.EndCounting();
    });
}

TEST(RecorderFailures, ACountedSpanEndsWithoutMemoryAndTheNextOneBegins) {
    // Ending a span as a scope ends needs room in the open batch, or a batch: with the batch before still queued there
    // is no spare one.
    ForEveryEndOfAFullBatchOfSpans([](Recorder& recorder, const std::shared_ptr<SampleCounter>& counter) {
        bool thrown = false;
        {
            const auto out = MemoryRunsOut::AfterAllocations(0);
            try {
                recorder.EndCounting();
            } catch (...) {
                thrown = true;
            }
        }
        EXPECT_FALSE(thrown);
        EXPECT_TRUE(recorder.BeginCounting(counter));
        recorder.EndCounting();
    });

    // With no batch open, the batch before still queued.
    const auto counter = std::make_shared<SampleCounter>();
    const auto thread = StartIdle();
    ASSERT_NE(thread, nullptr);
    Recorder recorder(thread);
    ASSERT_TRUE(recorder.BeginCounting(counter));
    std::atomic<bool> released = false;
    thread->Post([&](IRenderBackend& /*backend*/) { released.wait(false); });
    recorder.Flush();
    bool thrown = false;
    {
        const auto out = MemoryRunsOut::AfterAllocations(0);
        try {
            recorder.EndCounting();
        } catch (...) {
            thrown = true;
        }
    }
    released = true;
    released.notify_all();
    EXPECT_FALSE(thrown);
    EXPECT_TRUE(recorder.BeginCounting(counter));
    recorder.EndCounting();
    recorder.Flush();
    thread->Call([](IRenderBackend& /*backend*/) {});
    EXPECT_EQ(gUnevenBatches, 0) << "a span was handed to the driver without its end";
}

TEST(RecorderFailures, AFrameEndsWithoutMemoryForABatch) {
    // No batch is open and none is spare, as when a frame's last draw handed its batch over and the render thread has
    // them all: ending the frame, which scope guards do, needs a batch for its last command.
    Recorder recorder(StartIdle());
    bool thrown = false;
    {
        const auto out = MemoryRunsOut::AfterAllocations(0);
        try {
            recorder.StartDrawing();
        } catch (...) {
            thrown = true;
        }
    }
    EXPECT_FALSE(thrown);
    recorder.StartDrawing();
}

} // namespace
} // namespace QEL::Devices
