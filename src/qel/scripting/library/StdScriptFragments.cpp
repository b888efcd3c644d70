/*
 * Writes the standard render passes and screen effects as scripts, registers them, and then wires
 * clones of them into two graphs. The screen effects bind their sources to an effect, draw a quad,
 * unbind the sources, set the output and restore the effect. The world passes share their inputs
 * and renderer through BeginWorldPass, and most of their drawing through RenderWorlds. Scripts
 * must be registered before graphs, because Feed silently skips a clone that is missing.
 */
#include <qel/scripting/library/StdScriptFragments.h>

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/library/FragmentBuilder.h>

namespace QEL::Graphics {
namespace {

using Type = EParameterType;

constexpr const wchar_t* kQuadState = L"FillNoZNoBlendNoCull";
constexpr const wchar_t* kSceneState = L"FillZNoBlendCullCCW";
constexpr const wchar_t* kBackground = L"1.0,0.9,0.8,0.0";

void RegisterDownSample() {
    ScriptBuilder script(L"DownSample", L"down sample scene effect", EFragmentType::Procedural);
    script.Inputs(Type::Target, {L"input"});

    script.Effect(L"downsample.fx").Bind(L"input", L"@input").State(kQuadState);
    // Half the width and half the height: an input of 512 by 512 gives a target of 256 by 256, a
    // quarter of the pixels.
    script.NewTarget(L"localDS", L"@input", L"0.5, 0.5").ClearAll(L"0,0,0,0").Render(L"Quad");
    // The source is released from the effect so that a later pass can draw into it without its
    // still being bound as a texture.
    script.Unbind(L"input").Output(L"localDS").RestoreEffect().Register();
}

void RegisterBloomBright() {
    ScriptBuilder script(L"BloomBright", L"compute bloom for the bright areas, a scene effect");
    script.Inputs(Type::Target, {L"input"});

    script.Effect(L"brightPass.fx").Bind(L"input", L"@input").State(kQuadState);
    script.NewTarget(L"bloomBright", L"@input").Do(L"Clear", L"0,0,0,0").Render(L"Quad");

    // The blur is split into a horizontal and a vertical pass. A target cannot be sampled while it
    // is drawn into, so the first pass goes to a second target.
    script.NewTarget(L"localBloom", L"@input").Effect(L"gaussianBlur.fx").Bind(L"input", L"bloomBright");
    script.Value(L"passScale", L"1,0").Value(L"width", L"25.0").Render(L"Quad");

    // "bloomBright" turns from source into destination. The new binding must come before the
    // render, since until then the effect still reads from the target. The width set for the first
    // pass holds for this one too.
    script.Target(L"bloomBright").Bind(L"input", L"localBloom").Value(L"passScale", L"0,1").Render(L"Quad");
    script.Unbind(L"input").Output(L"bloomBright").RestoreEffect().Register();
}

void RegisterTwoPassFilter() {
    ScriptBuilder script(L"TwoPassFilter", L"compute a two pass filter of the scene, a scene effect",
                         EFragmentType::Procedural);
    script.Inputs(Type::Target, {L"input"});
    // Added directly because Inputs sets no defaults. BloomOverDOF feeds neither of these two, so
    // it filters with the values given here.
    script.Fragment().AddInput("filter"_id, Type::String)->AsString(L"gaussianFilter");
    script.Fragment().AddInput("width"_id, Type::Float)->AsFloat(8);

    script.State(kQuadState).NewTarget(L"localH", L"@input").Effect(L"filter.fx").Bind(L"input", L"@input");

    // The callback is the host's; without it the effect keeps its own coefficients.
    script.Do(L"Call", L"ComputeFilterCoeffs", L"@filter", L"@width", L"filterCoeffs");
    // The first name is the effect's parameter, the second the script's variable that the call was
    // to fill.
    script.Do(L"If", L"filterCoeffs").Value(L"filterCoeffs", L"filterCoeffs").Do(L"EndIf");

    script.Value(L"passScale", L"1,0").Render(L"Quad");
    // The result goes to a target of its own and not back into the input, which other fragments
    // may still read: in BloomOverDOF it is the beauty pass.
    script.NewTarget(L"filtered", L"@input").Bind(L"input", L"localH").Value(L"passScale", L"0,1").Render(L"Quad");
    script.Unbind(L"input").Output(L"filtered").RestoreEffect().Register();
}

void RegisterZPass() {
    ScriptBuilder script(L"ZPass", L"do a z only render pass of all world objects");
    script.Inputs(Type::World, {L"world"}).Inputs(Type::Camera, {L"camera"}).Inputs(Type::Target, {L"refTarget"});

    script.Do(L"Nop").Renderer(L"::StdDrawAgents").State(kSceneState);
    // Spelled out because NewTarget would take the format from the model too. Here only the size
    // follows "refTarget", while the format is a single 32-bit float channel for depth.
    script.Do(L"AcquireTarget", L"zPass", L"EFORMAT_R32_FLOAT", L"@refTarget", L"1,1").Target(L"zPass");
    script.Camera().ClearAll(L"0,0,0,0").Effect(L"zPass.fx").Render(L"@world");
    script.Output(L"zPass").RestoreEffect().Register();
}

ScriptBuilder BeginWorldPass(const wchar_t* name, const wchar_t* description) {
    ScriptBuilder script(name, description);
    script.Inputs(Type::World, {L"world", L"skybox"}).Inputs(Type::Camera, {L"camera"});
    script.Inputs(Type::Target, {L"final"});
    return script.Renderer(L"::StdDrawAgents").State(kSceneState);
}

ScriptBuilder& RenderWorlds(ScriptBuilder& script) {
    // The skybox is optional, and is skipped when nothing is fed to that input. It comes first, so
    // that the world is drawn over it.
    return script.Do(L"If", L"@skybox").Render(L"@skybox").Do(L"EndIf").Render(L"@world");
}

void RegisterBeautyToMainPass() {
    auto script = BeginWorldPass(L"BeautyToMainPass", L"do a full render pass of all world objects to given target");
    // Drops an effect that an earlier script may have left in force, so that the objects are drawn
    // with their own.
    script.Target(L"@final").Camera().ClearAll(kBackground).RestoreEffect();
    RenderWorlds(script).Output(L"@final").Register();
}

void RegisterGoochToMainPass() {
    auto script = BeginWorldPass(L"GoochToMainPass", L"do a gooch render pass of all world objects to given target");
    // The raw literal keeps the backslashes of the path, which also serves as the name of the
    // effect's variable.
    script.Target(L"@final").Camera().ClearAll(kBackground).Effect(LR"(..\..\..\shaders\direct3d9\gooch.fx)");
    RenderWorlds(script).Output(L"@final").RestoreEffect().Register();
}

void RegisterBeautyPass() {
    auto script = BeginWorldPass(L"BeautyPass", L"do a full render pass of all world objects");
    // "final" only lends its shape here. The picture goes to a target of its own, which a graph
    // can pass on to several effects.
    script.NewTarget(L"beauty", L"@final").Camera().ClearAll(kBackground);
    RenderWorlds(script).Output(L"beauty").Register();
}

void RegisterApplyDOF() {
    ScriptBuilder script(L"ApplyDOF", L"dof scene effect");
    // The focus inputs reach no command; the effect finds its focus by itself.
    script.Inputs(Type::Target, {L"sharpScene", L"blurredScene", L"sceneZ"});
    script.Inputs(Type::Float, {L"centerOfFocus", L"depthOfFocus"});

    script.Effect(L"applyDof.fx").Bind(L"sceneZ", L"@sceneZ");
    script.Bind(L"sharpScene", L"@sharpScene").Bind(L"blurredScene", L"@blurredScene");
    // The result is shaped like the sharp scene, so a blurred scene of another size does not
    // change it.
    script.State(kQuadState).NewTarget(L"dofScene", L"@sharpScene").Render(L"Quad");
    script.Unbind(L"sceneZ").Unbind(L"sharpScene").Unbind(L"blurredScene");
    script.Output(L"dofScene").RestoreEffect().Register();
}

void RegisterCompositeOver() {
    ScriptBuilder script(L"CompositeOver", L"composite A Over B");
    script.Inputs(Type::Target, {L"A", L"B"});

    script.Effect(L"over.fx").Bind(L"A", L"@A").Bind(L"B", L"@B");
    script.State(kQuadState).NewTarget(L"scene", L"@A").Render(L"Quad");
    script.Unbind(L"A").Unbind(L"B").Output(L"scene").RestoreEffect().Register();
}

void RegisterDebugComposite() {
    constexpr const wchar_t* kWholeViewport = L"0.0,0.0,1.0,1.0";
    // Each viewport is left, top, width and height as fractions of the target. Five boxes 0.2
    // high, starting at 0.0, 0.2, 0.4, 0.6 and 0.8, fill the left edge from top to bottom.
    constexpr std::pair<const wchar_t*, const wchar_t*> kInsets[] = {
        {L"@buf0", L"0.0,0.0,0.2,0.2"}, {L"@buf1", L"0.0,0.2,0.2,0.2"}, {L"@buf2", L"0.0,0.4,0.2,0.2"},
        {L"@buf3", L"0.0,0.6,0.2,0.2"}, {L"@buf4", L"0.0,0.8,0.2,0.2"},
    };

    ScriptBuilder script(L"DebugComposite", L"multi-buffer composite");
    script.Inputs(Type::Target, {L"main", L"buf0", L"buf1", L"buf2", L"buf3", L"buf4", L"final"});

    script.Do(L"SetViewport", kWholeViewport).Effect(L"copy.fx").State(kQuadState);
    script.Target(L"@final").Bind(L"input", L"@main").Render(L"Quad");
    // The insets come after the main image and so lie over it. A buffer that is not fed is
    // skipped, and the main image stays visible in its box.
    for (const auto& [buffer, viewport] : kInsets)
        script.Do(L"If", buffer).Do(L"SetViewport", viewport).Bind(L"input", buffer).Render(L"Quad").Do(L"EndIf");
    // Without the reset, what is drawn next would be confined to the last inset's box.
    script.Unbind(L"input").Output(L"@final").Do(L"SetViewport", kWholeViewport).RestoreEffect().Register();
}

void RegisterBloomOverDOF() {
    const auto depth = CloneFragment("ZPass"_id);
    const auto beauty = CloneFragment("BeautyPass"_id);
    const auto half = CloneFragment("DownSample"_id);
    const auto blurred = CloneFragment("TwoPassFilter"_id);
    const auto bloom = CloneFragment("BloomBright"_id);
    const auto focused = CloneFragment("ApplyDOF"_id);
    const auto over = CloneFragment("CompositeOver"_id);
    const auto screen = CloneFragment("DebugComposite"_id);

    // The beauty pass is the common source: it is the sharp scene, and also the input of the blur
    // and of the bloom branch.
    Feed(beauty, blurred, "input"_id);
    Feed(depth, focused, "sceneZ"_id);
    Feed(beauty, focused, "sharpScene"_id);
    Feed(blurred, focused, "blurredScene"_id);

    // The bloom is computed from the half-size copy, which leaves its three passes a quarter of
    // the pixels.
    Feed(beauty, half, "input"_id);
    Feed(half, bloom, "input"_id);
    Feed(bloom, over, "A"_id);
    Feed(focused, over, "B"_id);

    // The graph is collected backwards from the root, so a fragment belongs to it only if its
    // output leads to "screen". The insets show the stages of the effect; "buf4" stays empty.
    Feed(over, screen, "main"_id);
    Feed(beauty, screen, "buf0"_id);
    Feed(blurred, screen, "buf1"_id);
    Feed(bloom, screen, "buf2"_id);
    Feed(focused, screen, "buf3"_id);
    RegisterGraph("BloomOverDOF"_id, screen, "SceneDraw"_id);
}

void RegisterBeautyOnly() {
    const auto beauty = CloneFragment("BeautyPass"_id);
    const auto screen = CloneFragment("DebugComposite"_id);
    // With no insets fed, the composite only copies the beauty pass to the final target.
    Feed(beauty, screen, "main"_id);
    RegisterGraph("BeautyOnly"_id, screen, "SceneDraw"_id);
}

} // namespace

void CreateStdScriptFragments() {
    // This one name stands for the whole set, which is registered together below.
    if (ObjModel::Factory().Contains("DownSample"_id)) return;

    RegisterDownSample();
    RegisterBloomBright();
    RegisterTwoPassFilter();
    RegisterZPass();
    RegisterBeautyToMainPass();
    RegisterGoochToMainPass();
    RegisterBeautyPass();
    RegisterApplyDOF();
    RegisterCompositeOver();
    RegisterDebugComposite();

    RegisterBloomOverDOF();
    RegisterBeautyOnly();
}

} // namespace QEL::Graphics
