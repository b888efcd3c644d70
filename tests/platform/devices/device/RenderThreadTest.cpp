#include <qel/platform/devices/device/recording/RenderThread.h>

#include <support/CapturedReports.h>

#include <gmock/gmock.h>

#include <new>
#include <stdexcept>

namespace QEL::Devices {
namespace {

using Testing::CapturedReports;
using testing::ElementsAre;
using testing::HasSubstr;

/// Draws nothing; records on which thread the work ran.
class IdleBackend final : public IRenderBackend {
public:
    const ADeviceCaps& Caps() const override { return mCaps; }
    void Execute(const CommandBatch& /*batch*/) override {}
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
};

std::shared_ptr<RenderThread> StartIdle() {
    return RenderThread::Start([] { return std::make_unique<IdleBackend>(); });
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

} // namespace
} // namespace QEL::Devices
