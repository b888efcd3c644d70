/*
 * Registers the viewport fragments by name and wires clones of them into the
 * "ViewportRenderGraph". In that graph the viewport fragment is the end point: its run evaluates
 * the inputs it owns, which makes the fragments behind them choose strategy, effects and scheme
 * before the picture is made. The prototypes have to be registered before the graph is built,
 * because it is made from clones found by name.
 */
#include <qel/effects/viewport/ViewportFragment.h>

#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/compose/BranchFragments.h>
#include <qel/effects/lights/LightCullingFragment.h>
#include <qel/effects/viewport/LODFragments.h>
#include <qel/effects/viewport/SchemeFragments.h>
#include <qel/scripting/library/FragmentBuilder.h>

namespace QEL::Graphics {

ViewportFragment::ViewportFragment() {
    Name("ViewportFragment"_id);
    // Run evaluates the marked inputs in the order in which they are added here. "effect" has to
    // stay last of them, as it depends on what the others set up.
    AddInput("lodStrategy"_id, EParameterType::CountedObject)->EvaluatedByOwner(true);
    AddInput("sceneEffectDone"_id, EParameterType::Bool)->EvaluatedByOwner(true);
    AddInput("activeGraphicScheme"_id, EParameterType::Lighting)->EvaluatedByOwner(true);
    AddInput("effect"_id, EParameterType::Target)->EvaluatedByOwner(true);
    AddInput("lodAdjustorDone"_id, EParameterType::Bool);
    AddOutput("effectOutput"_id, EParameterType::Target);
    AddOutput("completed"_id, EParameterType::Bool);
}

bool ViewportFragment::Run(AnyPointer context) {
    for (int index = 0; index < InputCount(); ++index) {
        InParameter* input = Input(index);
        // The first failure ends the run, so no effect is drawn after a failed choice, and both
        // outputs keep their old values.
        if (input->EvaluatedByOwner() && !FragmentGraph::EvaluateParameter(input, context, false)) return false;
    }

    EffectiveOutput(0)->CopyValue(*FindInputFromName("effect"_id));
    // This input is not marked as the owner's, so the loop above passes it by and its value is
    // only read here.
    EffectiveOutput(1)->AsBool(FindInputFromName("lodAdjustorDone"_id)->AsBool());
    return true;
}

} // namespace QEL::Graphics

namespace QEL::Utilities {

using namespace Graphics;

bool InitializeViewportFragments() {
    AddNamedPrototype<FrameRatePressureFragment>();
    AddNamedPrototype<LODSelectorFragment>();
    AddNamedPrototype<LODAdjustorFragment>();
    AddNamedPrototype<SceneEffectSchemeFragment>();
    AddNamedPrototype<LightingSchemeFragment>();
    AddNamedPrototype<ShadowSchemeFragment>();
    AddNamedPrototype<ShadowMapRendererFragment>();
    AddNamedPrototype<ViewportFragment>();
    AddNamedPrototype<LightCullingFragment>();
    AddNamedPrototype<BackingStoreFragment>();
    AddNamedPrototype<EvaluateFragment>();
    return InitializeViewportRenderGraph();
}

bool InitializeViewportRenderGraph() {
    const auto pressure = CloneFragment("FrameRatePressure"_id);
    const auto selector = CloneFragment("LODSelector"_id);
    const auto adjustor = CloneFragment("LODAdjustor"_id);
    const auto sceneEffects = CloneFragment("SceneEffectScheme"_id);
    const auto lighting = CloneFragment("LightingScheme"_id);
    const auto culling = CloneFragment("LightCullingFragment"_id);
    const auto shadows = CloneFragment("ShadowScheme"_id);
    const auto shadowMaps = CloneFragment("ShadowMapRendererFragment"_id);
    const auto viewport = CloneFragment("ViewportFragment"_id);
    // Checked before any wiring, so a name without a prototype leaves no half-built graph
    // registered.
    for (const auto& fragment :
         {pressure, selector, adjustor, sceneEffects, lighting, culling, shadows, shadowMaps, viewport})
        if (!fragment) return false;

    // One clone feeds all five, so they share a single record, and what the adjustor writes to it
    // reaches the others.
    for (const auto& reader : {selector, adjustor, lighting, sceneEffects, shadows})
        Feed(pressure, reader, "framePressure"_id);
    Feed(selector, viewport, "lodStrategy"_id);
    Feed(sceneEffects, viewport, "sceneEffectDone"_id);
    // The name is that of the reader's input; the lighting fragment calls its output
    // "activeGraphicScheme". From here the scheme goes through culling, shadows and shadow maps to
    // the viewport, so evaluating that one input brings the whole chain up to date.
    Feed(lighting, culling, "cullingGraphicScheme"_id);
    Feed(culling, shadows, "activeGraphicScheme"_id);
    Feed(shadows, shadowMaps, "activeGraphicScheme"_id);
    Feed(shadowMaps, viewport, "activeGraphicScheme"_id);
    Feed(adjustor, viewport, "lodAdjustorDone"_id);

    const auto graph = Make<FragmentGraph>();
    graph->Name("ViewportRenderGraph"_id);
    graph->AddKeyword("SceneDraw"_id);
    graph->AddGraph(viewport->Output("effectOutput"_id));
    graph->AddGraph(viewport->Output("completed"_id));
    AddNamedFactoryObject(graph->Name(), graph);
    return true;
}

} // namespace QEL::Utilities
