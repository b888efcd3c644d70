#pragma once

#include <qel/platform/objects/worlds/IWorld.h>
#include <qel/stages/renderers/PassIterators.h>

#include <optional>

namespace QEL::Graphics {

/// Draws a frame several times and combines the passes. Clones share the iterator and the frame renderer, so their
/// passes must not interleave. For one thread at a time.
class AMultiPassRenderer : public Identified<AMultiPassRenderer, ARefCounted, "AMultiPassRenderer"> {
public:
    /// Draws every pass, and copies the result into `target`. A pass that fails is accumulated all the same, and makes
    /// the answer false. So does a missing iterator, accumulator, frame renderer or target; nothing is drawn then.
    virtual bool RenderPasses(IRenderCamera* camera, IWorld* world, ATarget* target);

    /// Draws one pass.
    virtual bool RenderFrame() = 0;

protected:
    AMultiPassRenderer(AVirtualDevice& device, AutoPtr<APassIterator> iterator, AutoPtr<AFrameRenderer> renderer)
        : mDevice(&device), mIterator(std::move(iterator)), mFrameRenderer(std::move(renderer)) {}

    /// Keeps the camera and the world. Answers whether all is there that passes need.
    bool BeginPasses(IRenderCamera* camera, IWorld* world, const ATarget* target);
    bool RenderPass();
    bool RenderAllPasses(ATarget& target);

    const AutoPtr<AVirtualDevice> mDevice;
    const AutoPtr<APassIterator> mIterator;
    const AutoPtr<AFrameRenderer> mFrameRenderer;
    /// Of the last call.
    AutoPtr<IRenderCamera> mCamera;
    AutoPtr<IWorld> mWorld;
};

/// Multi-pass anti-aliasing. It gives the frame renderer "World", "Camera" and "Target"; the host gives it the rest,
/// among which a depth target of the picture's size with one sample.
///
///     const auto accumulator = Make<GeneralAccumulator>(device, width, height, EFormat::R16G16B16A16Float);
///     const auto renderer = Make<MPAARenderer>(device, Make<MPAAIterator>(device, accumulator), frameRenderer);
///     renderer->SetJitterMode(EJitterMode::Grid, 9);
///     renderer->RenderPasses(camera, world, target);
class MPAARenderer : public Prototype<MPAARenderer, AMultiPassRenderer, "MPAARenderer"> {
public:
    MPAARenderer(AVirtualDevice& device, AutoPtr<APassIterator> iterator, AutoPtr<AFrameRenderer> renderer,
                 bool progressive = false)
        : Prototype(device, std::move(iterator), std::move(renderer)), mProgressive(progressive) {}
    /// Neither suspended nor started.
    MPAARenderer(const MPAARenderer& other) : Prototype(other), mProgressive(other.mProgressive) {}

    /// Both answer false unless the iterator is an `MPAAIterator`; `SetJitterMode` also for offsets that are not all
    /// finite, which leave the pattern as it was.
    bool SetJitterMode(EJitterMode mode, int count, const vec2f* offsets = nullptr);
    bool RenderPasses(IRenderCamera* camera, IWorld* world, ATarget* target) override;

    bool RenderFrame() override { return mFrameRenderer && mFrameRenderer->RenderFrame(); }

    /// Each call draws one further pass, if any is left, and shows the mean so far. A call whose camera shows another
    /// view, whose world is another, or whose target has another size or format, starts over; an edit within the
    /// world is not seen, so after one the host suspends a call.
    bool Progressive() const { return mProgressive; }
    void Progressive(bool on) { mProgressive = on; }

    /// Calls draw nothing and leave the target alone. One such call makes progressive drawing start over.
    bool Suspended() const { return mSuspended; }
    void Suspended(bool on) { mSuspended = on; }

private:
    /// What the passes of a progressive accumulation show, all of which must be the same for them to be mixed.
    struct Subject {
        bool operator==(const Subject&) const = default;

        mat4f view;
        std::optional<mat4d> exactView;
        const ALocale* viewLocale = nullptr;
        mat4f projection;
        const IWorld* world = nullptr;
        int width = 0;
        int height = 0;
        EFormat format = EFormat::Unknown;
    };
    static Subject SubjectOf(const IRenderCamera* camera, const IWorld* world, const ATarget& target);

    MPAAIterator* JitterIterator() const;
    bool RenderNextPass(const Subject& subject, ATarget& target);

    bool mProgressive;
    bool mSuspended = false;
    bool mStarted = false;
    /// Of the accumulation under way.
    Subject mSubject;
};

} // namespace QEL::Graphics
