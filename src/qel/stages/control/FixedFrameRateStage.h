#pragma once

#include <qel/stages/AParentStage.h>

#include <array>
#include <optional>

namespace QEL::Graphics {

class PixelBasedLODStrategy;

/// Trades detail for speed: it times its child, and makes the child's "LOD Strategy" coarser while the frame rate is
/// below the minimum and finer while it is well above. The strategy is the stage's own, also while it is disabled.
/// While it is enabled, a frame is timed until the device has drawn it, so the stage waits for that. A frame that ends
/// with the child aborted is not timed.
///
/// Arguments, besides the child's: "Enable Fixed Frame Rate" (false), "Minimum Frames Per Second" (15).
class FixedFrameRateStage : public AWrapperStage {
public:
    FixedFrameRateStage(IStage* child, AVirtualDevice* device);
    /// Takes its strategy out of "LOD Strategy", which outlives it in the child.
    ~FixedFrameRateStage() override;

    /// The child's answer; false without a child.
    bool RunInternal(double time, void* data, bool draw) override;

protected:
    void InitializeParameterSets() override;

private:
    /// The last few frame rates, and when to act on them: in every frame until there are enough, then in every fifth.
    class RateWindow {
    public:
        /// Once for each frame. The mean rate, if it is time for an adjustment.
        std::optional<float> BeginFrame();
        void Add(float rate) { mRates[mNext++] = rate; }

    private:
        std::array<float, 7> mRates{};
        std::size_t mNext = 0;
        bool mIsFull = false;
        int mFramesToWait = 0;
    };

    void Adjust(float meanRate);

    const AutoPtr<PixelBasedLODStrategy> mAdaptiveStrategy;
    const AutoPtr<PixelBasedLODStrategy> mDefaultStrategy;
    bool mHasRun = false;
    RateWindow mWindow;
};

} // namespace QEL::Graphics
