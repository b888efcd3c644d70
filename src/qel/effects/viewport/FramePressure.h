#pragma once

#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/toolkit/Forward.h>

#include <array>

namespace QEL::Graphics {

enum class EAdaptiveRenderMode : int {
    Standard = 0,
    Progressive = 1, ///< The frames after an interaction, in which quality comes back.
    Interactive = 2,
};

/// How far a viewport is from the frame rate that its host wants. The fragments of one graph share it, from frame to
/// frame. Rates are in frames per second.
class FramePressure : public Identified<FramePressure, ARefCounted, "QEL.Gfx.FramePressure"> {
public:
    double DesiredFrameRate() const { return mDesiredFrameRate; }
    void DesiredFrameRate(double rate) { mDesiredFrameRate = rate; }

    /// The tolerance of a mode, as a share of the desired rate.
    float FrameRateDelta(EAdaptiveRenderMode mode) const { return mDeltas[static_cast<int>(mode)]; }
    void FrameRateDelta(EAdaptiveRenderMode mode, float delta) { mDeltas[static_cast<int>(mode)] = delta; }

    EAdaptiveRenderMode RenderMode() const { return mMode; }
    void RenderMode(EAdaptiveRenderMode mode) { mMode = mode; }

    /// Switching a mode off gives the next calmer one.
    bool IsInteractive() const { return mMode == Interactive; }
    void IsInteractive(bool on) { mMode = on ? Interactive : Progressive; }
    bool IsProgressive() const { return mMode == Progressive; }
    void IsProgressive(bool on) { mMode = on ? Progressive : Standard; }

    /// Whether costly scene effects are left out of this frame.
    bool SkipEffect() const { return mSkipEffect; }
    void SkipEffect(bool skip) { mSkipEffect = skip; }

    double mAverageFrameRate = 0;
    /// Effects are skipped while the progressive LOD scale is more than this many times the standard one.
    float mProgressiveEffectsDelta = 0;
    /// For the host.
    bool mUseEffectsWhileInteractive = false;

private:
    using enum EAdaptiveRenderMode;

    double mDesiredFrameRate = 0;
    std::array<float, 3> mDeltas{};
    EAdaptiveRenderMode mMode = Standard;
    bool mSkipEffect = false;
};

/// Averages the latest frame times, for a host to feed "averageFrameRate" with.
class FrameRateMonitor : public Identified<FrameRateMonitor, ARefCounted, "QEL.Gfx.FrameRateMonitor"> {
public:
    /// How many frames are averaged; a count below 1 is ignored.
    int AverageCount() const { return static_cast<int>(mAverageCount); }
    void AverageCount(int count);

    /// False, and the time left out, for one that is negative or not a number: a clock that went back, or none.
    bool AddFrameTime(double milliseconds);
    /// 0 before the first frame.
    double AverageFrameRate() const;

private:
    std::size_t mAverageCount = 20;
    /// A ring, which is written next at `mCursor`.
    std::vector<double> mTimes;
    std::size_t mCursor = 0;
};

/// "FrameRatePressure": puts the host's figures into the record in its output "framePressure", which its first run
/// makes. The mode becomes interactive or progressive; only the `LODAdjustorFragment` declares it standard.
class FrameRatePressureFragment
    : public Prototype<FrameRatePressureFragment, AProcFragment, "QEL.Gfx.FrameRatePressureFragment"> {
public:
    FrameRatePressureFragment();
    /// The copy makes a record of its own.
    FrameRatePressureFragment(const FrameRatePressureFragment& source);

    bool Run(AnyPointer) override;
};

/// The record in a fragment's input "framePressure"; null when that holds none.
FramePressure* FramePressureOf(const AFragment& fragment);

} // namespace QEL::Graphics
