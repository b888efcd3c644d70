/*
 * Turns the mode and frame rate in the shared FramePressure into choices of effects, lights and
 * shadows. The scene effect fragment follows SkipEffect alone, while the lighting and shadow
 * fragments pick one of three inputs through ChooseQuality. A scheme passes from the lighting
 * fragment by way of "activeGraphicScheme" to the shadow fragment, which sets the shadowers of its
 * lights, and then to the renderer, which runs the graphs attached to those shadowers. The
 * shadowers must be set before the renderer runs, since it reads them from the lights.
 */
#include <qel/effects/viewport/SchemeFragments.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/scripting/ScriptInterpreter.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

// The values index the arrays of names below, so both lists of names must run from low to high.
enum EQuality { Low, Medium, High, QualityCount };

using NamesByQuality = std::array<const UString*, QualityCount>;

NamesByQuality SchemeNames() {
    return {"lowGraphicScheme"_id, "mediumGraphicScheme"_id, "highGraphicScheme"_id};
}

NamesByQuality ShadowerListNames() {
    return {"lowShadowerList"_id, "mediumShadowerList"_id, "highShadowerList"_id};
}

const UString* ActiveSchemeID() {
    return "activeGraphicScheme"_id;
}

/// The two bounds of an interactive view's medium quality are in tolerances from the desired frame rate.
EQuality ChooseQuality(const FramePressure& pressure, double mediumFrom, double highFrom) {
    if (!pressure.IsInteractive()) return pressure.IsProgressive() ? Medium : High;

    const double tolerance = pressure.FrameRateDelta(EAdaptiveRenderMode::Interactive);
    const auto isBelow = [&](double bound) {
        // With 20 frames desired and a tolerance of 0.1, the bounds -2 and 0 give low below 16,
        // medium below 20 and high from there on; -1 and 1 put the limits at 18 and 22. A negative
        // average counts as 0, so a desired rate of 0 always gives high.
        return std::max(pressure.mAverageFrameRate, 0.0) < pressure.DesiredFrameRate() * (1 + bound * tolerance);
    };
    if (isBelow(mediumFrom)) return Low;
    return isBelow(highFrom) ? Medium : High;
}

} // namespace

SceneEffectSchemeFragment::SceneEffectSchemeFragment() {
    Name("SceneEffectScheme"_id);
    AddInput("framePressure"_id, EParameterType::CountedObject);
    for (const UString* name : {"EnableSSAO"_id, "EnableReflection"_id, "EnableNPR"_id})
        AddInput(name, EParameterType::Bool)->AsBool(true);
    AddOutput("sceneEffectDone"_id, EParameterType::Bool);
}

bool SceneEffectSchemeFragment::Run(AnyPointer) {
    const FramePressure* pressure = FramePressureOf(*this);
    if (!pressure) return false;
    if (!Parent()) return true;

    AParameter* reflection = Parent()->Input("EnableReflection"_id);
    AParameter* stylization = Parent()->Input("EnableNPR"_id);
    // Both are looked up before the first write, so that a graph with only one of them is left as
    // it was.
    if (!reflection || !stylization) return false;

    for (AParameter* effect : {FindInputFromName("EnableSSAO"_id), reflection, stylization})
        effect->AsBool(!pressure->SkipEffect());
    // The value is the same after each successful run; ViewportFragment evaluates this output only
    // to make the run happen.
    EffectiveOutput(0)->AsBool(true);
    return true;
}

LightingSchemeFragment::LightingSchemeFragment() {
    Name("LightingScheme"_id);
    AddInput("framePressure"_id, EParameterType::CountedObject);
    for (const UString* name : SchemeNames())
        AddInput(name, EParameterType::Lighting);
    AddOutput(ActiveSchemeID(), EParameterType::Lighting);
}

bool LightingSchemeFragment::Run(AnyPointer context) {
    const FramePressure* pressure = FramePressureOf(*this);
    const auto* interpreter = context.As<ScriptInterpreter>();
    if (!pressure || !interpreter) return false;

    ADrawContext& drawContext = interpreter->DrawContext();
    auto* scheme = FindInputFromName(SchemeNames()[ChooseQuality(*pressure, -2, 0)])->AsObject<GraphicScheme>();
    if (scheme && scheme != drawContext.GlobalGraphicScheme()) drawContext.GlobalGraphicScheme(scheme);

    // Read back from the context, so that an empty input still passes on the scheme in force.
    EffectiveOutput(0)->AsObject(drawContext.GlobalGraphicScheme());
    return true;
}

ShadowSchemeFragment::ShadowSchemeFragment() {
    Name("ShadowScheme"_id);
    AddInput("framePressure"_id, EParameterType::CountedObject);
    AddInput(ActiveSchemeID(), EParameterType::Lighting);
    for (const UString* name : ShadowerListNames())
        AddInput(name, EParameterType::CountedObject);
    AddOutput(ActiveSchemeID(), EParameterType::Lighting);
    AddOutput("shadowerList"_id, EParameterType::CountedObject);
}

bool ShadowSchemeFragment::Run(AnyPointer) {
    auto* scheme = FindInputFromName(ActiveSchemeID())->AsObject<GraphicScheme>();
    const auto isGiven = [this](const UString* name) { return FindInputFromName(name)->HasValue(); };

    // With a list missing, neither the record nor a scheme is needed, the lights keep their
    // shadowers, and even a null scheme is passed on.
    if (std::ranges::all_of(ShadowerListNames(), isGiven)) {
        const FramePressure* pressure = FramePressureOf(*this);
        if (!pressure || !scheme) return false;

        const UString* chosen = ShadowerListNames()[ChooseQuality(*pressure, -1, 1)];
        auto* shadowers = FindInputFromName(chosen)->AsObject<ListOfShadower>();
        if (!shadowers) return false;

        // Lights past the end of the list lose their shadower, so none is left over from another
        // quality. Entries beyond the last light are ignored.
        for (std::size_t i = 0; i < scheme->Lights().size(); ++i)
            scheme->Lights()[i]->Shadower(i < shadowers->size() ? (*shadowers)[i].Get() : nullptr);
        EffectiveOutput(1)->AsObject(shadowers);
    }

    EffectiveOutput(0)->AsObject(scheme);
    return true;
}

ShadowMapRendererFragment::ShadowMapRendererFragment() {
    Name("ShadowMapRendererFragment"_id);
    AddInput(ActiveSchemeID(), EParameterType::Lighting);
    AddInput("ShadowMapRenderer"_id, EParameterType::CountedObject);
    AddOutput(ActiveSchemeID(), EParameterType::Lighting);
}

bool ShadowMapRendererFragment::Run(AnyPointer context) {
    const AutoPtr<GraphicScheme> scheme = FindInputFromName(ActiveSchemeID())->AsObject<GraphicScheme>();
    if (!scheme) return false;

    // All graphs are collected before the first one runs, so a shadower without a graph fails the
    // run before anything is drawn. Lights that share a shadower add its graph once each, and it
    // then runs once for each.
    std::vector<AutoPtr<FragmentGraph>> renderers;
    for (const LightInstance* light : scheme->Lights()) {
        if (!light->Shadower()) continue;

        renderers.emplace_back(
            InterfaceCast<FragmentGraph>(light->Shadower()->GetAttachmentRefCountedData(RendererID())));
        if (!renderers.back()) return false;
    }

    for (const AutoPtr<FragmentGraph>& renderer : renderers) {
        renderer->Parent(Parent());
        // The parent is lent for this one run only. The guard takes it back at the end of each
        // turn, so that the graph, which belongs to the shadower, keeps no link to this one.
        const ScopeGuard disown([&] { renderer->Parent(nullptr); });
        renderer->Interpret(context);
    }

    EffectiveOutput(0)->AsObject(scheme);
    return true;
}

} // namespace QEL::Graphics
