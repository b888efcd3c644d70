#include <qel/effects/RetainedVisualEffects.h>

#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/callbacks/DrawingCallbacks.h>
#include <qel/effects/callbacks/SortRenderListByZ.h>
#include <qel/effects/reflection/ReflectCameraFragment.h>

namespace QEL::Graphics {

void InitRetainedVisualEffects() {
    if (ObjModel::Factory().Contains("VE_LineBufferAgent"_id)) return;

    AddNamedPrototypeIfAbsent<SortRenderListByZ>();
    AddNamedPrototypeIfAbsent<SetDrawCallback>();
    AddNamedPrototypeIfAbsent<OITCallback>();

    ReflectCameraAndGroundPlaneInitializer::InitializeAllFragments();
}

void ReflectCameraAndGroundPlaneInitializer::InitializeAllFragments() {
    AddNamedPrototypeIfAbsent<ReflectCameraFragment>();
}

} // namespace QEL::Graphics
