#pragma once

#include <qel/platform/devices/cameras/JitteredCamera.h>
#include <qel/stages/renderers/AFrameRenderer.h>
#include <qel/stages/renderers/FrameAccumulators.h>

namespace QEL::Graphics {

/// Knows how many passes make a frame, what differs between them, and how they add up. Clones share the accumulator.
class APassIterator : public Identified<APassIterator, ARefCounted, "APassIterator"> {
public:
    virtual bool IsTerminated() const = 0;
    virtual bool IsFirstPass() const = 0;
    /// Both answer false, and change nothing, at their end.
    virtual bool NextPass() = 0;
    virtual bool PrevPass() = 0;
    /// Back to the first pass, with nothing accumulated.
    virtual void Reset() = 0;
    /// On to the end.
    virtual void Stop() = 0;

    /// Sets up `renderer` for the current pass.
    virtual void UpdatePassParameters(AFrameRenderer& renderer) = 0;
    /// Adds the picture of the current pass.
    virtual bool Accumulate() = 0;
    /// Copies what has been accumulated into `target`.
    virtual bool UpdateTarget(ATarget* target) = 0;

    /// May be null; nothing can be accumulated then.
    AFrameAccumulator* Accumulator() const { return mAccumulator.Get(); }

protected:
    APassIterator(AVirtualDevice& device, AutoPtr<AFrameAccumulator> accumulator)
        : mDevice(&device), mAccumulator(std::move(accumulator)) {}

    AVirtualDevice& Device() const { return *mDevice; }

private:
    const AutoPtr<AVirtualDevice> mDevice;
    const AutoPtr<AFrameAccumulator> mAccumulator;
};

/// Anti-aliasing: one pass for each offset of a jitter pattern, all of equal weight. It points the renderer's "Target"
/// and "finalDesc" at a target of its own, and "Camera" at a jittered camera, and leaves them so.
class MPAAIterator : public Prototype<MPAAIterator, APassIterator, "MPAAIterator"> {
public:
    explicit MPAAIterator(AVirtualDevice& device, AutoPtr<AFrameAccumulator> accumulator = nullptr)
        : Prototype(device, std::move(accumulator)) {}
    /// At the same pass, with a camera of its own and no pass target.
    MPAAIterator(const MPAAIterator& other) : Prototype(other), mCamera(other.mCamera->Clone()) {}

    /// Without a pattern there is one pass. False, with the pattern kept, for offsets that are not all finite.
    bool SetJitterMode(EJitterMode mode, int count, const vec2f* offsets = nullptr) {
        return mCamera->SetJitterMode(mode, count, offsets);
    }
    /// The camera that is displaced.
    void SetOriginCamera(IRenderCamera* camera) { mCamera->BaseCamera(camera); }
    /// Makes the pass target like `target`, but for its samples, and the accumulator's buffer of its size: passes of
    /// another size would be stretched into the buffer and back. False when there is no pass target to be had.
    bool SetOriginTarget(const ATarget& target);

    bool IsTerminated() const override { return Pass() >= mCamera->PassCount(); }
    bool IsFirstPass() const override { return Pass() == 0; }
    bool NextPass() override;
    bool PrevPass() override;
    void Reset() override;
    void Stop() override { mCamera->PassIndex(mCamera->PassCount()); }

    void UpdatePassParameters(AFrameRenderer& renderer) override;
    bool Accumulate() override;
    bool UpdateTarget(ATarget* target) override { return Accumulator() && Accumulator()->ReadAccumBuffer(target); }

private:
    int Pass() const { return mCamera->PassIndex(); }

    const AutoPtr<JitteredCamera> mCamera = Make<JitteredCamera>();
    BorrowedTarget mPassTarget;
};

} // namespace QEL::Graphics
