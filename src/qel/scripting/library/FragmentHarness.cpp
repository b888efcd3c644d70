/*
 * Registers small scripts, graphs and string fragments in the class factory, then runs them to
 * exercise the fragment machinery. CreateFragments comes first, because the later steps fetch what
 * they run by name with CloneFragment; for the same reason a graph is registered after the
 * fragments it is made of. The string graphs are interpreted without a device. Scripts and shaders
 * are drawn by a FrameRunner, which keeps one interpreter and one target for all its frames. A
 * shader is drawn through the script "compileTest", which takes the shader's name as an input.
 */
#include <qel/scripting/library/FragmentHarness.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/fragments/shading/FragmentCompiler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/scripting/common/ScriptResources.h>
#include <qel/scripting/library/FragmentBuilder.h>
#include <qel/scripting/library/StdScriptFragments.h>

namespace QEL::Graphics {
namespace {

using Type = EParameterType;

constexpr const wchar_t* kOpaqueState = L"FillZNoBlendCullCCW";
constexpr const wchar_t* kList = L"transparencyList";

void RegisterPaperPass() {
    ScriptBuilder script(L"PaperPass", L"Composite Image with paperBackground");
    script.Inputs(Type::Target, {L"final"});

    script.Do(L"Nop").State(kOpaqueState).Target(L"@final").Do(L"SetViewport", L"0.0,0.0,1.0,1.0");
    script.ClearAll(L"0,1,0,0").Render(L"Quad").Output(L"@final").Register();
}

// The chain yields a reference, so returning it copies the builder. The copy holds the same
// ScriptFragment, and the caller's commands go on at the end of that one script.
ScriptBuilder BeginScenePass(const wchar_t* name, const wchar_t* description) {
    ScriptBuilder script(name, description);
    return script.Inputs(Type::World, {L"world"}).Inputs(Type::Camera, {L"camera"}).Inputs(Type::Target, {L"final"});
}

ScriptBuilder BeginDraw3D(const wchar_t* name) {
    return BeginScenePass(name, L"an opaque stage feeding a transparent stage")
        .Do(L"Declare", kList, L"TraversalStateList");
}

/// Draws what is opaque, and leaves the rest sorted in the list.
void RenderOpaque(ScriptBuilder& script, const wchar_t* renderer) {
    // `renderer` is the name by which the script knows its renderer: the class name after
    // SetRenderer in Draw3D_1, a declared variable in Draw3D_2. The caller must have set that
    // renderer already. The list has to be attached before the world is rendered, since that
    // render fills it.
    script.Do(L"SetRenderParameter", renderer, L"TransparencyList", kList);
    script.State(kOpaqueState).Camera().Target(L"@final").ClearAll(L"1.0,1.0,1.0,0.0").Render(L"@world");
    // Sorting waits until the list is full and comes before the caller's blended render, whose
    // result depends on the order of drawing.
    script.Do(L"Call", L"VE_SortRenderListByZ", kList, L"@camera");
}

void RegisterDraw3D1() {
    // StdOpaqueAgents differs from StdDrawAgents by its TransparencyAgent.
    ScriptBuilder script = BeginDraw3D(L"Draw3D_1").Renderer(L"::StdOpaqueAgents");
    RenderOpaque(script, L"ScriptPipeRenderer");
    script.State(L"FillZBlendOverCullCCW").Render(kList).Output(L"@final").Register();
}

void RegisterDraw3D2() {
    constexpr const wchar_t* kRenderer = L"opaqueRenderer";

    ScriptBuilder script = BeginDraw3D(L"Draw3D_2");
    script.Do(L"Declare", kRenderer, L"ScriptPipeRenderer", L"::StdOpaqueAgents").Do(L"SetRenderer", kRenderer);
    RenderOpaque(script, kRenderer);
    // The list is drawn twice with opposite culling. The first pass shows the faces that the
    // opaque state culls, the second the faces turned to the camera, so the far side of a
    // transparent object is blended beneath its near side.
    script.State(L"FillZBlendOverCullCW").Render(kList);
    script.State(L"FillZBlendOverCullCCW").Render(kList).Output(L"@final").Register();
}

void RegisterCompileTest() {
    ScriptBuilder script = BeginScenePass(L"compileTest", L"fragment compiler test");
    script.Inputs(Type::String, {L"shaderName"});

    script.Renderer(L"::StdDrawAgents").State(kOpaqueState).Camera().Target(L"@final").ClearAll(L"0.4,0.4,0.5,0.0");
    // The effect is itself an input, so one registered script serves for any shader;
    // DrawWithShader fills the input in on its clone.
    script.Effect(L"@shaderName").Render(L"@world").Output(L"@final").Register();
}

void RegisterSimplestGraph() {
    const auto irradiance = CloneFragment("irradiance"_id);
    const auto geometry = CloneFragment("shaderGeom"_id);
    // The graph is registered only if both clones exist and the connection is made.
    // CreateFragments notices a failure by the missing graph.
    if (irradiance && geometry && FragmentGraph::Connect(irradiance->Output("L"_id), geometry->Input("Lw"_id)))
        RegisterGraph("SimplestGraph"_id, geometry);
}

template <class Fragment>
AutoPtr<AFragment> Named(const UString* name) {
    const auto fragment = Make<Fragment>();
    // Replaces the name that the constructor gave, which all instances of the class would
    // otherwise share.
    fragment->Name(name);
    return fragment;
}

void RegisterProcTest() {
    const auto one = Named<CombineStringsPF>("one"_id);
    const auto two = Named<CombineStringsPF>("two"_id);
    const auto three = Named<CombineStringsPF>("three"_id);
    const auto four = Named<CombineStringsPF>("four"_id);

    // Inputs go by index, as both are named "a". "one" makes "{ AB }", "two" makes "{ { AB }B }",
    // and "three", fed twice by "one", makes "{ { AB }{ AB } }". "four" joins the last two into "{
    // { { AB }B }{ { AB }{ AB } } }".
    Feed(one, two, 0);
    Feed(one, three, 0);
    Feed(one, three, 1);
    Feed(two, four, 0);
    Feed(three, four, 1);
    RegisterGraph("procTest"_id, four);
}

void RegisterInOutTest() {
    const auto inOutOne = Named<InOutPF>("IOOne"_id);
    const auto inOutTwo = Named<InOutPF>("IOTwo"_id);
    const auto appendOne = Named<CombineStringsPF>("AppendOne"_id);
    const auto appendTwo = Named<CombineStringsPF>("AppendTwo"_id);
    const auto appendThree = Named<CombineStringsPF>("AppendThree"_id);
    inOutTwo->Input(0)->AsString(L"In");
    inOutTwo->Input(0)->Name("In"_id);

    // "AppendTwo" makes "{ AB }", from which "AppendOne" makes "{ A{ AB } }". "IOTwo" joins its
    // own "In" to the text of "AppendThree", giving "In + { AB }". "IOOne" receives both results
    // and ends with "In + { AB } + { A{ AB } }".
    Feed(appendTwo, appendOne, 1);
    Feed(appendOne, inOutOne, 1);
    Feed(appendThree, inOutTwo, 1);
    Feed(inOutTwo, inOutOne, 0);
    RegisterGraph("inOutTest"_id, inOutOne);
}

void RegisterCookDistantLight() {
    const auto light = CloneFragment("distantLight"_id);
    const auto surface = CloneFragment("cook"_id);
    Feed(light, surface, "light0"_id);
    // Without the light Feed does nothing, and the surface alone would be registered under this
    // name; hence the test. RegisterGraph itself handles a null surface.
    if (light) RegisterGraph("cookDistantLight"_id, surface, "fullShader"_id);
}

/// Draws frames into the device's target 0 with an interpreter of its own.
class FrameRunner {
public:
    FrameRunner(AVirtualDevice& device, IWorld* world, IRenderCamera* camera)
        : mInterpreter(Make<ADrawContext>(&device).Get()), mTarget(device.Target(0)), mWorld(world), mCamera(camera) {}

    void DrawScene(const UString* name) { Draw(CloneFragment(name), mCamera, mWorld); }
    void DrawWithoutScene(const UString* name) { Draw(CloneFragment(name), nullptr, nullptr); }

    void DrawWithShader(const UString* shader) {
        // The script finds the shader by its name among the device's effects.
        const auto script = CloneFragment("compileTest"_id);
        InParameter* shaderName = script ? script->Input("shaderName"_id) : nullptr;
        // The effect must be in the device before the script runs, so it is generated here if need
        // be. A shader that yields none is skipped.
        if (!shaderName || !AcquireFragmentEffect(mInterpreter.VirtualDevice(), shader)) return;

        shaderName->AsString(shader->View());
        Draw(script, mCamera, mWorld);
    }

private:
    void Draw(const AutoPtr<AFragment>& fragment, IRenderCamera* camera, IWorld* world) {
        if (!fragment) return;

        // A false result alone is not reported; there must also be an error to describe.
        if (!mInterpreter.RenderFrame(fragment.Get(), camera, world, mTarget.Get()) && mInterpreter.HasError()) {
            const ScriptError& error = mInterpreter.LastError();
            Sys::Error(error.message, Format(L"%s %s", error.fragmentName, error.location));
        }

        StringBuilderA xml;
        // The text is dropped on return; only the writing of a fragment that has just run is
        // exercised.
        fragment->ToXML(xml);
        if (auto* swapChain = InterfaceCast<ASwapChain>(mTarget.Get())) swapChain->Present();
    }

    ScriptInterpreter mInterpreter;
    const AutoPtr<ATarget> mTarget;
    IWorld* const mWorld;
    IRenderCamera* const mCamera;
};

void RunPasses(FrameRunner&& frames) {
    // A name without a fragment gives a null clone, which Draw passes over, so one absent pass
    // does not stop the others.
    frames.DrawWithoutScene("PaperGraph"_id);
    frames.DrawScene("NormalPassFinal"_id);
    frames.DrawWithoutScene("EdgePostPassTest"_id);
    frames.DrawScene("Pastel1"_id);
    frames.DrawScene("BeautyToMainPass"_id);
}

void RunShaders(FrameRunner& frames, FragmentCompiler compiler) {
    const auto compile = [&](const UString* name) {
        // The result is not used here: DrawWithShader gets its effect through
        // AcquireFragmentEffect.
        if (const auto shader = CloneFragment(name))
            compiler.CompileShader(shader->Output(0), EShaderType::Pixel, true, "testShader"_id);
    };

    compile("blinnDistantLight"_id);
    frames.DrawWithShader("blinnDistantLight"_id);

    // Must precede the next two calls, which look the graph up by name.
    RegisterCookDistantLight();
    compile("cookDistantLight"_id);
    frames.DrawWithShader("cookDistantLight"_id);

    compile("ashikhminIsoDistantLight"_id);
    frames.DrawWithShader("ashikhminIsoSpecOnlyDistantLight"_id);
    frames.DrawWithShader("ashikhminIsoDistantLight"_id);
    frames.DrawWithShader("cook2LightTest"_id);
}

} // namespace

CombineStringsPF::CombineStringsPF() {
    Name("appendPF"_id);
    AddOutput("out"_id, Type::String);
    AddInput("a"_id, Type::String)->AsString(L"A");
    // Shares its name with the input before it, so the two are told apart by index.
    AddInput("a"_id, Type::String)->AsString(L"B");
}

bool CombineStringsPF::Run(AnyPointer) {
    EffectiveOutput(0)->AsString(L"{ " + EffectiveInput(0)->AsString() + EffectiveInput(1)->AsString() + L" }");
    return true;
}

InOutPF::InOutPF() {
    Name("inOutPF"_id);
    // Output 0 stands for this input, so the default set through the alias is the input's own.
    AddAlias(*AddInput("a"_id, Type::String))->AsString(L"A");
    AddInput("a"_id, Type::String)->AsString(L"B");
}

bool InOutPF::Run(AnyPointer) {
    // Both texts are read before the write, which replaces the first input. The defaults "A" and
    // "B" leave "A + B" there.
    EffectiveOutput(0)->AsString(EffectiveInput(0)->AsString() + L" + " + EffectiveInput(1)->AsString());
    return true;
}

void CreateFragments() {
    if (ObjModel::Factory().Contains("irradiance"_id)) return;

    CreateStdScriptFragments();
    CreateBaseShaderFragments();

    RegisterPaperPass();
    RegisterGraph("PaperGraph"_id, CloneFragment("PaperPass"_id), "SceneDraw"_id);
    RegisterDraw3D1();
    RegisterDraw3D2();
    RegisterCompileTest();

    RegisterSimplestGraph();
    // Cloning shows that the graph can be created as well as registered. On failure the string
    // classes and their graphs stay unregistered.
    if (!CloneFragment("SimplestGraph"_id)) return Sys::Error(L"SimplestGraph could not be created");

    RegisterUntilShutdown(Make<CombineStringsPF>());
    RegisterUntilShutdown(Make<InOutPF>());
    RegisterProcTest();
    RegisterInOutTest();
}

void RunFragTest(AVirtualDevice* device, void*, IWorld* world, IRenderCamera* camera) {
    CreateFragments();
    // The string fragments need no draw context, so they run even when there is no device.
    for (const UString* name : {"procTest"_id, "inOutTest"_id})
        if (const auto graph = InterfaceCast<FragmentGraph>(CloneFragment(name))) graph->Interpret(nullptr);
    if (!device) return;

    // The temporary runner ends with this statement, so the scenes below start with a fresh
    // interpreter.
    RunPasses(FrameRunner(*device, world, camera));

    FrameRunner frames(*device, world, camera);
    frames.DrawScene("Draw3D_1"_id);
    frames.DrawScene("Draw3D_2"_id);
    RunShaders(frames, FragmentCompiler(*device));
}

} // namespace QEL::Graphics
