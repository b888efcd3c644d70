/*
 * Moves a stage's arguments into the device and into the draw context that the stage owns. The
 * declaring methods have to run before the ones that apply values, because a name without a
 * parameter reads as unset. `SetTargets` needs only the device, while `ApplyViewArguments` also
 * writes to the context, so it may run only after `InitializeDrawContext`.
 */
#include <qel/stages/AContextStage.h>

#include <qel/platform/devices/cameras/IRenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>

namespace QEL::Graphics {

AContextStage::AContextStage(AVirtualDevice* device) : IStage(device) {}

AContextStage::~AContextStage() = default;

bool AContextStage::GetIsAborted() const {
    // Without a context the stage counts as not aborted, and an abort that is set at that time is
    // dropped.
    return mContext && mContext->IsAborted();
}

void AContextStage::SetIsAborted(bool aborted) {
    if (mContext) mContext->IsAborted(aborted);
}

void AContextStage::InitializeDrawContext() {
    mContext = Make<ADrawContext>(VirtualDevice());
}

void AContextStage::DeclareTargets() {
    for (const UString* name : {StandardNames::Target(), StandardNames::DepthStencil()}) {
        Arguments().Declare(name, EParameterType::Target);
        Properties().Declare(name, EParameterType::Target);
    }
}

void AContextStage::DeclareViewArguments() {
    Arguments().Declare(StandardNames::Viewport(), EParameterType::Box2);
    Arguments().Declare(StandardNames::OverrideEffectInstance(), EParameterType::EffectInstance);
    Arguments().Declare(StandardNames::Camera(), EParameterType::Camera);
    Arguments().Declare(StandardNames::Lighting(), EParameterType::Lighting);
}

bool AContextStage::SetTargets() {
    auto* color = Argument(StandardNames::Target()).AsObject<ATarget>();
    auto* depthStencil = Argument(StandardNames::DepthStencil()).AsObject<ATarget>();
    VirtualDevice()->SetTarget(color, depthStencil);

    SetProperty(StandardNames::Target(), color);
    SetProperty(StandardNames::DepthStencil(), depthStencil);
    return true;
}

bool AContextStage::ApplyViewArguments() {
    const _Box2 viewport = Argument(StandardNames::Viewport()).AsBox2();
    if (viewport.Width() > 0)
        VirtualDevice()->Viewport(viewport);
    else
        VirtualDevice()->ResetViewport();

    // A stage without a camera argument and one whose camera argument is empty differ here: the
    // first gets true at the end, the second false.
    const AParameter* cameraArgument = Arguments()[StandardNames::Camera()];
    const IRenderCamera* camera = cameraArgument ? cameraArgument->AsObject<IRenderCamera>() : nullptr;
    if (camera) camera->Activate(*mContext);

    // Without a lighting argument the context keeps its scheme. The override effect below is
    // written at every call, even when the stage lacks that argument.
    if (const AParameter* lighting = Arguments()[StandardNames::Lighting()])
        mContext->GlobalGraphicScheme(lighting->AsObject<GraphicScheme>());
    mContext->OverrideEffect(Argument(StandardNames::OverrideEffectInstance()).AsObject<EffectInstance>());

    return camera || !cameraArgument;
}

} // namespace QEL::Graphics
