#pragma once

#include <qel/platform/devices/device/targets/BorrowedTarget.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Devices {
class SolidEffectInstance;
}

namespace QEL::Graphics {

/// Blends whole pictures into a buffer of its own, which it takes from the target cache when it is first needed. Every
/// operation leaves the device's targets and states as they were. For one thread at a time. A clone has the settings,
/// and no buffer yet.
class AFrameAccumulator : public Identified<AFrameAccumulator, ARefCounted, "AFrameAccumulator"> {
public:
    ~AFrameAccumulator() override;

    /// False when there is no target, or no buffer can be had.
    virtual bool AccumulateTargets(std::span<ATarget* const> targets) = 0;
    /// Further targets are ignored.
    virtual int MaxAccumTargetCount() const = 0;

    /// Copies the buffer over the whole of `destination`. False while there is no buffer.
    virtual bool ReadAccumBuffer(ATarget* destination);
    /// Makes the buffer all zeros.
    virtual void ResetAccumBuffer();

    /// Takes effect, with a new buffer, at the next reset or accumulation.
    void BufferFormat(int width, int height, EFormat format) { mBufferDesc = {width, height, format}; }
    /// The same, keeping the format.
    void BufferSize(int width, int height) { BufferFormat(width, height, mBufferDesc.format); }

    /// How the target of that index enters the buffer. Does nothing for an index beyond `MaxAccumTargetCount`.
    void SetBlending(int index, EBlendOperation operation, float weight);

    /// Makes the drawing resources anew; every constructor does. False when the device has no copy effect.
    bool Initialize();

    /// Whether there is a buffer of the wanted size and format. Gives back any other.
    bool CheckAccumBufferAvailable();
    /// Makes the buffer all zeros, if there is one.
    void ClearAccumBuffer();
    /// Draws `source`, alpha included, over the whole of `destination`. Null blends nothing.
    bool CopyTarget(ATarget* source, ATarget* destination, const ABlendState* blend);

protected:
    struct Blending {
        EBlendOperation operation;
        float weight;
    };

    /// One blending for each target.
    AFrameAccumulator(AVirtualDevice& device, const TargetDesc& buffer, std::vector<Blending> blendings);
    AFrameAccumulator(const AFrameAccumulator& other);

    AVirtualDevice& Device() const { return *mDevice; }
    ATarget* Buffer() const { return mBuffer.Get(); }
    const Blending& BlendingOf(int index) const { return mBlendings[static_cast<std::size_t>(index)]; }

private:
    const AutoPtr<AVirtualDevice> mDevice;
    AutoPtr<ADrawContext> mContext;
    AutoPtr<SolidEffectInstance> mCopyEffect;
    TargetDesc mBufferDesc;
    std::vector<Blending> mBlendings;
    BorrowedTarget mBuffer;
};

/// Accumulates one target at a time. When adding, buffer = target * weight + buffer * (1 - weight), so the weights
/// 1, 1/2, 1/3 ... leave the mean. A floating-point format keeps the rounding of many passes from adding up.
class GeneralAccumulator : public Prototype<GeneralAccumulator, AFrameAccumulator, "GeneralAccumulator"> {
public:
    GeneralAccumulator(AVirtualDevice& device, int width, int height, EFormat format,
                       EBlendOperation operation = EBlendOperation::Add, float weight = 1.0f)
        : Prototype(device, {width, height, format}, {{operation, weight}}) {}

    bool AccumulateTargets(std::span<ATarget* const> targets) override;
    int MaxAccumTargetCount() const override { return 1; }
};

} // namespace QEL::Graphics
