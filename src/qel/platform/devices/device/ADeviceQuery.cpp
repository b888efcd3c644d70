/*
 * Counts samples through a counter that the query shares with a recorder: Begin hands it over, End
 * closes the span, and Result flushes the recorder and then has the render thread complete the
 * counters. The query refers to recorder and render thread weakly and copes with either being
 * gone. The cache owns the queries and lends them again from a free list.
 */
#include <qel/platform/devices/device/ADeviceQuery.h>

#include <qel/platform/devices/device/recording/Recorder.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <new>

namespace QEL::Devices {

bool ADeviceQuery::Begin(AVirtualDevice& device) {
    if (mIsOpen) return false;

    try {
        // A complete counter is the query's alone, and serves again.
        if (mCounter && mCounter->isComplete.exchange(false))
            mCounter->samples = 0;
        else
            mCounter = std::make_shared<SampleCounter>();

        // End and Result are given no device, so the recorder and thread to ask are remembered
        // here.
        mRecorder = device.mRecorder;
        mRenderThread = device.mRenderThread;
        // When counting is refused, the query passes for one never begun.
        mIsOpen = mWasBegun = device.mRecorder->BeginCounting(mCounter);
    } catch (const std::bad_alloc&) {
        mWasBegun = false;
        FoldedErrors::Report(L"Error in ADeviceQuery::Begin: out of memory.");
    }
    return mIsOpen;
}

void ADeviceQuery::End() noexcept {
    if (!std::exchange(mIsOpen, false)) return;

    if (const auto recorder = mRecorder.lock()) recorder->EndCounting();
}

std::optional<std::uint64_t> ADeviceQuery::Result() {
    if (mIsOpen) return std::nullopt;
    if (!mWasBegun) return 0;

    if (!mCounter->isComplete) {
        // A recorder that is gone flushed as it went.
        if (const auto recorder = mRecorder.lock()) recorder->Flush();
        // The flush above comes first, so that the end of the count is queued before the counters
        // are completed.
        if (const auto thread = mRenderThread.lock()) {
            if (!thread->CallWithinMemory(L"ADeviceQuery::Result",
                                          [](IRenderBackend& backend) { backend.CompleteCounters(); }))
                return std::nullopt;
        }
        if (!mCounter->isComplete) {
            // Its last span was never written, or its batch was dropped: what was counted is not all there was.
            FoldedErrors::Report(
                L"Error in ADeviceQuery::Result: out of memory; the query was not counted to its end.");
            return std::nullopt;
        }
    }
    return mCounter->samples;
}

ADeviceQuery* QueryCache::Acquire() {
    const std::lock_guard lock(mMutex);
    // The vector owns its queries by pointer, so its growth does not move those already lent.
    if (mFree.empty()) return mAll.emplace_back(std::make_unique<ADeviceQuery>()).get();

    ADeviceQuery* const query = mFree.back();
    mFree.pop_back();
    return query;
}

void QueryCache::Release(ADeviceQuery* query) {
    if (!query) return;

    // Closes a query that is returned while still open.
    query->End();
    query->mWasBegun = false;

    const std::lock_guard lock(mMutex);
    mFree.push_back(query);
}

} // namespace QEL::Devices
