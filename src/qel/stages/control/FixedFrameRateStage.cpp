#include <qel/stages/control/FixedFrameRateStage.h>

#include <qel/agents/lod/LODStrategies.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>

#include <numeric>

namespace QEL::Graphics {

namespace {

using namespace Parameters::Stages::FixedFrameRateStage;

constexpr float kDefaultMinimumRate = 15.0f;
constexpr int kHoldFrames = 5;
constexpr float kMSecPerSecond = 1000.0f;

/// In pixels.
constexpr float kFinestThreshold = 0.1f;
constexpr float kCoarsestThreshold = 100.0f;

constexpr float kFullStep = 1.1f;
constexpr float kLargestGentleStep = 0.05f;

/// As multiples of the minimum rate: where detail starts to return gently, and where it returns in full steps.
constexpr float kComfortable = 1.4f;
constexpr float kAmple = 1.7f;

float AdjustedThreshold(float threshold, float rate, float minimumRate) {
    if (rate < minimumRate) return std::min(threshold * kFullStep, kCoarsestThreshold);
    if (rate <= kComfortable * minimumRate) return threshold;
    if (rate > kAmple * minimumRate) return std::max(threshold / kFullStep, kFinestThreshold);

    const float headroom = (rate / minimumRate - kComfortable) / (kAmple - kComfortable);
    return std::max(threshold / (1.0f + kLargestGentleStep * headroom), kFinestThreshold);
}

} // namespace

std::optional<float> FixedFrameRateStage::RateWindow::BeginFrame() {
    if (mNext == mRates.size()) {
        mNext = 0;
        mIsFull = true;
    }

    const std::size_t count = mIsFull ? mRates.size() : mNext;
    if (count == 0 || (mIsFull && --mFramesToWait > 0)) return std::nullopt;

    mFramesToWait = kHoldFrames;
    return std::accumulate(mRates.begin(), mRates.begin() + count, 0.0f) / static_cast<float>(count);
}

FixedFrameRateStage::FixedFrameRateStage(IStage* child, AVirtualDevice* device)
    : AWrapperStage(child, device),
      mAdaptiveStrategy(Make<PixelBasedLODStrategy>()),
      mDefaultStrategy(Make<PixelBasedLODStrategy>()) {}

FixedFrameRateStage::~FixedFrameRateStage() {
    // Compared by address: a strategy that the host put there is only borrowed, and may be gone.
    const void* current = Argument(StandardNames::LODStrategy()).AsObject<void>();
    if (current == mAdaptiveStrategy.Get() || current == mDefaultStrategy.Get())
        SetArgument(StandardNames::LODStrategy(), nullptr);
}

void FixedFrameRateStage::InitializeParameterSets() {
    AWrapperStage::InitializeParameterSets();
    SetStageName(L"FixedFrameRateStage");

    Arguments().Declare(Enable(), false);
    Arguments().Declare(FrameRate(), kDefaultMinimumRate);
}

bool FixedFrameRateStage::RunInternal(double time, void* data, bool draw) {
    if (!Child()) return false;

    const bool enabled = Argument(Enable()).AsBool();
    if (!std::exchange(mHasRun, true) || Argument(Enable()).IsChanged())
        SetArgument(StandardNames::LODStrategy(), enabled ? mAdaptiveStrategy : mDefaultStrategy);

    if (!enabled) return RunChildStage(Child(), time, data, draw);

    if (const std::optional<float> meanRate = mWindow.BeginFrame()) Adjust(*meanRate);

    const Statistics::Ticks start = Sys::Stats().StartTime();
    const bool drawn = RunChildStage(Child(), time, data, draw);
    // The child only records its frame, which the device draws on a thread of its own: the rate is that of the drawing.
    if (AVirtualDevice* device = VirtualDevice()) device->Finish();
    const float seconds = static_cast<float>(Statistics::TicksToMSec(Sys::Stats().EndTime() - start)) / kMSecPerSecond;
    // An aborted frame drew only part of the scene, so its rate says nothing of what the detail costs.
    if (seconds > 0 && !GetIsAborted()) mWindow.Add(1 / seconds);
    return drawn;
}

void FixedFrameRateStage::Adjust(float meanRate) {
    const float threshold =
        AdjustedThreshold(mAdaptiveStrategy->AreaThreshold(), meanRate, Argument(FrameRate()).AsFloat());
    if (threshold == mAdaptiveStrategy->AreaThreshold()) return;

    mAdaptiveStrategy->AreaThreshold(threshold);
    mAdaptiveStrategy->SizeFactor(1 / threshold);

    // The mark makes the child give its agent a new clone, which builds its map afresh.
    SetArgument(StandardNames::LODStrategy(), mAdaptiveStrategy);
}

} // namespace QEL::Graphics
