/*
 * Draws a scene under two named states from the device's state cache, and puts the caller's states
 * back afterwards.
 */
#include <qel/stages/scene/Draw2dStage.h>

#include <qel/platform/devices/device/ScopedDeviceState.h>
#include <qel/platform/devices/states/RenderStateCache.h>

namespace QEL::Graphics {

void Draw2dStage::InitializeParameterSets() {
    BaseStage::InitializeParameterSets();
    SetStageName(L"Draw2DStage");
}

void Draw2dStage::InitializePipeline() {
    SetAgentNames(StandardAgentNames("DrawOrderZAgent"_id));
    UpdatePipelineAndClear();
}

bool Draw2dStage::RunInternal(double, void*, bool draw) {
    if (!Context()) return true;

    SetTargets();
    const bool hasScene = InterpretParameters();
    // Targets and parameters have been brought up to date by now, even for a run that does not
    // draw.
    if (!draw) return AgentsUpToDate();

    AVirtualDevice& device = *VirtualDevice();
    const ScopedStates restore(device);
    // Applied only after `restore` has been set up, so these changes end with the scope.
    device.States().Acquire("ZAlways"_id)->Apply(device);
    device.States().Acquire("FillNoCull"_id)->Apply(device);
    ClearAndDraw(hasScene);
    return AgentsUpToDate();
}

} // namespace QEL::Graphics
