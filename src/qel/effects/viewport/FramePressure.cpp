/*
 * Keeps the figures by which a viewport weighs speed against quality. A host adds its frame times
 * to the monitor, which averages them into one rate, and hands that rate with its wishes to the
 * fragment's inputs. The fragment's run writes them into a record that other fragments reach
 * through FramePressureOf, and that they may change as well.
 */
#include <qel/effects/viewport/FramePressure.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace QEL::Graphics {

void FrameRateMonitor::AverageCount(int count) {
    if (count < 1) return;

    // The ring is laid out again from its oldest time to its newest, so that a smaller one keeps the latest times and a
    // larger one fills up before it overwrites any.
    const std::size_t oldest = mCursor < mTimes.size() ? mCursor : 0;
    std::rotate(mTimes.begin(), mTimes.begin() + static_cast<std::ptrdiff_t>(oldest), mTimes.end());
    mAverageCount = static_cast<std::size_t>(count);
    if (mTimes.size() > mAverageCount)
        mTimes.erase(mTimes.begin(), mTimes.end() - static_cast<std::ptrdiff_t>(mAverageCount));
    // A full ring goes on at 0, now its oldest time, and a part-filled one at its size, where
    // AddFrameTime appends. Five times under a count of 8 give 5; under a count of 3 the last
    // three stay and give 0.
    mCursor = mTimes.size() % mAverageCount;
}

bool FrameRateMonitor::AddFrameTime(double milliseconds) {
    // One such time would spoil the average for as many frames as the ring holds.
    if (!(milliseconds >= 0) || std::isinf(milliseconds)) return false;

    if (mCursor < mTimes.size())
        mTimes[mCursor] = milliseconds;
    else
        mTimes.push_back(milliseconds);

    mCursor = (mCursor + 1) % mAverageCount;
    return true;
}

double FrameRateMonitor::AverageFrameRate() const {
    constexpr double kMillisecondsPerSecond = 1000;

    if (mTimes.empty()) return 0;
    // Frames over total time, not the mean of the single rates: 10 ms and 30 ms give 1000 * 2 / 40
    // = 50, where that mean would be about 67.
    return kMillisecondsPerSecond * static_cast<double>(mTimes.size()) /
           std::accumulate(mTimes.begin(), mTimes.end(), 0.0);
}

FrameRatePressureFragment::FrameRatePressureFragment() {
    using enum EParameterType;

    Name("FrameRatePressure"_id);
    AddInput("desiredFrameRate"_id, Float)->AsFloat(20);
    AddInput("averageFrameRate"_id, Float)->AsFloat(0);
    AddInput("isInteractive"_id, Bool)->AsBool(false);
    AddInput("progressiveFrameRateDelta"_id, Float)->AsFloat(2);
    AddInput("interactiveFrameRateDelta"_id, Float)->AsFloat(0.1f);
    AddInput("useEffectsWhileInteractive"_id, Bool)->AsBool(true);
    AddInput("progressiveEffectsDelta"_id, Float)->AsFloat(2);
    AddOutput("framePressure"_id, CountedObject);
}

FrameRatePressureFragment::FrameRatePressureFragment(const FrameRatePressureFragment& source) : Prototype(source) {
    Output(0)->ClearValue();
}

bool FrameRatePressureFragment::Run(AnyPointer) {
    const auto number = [this](const UString* name) { return FindInputFromName(name)->AsFloat(); };

    // The old record is kept because it carries SkipEffect, which this run leaves alone, from one
    // frame to the next.
    AutoPtr<FramePressure> pressure = EffectiveOutput(0)->AsObject<FramePressure>();
    if (!pressure) pressure = Make<FramePressure>();

    pressure->DesiredFrameRate(number("desiredFrameRate"_id));
    // Off means progressive, even if the last frame ended as standard, so the adjustor has to
    // declare standard again after each run.
    pressure->IsInteractive(FindInputFromName("isInteractive"_id)->AsBool());
    pressure->FrameRateDelta(EAdaptiveRenderMode::Progressive, number("progressiveFrameRateDelta"_id));
    pressure->FrameRateDelta(EAdaptiveRenderMode::Interactive, number("interactiveFrameRateDelta"_id));
    pressure->mProgressiveEffectsDelta = number("progressiveEffectsDelta"_id);
    pressure->mAverageFrameRate = number("averageFrameRate"_id);
    pressure->mUseEffectsWhileInteractive = FindInputFromName("useEffectsWhileInteractive"_id)->AsBool();

    EffectiveOutput(0)->AsObject(pressure);
    return true;
}

FramePressure* FramePressureOf(const AFragment& fragment) {
    return fragment.FindInputFromName("framePressure"_id)->AsObject<FramePressure>();
}

} // namespace QEL::Graphics
