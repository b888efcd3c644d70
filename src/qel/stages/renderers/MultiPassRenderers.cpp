/*
 * Runs an iterator's passes through a frame renderer, either all in one call or, in progressive
 * mode, at most one per call. For a pass, the iterator points the renderer at its camera and
 * target, the frame is drawn and accumulated, and the iterator steps on. The picture accumulated
 * so far is then copied into the caller's target. `BeginPasses` has to succeed first, since the
 * pass methods use the iterator and the frame renderer without a null test.
 */
#include <qel/stages/renderers/MultiPassRenderers.h>

#include <qel/platform/devices/parameters/AParameter.h>
#include <qel/stages/StageParameters.h>

namespace QEL::Graphics {

bool AMultiPassRenderer::RenderPasses(IRenderCamera* camera, IWorld* world, ATarget* target) {
    return BeginPasses(camera, world, target) && RenderAllPasses(*target);
}

bool AMultiPassRenderer::BeginPasses(IRenderCamera* camera, IWorld* world, const ATarget* target) {
    mCamera = camera;
    mWorld = world;
    return mIterator && mIterator->Accumulator() && mFrameRenderer && target;
}

bool AMultiPassRenderer::RenderPass() {
    mIterator->UpdatePassParameters(*mFrameRenderer);
    const bool drawn = RenderFrame();
    // This must come before `NextPass`, as the iterator takes the picture's weight from the
    // current pass index.
    const bool accumulated = mIterator->Accumulate();
    mIterator->NextPass();
    return drawn && accumulated;
}

bool AMultiPassRenderer::RenderAllPasses(ATarget& target) {
    bool allDrawn = true;
    mIterator->Reset();
    while (!mIterator->IsTerminated())
        allDrawn &= RenderPass();

    // `UpdateTarget` stands first in the condition, so that the picture is copied even when a pass
    // failed.
    return mIterator->UpdateTarget(&target) && allDrawn;
}

MPAAIterator* MPAARenderer::JitterIterator() const {
    const bool isOne = mIterator && mIterator->ClassName() == MPAAIterator::InterfaceID();
    return isOne ? static_cast<MPAAIterator*>(mIterator.Get()) : nullptr;
}

bool MPAARenderer::SetJitterMode(EJitterMode mode, int count, const vec2f* offsets) {
    MPAAIterator* iterator = JitterIterator();
    return iterator && iterator->SetJitterMode(mode, count, offsets);
}

bool MPAARenderer::RenderPasses(IRenderCamera* camera, IWorld* world, ATarget* target) {
    MPAAIterator* iterator = JitterIterator();
    if (!BeginPasses(camera, world, target) || !iterator) return false;

    iterator->SetOriginCamera(camera);
    if (!iterator->SetOriginTarget(*target)) return false;
    if (AParameter* parameter = mFrameRenderer->GetParameter(StandardNames::World())) parameter->AsObject(world);

    if (!mSuspended)
        return mProgressive ? RenderNextPass(SubjectOf(camera, world, *target), *target) : RenderAllPasses(*target);

    if (mProgressive) {
        mStarted = false;
        iterator->Reset();
    }
    return true;
}

MPAARenderer::Subject MPAARenderer::SubjectOf(const IRenderCamera* camera, const IWorld* world, const ATarget& target) {
    Subject subject{.world = world, .width = target.Width(), .height = target.Height(), .format = target.Format()};
    if (camera) {
        // The matrices are copied instead of the camera's address, so that a camera moved in place
        // makes the subjects differ.
        subject.view = *camera->ViewMatrix();
        if (const mat4d* exact = camera->ExactViewMatrix()) subject.exactView = *exact;
        subject.viewLocale = camera->ViewLocale();
        subject.projection = *camera->ProjectionMatrix();
    }
    return subject;
}

bool MPAARenderer::RenderNextPass(const Subject& subject, ATarget& target) {
    // The exchange yields the former flag, so the first call after construction or suspension
    // resets even for an equal subject.
    if (!std::exchange(mStarted, true) || subject != mSubject) mIterator->Reset();
    mSubject = subject;

    // With nine passes, calls 1 to 9 draw one each; call 10 draws nothing and copies the finished
    // mean again.
    const bool drawn = mIterator->IsTerminated() || RenderPass();
    return mIterator->UpdateTarget(&target) && drawn;
}

} // namespace QEL::Graphics
