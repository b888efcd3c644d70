/*
 * Renders Lua script fragments and checks the pixels, device states, parameters, error texts and
 * XML that come of it. The fixture wraps a script body in a fragment and renders it with an
 * interpreter that lives as long as the test, so a Lua global set by one render is still there in
 * the next, and several tests carry state over that way. Errors gather until TakeErrors takes
 * them, so a test that expects a failure takes its errors before the next exact comparison. For
 * sorting, patterns and messages of library calls, the expected text comes from running the same
 * chunk in a plain Lua state.
 */
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/fragments/shading/FragmentCompiler.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/scripting/lua/LuaInterpreter.h>
#include <qel/stages/BaseStage.h>
#include <qel/stages/renderers/StageRenderer.h>

#include <support/AllocationFaults.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/Scenes.h>
#include <support/ScriptTest.h>
#include <support/ThreadTime.h>

#include <chrono>
#include <filesystem>
#include <limits>

#include <lua.hpp>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

/// Gives every script `F`, `input(name)`, `new(type)`, `acquire(type, ...)` and `begin()`, which makes ready to draw.
constexpr const char* kPrelude = R"lua(
F, input = require("Fragment"), Fragment.EffectiveInput
function new(type, shared) return F.CreateParameter("scratch", F[type .. "PARAM"], shared) end
function acquire(type, ...) local p = new(type) F.AcquireObject(p, ...) return p end
function begin(agents)
    local renderer = acquire("RENDERER", "ScriptPipeRenderer")
    renderer:AsRenderer():Configuration(F.FindGlobal(agents or "StdDrawAgents"))
    F.SetRenderer(renderer)
    F.SetTarget(0, input("final"))
    F.SetCamera(input("camera"))
end
)lua";

// The pixel is tint * gain * SCALE, and SCALE is defined nowhere in the text, so whoever loads the
// effect has to pass it as a macro. With SCALE=2.0 and a gain of 0.5 the factors cancel and the
// pixel shows the tint itself; with SCALE=1.0 the default gain of 1 does the same.
constexpr const char* kTintEffect = R"(
#include "qel/ScreenQuad.fxh"
uniform vec4 tint;
uniform float gain = 1;
pixel Fill { void main() { color = tint * gain * SCALE; } }
technique Main { pass P0 { vertex = Place; pixel = Fill; } }
)";

// GoogleTest builds a new fixture for each test, so Lua globals, limits and the count of names
// start afresh in each, while all renders within one test share them.
class LuaTest : public ScriptTest {
protected:
    // The interpreter draws through this context. An interpreter that is not given one cannot
    // create a depth stencil, which the mistakes test checks with a second interpreter.
    LuaTest() { mLua.DrawContext(&Context()); }

    // Makes a fragment ready to render. The chunk has to set a global table that bears the
    // fragment's name and has a Run function, since the interpreter looks for the table under that
    // name; a chunk that leaves a number there fails with "no table".
    AutoPtr<LuaFragment> Chunk(const std::string& name, const std::string& chunk,
                               AFragment::CreationType creation = AFragment::CreationType::Code) {
        const auto fragment = Make<LuaFragment>(creation);
        fragment->Name(InternA(name));
        // The prelude runs as part of each chunk, so its helpers are there both while the chunk
        // loads and later in Run. Line numbers in Lua's messages count the prelude's lines too.
        fragment->Script(kPrelude + chunk);
        fragment->AddStdTargetParameters();
        fragment->AddStdPipelineParameters();
        // The inputs filled from here on are made by the two calls above, so those have to come
        // first. The prelude's `begin` reads "final" and "camera", and scripts that draw the scene
        // read "world".
        fragment->Input("final"_id)->AsObject(ColorTarget());
        fragment->Input("camera"_id)->AsObject(&Camera());
        fragment->Input("world"_id)->AsObject(mWorld);
        return fragment;
    }

    /// A fragment of a new name whose "Run" is `body`.
    AutoPtr<LuaFragment> Running(const std::string& body) {
        // A chunk is loaded once for its name, as the test with `loads == 1` shows. With one fixed
        // name, the second body of a test would not be loaded and the first would run again, so
        // the number goes up with each call: Test1, Test2 and so on.
        const std::string name = "Test" + std::to_string(++mCount);
        // The line break after the body keeps a comment at the body's end from swallowing "end}".
        // A body may also close the function itself: one that begins with "end}" puts what follows
        // it into the chunk, outside Run.
        return Chunk(name, name + " = {Run = function()\n" + body + "\nend}");
    }

    // The fragment is a temporary that is let go when the statement ends, so a test that renders
    // the same fragment twice or reads its parameters afterwards uses Running instead.
    bool RunLua(const std::string& body) { return mLua.Render(Running(body).Get()); }

    /// Runs `chunk`, which sets the global `Answers` to a text, in a fragment of the name, and answers that text.
    std::string AnswersOf(const std::string& name, const std::string& chunk) {
        // The chunk does its work while it loads, and Run then only copies the global into an
        // input that the host can read. The table is appended on the chunk's last line, so that
        // line must not end in a Lua comment.
        const auto fragment =
            Chunk(name, chunk + " " + name + " = {Run = function() F.Inputs().answers:AsString(Answers) end}");
        // The input has to be there before the render, because Run looks it up by name.
        fragment->AddInput("answers"_id, EParameterType::String);
        // ASSERT_TRUE would return without a value, which a function that returns a string cannot
        // do, so a failed render is recorded here and the text is still read.
        EXPECT_TRUE(mLua.Render(fragment.Get()));
        return ToUTF8(fragment->Input("answers"_id)->AsString());
    }

    // Adds a quad 24 units wide and high around (x, 0) at depth z; a smaller z is nearer to the
    // camera. At x = -5 it spans -17 to 7 and at x = 5 it spans -7 to 17, so the two overlap at
    // the origin.
    void AddQuad(float x, float z, const vec4f& color) {
        mWorld->Add(NodeOf(QuadMesh({x - 12, -12}, {x + 12, 12}, z), Solid(color)).Get());
    }

    // Keeps loaded chunks, Lua globals, shared parameters and limits between the renders of one
    // test.
    LuaInterpreter mLua;
    AutoPtr<IWorld> mWorld = ListWorldOf();
    // Numbers the names that Running gives out.
    int mCount = 0;
};

// Draws one scene in three ways, by the Draw helper, by a stage renderer and by a script, and asks
// for the same picture to the last bit.
TEST_F(LuaTest, DrawsAWorldLikeABaseStageAndTheAgentsAlone) {
    AddQuad(-5, 1, kRed);
    AddQuad(5, 2, kGreen);
    const PixelImage expected = Draw(*mWorld);
    // No quad reaches the corner, so this pixel is the background of the first drawing. Both other
    // ways get it as their clear colour, as otherwise the pictures would differ wherever nothing
    // is drawn.
    const vec4f background = Pixel(0, 0);

    const auto stage = Make<BaseStage>(&Device());
    stage->Initialize(true);
    stage->Arguments()["DepthStencil"_id]->AsObject(DepthTarget());
    stage->Arguments()["BackgroundColor"_id]->AsFloat4(background);
    StageRenderer renderer(&Device(), stage);
    renderer.GetParameter("World"_id)->AsObject(mWorld);
    renderer.GetParameter("Camera"_id)->AsObject(&Camera());
    renderer.GetParameter("Target"_id)->AsObject(ColorTarget());
    // Blue wipes the earlier drawing, so a way that draws nothing cannot pass by leaving the
    // expected picture in place. The same is done again before the script runs.
    Device().Clear(EClearFlags::All, kBlue);
    ASSERT_TRUE(renderer.RenderFrame());
    EXPECT_EQ(MaxDifference(Picture(), expected), 0);
    Device().Clear(EClearFlags::All, kBlue);

    const auto fragment = Running(R"(begin() F.Clear(input("background"), 1) F.Render(input("world")))");
    fragment->AddInput("background"_id, EParameterType::Float4)->AsFloat4(background);
    ASSERT_TRUE(mLua.Render(fragment.Get()));
    EXPECT_EQ(MaxDifference(Picture(), expected), 0);
    // Both quads cover the origin, and the red one at z = 1 hides the green one at z = 2.
    EXPECT_THAT(ColorAt({0, 0, 1}), IsColor(kRed));
}

// The quads are added near before far, the wrong order for blending, so the result is right only
// if the callback has sorted the list.
TEST_F(LuaTest, TheCallbackSortsTransparentItemsFromFarToNear) {
    AddQuad(0, 1, {1, 0, 0, 0.5f});
    AddQuad(0, 2, {0, 1, 0, 0.5f});
    // Drawing the world with the opaque agents fills the list that was given to the renderer as
    // its TransparencyList; the script then sorts that list and draws it with blending. The sort
    // needs a camera to measure from, so Execute with the list alone answers false. A list is no
    // callback, hence the nil.
    ASSERT_TRUE(RunLua(R"(
        begin("StdOpaqueAgents") F.Clear({0, 0, 0, 1}, 1)
        local list = acquire("COUNTEDOBJECT", "TraversalStateList")
        F.GetRenderer():GetParameter("TransparencyList"):SetFrom(list)
        F.Render(input("world"))
        local sort = acquire("COUNTEDOBJECT", "VOD_SortRenderListByZ"):AsScriptCallback()
        assert(not sort:Execute(list) and sort:Execute(list, input("camera")))
        assert(list:AsScriptCallback() == nil)
        local states = acquire("EXTENDEDSTATESETTER"):AsExtendedStateSetter()
        states:RenderState("BlendMultOver") states:Commit() F.Render(list) states:Restore())"));
    // Green is drawn first over black and gives 0.5; red at half opacity then gives red 0.5 and
    // leaves green at 0.5 * 0.5 = 0.25. In the unsorted order the two values would be swapped.
    EXPECT_NEAR(ColorAt({}).x, 0.5f, 0.01f);
    EXPECT_NEAR(ColorAt({}).y, 0.25f, 0.01f);
}

TEST_F(LuaTest, ClearsRegionsOfATargetThatItAcquired) {
    // The size is {20, 21} scaled by {0.5, 0.5}: 20 gives 10, and 10.5 is cut to 10.
    const auto fragment = Running(R"(
        local output = F.EffectiveOutput("output")
        F.AcquireTarget(output, input("final"), {20, 21}, {0.5, 0.5}, false)
        F.SetTarget(0, output)
        F.Clear({0, 0, 1, 1})
        F.ClearRegion({0.25, 0.25, 0.75, 0.75}, {1, 0, 0, 1}))");
    ASSERT_TRUE(mLua.Render(fragment.Get()));

    const ATarget* const target = fragment->Output(0)->AsObject<ATarget>();
    EXPECT_EQ(vec2i(target->Width(), target->Height()), vec2i(10, 10));
    // The region runs from 0.25 * 10 = 2.5 to 0.75 * 10 = 7.5 and covers the columns 3 to 7. Each
    // border is checked from both sides, in row 5, which lies inside the region.
    for (const auto& [x, color] : {std::pair{2, kBlue}, {3, kRed}, {7, kRed}, {8, kBlue}})
        EXPECT_THAT(Pixel(x, 5, target), IsColor(color)) << x;
    // Clear got a colour and no depth, and the depth target still has to read 1.
    EXPECT_EQ(Depth(0, 0, Device().DepthStencilTarget()), 1.0f);

    // A second render of the same fragment has to find the output's target as it was and keep it
    // rather than acquire another one.
    ASSERT_TRUE(mLua.Render(fragment.Get()));
    EXPECT_EQ(fragment->Output(0)->AsObject<ATarget>(), target);
}

TEST_F(LuaTest, ViewportAndScissorKeepTheirShareOfANewTarget) {
    // The viewport and the scissor are set while the large target is current and are given as
    // shares, so they have to be worked out again once the 16 by 32 target takes its place.
    ASSERT_TRUE(RunLua(R"(
        begin() F.SetViewport({0.25, 0, 0.75, 0.5}) F.SetScissorRect({-0.5, -0.5, 1, 1})
        local small = new("TARGET", true)
        F.AcquireTarget(small, "EFORMAT_R32_FLOAT", {16, 32})
        assert(small:AsTarget():Format() == "EFORMAT_R32_FLOAT" and small:AsTarget():Size()[2] == 32)
        F.SetTarget(0, small) F.Clear())"));
    // Across a width of 16, 0.25 and 0.75 give 4 and 12; across a height of 32, 0 and 0.5 give 0
    // and 16.
    EXPECT_EQ(Device().Viewport(), _Box2(4, 0, 12, 16));
    // The scissor starts at -0.5 and extends by 1, so it ends at 0.5: 8 of 16 and 16 of 32. The
    // part before 0 is cut off.
    EXPECT_EQ(Device().ScissorRect(), _Box2(0, 0, 8, 16));
    EXPECT_FALSE(Device().Target(0)->IsReady()) << "a shared target goes back when the render ends";
}

TEST_F(LuaTest, ASmallerTargetIsDrawnWithTheDepthTargetOfALargerOne) {
    // With the nearer quad added first, the result is red only if the depth test works: without
    // it, the green quad drawn later would cover the red one.
    AddQuad(0, 1, kRed);
    AddQuad(0, 2, kGreen);
    ASSERT_TRUE(RunLua(R"(
        begin() F.Clear()
        local small = new("TARGET")
        F.AcquireTarget(small, input("final"), {32, 16})
        F.SetTarget(0, small) F.Clear({0, 0, 1, 1}, 1) F.Render(input("world")))"));
    // The width of 64 shows that the larger depth target stayed in use beside the colour target of
    // 32 by 16.
    EXPECT_EQ(Device().DepthStencilTarget()->Width(), 64);
    // The middle of the small target shows the nearer quad, so the scene is fitted to the small
    // size and not cut to a corner of the large one. Near the upper edge, at (16, 1), only the
    // background is left.
    EXPECT_THAT(Pixel(16, 8, Device().Target(0)), IsColor(kRed));
    EXPECT_THAT(Pixel(16, 1, Device().Target(0)), IsColor(kBlue));
}

// A script may put the host's own target into a shared parameter for which a target was acquired.
// What is given back when the render ends has to be the acquired target and not whatever the
// parameter holds by then.
TEST_F(LuaTest, TheTargetOfTheHostIsNotGivenBackInPlaceOfAnAcquiredOne) {
    // Two ways to put the target of the host into `p`: a copy from the other parameter, and the
    // object itself. Each is the end of a call that begins with "p:".
    for (const std::string assignment : {R"(SetFrom(input("final")))", R"(AsTarget(input("final"):AsTarget()))"}) {
        // Here the host's target replaces the acquired one, so the parameter no longer holds what
        // has to go back.
        ASSERT_TRUE(RunLua(R"(local p = new("TARGET", true) F.AcquireTarget(p, input("final")) p:)" + assignment));
        EXPECT_TRUE(ColorTarget()->IsReady()) << assignment;

        // The order is turned round: the parameter holds the host's target first, and acquiring
        // one of 8 by 8 replaces it. That must not release the host's target, which stays ready
        // and 64 wide.
        ASSERT_TRUE(RunLua(R"(local p = new("TARGET", true) p:)" + assignment +
                           R"( F.AcquireTarget(p, input("final"), {8, 8}))"));
        EXPECT_TRUE(ColorTarget()->IsReady() && ColorTarget()->Width() == 64) << "replaced: " << assignment;
    }
}

TEST_F(LuaTest, CopiesDepthAndStencil) {
    // Only `from` is cleared to depth 0.25 and stencil 7, and `to` is the current depth target at
    // the end, so the values read below can only have come through the copy. The last Clear has no
    // arguments and has to leave them alone.
    ASSERT_TRUE(RunLua(R"(
        local from, to = new("TARGET"), new("TARGET")
        F.AcquireTarget(from, "EFORMAT_D24S8", input("final")) F.AcquireTarget(to, from)
        begin() F.SetDepthStencil(from) F.Clear(nil, 0.25, 7)
        F.CopyDepthStencil(from, to) F.SetDepthStencil(to) F.Clear())"));
    EXPECT_NEAR(Depth(3, 3, Device().DepthStencilTarget()), 0.25f, 1e-5f);
    EXPECT_EQ(Stencil(3, 3, Device().DepthStencilTarget()), 7);
}

TEST_F(LuaTest, EffectsTakeMacrosConnectedInputsLiteralsTargetsAndImages) {
    Files().Write("tint.fx", kTintEffect);
    // The tint is drawn into a target of its own first and then copied to "final" by a second
    // effect, so the final pixel depends on the macro, the literal gain, the connected input and a
    // target used as a texture.
    const auto fragment = Running(R"(
        begin()
        local first, tint, copy = new("TARGET", true), acquire("EFFECTINSTANCE", "tint.fx", "Main", "SCALE=2.0"),
                                  acquire("EFFECTINSTANCE", "copy.fx")
        F.AcquireTarget(first, input("final")) F.SetTarget(0, first)
        tint:AsEffectInstance():SetParameter("gain", 0.5)
        F.SetEffect(tint) F.Render("Quad")
        copy:AsEffectInstance():SetParameter("input", first)
        F.SetTarget(0, input("final")) F.SetEffect(copy) F.Render("Quad") F.RestoreOverrideEffect())");
    // Connects the fragment's input to the effect parameter of the same name; the script sets only
    // `gain` and never touches the tint.
    fragment->AddEffectInstanceParameter(fragment->AddInput("tint"_id, EParameterType::Float4), nullptr, nullptr);
    fragment->Input("tint"_id)->AsFloat4({0.2f, 0.4f, 0.6f, 1});
    ASSERT_TRUE(mLua.Render(fragment.Get()));
    // For red, 0.2 * 0.5 * 2.0 = 0.2: a lost macro or gain would double or halve the colour.
    EXPECT_THAT(Pixel(9, 9), IsColor({0.2f, 0.4f, 0.6f, 1}));
    // The script ends with RestoreOverrideEffect. Without it the effect would stay set after the
    // render, as the test with the generated effect shows.
    EXPECT_EQ(Context().OverrideEffect(), nullptr);

    // The picture still holds the tint here, so the saved file gives the next script an image of a
    // known colour.
    Sys::ImageHandler().SavePNG(Picture(), Files().Path() + L"/picture.png");
    // The empty sampler parameter takes over the acquired PointClamp sampler and is then set on
    // the texture, so the image passes through both before it is drawn.
    ASSERT_TRUE(RunLua(R"(
        begin() F.Clear()
        local image, copy, sampler = acquire("TEXTURE2", "picture.png"), acquire("EFFECTINSTANCE", "copy.fx"), new("SAMPLER")
        sampler:AsSampler(acquire("SAMPLER", "PointClamp"):AsSampler())
        image:AsTexture():SamplerState(sampler)
        copy:AsEffectInstance():SetParameter("input", image)
        F.SetEffect(copy) F.Render("Quad") F.SetEffect(nil))"));
    EXPECT_THAT(Pixel(9, 9), IsColor({0.2f, 0.4f, 0.6f, 1}));
}

TEST_F(LuaTest, APackageSuppliesItsOwnEffectsAndImages) {
    Files().Write("Shader/VirtualDeviceGL/tintGL.cgfx", kTintEffect);
    Files().Write("Texture/picture.png", "");
    Sys::ImageHandler().SavePNG(Picture(), Files().Path("Texture/picture.png"));

    // Neither name is a path within the package: "tint" has to lead to the file tintGL.cgfx in the
    // folder of the device, and "elsewhere/picture.png" to picture.png in the texture folder,
    // whatever folder the script names. The chunk is written out whole because Running cannot make
    // a package fragment.
    const auto fragment = Chunk("Packaged", R"(Packaged = {Run = function()
        assert(acquire("TEXTURE2", "elsewhere/picture.png"):AsTexture())
        local tint = acquire("EFFECTINSTANCE", "tint", "Main", "SCALE=1.0")
        tint:AsEffectInstance():SetParameter("tint", {0, 1, 0, 1})
        begin() F.SetEffect(tint) F.Render("Quad") end})",
                                AFragment::CreationType::Package);
    // Both folders have to be set before the render, since the script acquires its effect and its
    // image while it runs.
    fragment->ShaderFolder(Intern(Files().Path("Shader/")));
    fragment->TextureFolder(Intern(Files().Path("Texture/")));
    ASSERT_TRUE(mLua.Render(fragment.Get()));
    // SCALE is 1.0 and the gain keeps its default of 1, so the pixel is the tint that the script
    // set, green.
    EXPECT_THAT(Pixel(9, 9), IsColor(kGreen));
}

TEST_F(LuaTest, SetsAGeneratedEffectAndADrawMethod) {
    // A local struct cannot use the automatic variables of the function around it, so the count
    // has to be static.
    static int sDraws;
    struct Counting : AScriptDrawMethod {
        Function DrawMethod() const override {
            return [](ADrawContext&) { ++sDraws; };
        }
    };
    // A static outlives the test, so a repeated run would otherwise start from the old count.
    sDraws = 0;
    // A global parameter is how an object of the host gets to a script, which finds it by the name
    // with F.FindGlobal.
    mLua.Globals().Declare("method"_id, EParameterType::CountedObject)->AsObject(Make<Counting>());
    CreateBaseShaderFragments();
    AddQuad(0, 1, kRed);

    ASSERT_TRUE(RunLua(R"(
        begin() F.SetEffect(acquire("EFFECTINSTANCE", "blinnDistantLight", true))
        F.SetDrawMethod(F.FindGlobal("method")) F.Render(input("world")))"));
    // The script leaves its effect set, so the context still names it after the render.
    EXPECT_EQ(Context().OverrideEffect()->Effect()->Name(), "blinnDistantLight"_id);
    // One quad in the world makes one call, and the method counts instead of drawing.
    EXPECT_EQ(sDraws, 1);
}

TEST_F(LuaTest, AStackDumpCutsLongTexts) {
    // The callback ignores its parameters: it is there to dump the Lua stack from within a call
    // that a script makes, when the stack holds that call's arguments.
    struct Dumping : AScriptInterpreterCallback {
        explicit Dumping(const LuaInterpreter& lua) : AScriptInterpreterCallback(nullptr), mLua(lua) {}

        bool Execute(AParameter*, AParameter*, AParameter*) override {
            mLua.StackDump();
            return true;
        }

        const LuaInterpreter& mLua;
    };
    mLua.Globals().Declare("dump"_id, EParameterType::CountedObject)->AsObject(Make<Dumping>(mLua));

    testing::internal::CaptureStdout();
    EXPECT_TRUE(RunLua(R"(F.FindGlobal("dump"):AsScriptCallback():Execute(string.rep("x", 5000), 2.5, true))"));
    const std::string dump = testing::internal::GetCapturedStdout();
    // The four entries are the object before the colon and the three arguments. The dump goes from
    // the top of the stack down, so the last argument comes first.
    EXPECT_THAT(dump, testing::StartsWith("Stack dump [size=4]:\n\tBoolean=true\n\tNumber=2.5\n\tString='xxx"));
    // The text has 5000 characters, so a dump of under 1200 shows that it was cut.
    EXPECT_LT(dump.size(), 1200u);
}

// The states are built once, in the first frame. In the second, Run returns as soon as Valid
// answers true, and still all states have to be on the device.
TEST_F(LuaTest, EveryStateChangeReachesTheDeviceAndIsReusedInTheNextFrame) {
    // The setter is made in Initialize and kept in a global, so both frames share it; `assert(not
    // built)` fails if the block is built a second time. Some values come as parameters rather
    // than literals: `half` is a float read from "0.5", and StencilEnable takes it as true because
    // it is not zero.
    const auto fragment = Chunk("States", R"(
        States = {Initialize = function() setter = acquire("EXTENDEDSTATESETTER"):AsExtendedStateSetter() end}
        function States.Run()
            if setter:Valid() then return end
            assert(not built) built = true
            local s, op, half = setter, acquire("STRUCT"):AsStencilOperation(), new("FLOAT")
            half:AsFloat("0.5")
            op:StencilFailOp(STENCILOPERATION.ZEROSTENCIL) op:StencilDepthFailOp(STENCILOPERATION.INVERT)
            op:StencilPassOp(STENCILOPERATION.REPLACE) op:StencilFunc(COMPARE.EQUAL)
            s:FillMode(FILLMODE.FILLWIREFRAME) s:CullMode(CULLMODE.CULLFRONT) s:ColorInterpolationEnable(false)
            s:DepthBias(half) s:DepthBiasBits(3) s:DepthBiasClamp(0.25) s:SlopeScaledDepthBias(2) s:DepthClipEnable(false)
            s:ScissorEnable(true) s:MultisampleEnable(false) s:AntialiasedLineEnable(true) s:PointSize(4)
            s:AlphaToCoverageEnable(true) s:IndependentBlendEnable(true) s:BlendEnable(1, true) s:BlendFactor({1, 0, 1, 0})
            s:WriteMask(1, COLORWRITEENABLE.GREEN) s:SourceBlend(1, BLEND.SOURCEALPHA) s:DestinationBlend(1, BLEND.ONE)
            s:BlendOperation(1, BLENDOPERATION.MAX) s:AlphaSourceBlend(1, BLEND.ZERO)
            s:AlphaDestinationBlend(1, BLEND.BLENDFACTOR) s:AlphaBlendOperation(1, BLENDOPERATION.MIN)
            s:MultisampleMask(0xFFFFFFF0) s:DepthEnable(false) s:DepthWriteEnable(false) s:DepthFunction(COMPARE.GREATER)
            s:StencilEnable(half) s:StencilReadMask(511 - 16) s:StencilWriteMask(3) s:ReferenceStencil(9)
            s:StencilFrontFaceOp(op) s:StencilBackFaceOp(F.Device():StencilFrontFaceOp())
            s:AlphaTestEnabled(true) s:AlphaTestFunction(COMPARE.LESS) s:AlphaTestReference(half)
            s:Commit()
        end)");
    const RenderStates before = Device().CurrentStates();
    for (int frame = 0; frame < 2; ++frame) {
        // The device goes back to its first states before each frame, so what is checked below in
        // the second frame was put there by Valid alone and is not left over from the first.
        Device().CurrentStates(before);
        ASSERT_TRUE(mLua.Render(fragment.Get()));

        const auto& [rasterizer, depth, blend, alphaTest] =
            std::tie(Device().CurrentStates().rasterizer, Device().CurrentStates().depthStencil,
                     Device().CurrentStates().blend, Device().CurrentStates().alphaTest);
        EXPECT_TRUE(rasterizer.fillMode == EFillMode::Wireframe && rasterizer.cullMode == ECull::Front);
        EXPECT_EQ(vec4f(rasterizer.depthBias, rasterizer.depthBiasClamp, rasterizer.slopeScaledDepthBias,
                        rasterizer.pointSize),
                  vec4f(0.5f, 0.25f, 2, 4));
        // The mask does not fit into a signed 32-bit integer, so it has to come through from Lua's
        // number with its top bit set.
        EXPECT_EQ(blend.multiSampleMask, 0xFFFFFFF0);
        // 511 - 16 is 495, and the read mask keeps its low eight bits: 495 - 256 = 239.
        EXPECT_EQ(vec3i(depth.stencilReadMask, depth.stencilWriteMask, depth.referenceStencil), vec3i(239, 3, 9));
        EXPECT_TRUE(depth.stencilEnable && !depth.depthEnable && depth.depthFunction == ECompare::Greater);
        EXPECT_EQ(depth.frontFace, (_SStencilOperation{EStencilOperation::Zero, EStencilOperation::Invert,
                                                       EStencilOperation::Replace, ECompare::Equal}));
        EXPECT_TRUE(alphaTest.enabled && alphaTest.reference == 0.5f);
    }
    // Another fragment restores the states, which works because `setter` is a global of the
    // interpreter. The block took the back face from the device before its own front face was
    // committed, and afterwards the device has its comparison of ALWAYS again.
    ASSERT_TRUE(RunLua("setter:Restore() assert(F.Device():StencilBackFaceOp():StencilFunc() == COMPARE.ALWAYS)"));
    EXPECT_TRUE(Device().CurrentStates() == before);
}

TEST_F(LuaTest, AStateBlockChangesPixelsAndIsReusedWithoutItsEdits) {
    // The block is built once, in the first frame, and reads the stencil reference from an input
    // at that time. Commit puts its states on the device in that frame and Valid does so in the
    // next; Restore at the end of each frame takes them off again.
    const auto fragment = Chunk("Block", R"(
        Block = {Initialize = function() block, edits = acquire("EXTENDEDSTATESETTER"):AsExtendedStateSetter(), 0 end}
        function Block.Run()
            begin() F.Clear({0, 0, 1, 1}, 1, 0) F.ClearRegion({0, 0, 0.5, 1}, nil, nil, 1, 4)
            local solid = acquire("EFFECTINSTANCE", "Stock_Solid")
            if not block:Valid() then
                edits = edits + 1
                local equal = acquire("STRUCT"):AsStencilOperation() equal:StencilFunc(COMPARE.EQUAL)
                block:RenderState("FillZBlendOverCullCCW") block:StencilEnable(true)
                block:ReferenceStencil(input("reference")) block:StencilFrontFaceOp(equal) block:StencilBackFaceOp(equal)
                block:AlphaTestEnabled(true) block:AlphaTestFunction(COMPARE.GREATER) block:AlphaTestReference(0.3)
                block:Commit()
            end
            F.SetEffect(solid)
            for _, opacity in ipairs({0.25, 0.5}) do
                solid:AsEffectInstance():SetParameter("gOpacity", opacity) F.Render("Quad", false)
            end
            block:Restore()
        end)");
    InParameter* const reference = fragment->AddInput("reference"_id, EParameterType::Int);
    const RenderStates before = Device().CurrentStates();

    // The reference is 1 when the block is built and 0 in the second frame. The block keeps the 1,
    // so both frames look alike; if the 0 were taken up, the quads would be drawn in the right
    // half instead.
    for (const int value : {1, 0}) {
        reference->AsInt(value);
        ASSERT_TRUE(mLua.Render(fragment.Get()));
        // The alpha test lets through what is above 0.3, so the quad of opacity 0.25 is dropped
        // and the one of 0.5 takes red from 0 to 0.5. With both drawn it would be 0.25 * 0.5 + 0.5
        // = 0.625.
        EXPECT_NEAR(Pixel(5, 5).x, 0.5f, 0.01f) << "blended where the stencil is 1, and only the opaquer quad";
        // Column 60 lies outside the left half, where the stencil was set to 1, so it keeps the
        // blue of the clear.
        EXPECT_THAT(Pixel(60, 5), IsColor(kBlue));
        EXPECT_TRUE(Device().CurrentStates() == before);
    }
    // The count lives in a Lua global, so a later fragment can read how often the block was built.
    EXPECT_TRUE(RunLua("assert(edits == 1)"));
}

TEST_F(LuaTest, ParametersHoldWhatScriptsPutInThem) {
    // Values are converted to the type of the parameter: the number 3 becomes "3" and 7.9 is cut
    // to 7. A nil argument counts as none, so AsBool(nil) reads. `new` names each parameter
    // "scratch", and the lookup finds the first one made here, the ENUM. A stencil operation is
    // copied in, so setting NEVER on the copy leaves the device at ALWAYS.
    EXPECT_TRUE(RunLua(R"(
        assert(tostring(F.Inputs()) == "final finalDesc viewport world camera drawAgents" and F.Outputs().nothing == nil)
        local text, number, flag = F.Inputs().drawAgents, new("ENUM"), new("BOOL")
        text:AsString(3) number:AsEnum(7.9) flag:AsBool(true)
        assert(text:AsString() == "3" and number:AsInt() == 7 and flag:AsBool(nil) and text:Type() == F.STRINGPARAM)
        assert(F.CreateParameter("bad", 44) == nil and F.FindParameter("scratch"):Type() == F.ENUMPARAM)
        local copy = new("STRUCT") copy:AsStencilOperation(F.Device():StencilFrontFaceOp())
        copy:AsStencilOperation():StencilFunc(COMPARE.NEVER)
        assert(F.Device():StencilFrontFaceOp():StencilFunc() == COMPARE.ALWAYS))"));
}

// Each mistake must make the render answer false and leave its message, and the interpreter must
// draw the next frame as if nothing had happened.
TEST_F(LuaTest, EachMistakeIsReportedAndTheNextFrameWorks) {
    Files().Write("tint.fx", kTintEffect);
    // This and `setter` are beginnings of a script line; the cases below append the call that goes
    // wrong.
    const std::string effect = R"(acquire("EFFECTINSTANCE", "tint.fx", "", "SCALE=1.0"):AsEffectInstance())";
    const std::string setter = R"(acquire("EXTENDEDSTATESETTER"):AsExtendedStateSetter())";
    // Each script stands with a part of the message that it has to cause. In the last one, "end}"
    // closes Run early, so F.Inputs() is called while the chunk loads, when no fragment is
    // running; the rest opens a second table so that the closing "end}" still fits. `p:__gc()`
    // releases a parameter by hand, and its next use has to be reported.
    const std::pair<std::string, const char*> cases[] = {
        {"this is not Lua", "Lua Error: "},
        {"error({})", "no text"},
        {R"(F.SetTarget(0, new("TARGET")))", "SetTarget: Invalid target"},
        {R"(F.SetTarget(8, input("final")))", "out of range"},
        {R"(F.AcquireTarget(new("TARGET"), input("final"), {1, 1}, {1, 1}, true))", "Only turning off MSAA"},
        {R"(F.SetViewport(new("FLOAT")))", "SetViewport: Invalid parameter."},
        {R"(F.Render("Quad"))", "Render: No renderer."},
        {R"(begin() F.Render("quad"))", "Render: Invalid argument."},
        {R"(begin() F.Render(new("WORLD")))", "Render: No world."},
        {R"(begin() F.Render(acquire("COUNTEDOBJECT", "DrawAgent")))", "Render: No transparency list."},
        {R"(F.SetDrawMethod(acquire("COUNTEDOBJECT", "DrawAgent")))", "SetDrawMethod: Invalid draw method."},
        {R"(F.EvaluateParameter(new("INT")))", "EvaluateParameter: Invalid input parameter."},
        {R"(acquire("RENDERER", "DrawAgent"))", "AcquireObject: Type mismatch."},
        {R"(acquire("RENDERER", "Unknown"))", "AcuireObject: Failed to acquire object."},
        {R"(acquire("BOOL"))", "AcquireObject: Object type is not supported."},
        {R"(acquire("EFFECTINSTANCE", "Unknown", true))", "Failed to create fragment effect."},
        {R"(acquire("EFFECTINSTANCE", "missing.fx"))", "Load fx file:missing.fx failed!"},
        {R"(new("SAMPLER"):AsSampler(LuaInterpreter))", "a sampler is expected"},
        {effect + R"(:SetParameter("other", 1))", "SetParameter: Unknown parameter."},
        {effect + R"(:SetParameter("tint", true))", "SetParameter: Invalid parameter."},
        {effect + R"(:SetParameter("tint", {1, 2, 3}))", "too few numbers"},
        {effect + R"(:SetParameter("gain", nil))", "SetParameter: Invalid literal value."},
        {setter + ":BlendEnable(0, 1)", "lua_checkboolean: Unexpected argument."},
        {setter + ":SourceBlend(8, BLEND.ONE)", "out of range"},
        {setter + ":DepthFunction(9)", "out of range"},
        {setter + R"(:RenderState("Unknown"))", "RenderState: Failed to acquire render state."},
        {R"(local p = new("INT") p:__gc() p:AsInt())", "has been released"},
        {"end} F.Inputs() _ = {Run = function()", "No fragment is running"},
    };
    for (const auto& [body, message] : cases) {
        EXPECT_FALSE(RunLua(body)) << body;
        // One mistake may leave more than one error, so the message only has to be among them.
        // Taking the errors also empties the list for the next case.
        EXPECT_THAT(TakeErrors(), testing::Contains(HasSubstr(message))) << body;
        EXPECT_TRUE(RunLua("begin() F.Clear()"));
    }

    // Three fragments that cannot run at all: one whose global is no table, one of another kind of
    // script, and a Lua fragment run by the interpreter of that other kind. Their errors are
    // compared together below, in this order.
    EXPECT_FALSE(mLua.Render(Chunk("NoTable", "NoTable = 3").Get()));
    EXPECT_FALSE(mLua.Render(ScriptOf({}).Get()));
    EXPECT_FALSE(Running("")->Run(&Interpreter()));
    EXPECT_THAT(TakeErrors(),
                ElementsAre(HasSubstr("no table"), HasSubstr("Bad scene fragment."), HasSubstr("Invalid argument.")));

    // This interpreter never gets a draw context. Setting the colour target still passes without
    // an error, and only the depth stencil, which has to be created, fails.
    LuaInterpreter withoutContext;
    EXPECT_FALSE(
        withoutContext.Render(Running(R"(F.SetTarget(0, input("final")) F.SetDepthStencil(new("TARGET")))").Get()));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("Failed to create depth stencil")));
}

TEST_F(LuaTest, AScriptReachesNoFileProcessNativeCodeNorTheInterpreterItself) {
    // A package brings scripts from anyone: each of these would act beyond the frame that the script draws.
    const std::string file = Files().PathA("written");
    // A library that is left out reads as nil, so the messages are Lua's own about using a nil
    // global or field. The metatable of a parameter is hidden behind a string, so setting a field
    // in it fails on "a string value".
    const std::pair<std::string, const char*> refusals[] = {
        {"io.open('" + file + "', 'w'):close()", "global 'io'"},
        {"os.execute('touch " + file + "')", "field 'execute'"},
        {"dofile('" + file + "')", "global 'dofile'"},
        {"loadfile('" + file + "')", "global 'loadfile'"},
        {"require('io')", "module 'io' is not open to scripts"},
        {"package.loadlib('libc.so.6', 'puts')", "global 'package'"},
        {"module('m')", "global 'module'"},
        {"debug.getregistry()", "global 'debug'"},
        // Lua runs a finalizer without counting its instructions: none of a script's own may be set.
        {"newproxy(true)", "global 'newproxy'"},
        {"getmetatable(new('INT')).__gc = print", "a string value"},
        {"new('INT').__index.__gc = print", "a nil value"},
    };
    for (const auto& [body, message] : refusals) {
        EXPECT_FALSE(RunLua(body)) << body;
        // Exactly one error, so that a script does not get past its first forbidden step and fail
        // later for some other reason.
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr(message))) << body;
    }
    // Looked at once all scripts have run, as several of them try to make this file.
    EXPECT_FALSE(std::filesystem::exists(file));

    // `pairs` goes through a table in no fixed order, so the names are sorted before they are
    // compared. The joined names are also the assertion's message, which shows what else was
    // found.
    EXPECT_TRUE(RunLua(R"(
        local names = {}
        for name in pairs(os) do names[#names + 1] = name end
        table.sort(names)
        assert(table.concat(names, " ") == "clock date difftime time", table.concat(names, " "))
        assert(require("Fragment") == F and require("string") == string and require("coroutine") == coroutine))"));
}

TEST_F(LuaTest, APrecompiledChunkIsRefusedAndTextIsLoaded) {
    // Both ways to load are tried: loadstring gets the bytes at once, and load gets them from a
    // reader that returns them in its first call and nothing after. Pieces of text still load:
    // "return ", "2 " and "+ 3" make 5, and the nil of table.remove on the empty table ends the
    // reading.
    EXPECT_TRUE(RunLua(R"(
        local dumped = string.dump(function() return 1 end)
        local chunk, message = loadstring(dumped)
        assert(chunk == nil and message == "A precompiled chunk is refused: scripts load text only.", message)
        local given = false
        chunk, message = load(function() if not given then given = true return dumped end end)
        assert(chunk == nil and message == "A precompiled chunk is refused: scripts load text only.", message)
        local pieces = {"return ", "2 ", "+ 3"}
        assert(load(function() return table.remove(pieces, 1) end)() == 5)
        assert(loadstring("return ...", "four")(4) == 4)
        assert(select(2, loadstring("return +")):find('^%[string "return %+"%]:1:'))
        assert(select(2, load(function() return {} end)) == "reader function must return a string"))"));

    // The fragment's own chunk, precompiled by Lua itself.
    lua_State* const lua = luaL_newstate();
    ASSERT_EQ(luaL_loadstring(lua, "Dumped = {Run = function() end}"), 0);
    std::string dumped;
    // Dumps the function on top of the stack, which luaL_loadstring has just left there. The
    // writer may be called for many small pieces, so it appends, and its 0 tells Lua to go on.
    lua_dump(
        lua,
        [](lua_State*, const void* bytes, std::size_t size, void* out) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
            return 0;
        },
        &dumped);
    // The bytes were copied into `dumped`, which does not depend on the state any more.
    lua_close(lua);
    const auto fragment = Chunk("Dumped", "");
    // Replaces the whole script, the prelude included, because Lua recognises a precompiled chunk
    // by its first bytes.
    fragment->Script(dumped);
    EXPECT_FALSE(mLua.Render(fragment.Get()));
    EXPECT_THAT(TakeErrors(), ElementsAre("Lua Error: A precompiled chunk is refused: scripts load text only."));
}

TEST_F(LuaTest, AScriptThatRunsOnIsStoppedAndTheHostCanAllowMore) {
    // Runs with the limit that a new interpreter has, which the message has to name.
    EXPECT_FALSE(RunLua("while true do end"));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("was stopped in Run after " +
                                                    std::to_string(LuaInterpreter::kDefaultInstructionLimit))));

    mLua.InstructionLimit(100000);
    // The loops use up instructions directly; the stop has to get past pcall, xpcall with its
    // handler, coroutines and the comparison of a sort, none of which may catch it and go on. The
    // library calls do their work within one instruction, so that work has to be counted: for
    // '%b()', each of the 90000 open brackets is followed to the end of the text, some 90000 *
    // 90000 / 2 = 4 billion steps.
    const std::string endless[] = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function() while true do end end) end",
        "while true do coroutine.wrap(function() while true do end end)() end",
        "table.sort({3, 2, 1}, function() while true do end end)",
        "while true do F.FindParameter('x') end",
        "while true do pcall(F.EvaluateParameter, input('final')) end",
        "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')",
        "string.gsub(string.rep('(', 90000), '%b()', '')",
        // A plain search compares the whole part again at each place where its first character is found.
        "local a = 'a' for i = 1, 17 do a = a .. a end string.find(a .. a, a:sub(2) .. 'b', 1, true)",
        // Each character of the text is looked for through the whole of a long set.
        "local a, b = 'a', 'b' for i = 1, 17 do a = a .. a end for i = 1, 11 do b = b .. b end "
        "string.find(b, '[' .. a .. ']')",
        "for _ in string.gfind(string.rep('a', 60), string.rep('a*', 5) .. 'b') do end",
        "while true do string.rep('', 2 ^ 31 - 1) end",
        // Each empty match copies an empty capture a hundred thousand times over.
        "local r = '%0' for i = 1, 17 do r = r .. r end string.gsub(string.rep('a', 1000), '', r)",
    };
    for (const std::string& body : endless) {
        const auto fragment = Running(body);
        EXPECT_FALSE(mLua.Render(fragment.Get())) << body;
        // The exact text shows that the script was stopped by the limit and not by an error of its
        // own, and that the stop is reported once.
        EXPECT_THAT(TakeErrors(), ElementsAre("Lua Error: " + ToUTF8(fragment->Name()) +
                                              " was stopped in Run after 100000 instructions."))
            << body;
        EXPECT_TRUE(RunLua("begin() F.Clear()")) << "after " << body;
    }

    // Here the loop is in the chunk itself, before there is a Run to call, so the message names
    // the chunk.
    EXPECT_FALSE(mLua.Render(Chunk("Endless", "while true do end").Get()));
    EXPECT_THAT(TakeErrors(), ElementsAre("Lua Error: Endless was stopped in its chunk after 100000 instructions."));

    // The loop takes at least 200000 instructions, beyond the 100000 allowed and well within the
    // million set afterwards. The same fragment then succeeds, so a stop leaves it usable and the
    // count starts anew with each render.
    const auto counting = Running("for i = 1, 200000 do end");
    EXPECT_FALSE(mLua.Render(counting.Get()));
    EXPECT_EQ(TakeErrors().size(), 1u);
    mLua.InstructionLimit(1000000);
    EXPECT_TRUE(mLua.Render(counting.Get()));
}

TEST_F(LuaTest, ACallIsStoppedAfterItsTimeWhereOneInstructionWorksThroughALongText) {
    // Each turn copies or compares 4 MiB in one instruction: within the instructions alone, each loop takes seconds.
    // With no bound on the instructions only the time stops them, also within one call of a library: a match of the
    // last two patterns takes hours.
    mLua.InstructionLimit(std::numeric_limits<std::uint64_t>::max());
    // Holds for each render by itself: the short script after each stopped one runs under the same
    // limit and has to pass.
    mLua.TimeLimit(std::chrono::milliseconds(100));
    // 22 doublings make 2^22 characters, 4 MiB. `t` differs from `s` only by one more letter at
    // its end, so comparing them goes through the whole text.
    const std::string text = "local s = 'x' for i = 1, 22 do s = s .. s end local t = s .. 'y' ";
    const std::string longWork[] = {
        text + "for i = 1, 20000 do local u = '' .. s end",
        text + "for i = 1, 20000 do local b = s < t end",
        text + "for i = 1, 20000 do pcall(function() local u = '' .. s end) end",
        text + "coroutine.wrap(function() for i = 1, 20000 do local u = '' .. s end end)()",
        "string.find(string.rep('a', 40), string.rep('a*', 30) .. 'b')",
        "string.gsub(string.rep('a', 40), string.rep('a*', 30) .. 'b', '')",
    };
    for (const std::string& body : longWork) {
        const auto fragment = Running(body);
        // The limit is on the processor time of the thread that runs the script, so the bound is on that clock too: a
        // busy machine lengthens the clock's time of the 100 ms without bound. Each stop takes some 0.13 s of it, also
        // unoptimised under the address sanitizer; a stop that missed the long call would take seconds to hours.
        const auto start = ThreadTime();
        EXPECT_FALSE(mLua.Render(fragment.Get())) << body;
        EXPECT_LT(ThreadTime() - start, std::chrono::seconds(2)) << body;
        // Names the time and not the instructions, since only the time is bounded here.
        EXPECT_THAT(TakeErrors(),
                    ElementsAre("Lua Error: " + ToUTF8(fragment->Name()) + " was stopped in Run after 100 ms."))
            << body;
        EXPECT_TRUE(RunLua("begin() F.Clear()")) << "after " << body;
    }

    // A limit that no clock reaches is none.
    mLua.TimeLimit(std::chrono::milliseconds::max());
    // The largest number of milliseconds does not fit into a count of nanoseconds, so a deadline
    // made by simply adding it to the present time could wrap into the past and stop this script
    // at once. Its 100 copies of 4 MiB have to go through.
    EXPECT_TRUE(RunLua(text + "for i = 1, 100 do local u = '' .. s end"));
    EXPECT_THAT(TakeErrors(), IsEmpty());
}

// The interpreter keeps its default limits here, and the stop has to come from the count of
// instructions, to which the library functions add the work they do.
TEST_F(LuaTest, LibraryCallsCountTheWorkOfLongTextsAndTables) {
    // Each call of the loops below copies 16 MiB, or goes through a million elements, in one instruction: uncounted,
    // each loop takes from seconds to hours.
    const std::string text = "local s = 'x' for i = 1, 24 do s = s .. s end ";
    // 2^24 blanks: tonumber and loadstring have to skip them all before they find that there is
    // nothing else.
    const std::string spaces = "local s = ' ' for i = 1, 24 do s = s .. s end ";
    const std::string table = "local t = {} for i = 1, 2 ^ 20 do t[i] = i end ";
    // Half a million small tables, each of which a full collection has to visit.
    const std::string objects = "local t = {} for i = 1, 2 ^ 19 do t[i] = {} end ";
    // One line for each function whose work grows with its arguments. `unpack` and `byte` give
    // 7990 values in each call, few enough for the stack, and it is the million repetitions that
    // add up. Calls wrapped in pcall or a coroutine must count just the same.
    const std::string longWork[] = {
        text + "for i = 1, 300 do local t = s:upper() end",
        text + "for i = 1, 300 do pcall(string.upper, s) end",
        text + "coroutine.wrap(function() for i = 1, 300 do pcall(string.lower, s) end end)()",
        text + "for i = 1, 300 do local t = table.concat({s, 'y'}) end",
        text + "for i = 1, 300 do local t = s:sub(2) end",
        table + "for i = 1, 1000 do table.insert(t, 1, i) end",
        table + "for i = 1, 1000 do table.remove(t, 1) end",
        table + "for i = 1, 1000 do table.maxn(t) end",
        table + "for i = 1, 100 do table.sort(t) end",
        "local t = {} for i = 1, 2 ^ 20 do t[i] = '' end for i = 1, 1000 do table.concat(t) end",
        // A function of a library called for each element counts nothing of its own.
        table + "for i = 1, 100 do table.foreach(t, math.randomseed) end",
        table + "for i = 1, 100 do table.foreachi(t, math.randomseed) end",
        objects + "for i = 1, 300 do collectgarbage() end",
        spaces + "for i = 1, 1000 do tonumber(s) end",
        spaces + "for i = 1, 300 do loadstring(s) end",
        text + "for i = 1, 300 do os.date(s) end",
        // The message is copied after the place where it was raised, which is nothing here.
        text + "for i = 1, 300 do pcall(error, s) end",
        "local t = {} for i = 1, 7990 do t[i] = i end for i = 1, 1e6 do select('#', unpack(t)) end",
        "local s = string.rep('x', 7990) for i = 1, 1e6 do s:byte(1, -1) end",
        // Texts alike but for their last letters are compared to the end.
        "local s = 'x' for i = 1, 20 do s = s .. s end local t = {} "
        "for i = 1, 200 do t[i] = s .. string.char(65 + i % 50) end for i = 1, 100 do table.sort(t) end",
    };
    for (const std::string& body : longWork) {
        const auto fragment = Running(body);
        // On the processor time of this thread, where the script works, which a busy machine does not lengthen as it
        // does the clock's: each stop takes at most some 0.7 s of it, also unoptimised under the address sanitizer.
        const auto start = ThreadTime();
        EXPECT_FALSE(mLua.Render(fragment.Get())) << body;
        // The count alone stops the script, so the time only tells whether work went by uncounted.
        EXPECT_LT(ThreadTime() - start, std::chrono::seconds(3)) << body;
        EXPECT_THAT(TakeErrors(),
                    ElementsAre("Lua Error: " + ToUTF8(fragment->Name()) + " was stopped in Run after " +
                                std::to_string(LuaInterpreter::kDefaultInstructionLimit) + " instructions."))
            << body;
        EXPECT_TRUE(RunLua("begin() F.Clear()")) << "after " << body;
    }
    // Short calls still give their usual results after all the stops.
    EXPECT_TRUE(RunLua("local t = {3, 1, 2} table.sort(t) assert(table.concat(t) == '123' and table.maxn(t) == 3)"));
    // At a multiplier of 0, each step of the collector would go through all that the state holds.
    const auto start = ThreadTime();
    EXPECT_TRUE(RunLua(objects + "collectgarbage('setstepmul', 0) for i = 1, 2000 do local u = {} end"));
    // The setting has to be kept from making every small allocation walk through the half a
    // million tables.
    EXPECT_LT(ThreadTime() - start, std::chrono::seconds(3));
    // The functions that count have to answer as before: `byte` gives all three values, tonumber
    // accepts blanks around the number, and error at level 2 puts the place in front of its
    // message. The foreachi call adds index 1 and value 5 and hands back 6.
    EXPECT_TRUE(RunLua("assert(select('#', ('abc'):byte(1, -1)) == 3 and tonumber(' 12 ') == 12 and "
                       "select(2, pcall(error, 'x')) == 'x' and select(2, pcall(error, 'y', 2)):find(':%d+: y$') and "
                       "table.foreachi({5}, function(i, v) return i + v end) == 6)"));

    // 20 copies of 2^24 characters are some 335 million, which goes beyond the default limit but
    // passes with 100 million, so an instruction stands for more than one character.
    const auto twenty = Running(text + "for i = 1, 20 do local t = s:upper() end");
    EXPECT_FALSE(mLua.Render(twenty.Get()));
    EXPECT_EQ(TakeErrors().size(), 1u);
    mLua.InstructionLimit(100'000'000);
    EXPECT_TRUE(mLua.Render(twenty.Get()));
}

/// Runs `chunk` in a state of Lua's own, with all of its libraries, and answers the global `name`.
std::string StockGlobal(const std::string& chunk, const char* name) {
    // A state of its own, with no limits and no replaced functions, so its answers are those of
    // the Lua library the test is linked with.
    lua_State* const lua = luaL_newstate();
    luaL_openlibs(lua);
    const bool ran = luaL_dostring(lua, chunk.c_str()) == 0;
    // Pushes one value whether or not the chunk ran. After a failure the error message therefore
    // lies one below the top, at -2.
    lua_getglobal(lua, ran ? name : "");
    // The text belongs to the Lua state, so it is copied before the state is closed. The global
    // has to hold a text or a number. A failed chunk answers a text that begins with "error: ",
    // which then shows up in the comparison.
    std::string answer = ran ? lua_tostring(lua, -1) : std::string("error: ") + lua_tostring(lua, -2);
    lua_close(lua);
    return answer;
}

// The stock library and the interpreter run one and the same chunk, and the joined answers have to
// agree to the last letter.
TEST_F(LuaTest, SortsAsLuaItselfDoesEqualElementsAndFailuresToo) {
    // Elements of equal keys are told apart by where they began; orders that are none fail or scramble as in Lua.
    const std::string chunk = R"lua(
        local byKey = {__lt = function(a, b) return a.k < b.k end}
        local orders = {false, function(a, b) return a > b end, function(a, b) return a <= b end, rawequal}
        local answers = {}
        for seed = 1, 160 do
            math.randomseed(seed)
            local n, range, kind = math.random(0, seed % 8 == 0 and 500 or 40), ({2, 5, 1000})[math.random(3)], seed % 4
            local t = {}
            for i = 1, n do
                local k = math.random(range)
                t[i] = kind == 0 and setmetatable({k = k, at = i}, byKey) or kind == 1 and tostring(k) or k
            end
            local order = orders[math.random(#orders)]
            local ok, message = pcall(table.sort, t, order or nil)
            local out = {tostring(ok), (tostring(message):gsub("^.-:%d+: ", ""))}
            for i = 1, #t do out[#out + 1] = type(t[i]) == "table" and t[i].k .. ":" .. t[i].at or tostring(t[i]) end
            answers[#answers + 1] = table.concat(out, " ")
        end
        for _, t in ipairs({{1, "2", 3}, {true, false}, {0 / 0, 1, 0 / 0, 2, 0 / 0}, {3, 2, 1, 0}}) do
            answers[#answers + 1] = tostring(pcall(table.sort, t, #t == 4 and 5 or nil)) .. " " .. #t
        end
        Answers = table.concat(answers, "\n"))lua";
    // Both runs seed the random numbers alike and so sort the same tables. The place is cut from
    // each message, as the prelude shifts the line numbers in one run. Only the last of the four
    // fixed tables has four elements, so it alone gets the 5 as its order, which must fail as a
    // bad argument.
    const std::string expected = StockGlobal(chunk, "Answers");

    EXPECT_EQ(AnswersOf("Sorts", chunk), expected);
    // Makes sure that the chosen seeds do reach an order that Lua refuses; without this the
    // comparison could agree while never trying one.
    EXPECT_THAT(expected, HasSubstr("invalid order function for sorting"));
}

TEST_F(LuaTest, LibraryFunctionsThatCountTheirWorkFailAsLuasOwnDo) {
    // Each is called through a function that counts its work, which Lua does not take for the script.
    const std::string chunk = R"lua(
        local calls = {
            function() string.rep() end, function() ("x"):rep({}) end, function() string.upper() end,
            function() string.byte({}) end, function() unpack(nil) end, function() collectgarbage("nonsense") end,
            function() tonumber("1", 99) end, function() table.concat({{}}) end, function() os.date({}) end,
            function() select(0) end, function() string.format("%y", 1) end, function() table.insert({}, 1, 2, 3) end,
            -- A range beyond the elements reads up to the first that is missing; one beyond an int is empty in Lua.
            function() table.concat({"a"}, "", 1, 1e6) end, function() error(table.concat({}, "", 1, 2 ^ 40)) end,
            function() table.concat({"a"}, "", -2 ^ 30, 1) end,
            function() table.remove({}, "x") end, function() error("m", 2) end, function() error({}) end,
            function() print(setmetatable({}, {__tostring = function() return {} end})) end,
            function() print(setmetatable({}, {__tostring = function() error("inner") end})) end,
        }
        local answers = {}
        for i, call in ipairs(calls) do
            local _, message = pcall(call)
            answers[i] = type(message) == "string" and (message:gsub('^%[string "[^"]*"%]:%d+:', "@:")) or type(message)
        end
        Answers = table.concat(answers, "\n"))lua";
    // The start of each message, with the chunk's name and line, is replaced by "@:", because the
    // two runs have different names and line numbers. That it can be replaced at all shows that
    // the message gives a place in the script.
    const std::string expected = StockGlobal(chunk, "Answers");

    EXPECT_EQ(AnswersOf("Names", chunk), expected);
    // For a call with a colon, Lua does not count the object before it: in ("x"):rep({}) the table
    // is argument 1. The name 'rep' has to survive the counting function around it as well.
    EXPECT_THAT(expected, HasSubstr("@: bad argument #1 to 'rep' (number expected, got table)"));
}

/// The parts of `text` between the separators.
std::vector<std::string> Split(const std::string& text, char separator) {
    // Begins with one empty part, so there is always one part more than there are separators.
    // Empty parts are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
    std::vector<std::string> parts(1);
    for (const char c : text)
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    return parts;
}

TEST_F(LuaTest, SortsCommonLayoutsOfManyElementsAsLuaItselfDoes) {
    // Layouts that are no adversary's, of thousands of elements whose equal keys are told apart by where they began.
    const std::string chunk = R"lua(
        local byKey = function(a, b) return a.k < b.k end
        local n = 6000
        local layouts = {
            function(i) return i end, function(i) return n - i end,
            function(i) return i <= n / 2 and i or n - i end, function(i) return i % 97 end,
            function(i) return math.random(n) end, function(i) return math.random(3) end,
            function(i) return i <= n / 2 and n / 2 - i or i - n / 2 end,
        }
        local answers = {}
        for l, layout in ipairs(layouts) do
            math.randomseed(l)
            local t = {}
            for i = 1, n do t[i] = {k = layout(i), at = i} end
            table.sort(t, byKey)
            local out = {}
            for i = 1, n do out[i] = t[i].at end
            answers[l] = table.concat(out, " ")
        end
        Answers = table.concat(answers, "\n"))lua";
    // One line for each layout, holding the first places of its 6000 elements in sorted order. The
    // sort is not stable, so elements of equal keys come out in the right order only if the same
    // exchanges are made as in Lua's sort.
    const std::vector<std::string> expected = Split(StockGlobal(chunk, "Answers"), '\n');
    const std::vector<std::string> answers = Split(AnswersOf("Layouts", chunk), '\n');
    // Has to hold before the loop uses one index for both lists. A chunk that failed in the plain
    // state gives a single line and stops here.
    ASSERT_EQ(answers.size(), expected.size());
    // Compared as a condition, so a failure names the layout, counted from 1 as in Lua, and does
    // not print thousands of numbers.
    for (std::size_t layout = 0; layout < answers.size(); ++layout)
        EXPECT_TRUE(answers[layout] == expected[layout]) << "layout " << layout + 1;
}

TEST_F(LuaTest, AnOrderCraftedAgainstTheSortsPivotsIsSortedInNLogNComparisons) {
    // The order is found by an adversary that fixes each value only when Lua's sort first compares it; Lua's sort
    // then compares it some n^2 / 4 times, each time in the script's order below, or uncounted without one.
    const std::string crafted = StockGlobal(R"lua(
        local n, solid, candidate = 2000, 0, nil
        local gas, value, order = n + 1, {}, {}
        for i = 1, n do value[i], order[i] = n + 1, i end
        table.sort(order, function(x, y)
            if value[x] == gas and value[y] == gas then
                if x == candidate then value[x] = solid else value[y] = solid end
                solid = solid + 1
            end
            if value[x] == gas then candidate = x elseif value[y] == gas then candidate = y end
            return value[x] < value[y]
        end)
        local comparisons, t = 0, {}
        for i = 1, n do t[i] = value[i] end
        table.sort(t, function(a, b) comparisons = comparisons + 1 return a < b end)
        assert(comparisons > n * n / 8, comparisons)
        Crafted = "{" .. table.concat(value, ",") .. "}")lua",
                                            "Crafted");
    // A chunk whose assertion failed answers "error: ..." instead of a table, and the test ends
    // here.
    ASSERT_THAT(crafted, testing::StartsWith("{"));

    // Some n^2 / 4 = 1000000 comparisons of several instructions each would go beyond this limit,
    // while 2000 * 11 = 22000 or so, in the order of n log n, stay far within it.
    mLua.InstructionLimit(1'000'000);
    for (const char* order : {"function(a, b) return a < b end", "nil"}) {
        // Checks the result within the script, in both ways of comparing: by a function of the
        // script and by Lua's own operator.
        EXPECT_TRUE(RunLua("local t = " + crafted + " table.sort(t, " + order +
                           ") for i = 2, #t do assert(t[i - 1] <= t[i]) end"))
            << order;
        EXPECT_THAT(TakeErrors(), IsEmpty());
    }
}

TEST_F(LuaTest, TheStateHoldsNoMoreThanItsMemoryLimit) {
    mLua.InstructionLimit(std::uint64_t(1) << 40); // so that memory runs out first
    mLua.MemoryLimit(std::size_t(32) << 20);
    // The last of the 24 doublings makes a text of 16 MiB out of one of 8 MiB, and Lua joins it in
    // a buffer first, which together is more than the 32 MiB allowed. It is kept in a variable to
    // be rendered again with a higher limit.
    const auto doubling = Running("local s = 'x' for i = 1, 24 do s = s .. s end");
    EXPECT_FALSE(RunLua("local s = 'x' while true do s = s .. s end"));
    // The message is exact: running out is reported once, and the render fails without throwing.
    EXPECT_THAT(TakeErrors(), ElementsAre("Lua Error: out of memory."));
    EXPECT_FALSE(mLua.Render(doubling.Get()));
    EXPECT_THAT(TakeErrors(), ElementsAre("Lua Error: out of memory."));
    // No collection is asked for in between: by the time the failed render returns, the large
    // texts have to be gone.
    EXPECT_GT(mLua.MemoryInUse(), 0u);
    EXPECT_LT(mLua.MemoryInUse(), std::size_t(1) << 20) << "what the script held is freed";

    EXPECT_TRUE(RunLua("begin() F.Clear()"));
    mLua.MemoryLimit(std::size_t(256) << 20);
    // The fragment that failed twice runs through with 256 MiB, so a failure for lack of memory
    // leaves nothing behind in it.
    EXPECT_TRUE(mLua.Render(doubling.Get()));
    EXPECT_THAT(TakeErrors(), IsEmpty());
}

TEST_F(LuaTest, PatternsMatchAsInLuaItself) {
    // Each line is serialised with all that it answers, errors included, and compared with Lua's own library.
    constexpr const char* kLines = R"lua(
        string.find("hello world", "o w")
        string.find("a+b", "+", 1, true)
        string.find("aaaab", "aab", 2, true)
        string.find("abc", "", 10)
        string.find("ab", "abc", 1, true)
        string.find("xab", "b", -1, true)
        string.find("THE (quick) fox", "%f[%a]%a+", 5)
        string.find("abc", "b", -1)
        string.match("key = value", "(%w+)%s*=%s*(%w+)")
        string.match("  trim  ", "^%s*(.-)%s*$")
        string.match("f(a(b)c)d", "%b()")
        string.match("hello", "()ll()")
        string.match("x = 'it''s'", "(['\"])(.-)%1")
        string.match("[a-]z", "[%]%-]+")
        string.gsub("hello world", "(%w+)", "<%1>")
        string.gsub("$name is $age", "%$(%w+)", {name = "Ann", age = 3})
        string.gsub("abc", "", "-")
        string.gsub("aaa", "a", "b", 2)
        string.gsub("abc", "%w", function(c) if c ~= "b" then return c:upper() end end)
        string.gsub("a.b", "%.", "%%")
        (function() local t = {} for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do t[#t + 1] = k .. v end return table.concat(t, ",") end)()
        pcall(string.find, "a", "%")
        pcall(string.gsub, "a", "(a", "x")
        pcall(string.match, "a", "%1")
        pcall(string.gsub, "a", "a", true)
        (function() for n = 0, 1100 do if string.find(string.rep("b", n) .. "a", "()a%1") then return n end end end)()
    )lua";
    // Splices the lines into a long bracket, so their quotes and brackets need no escaping. The
    // chunk takes each line that is not blank, runs it as "return <line>" and joins the type and
    // text of each value returned, so nil and numbers stay distinct from the same words as text.
    const std::string chunk = std::string(R"lua(
        local function serialised(...)
            local out = {}
            for i = 1, select("#", ...) do out[i] = type((select(i, ...))) .. ":" .. tostring((select(i, ...))) end
            return table.concat(out, " ")
        end
        local answers = {}
        for line in ([==[)lua") +
                              kLines + R"lua(]==]):gmatch("[^\n]*%S[^\n]*") do
            answers[#answers + 1] = serialised(assert(loadstring("return " .. line, "line"))())
        end
        Answers = table.concat(answers, "\n"))lua";

    lua_State* const lua = luaL_newstate();
    luaL_openlibs(lua);
    // Has to succeed before the global is read; a line that does not compile would end the chunk
    // with its assertion.
    ASSERT_EQ(luaL_dostring(lua, chunk.c_str()), 0) << lua_tostring(lua, -1);
    lua_getglobal(lua, "Answers");
    const std::string expected = lua_tostring(lua, -1);
    lua_close(lua);

    EXPECT_EQ(AnswersOf("Patterns", chunk), expected);
    // 26 lines joined by 25 line breaks: a line that was skipped on both sides would otherwise go
    // unnoticed.
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 25);
}

// Matching 300000 items one within the other has to end in an error that pcall can catch, before
// the C stack runs out. A depth of 150 still has to match, from the first character on.
TEST_F(LuaTest, APatternTooDeepForTheStackFailsAsAnError) {
    // Each optional item that matches is matched within the one before.
    EXPECT_TRUE(RunLua(R"(
        local ok, message = pcall(string.find, string.rep("a", 300000), string.rep("a?", 300000))
        assert(not ok and message:find("pattern too complex", 1, true), message)
        assert(string.find(string.rep("a", 150), string.rep("a?", 150) .. "$") == 1))"));
}

TEST_F(LuaTest, AScriptDrawsWithTheLibrariesThatItKeeps) {
    // The colours come out of the libraries: sqrt(0.25 * 1) is 0.5 for green and sqrt(0.25 * 4) is
    // 1 for blue. The descending sort puts "green=0.50" before "blue=1.00", and the coroutine
    // hands the numbers out one at a time in that order.
    AddQuad(0, 1, kRed);
    ASSERT_TRUE(RunLua(R"lua(
        local parts = {}
        for i, name in ipairs({"green", "blue"}) do parts[i] = string.format("%s=%.2f", name, math.sqrt(0.25 * i * i)) end
        table.sort(parts, function(a, b) return a > b end)
        local shades = coroutine.wrap(function()
            for _, part in ipairs(parts) do coroutine.yield(tonumber(part:match("=(.+)"))) end
        end)
        local alpha = assert(loadstring("return ..."))(1)
        assert(select(2, xpcall(function() error("x", 0) end, function(m) return m .. "!" end)) == "x!")
        assert(select(2, pcall(error, "y", 0)) == "y")
        assert(os.date("!%Y", 0) == "1970" and os.difftime(3, 1) == 2 and os.clock() >= 0 and os.time() > 0)
        begin() F.Clear({0, shades(), shades(), alpha}, 1) F.Render(input("world")))lua"));
    // The corner shows the clear colour {0, 0.5, 1, 1}, so each of the steps gave its number.
    EXPECT_THAT(Pixel(0, 0), IsColor({0, 0.5f, 1, 1}));
    EXPECT_THAT(ColorAt({}), IsColor(kRed));
}

TEST_F(LuaTest, RunningOutOfMemoryFailsTheRenderAndSaysSo) {
    // Wherever memory runs out, in the interpreter or in a function that the script calls, and also when no memory is
    // left for the message, the host hears of it and the render answers false rather than throwing.
    bool succeeded = false;
    // Lets memory run out later in each round until the render succeeds. The step is one up to a
    // count of 8 and an eighth of the count beyond, so early failures are tried one by one and
    // even 100000 is reached in about a hundred rounds.
    for (std::size_t count = 0; !succeeded && count < 100000; count += 1 + count / 8) {
        SCOPED_TRACE(count);
        // Made while there is still memory, so the failure falls into the render. The name of 40
        // letters is too long for a string's inner buffer, so creating the parameter has to
        // allocate outside of Lua.
        const auto fragment = Running(R"(F.CreateParameter(string.rep("x", 40), F.FLOATPARAM) begin() F.Clear())");
        bool thrown = false;
        {
            // Declared before `out` and so destroyed after it: allocations work again by the time
            // the errors are told.
            const FoldedErrors folded; // tells what it gathered once memory is back
            const auto out = MemoryRunsOut::AfterAllocations(count);
            try {
                succeeded = mLua.Render(fragment.Get());
            } catch (...) {
                // Only a flag is set here, as an expectation that fails would need memory for its
                // own message.
                thrown = true;
            }
        }
        EXPECT_FALSE(thrown);
        const std::vector<std::string> errors = TakeErrors();
        if (!succeeded) {
            // Checked in each round that fails, also where no memory was left to build the
            // message.
            EXPECT_THAT(errors, testing::Contains(HasSubstr("out of memory")));
        }
        EXPECT_TRUE(RunLua("begin() F.Clear()")) << "the next render has memory again";
        // Drops whatever is left, so the next round sees only its own errors.
        TakeErrors();
    }
    // Tells a loop that ended in a successful render from one that reached its highest count.
    EXPECT_TRUE(succeeded) << "with enough memory the render is drawn";
}

TEST_F(LuaTest, InitializeIsTriedOncePerObjectAndKeptObjectsStayUsable) {
    // `loads` counts how often the chunk runs. Initialize fails in its first call, when `starts`
    // is 1, and passes in the second.
    const auto fragment = Chunk("Once", R"(
        loads, starts = (loads or 0) + 1, 0
        Once = {Initialize = function() starts = starts + 1 assert(starts > 1) end, Run = function() end})");
    EXPECT_FALSE(mLua.Render(fragment.Get()));
    EXPECT_EQ(TakeErrors().size(), 1u);
    // The failed Initialize does not keep the fragment from rendering later. Three renders of two
    // objects leave `starts` at 2, one try for each object, and `loads` at 1, since the clone has
    // the same name and finds the chunk loaded.
    EXPECT_TRUE(mLua.Render(fragment.Get()));
    EXPECT_TRUE(mLua.Render(fragment->Clone().Get()));

    EXPECT_TRUE(RunLua(R"(assert(loads == 1 and starts == 2) LuaInterpreter = nil
        kept = new("TARGET", true) F.AcquireTarget(kept, input("final")) target = kept:AsTarget())"));
    // Parameters end with the render that made them: "scratch" is not found any more and the kept
    // shared parameter has lost its target. The target object itself, held by a Lua global, still
    // answers its size.
    EXPECT_TRUE(
        RunLua(R"(assert(F.FindParameter("scratch") == nil and kept:AsTarget() == nil and target:Size()[1] == 64))"));

    // Drops the loaded chunks and the Lua globals as well as the host's global parameters. The
    // next render has to work all the same.
    mLua.Clear();
    EXPECT_TRUE(RunLua(R"(assert(loads == nil and F.FindGlobal("StdDrawAgents") == nil))"));
}

TEST_F(LuaTest, AnOnDemandInputRunsItsFragmentWhenAsked) {
    // Adds one to its own output in each run, so the number read by the other fragment tells how
    // often this one ran.
    const auto source = Running(R"(F.EffectiveOutput("count"):AsInt(F.EffectiveOutput("count"):AsInt() + 1))");
    // Reading the input runs nothing and gives 0. The first evaluation runs the source and gives
    // 1, and the second, with true, runs it again and gives 2.
    const auto user = Running(R"(
        assert(input("count"):AsInt() == 0 and F.EvaluateParameter(F.Inputs().count):AsInt() == 1)
        assert(F.EvaluateParameter(F.Inputs().count, true):AsInt() == 2 and F.Inputs().count))");
    InParameter* const count = user->AddInput("count"_id, EParameterType::Int);
    // Leaves the running of the source to the script. If the graph ran it beforehand, the first
    // assertion would read 1 and not 0.
    count->EvaluatedByOwner(true);
    FragmentGraph::Connect(source->AddOutput("count"_id, EParameterType::Int), count);

    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(user->Output(0));
    EXPECT_TRUE(mLua.Render(graph.Get()));
}

TEST_F(LuaTest, XMLKeepsTheScriptAndTheConnectionsWhichACloneDrops) {
    // The script holds what XML gives a meaning to: <, &, a quotation mark, a line break and, in
    // "t[t[1]]>0", the "]]>" that ends a section of character data.
    const auto fragment = Running("local t = {1}  -- <&\"\n    return t[t[1]]>0");
    fragment->AddEffectInstanceParameter(L"world", L"other", nullptr);
    fragment->AddRenderParameter(L"camera", nullptr, L"renderer");
    StringBuilderA xml, again;
    fragment->ToXML(xml);

    const auto read = Make<LuaFragment>();
    ASSERT_TRUE(read->FromXML(xml));
    EXPECT_EQ(read->Script(), fragment->Script());
    read->ToXML(again);
    // Writing what was read has to give the same XML again, which covers the parameters and
    // connections that are not compared one by one.
    EXPECT_EQ(again, xml);
    EXPECT_THAT(xml, HasSubstr("    <implementation render=\"QEL\" language=\"Lua\" version=\"Lua 5.1\" >\r\n"));

    EXPECT_EQ(read->Clone()->Script(), fragment->Script());
    EXPECT_THAT(read->Clone()->Connections().effects, IsEmpty());

    // A repeated attribute takes its last value, and what the sections of character data hold is left as it is.
    std::string repeated = xml;
    // A length of 0 replaces nothing and so inserts: the element then names "camera" first and
    // "world" after it. As the last one counts, the connections have to equal those read before.
    repeated.replace(repeated.find(" name=\"world\""), 0, " name=\"camera\"");
    const auto reread = Make<LuaFragment>();
    ASSERT_TRUE(reread->FromXML(repeated));
    EXPECT_EQ(reread->Script(), fragment->Script());
    EXPECT_TRUE(reread->Connections().effects == read->Connections().effects);
}

TEST_F(LuaTest, AHostStepsThroughARunMakesVariablesAndClears) {
    const auto fragment = Chunk("Stepped", R"lua(
        Stepped = {
            Initialize = function() F.CreateParameter("runs", F.INTPARAM, true):AsInt(100) end,
            Run = function() local runs = F.FindParameter("runs") runs:AsInt(runs:AsInt() + 1) end})lua");
    // A host has to follow an order: InitializeLua makes the state, EnterFragment loads the chunk
    // and makes the fragment current, RunInternal runs it as often as wanted, and LeaveFragment
    // ends it.
    EXPECT_FALSE(mLua.EnterFragment(*fragment)) << "before there is a Lua state";
    ASSERT_TRUE(mLua.InitializeLua());
    ASSERT_TRUE(mLua.EnterFragment(*fragment));
    EXPECT_EQ(mLua.CurrentFragment(), fragment.Get());
    EXPECT_TRUE(mLua.IsLoaded("Stepped"_id));
    EXPECT_TRUE(mLua.RunInternal(*fragment) && mLua.RunInternal(*fragment));
    // Initialize sets 100 and each of the two runs adds 1. Had it run before each of them, the
    // number would be 101.
    EXPECT_EQ(mLua.FindParameter("runs"_id)->AsInt(), 102) << "initialized once";

    // Each with where the new variable goes; null for none.
    const std::tuple<int, bool, AParameterSet*> variables[] = {
        {int(EParameterType::Int), false, &fragment->Locals()},
        {int(EParameterType::Box3), true, &mLua.SharedParameters()},
        {0, false, nullptr},
        {int(EParameterType::Int4) + 1, true, nullptr}};
    std::vector<ShaderMacro> macros;
    // A value that names a parameter is replaced by what that parameter holds, so X becomes "102".
    // A name without a value gets an empty one, and the blank after the comma does not become part
    // of the name.
    mLua.ParseShaderMacros(Intern(L"X=runs, Y"), macros);
    EXPECT_EQ(macros, (std::vector<ShaderMacro>{{"X", "102"}, {"Y", ""}})) << "a value from the shared variable";

    for (const auto& [type, shared, home] : variables) {
        // The same name is used throughout, since local and shared variables are kept in different
        // sets. Types below the first or beyond the last one give null and no variable.
        AParameter* made = mLua.CreateParameter("made", type, shared);
        EXPECT_EQ(made != nullptr, home != nullptr) << type;
        EXPECT_TRUE(!made || (*home)["made"_id] == made) << type;
    }
    mLua.LeaveFragment();
    EXPECT_EQ(mLua.CurrentFragment(), nullptr);
    // A local variable belongs to the current fragment, so without one there is nowhere to put it.
    EXPECT_EQ(mLua.CreateParameter("outside", int(EParameterType::Int), false), nullptr);

    const CapturedReports reports;
    // Needs no interpreter object, and puts "Lua Error: " before the message itself.
    LuaInterpreter::ReportError("a message");
    EXPECT_THAT(reports.Errors(), ElementsAre("Lua Error: a message"));

    Clear(kBlack);
    mLua.SetTarget(0, ColorTarget());
    ASSERT_TRUE(mLua.ActivateTargets());
    // The region is given in shares of the target: 0.5 * 64 = 32, so column 31 is the last red one
    // and column 32 the first that stays black.
    mLua.ClearRegion({0, 0, 0.5f, 1}, EClearFlags::Color, kRed, 1, 0);
    EXPECT_THAT(Pixel(31, 40), IsColor(kRed));
    EXPECT_THAT(Pixel(32, 40), IsColor(kBlack));
}

// The same XML is read by both kinds of script fragment. They have to agree on the values and
// outputs and differ in the warnings and in one property.
TEST(FragmentXML, ScriptsWarnOfWhatTheySkipAndLuaFragmentsSkipItSilently) {
    // Holds an unknown property, an unknown value, an unknown element and an alias without a
    // target, and gives `value` twice.
    constexpr const char* kXML = R"(<fragment uiName="a" name="a" type="script">
        <properties><float name="x" evaluatedByOwner="true" color="red" /></properties>
        <values><float name="x" value="1" extra="1" value="2" /></values>
        <outputs><alias name="missing" /><target name="output" /></outputs>
        <strange /></fragment>)";
    const std::pair<AutoPtr<AFragment>, std::vector<std::string>> cases[] = {
        {Make<ScriptFragment>(),
         {"Unknown property type color found in script fragment a",
          "Unknown value type extra found in script fragment a", "Unknown value strange found in script fragment a"}},
        {Make<LuaFragment>(), {}},
    };
    for (const auto& [fragment, warnings] : cases) {
        const CapturedReports reports;
        ASSERT_TRUE(fragment->FromXML(kXML));
        // The whole list is compared, so the warnings also have to come in the order of the text,
        // and a Lua fragment must give none.
        EXPECT_EQ(reports.Warnings(), warnings);
        // Of the two values, 1 and 2, the last one counts.
        EXPECT_EQ(fragment->Input(0)->AsFloat(), 2);
        // Only the case that expects warnings is the command script, so their number tells the two
        // kinds apart.
        EXPECT_EQ(fragment->Input(0)->EvaluatedByOwner(), warnings.size() > 0) << "read only by command scripts";
        // The alias that leads nowhere adds no output, which leaves the target.
        EXPECT_EQ(fragment->OutputCount(), 1);
    }

    // Each text has to be refused with one warning by both kinds of fragment. Null stands for a
    // text that is not well-formed, where the wording is left open.
    const std::pair<const char*, const char*> refusals[] = {
        {R"(<fragment uiName="a" name="a" />)", "The script fragment type is not set in the XML file."},
        {R"(<fragment name="a" type="script" />)", "The script fragment's name is not set in the XML file."},
        {"<fragment", nullptr},
    };
    for (const auto& [text, message] : refusals) {
        for (const AutoPtr<AFragment>& fragment :
             {AutoPtr<AFragment>(Make<ScriptFragment>()), AutoPtr<AFragment>(Make<LuaFragment>())}) {
            const CapturedReports reports;
            EXPECT_FALSE(fragment->FromXML(text)) << text;
            // Ends the test if there is no warning, as the next line reads the first one.
            ASSERT_EQ(reports.Warnings().size(), 1u) << text;
            EXPECT_TRUE(!message || reports.Warnings()[0] == message) << reports.Warnings()[0];
        }
    }
}

TEST_F(LuaTest, ResolvesItsStaticResourcesAndReportsMissingOnes) {
    const std::wstring effect = Files().Write("tintGL.cgfx", kTintEffect);
    const auto fragment = Running("");
    // The effect is named without folder or ending and has to be found as tintGL.cgfx; the image
    // does not exist.
    fragment->AddStaticResource(ResourceType::Effect, "tint"_id);
    fragment->AddStaticResource(ResourceType::Image, "missing.png"_id);

    // Asked of a clone, so the list of static resources has to be copied along with the fragment.
    const ListOfResourceFiles resources = fragment->Clone()->GetResourceFiles();
    ASSERT_EQ(resources.size(), 2u);
    EXPECT_THAT(resources[0].files, ElementsAre(Intern(effect)));
    // A resource that is not found keeps its place in the list with no files, so the result still
    // matches the order in which they were added, and it is reported once as an error.
    EXPECT_THAT(resources[1].files, IsEmpty());
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("The resource file is not found.")));
}

} // namespace
} // namespace QEL::Graphics
