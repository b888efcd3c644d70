#include <qel/effects/RetainedVisualEffects.h>

#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/backgrounds/BackgroundSystemInitializer.h>
#include <qel/effects/callbacks/DrawingCallbacks.h>
#include <qel/effects/callbacks/SortRenderListByZ.h>
#include <qel/effects/ibl/IBLImageGeneratorFragment.h>
#include <qel/effects/itembuffer/ConnectivityTestAgent.h>
#include <qel/effects/itembuffer/ItemBufferAgents.h>
#include <qel/effects/itembuffer/LineBufferAgent.h>
#include <qel/effects/reflection/GroundPlaneFragment.h>
#include <qel/effects/reflection/ReflectCameraFragment.h>
#include <qel/effects/sky/SunAndSkyQuadFragment.h>
#include <qel/hiddenline/HiddenLineAgents.h>

namespace QEL::Graphics {

void InitRetainedVisualEffects() {
    if (ObjModel::Factory().Contains("VE_LineBufferAgent"_id)) return;

    AddNamedFactoryObject("VE_LineBufferAgent"_id, Make<LineBufferAgent>());
    AddNamedFactoryObject("VE_ItemBufferAgent"_id, Make<ItemBufferAgent>());
    AddNamedFactoryObject("VE_ItemBufferSwapAgent"_id, Make<ItemBufferSwapAgent>());
    AddNamedFactoryObject("VE_ConnectivityTestAgent"_id, Make<ConnectivityTestAgent>());
    // For the passes that draw object ids, which a merged mesh would lose: see NPR_NormalDepthIDPass.xml.
    AddNamedFactoryObject("VE_RawSceneFilterAgent"_id, Make<RawSceneFilterAgent>());

    AddNamedPrototypeIfAbsent<SortRenderListByZ>();
    AddNamedPrototypeIfAbsent<SetDrawCallback>();
    AddNamedPrototypeIfAbsent<OITCallback>();

    SunAndSkySystemInitializer::InitializeAllFragments();
    ReflectCameraAndGroundPlaneInitializer::InitializeAllFragments();
    BackgroundSystemInitializer::InitializeAllFragments();
    IBLGenerationInitializer::InitializeAllFragments();
}

void ReflectCameraAndGroundPlaneInitializer::InitializeAllFragments() {
    AddNamedPrototypeIfAbsent<ReflectCameraFragment>();
    AddNamedPrototypeIfAbsent<GroundPlaneFragment>();
}

} // namespace QEL::Graphics
