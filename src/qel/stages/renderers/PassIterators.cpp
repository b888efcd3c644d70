/*
 * Steps through the offsets of a jittered camera, whose pass index is the only record of the
 * position, and averages the pictures. `SetOriginTarget` must succeed before the first pass, since
 * it obtains the target that passes are drawn into and `Accumulate` reads from.
 */
#include <qel/stages/renderers/PassIterators.h>

#include <qel/platform/devices/parameters/AParameter.h>
#include <qel/stages/StageParameters.h>

namespace QEL::Graphics {

bool MPAAIterator::SetOriginTarget(const ATarget& target) {
    mCamera->PictureSize({target.Width(), target.Height()});
    if (Accumulator()) Accumulator()->BufferSize(target.Width(), target.Height());
    return mPassTarget.Require(Device(), {target.Width(), target.Height(), target.Format()});
}

bool MPAAIterator::NextPass() {
    if (IsTerminated()) return false;
    mCamera->PassIndex(Pass() + 1);
    return true;
}

bool MPAAIterator::PrevPass() {
    if (IsFirstPass()) return false;
    mCamera->PassIndex(Pass() - 1);
    return true;
}

void MPAAIterator::Reset() {
    mCamera->PassIndex(0);
    if (Accumulator()) Accumulator()->ResetAccumBuffer();
}

void MPAAIterator::UpdatePassParameters(AFrameRenderer& renderer) {
    if (IsTerminated()) return;

    // This also makes the camera follow a base camera that has moved.
    mCamera->PassIndex(Pass());

    for (const UString* name : {StandardNames::Target(), "finalDesc"_id})
        if (AParameter* target = renderer.GetParameter(name)) target->AsObject(mPassTarget.Get());
    if (AParameter* camera = renderer.GetParameter(StandardNames::Camera())) camera->AsObject(mCamera);
}

bool MPAAIterator::Accumulate() {
    if (!Accumulator()) return false;

    // The weights 1, 1/2 and 1/3 for passes 0, 1 and 2 keep the buffer a running mean, so it can
    // be shown after any pass.
    Accumulator()->SetBlending(0, EBlendOperation::Add, 1.0f / static_cast<float>(Pass() + 1));
    ATarget* const picture = mPassTarget.Get();
    return Accumulator()->AccumulateTargets({&picture, 1});
}

} // namespace QEL::Graphics
