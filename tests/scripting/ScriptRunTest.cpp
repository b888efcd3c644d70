/*
 * Runs scripts through the interpreter on a 64 by 64 target and checks what they draw, which
 * commands run, and which errors and state remain. Most scripts are lists of lines with arguments
 * separated by bars. A function registered with OnCall runs when a Call command names it, which
 * lets a test look at the interpreter, or disturb it, in the middle of a run. Failures show in two
 * places: the interpreter's last error, and the reports that TakeErrors hands over, so tests that
 * expect a failure often take the reports before they go on.
 */
#include <support/ScriptTest.h>

#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/scripting/FragmentRenderer.h>
#include <qel/scripting/ScriptPipeRenderer.h>
#include <qel/scripting/common/ScriptResources.h>
#include <qel/stages/BaseStage.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <support/AllocationFaults.h>
#include <support/Geometry.h>
#include <support/Meshes.h>
#include <support/Pictures.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace testing;
using Testing::MemoryRunsOut;

// Lets a test check the order of commands as a string: a script that calls ::b and then ::a leaves
// "ba".
class ScriptRun : public ScriptTest {
protected:
    /// "Call|::a" to "Call|::d" add their letter to the trace.
    ScriptRun() {
        // The letter follows the two colons, so name[2] of "::a" is 'a'. The pointer can be
        // captured by value because string literals live as long as the program.
        for (const char* name : {"::a", "::b", "::c", "::d"})
            OnCall(name, [this, name] { mTrace += name[2]; });
    }

    // Empties the trace as well, so that the next check sees just the calls made since.
    std::string TakeTrace() { return std::exchange(mTrace, {}); }

    // The squares overlap from -5 to 5 on both axes. Red is nearer, at depth 1, and must win there
    // although green comes later in the list.
    AutoPtr<IWorld> TwoSquares() {
        return ListWorldOf({NodeOf(QuadMesh({-20, -20}, {5, 5}, 1), Solid(kRed)),
                            NodeOf(QuadMesh({-5, -5}, {20, 20}, 2), Solid(kGreen))});
    }

private:
    std::string mTrace;
};

TEST_F(ScriptRun, AnXMLScriptDrawsWhatAStageDraws) {
    const auto world = TwoSquares();
    const auto stage = Make<BaseStage>(&Device());
    stage->Initialize(true);
    // Both renderers get the same world, camera and target and start from a cleared picture, so
    // that a difference can come from the way they draw alone.
    const auto drawWith = [&](AFrameRenderer&& renderer) {
        Clear();
        renderer.GetParameter("World"_id)->AsObject(world);
        renderer.GetParameter("Camera"_id)->AsObject(&Camera());
        renderer.GetParameter("Target"_id)->AsObject(ColorTarget());
        EXPECT_TRUE(renderer.RenderFrame());
        return Picture();
    };
    stage->Arguments()["DepthStencil"_id]->AsObject(DepthTarget());
    // Has to agree with the colour of the script's Clear, or the backgrounds would differ.
    stage->Arguments()["BackgroundColor"_id]->AsFloat4(kBlue);
    const PixelImage expected = drawWith(StageRenderer(&Device(), stage));

    const auto script = Make<ScriptFragment>();
    ASSERT_TRUE(script->FromXML(R"(<fragment uiName="Scene" name="Scene" type="script">
        <properties><target name="final" /><world name="world" /><camera name="camera" /></properties>
        <implementation><scriptCommands>
            <SetRenderer name="ScriptPipeRenderer" config="::StdDrawAgents" />
            <SetTarget index="0" value="@final" />
            <SetCamera value="@camera" />
            <Clear color="0,0,1,1" depth="1" />
            <Render name="@world" />
        </scriptCommands></implementation></fragment>)"));

    EXPECT_EQ(CountDifferences(drawWith(FragmentRenderer(&Device(), &Interpreter(), script)), expected, 0), 0);
    // Two empty pictures would be equal too, so one pixel proves that the scene was drawn.
    EXPECT_THAT(ColorAt({0, 0, 0}), IsColor(kRed));
}

TEST_F(ScriptRun, AHostHandsItsWorldAndCameraToScriptsByGlobalName) {
    const auto world = TwoSquares();
    // Looks at the middle of the green square, where the frame's camera sees red in front of it.
    const auto view = OrthoCamera(64, 64, {.eye = {15, 15, -10}, .target = {15, 15, 0}});
    Interpreter().AddWorld("::scene"_id, world.Get());
    Interpreter().AddCamera("::view"_id, view.Get());
    // A name that is taken keeps what it holds.
    Interpreter().AddWorld("::scene"_id, ListWorldOf().Get());
    // Names are shared between kinds: a camera cannot take over the name that already holds a
    // world. If it could, Render below would find no world there.
    Interpreter().AddCamera("::scene"_id, &Camera());

    EXPECT_TRUE(RunLines({"SetRenderer|ScriptPipeRenderer|::StdDrawAgents", "SetTarget|0|@final", "SetCamera|::view",
                          "Clear|0,0,1,1|1", "Render|::scene"}));
    // The middle of the target now shows (15, 15), which is beyond the red square's edge at 5.
    EXPECT_THAT(Pixel(32, 32), IsColor(kGreen));
    EXPECT_THAT(Pixel(0, 0), IsColor(kBlue));
}

TEST_F(ScriptRun, BlocksNest) {
    // A name that leads to nothing counts as false. In the first run the outer If fails, so the
    // inner IfNot and its Else must not switch execution back on, and the outer Else leads to d.
    // In the second run the outer If holds: a runs, b is skipped, c runs, and the outer Else is
    // skipped.
    const auto script = ScriptOf({"If|@multiThreaded", "IfNot|missing", "Call|::a", "Else", "Call|::b", "EndIf",
                                  "Call|::c", "Else", "If|@viewport", "Call|::d", "EndIf", "EndIf"});
    EXPECT_TRUE(Run(script));
    EXPECT_EQ(TakeTrace(), "d");

    script->Input("multiThreaded"_id)->AsBool(true);
    EXPECT_TRUE(Run(script));
    EXPECT_EQ(TakeTrace(), "ac");
}

TEST_F(ScriptRun, AnInputIsEvaluatedOnDemandWithoutDisturbingTheCaller) {
    // The If is left open on purpose: its skipping must end with this script and not carry over
    // into the caller, which would then miss c.
    const auto upstream = ScriptOf({"Call|::a", "SetParameter|@output|@final", "If|missing"});
    const auto script =
        ScriptOf({"Call|::b", "IfNot|missing", "SetScissorRect|0,0,0.5,1", "EvaluateParameter|finalDesc|false",
                  "EvaluateParameter|finalDesc|false", "Call|::c", "Else", "Call|::d", "EndIf",
                  "EvaluateParameter|finalDesc|true", "SetTarget|0|@finalDesc", "Clear|0,0,0,0", "Call|::scissor"});
    // The caller's scissor, half of 64 wide and the full height, is still in place after its input
    // was evaluated.
    OnCall("::scissor", [&] { EXPECT_EQ(Device().ScissorRect(), _Box2(0, 0, 32, 64)); });
    // Leaves the evaluation to the script's own commands. Otherwise the upstream script would run
    // ahead of its reader and the trace would begin with a.
    script->Input("finalDesc"_id)->EvaluatedByOwner(true);
    FragmentGraph::Connect(upstream->Output(0), script->Input("finalDesc"_id));
    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(script->Output(0));

    EXPECT_TRUE(Run(graph));
    // After b, the first evaluation runs the upstream script and the second does not repeat it, as
    // its flag is false. The last one, with true, runs it again after c.
    EXPECT_EQ(TakeTrace(), "baca");
}

TEST_F(ScriptRun, AnAbortSkipsDrawingButStillReleases) {
    OnCall("::abort", [&] { Context().IsAborted(true); });
    // Clear and Render follow the abort and must leave the black target alone, while Call still
    // runs. ReleaseAll stands in a block whose condition is false, yet the globals must be empty
    // afterwards.
    const auto script = ScriptOf({"SetTarget|0|@final", "SetEffect|e|Stock_Solid", "Call|::abort", "Clear|1,0,0,1",
                                  "Render|Quad", "Call|::a", "If|missing", "ReleaseAll", "EndIf"});
    EXPECT_FALSE(Run(script));
    EXPECT_THAT(Pixel(1, 1), IsColor(kBlack));
    EXPECT_EQ(TakeTrace(), "a");
    EXPECT_EQ(Interpreter().Globals().Count(), 0);
}

TEST_F(ScriptRun, ReleasingAllInAGraphForgetsTheVariablesOfEveryScriptInIt) {
    int held = 0;
    const auto upstream = ScriptOf({"Declare|a|int|1", "Call|::held", "SetParameter|@output|@final"});
    // Counted during the run, since the variable is gone by the end of it. Without this the zero
    // checked below could also mean that nothing was ever declared.
    OnCall("::held", [&] { held = upstream->Locals().Count(); });
    const auto script = ScriptOf({"Declare|b|int|2", "ReleaseAll"});
    FragmentGraph::Connect(upstream->Output(0), script->Input("final"_id));
    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(script->Output(0));
    // Run on its own and not part of the graph, so its variable has to survive the release.
    const auto outsider = ScriptOf({"Declare|c|int|3"});
    ASSERT_TRUE(Run(outsider));

    ASSERT_TRUE(Run(graph));
    EXPECT_EQ(held, 1);
    EXPECT_EQ(upstream->Locals().Count(), 0);
    EXPECT_EQ(script->Locals().Count(), 0);
    EXPECT_EQ(outsider->Locals().Count(), 1);
}

TEST_F(ScriptRun, RunningOutOfMemoryFailsTheRunAndSaysSo) {
    // An earlier failure's message is not the one a host shows for this run. A new script's first local asks for
    // memory.
    for (const bool inFrame : {true, false}) {
        SCOPED_TRACE(inFrame ? "a frame" : "a fragment");
        const auto script = ScriptOf({"SetTarget|0|@final", "Clear|0,0,0,0", "Declare|c|int|3"});
        // Leaves an unrelated error behind, which the message of the next failure has to replace.
        EXPECT_FALSE(RunLines({"SetEffect|a|b"}));
        TakeErrors();
        // Starts as true, so that an exception, which skips the assignment, cannot pass for a run
        // that returned false.
        bool succeeded = true;
        bool thrown = false;
        {
            // The very first allocation fails. The shortage ends with this block, because the
            // expectations below need memory themselves; inside it the outcome is just noted in
            // the two flags.
            const auto out = MemoryRunsOut::AfterAllocations(0);
            try {
                succeeded =
                    inFrame ? Interpreter().RenderFrame(script.Get()) : Interpreter().RenderFragment(script.Get());
            } catch (...) {
                thrown = true;
            }
        }
        EXPECT_FALSE(thrown);
        EXPECT_FALSE(succeeded);
        EXPECT_TRUE(Interpreter().HasError());
        EXPECT_EQ(Interpreter().LastError().message, L"out of memory");
        TakeErrors(); // with no memory at all, the report itself may find none
        EXPECT_TRUE(Run(script)) << "the next run has memory again";
    }
}

TEST_F(ScriptRun, ARunWhoseDrawsFindNoMemoryFailsAndSaysSo) {
    // The world is drawn once before memory is short, so that what fails in the run is what its draws record.
    ListOfNodes squares;
    for (int i = 0; i < 256; ++i)
        squares.push_back(NodeOf(QuadMesh({-20.f + float(i % 16), -20}, {5, 5}, 1), Solid(kRed)));
    const auto world = ListWorldOf(squares);
    Interpreter().AddWorld("::many"_id, world.Get());
    const auto script = ScriptOf(
        {"SetRenderer|ScriptPipeRenderer|::StdDrawAgents", "SetTarget|0|@final", "Clear|0,0,1,1|1", "Render|::many"});
    const auto run = [&] { return Interpreter().RenderFrame(script.Get(), &Camera(), nullptr, ColorTarget()); };
    ASSERT_TRUE(run());
    // Lets the device complete the first run before memory is limited.
    Device().Finish();
    int failedDraws = 0, answeredTrue = 0;
    // Moves the point at which memory runs out through the whole run: from 1 KiB to below 4 MiB in
    // steps of about 3 percent (1024, 1056, 1089 and so on), about 270 runs.
    for (std::size_t budget = 1 << 10; budget < (std::size_t(1) << 22); budget += budget / 32) {
        bool succeeded = false;
        {
            // The limit is lifted at the end of the block, before the device is finished and the
            // errors are collected.
            const auto out = MemoryRunsOut::AfterBytes(budget);
            succeeded = run();
        }
        Device().Finish();
        const std::vector<std::string> errors = TakeErrors();
        // A lost draw is recognised by the text of its report, so a change to that wording has to
        // be made here as well.
        const bool lostDraw = std::ranges::any_of(
            errors, [](const std::string& error) { return error.find("AVirtualDevice::Draw") != std::string::npos; });
        failedDraws += lostDraw;
        // Counts the runs that lost a draw and still returned true, or that failed with a
        // different message. A run that ran short elsewhere does not count.
        answeredTrue += lostDraw && (succeeded || Interpreter().LastError().message != L"out of memory");
    }
    // At least one budget has to hit a draw, or the check that follows would pass without having
    // tested anything.
    EXPECT_GT(failedDraws, 0);
    EXPECT_EQ(answeredTrue, 0) << "a run that lost what it drew answered that it was drawn";
}

TEST_F(ScriptRun, ARenderThatThrowsIsReportedAndOnlyOneOutOfMemoryFailsTheRun) {
    // A renderer that is always ready and whose Render does nothing but call the given function,
    // so that each case can choose what is thrown.
    struct Throws final : ARenderer {
        explicit Throws(std::function<void()> fail) : mFail(std::move(fail)) {}
        bool Initialize() override { return true; }
        bool IsInitialized() const override { return true; }
        const UString* Configuration() const override { return nullptr; }
        void Configuration(const UString* /*text*/) override {}
        AParameter* GetParameter(const UString* /*name*/) override { return nullptr; }
        bool Render(ADrawContext& /*context*/, IWorld* /*world*/) override {
            mFail();
            return true;
        }
        std::function<void()> mFail;
    };
    const auto world = ListWorldOf({NodeOf(QuadMesh({-5, -5}, {10, 10}, 1), Solid(kRed))});
    Interpreter().AddWorld("::world"_id, world.Get());
    // Both exceptions are caught and reported with the same words. They differ in the outcome: an
    // ordinary one leaves the run successful and without an error, while bad_alloc fails it.
    const struct {
        std::function<void()> fail;
        bool succeeds;
    } cases[] = {
        {[] { throw std::runtime_error("the host's"); }, true},
        {[] { throw std::bad_alloc(); }, false},
    };
    // The global is created once, and each case puts its own renderer into it.
    AParameter* const renderer = Interpreter().AddNewParam("::throws"_id, EParameterType::Renderer);
    for (const auto& [fail, succeeds] : cases) {
        renderer->AsObject(Make<Throws>(fail));
        EXPECT_EQ(RunLines({"SetTarget|0|@final", "SetRenderer|::throws", "Render|::world"}), succeeds);
        EXPECT_EQ(Interpreter().HasError(), !succeeds);
        EXPECT_THAT(TakeErrors(), ElementsAre("script world render failed"));
    }
    // Still the error of the last case, as nothing has run since.
    EXPECT_EQ(ErrorMessage(), "out of memory");
}

TEST_F(ScriptRun, ARunThatLostADrawAndThenFailedKeepsTheErrorThatStoppedIt) {
    // Reports what a draw without memory would report, without any real shortage.
    OnCall("::lose", [] { FoldedErrors::Report(L"Error in AVirtualDevice::Draw: out of memory."); });
    EXPECT_FALSE(RunLines({"Call|::lose", "SetEffect|a|b"}));
    // The location names the failed command by its position, counted from 0, and its text.
    // SetEffect is the second command, hence 1.
    EXPECT_EQ(Interpreter().LastError().location, L"1:SetEffect( a, b)");
    // The argument was just b; the ending belongs to the GL device in use.
    EXPECT_EQ(ErrorMessage(), "Load fx file:bGL.cgfx failed!");
    EXPECT_THAT(TakeErrors(), Contains("Error in AVirtualDevice::Draw: out of memory."));
}

TEST_F(ScriptRun, AFailureIsLocatedAndLeavesNothingBehind) {
    EXPECT_FALSE(RunLines({"Nop", "SetEffect|a|b", "Call|::a"}));
    EXPECT_EQ(Interpreter().LastError().location, L"1:SetEffect( a, b)");
    EXPECT_EQ(Interpreter().LastError().fragmentName, "test"_id);
    EXPECT_EQ(ErrorMessage(), "Load fx file:bGL.cgfx failed!");
    // The run stops at the command that failed, so the Call after it leaves no trace.
    EXPECT_EQ(TakeTrace(), "");
    TakeErrors();

    // The last command fails after target and scissor were set, which shows what the interpreter
    // puts back after a failure. Its long name makes the location text exceed its limit, and the
    // text is cut to 511 characters.
    EXPECT_FALSE(RunLines(
        {"SetTarget|0|@final", "SetScissorRect|0,0,0.5,0.5", "Clear|0,0,0,0", "SetCamera|" + std::string(600, 'x')}));
    EXPECT_EQ(Interpreter().LastError().location.size(), 511u);
    // Back to the full target, although the script had set a quarter of it.
    EXPECT_EQ(Device().ScissorRect(), _Box2(0, 0, 64, 64));
    EXPECT_EQ(Interpreter().CurrentFragment(), nullptr);

    EXPECT_TRUE(Run(Make<FragmentGraph>())) << "an old error fails no later frame";
    // The If is never closed. Skipping must not outlast the run, or the next script would start
    // out skipped.
    EXPECT_TRUE(RunLines({"AbortableCommand_Begin___", "If|missing"}));
    EXPECT_FALSE(Interpreter().IsSkipping());
}

TEST_F(ScriptRun, AnExceptionEndsTheFrame) {
    OnCall("::throw", [] { throw std::runtime_error("host"); });
    EXPECT_FALSE(RunLines({"Call|::throw"}));
    // The exception does not reach the caller; it turns into a report and a result of false.
    EXPECT_THAT(TakeErrors(), ElementsAre("script frame render failed"));
    EXPECT_EQ(Interpreter().CurrentFragment(), nullptr);

    // The next run advances the counter by exactly one, so the frame that broke off leaves nothing
    // for it to catch up on.
    const auto frame = Device().FrameCounter();
    EXPECT_TRUE(RunLines({}));
    EXPECT_EQ(Device().FrameCounter(), frame + 1);
}

TEST_F(ScriptRun, WhatBelongsToAnotherInterpreterIsRefused) {
    // A fragment that is no ScriptFragment but can claim to be one through its type.
    struct Foreign : AProcFragment {
        bool Run(AnyPointer) override { return true; }
    };
    const auto foreign = Make<Foreign>();
    EXPECT_TRUE(Run(foreign));
    // With its own type it ran. Once it says that it is a script, the interpreter finds that it is
    // not and refuses it.
    foreign->FragmentType(EFragmentType::Script);
    EXPECT_FALSE(Run(foreign));
    // A script checks the context it is given: a device in place of the interpreter is an invalid
    // argument.
    EXPECT_FALSE(ScriptOf({})->Run(&Device()));
    EXPECT_THAT(TakeErrors(), ElementsAre("bad scene fragment", "Invalid argument."));

    // These names lead to things of the wrong kind, such as a target where a renderer or a world
    // belongs. The commands pass over them and the run still succeeds.
    EXPECT_TRUE(RunLines({"SetTarget|0|@final", "Call|DrawAgent", "SetDrawMethod|DrawAgent", "SetRenderer|RenderList",
                          "SetRenderer|@final|x", "SetRenderParameter|DrawAgent|a|b", "Render|@final"}));
}

TEST_F(ScriptRun, BadArgumentsFailWithTheirMessage) {
    // Each entry is a script of one command and the message it has to fail with. Every line runs
    // on its own, so one failure cannot hide the next.
    const std::pair<const char*, const char*> cases[] = {
        {"AcquireTarget|@a|@final", "Invalid target name:@a"},
        {"AcquireTarget|a|@final|||true", "Only turning off MSAA is supported."},
        {"AcquireTarget|::StdDrawAgents|@final", "Failed to acquire target."},
        {"AssignTarget|::a|@final", "Invalid destTargetName."},
        {"AssignTarget|a|b", "Invalid srcTargetName."},
        {"AssignTarget|a|@camera", "Invalid source target type."},
        {"SetTarget|0|missing", "SetTarget error."},
        {"SetTarget|8|@final", "SetTarget error."},
        {"SetTarget|1|@output", "SetTarget error."},
        {"CopyDepthStencil|@final|missing", "Invalid parameter."},
        {"SetEffect|missing", "Invalid parameter."},
        {"SetFragmentEffect|a|missing", "Failed to create fragment effect."},
        {"SetDrawMethod|missing", "Invalid parameter."},
        {"SetStateCommand|CommitNewState|@final", "Invalid parameter."},
        {"Declare|r|MissingRenderer", "Failed to create new renderer."},
        {"EvaluateParameter|missing|true", "Input parameter should not be NULL."},
        {"GetCapability|Speed|v", "Invalid capability name: Speed"},
        {"GetCapability|TargetsDifferentFormat|@viewport", "Invalid parameter."},
    };
    for (const auto& [line, message] : cases) {
        EXPECT_FALSE(RunLines({line})) << line;
        EXPECT_EQ(ErrorMessage(), message) << line;
    }

    // The input holds two cameras, so the indices 0 and 1 are valid and 2 is the first one past
    // the end. The 1 that starts the location is the position of the command, not the camera's
    // index.
    const auto script = ScriptOf({"SetCamera|@pair|1", "SetCamera|@pair|2"});
    script->AddInput("pair"_id, EParameterType::Camera, 2);
    EXPECT_FALSE(Run(script));
    EXPECT_EQ(Interpreter().LastError().location, L"1:SetCamera( @pair, 2)");
}

TEST_F(ScriptRun, NoCommandTripsOverAbsentArguments) {
    for (const char* command : {"AcquireTarget",
                                "AssignTarget",
                                "ReleaseGlobalTargets",
                                "If",
                                "SetState",
                                "SetStateCommand",
                                "Declare",
                                "SetTarget",
                                "SetDepthStencil",
                                "SetCamera",
                                "SetViewport",
                                "SetScissorRect",
                                "SetDrawMethod",
                                "SetEffect",
                                "SetFragmentEffect",
                                "SetEffectParameter",
                                "SetParameter",
                                "SetTexture",
                                "SetRenderer",
                                "SetRenderParameter",
                                "GetRenderParameter",
                                "Call",
                                "EvaluateParameter",
                                "Clear",
                                "ClearRegion|1,1,1,1",
                                "CopyDepthStencil",
                                "Render",
                                "GetCapability",
                                "SetParameter|@viewport",
                                "Declare|a"})
        RunLines({command});
    EXPECT_THAT(Pixel(1, 1), IsColor(kBlack));
}

TEST_F(ScriptRun, NamesReachGlobalsInputsLocalsAndProperties) {
    // The second declaration of ::width does not replace the first, so it keeps the target's 64. A
    // target variable with nothing in it gives a size of 512 by 512. The variable a.b is found by
    // its whole name before the dot is taken for a property, and setting it to 7 changes its first
    // component alone: (7, 2, 3). GetCapability creates ::can, which was never declared.
    ASSERT_TRUE(RunLines({"Declare|::width|int|@final.width", "Declare|t|target", "Declare|::absent|int2|t.size",
                          "Declare|a.b|float3|1,2,3", "SetParameter|a.b|7", "Declare|::dotted|float3|a.b",
                          "Declare|::width|int|1", "GetCapability|TargetsDifferentFormat|::can"}));
    EXPECT_EQ(Global("::width")->AsInt(), 64);
    EXPECT_EQ(Global("::absent")->AsFloat2(), vec2f(512, 512));
    EXPECT_EQ(Global("::dotted")->AsFloat3(), vec3f(7, 2, 3));
    EXPECT_TRUE(Global("::can")->AsBool());

    // The lookups run inside a Call because names with @ mean inputs of the script that is
    // running.
    OnCall("::look", [&] {
        const auto property = [&](const char* name) { return Interpreter().FindParam(InternA(name)); };
        const mat4f& view = *Camera().ViewMatrix();
        const mat4f& projection = *Camera().ProjectionMatrix();
        EXPECT_EQ(property("@camera.ViewProjectionMatrix")->AsMatrix(), ADevMatrix::Multiply(view, projection));
        EXPECT_EQ(property("@camera.ViewMatrix")->AsMatrix(), view);
        EXPECT_EQ(property("@camera.ProjectionMatrix")->AsMatrix(), projection);
        EXPECT_EQ(property("@camera.WorldMatrix")->AsMatrix(), Camera().WorldMatrix());
        // Inverting rounds, so this product is compared with the identity by tolerance, while the
        // other matrices have to match exactly.
        EXPECT_TRUE(
            Near(ADevMatrix::Multiply(property("@camera.InvProjectionMatrix")->AsMatrix(), projection), mat4f()));
        EXPECT_FALSE(property("@camera.PerspectiveFlag")->AsBool());
        // Unknown properties, a number, and a lone dot or @ lead to no parameter and cause no
        // warning.
        for (const char* name : {"@final.depth", "::currentDepthStencil.width", "0.5", ".", "@"})
            EXPECT_EQ(Interpreter().FindParam(InternA(name)), nullptr) << name;
        // 300 does not fit an unsigned char, whose limit is 255, so there is no value, just a
        // warning.
        EXPECT_EQ(Interpreter().GetUCharFromParameter("300"_id), std::nullopt);
    });
    // The type name is case sensitive: Float with a capital is unknown, which costs a warning but
    // does not fail the run.
    EXPECT_TRUE(RunLines({"Call|::look", "Declare|x|Float|1", "Declare|::scene|world"}));
    EXPECT_THAT(Warnings(), ElementsAre("bad unsigned char", "bad parameter"));
    // A variable of type world is not left empty; it starts out with a list that can be filled.
    EXPECT_TRUE(Global("::scene")->AsObject<ARenderList>());
}

TEST_F(ScriptRun, AHostReachesVariablesSamplersAndTargetsByTheInterpretersOwnOperations) {
    ScriptInterpreter& interpreter = Interpreter();
    const auto global = [&](const char* name, EParameterType type) {
        return interpreter.AddNewParam(InternA(name), type);
    };
    AParameter* number = global("::number", EParameterType::Int);
    AParameter* words = global("::words", EParameterType::StringArray);
    AParameter* text = global("::text", EParameterType::String);
    AParameter* pair = global("::pair", EParameterType::Float2);
    AParameter* nine = global("::nine", EParameterType::Int);
    AParameter* half = global("::half", EParameterType::Float);
    nine->AsInt(9);
    half->AsFloat(0.5f);
    text->AsString(L"a,b");

    // Each with the value it leaves, when it answers true.
    const std::tuple<const char*, std::function<bool()>, std::function<bool()>> calls[] = {
        {"copy", [&] { return interpreter.SetParameterLC(number, nine); }, [&] { return number->AsInt() == 9; }},
        {"another type", [&] { return interpreter.SetParameterLC(number, half); }, nullptr},
        {"no target", [&] { return interpreter.SetParameterLC(nullptr, nine); }, nullptr},
        {"string into a list", [&] { return interpreter.SetParameterLC(words, text); },
         [&] { return words->AsStringList() == std::vector{"a"_id, "b"_id}; }},
        {"text", [&] { return interpreter.SetParameter(pair, "1,2"_id, nullptr); },
         [&] { return pair->AsFloat2() == vec2f(1, 2); }},
        {"source over text", [&] { return interpreter.SetParameter(number, "3"_id, nine, false); },
         [&] { return number->AsInt() == 9; }},
        {"get", [&] { return interpreter.GetParameterValue(half, "::half"_id); }, [] { return true; }},
        {"get into another type", [&] { return interpreter.GetParameterValue(nine, "::half"_id); }, nullptr},
        {"a list leaves a string", [&] { return interpreter.GetParameterValue(words, "::text"_id); },
         [&] { return text->AsString() == L"a,b"; }},
        {"get into nothing", [&] { return interpreter.GetParameterValue(nine, "::none"_id); }, nullptr},
    };
    // A row without a check is one whose call must return false. The rows run in order on the same
    // parameters, so adding or moving one can change what a later one finds.
    for (const auto& [what, call, holds] : calls) {
        EXPECT_EQ(call(), holds != nullptr) << what;
        EXPECT_TRUE(!holds || holds()) << what;
    }

    // Only the first two parts of a name count, so a.b.c gives a and b. A name without a dot is
    // accepted with no property, while text that starts with a digit is refused and leaves both
    // results null.
    const std::tuple<const wchar_t*, bool, const UString*, const UString*> names[] = {
        {L"a.b", true, "a"_id, "b"_id},    {L"a.b.c", true, "a"_id, "b"_id},   {L"plain", true, "plain"_id, nullptr},
        {L"0.5", false, nullptr, nullptr}, {L"12.x", false, nullptr, nullptr},
    };
    for (const auto& [name, isDotted, base, property] : names) {
        // Filled in advance, so that a result that was never written shows up as x.
        const UString* foundBase = "x"_id;
        const UString* foundProperty = "x"_id;
        EXPECT_EQ(ScriptInterpreter::ConvertDotName(name, foundBase, foundProperty), isDotted) << ToUTF8(name);
        EXPECT_EQ(foundBase, base) << ToUTF8(name);
        EXPECT_EQ(foundProperty, property) << ToUTF8(name);
    }

    OnCall("::host", [&] {
        ASamplerState* sampler = nullptr;
        AParameter* variable = nullptr;
        interpreter.AcquireAndAddSamplerState(sampler, "PointClamp"_id, variable);
        // The interpreter hands out the same object as the device's cache, not a sampler of its
        // own.
        EXPECT_EQ(sampler, AcquireSamplerState(Device(), "PointClamp"_id));
        ASSERT_NE(variable, nullptr);
        EXPECT_EQ(variable->AsObject<ASamplerState>(), sampler);
        EXPECT_EQ(interpreter.FindParam("PointClamp"_id), variable);
        // Both results still hold values from the first call, and a failure has to reset them to
        // null.
        interpreter.AcquireAndAddSamplerState(sampler, "NoSuchSampler"_id, variable);
        EXPECT_TRUE(sampler == nullptr && variable == nullptr);

        AParameter* target = interpreter.FindParam("t"_id);
        // ActivateTargets applies what was set before, so it comes ahead of the questions to the
        // device.
        interpreter.SetTargetLC(0, target);
        interpreter.SetDepthStencilLC(nullptr);
        ASSERT_TRUE(interpreter.ActivateTargets());
        EXPECT_EQ(Device().Target(0), target->AsObject<ATarget>());
        EXPECT_TRUE(ScriptInterpreter::TargetsAreCompatible(Device().DepthStencilTarget(), Device().Target(0)));
    });
    EXPECT_TRUE(RunLines({"AcquireTarget|t|@final|16,8", "Call|::host"}));
    EXPECT_FALSE(interpreter.HasError()) << ErrorMessage();

    // A false bool leaves its macro out; macros are added to those there are.
    global("::off", EParameterType::Bool)->AsBool(false);
    std::vector<ShaderMacro> macros{{"FIRST", ""}};
    // Blanks around names and values are dropped, so "A = 1" gives A the value 1, and B without an
    // equals sign gets an empty value.
    interpreter.ParseShaderMacros(Intern(L"A = 1, B, C=::off"), macros);
    interpreter.ApplySystemShaderMacros(macros);
    EXPECT_EQ(macros, (std::vector<ShaderMacro>{{"FIRST", ""}, {"A", "1"}, {"B", ""}})) << "no clipping plane";

    EXPECT_EQ(Device().KindName(), VirtualDeviceNames::VirtualDeviceGL());
    EXPECT_EQ(VirtualDeviceNames::VirtualDeviceDx9(), "VirtualDeviceDx9"_id);
    EXPECT_EQ(VirtualDeviceNames::VirtualDeviceDx10(), "VirtualDeviceDx10"_id);
    EXPECT_EQ(VirtualDeviceNames::VirtualDeviceDx11(), "VirtualDeviceDx11"_id);
}

TEST_F(ScriptRun, TheDebugHookSeesEveryCommand) {
    // Writes down the start of the procedure and the index of each command, with a minus behind
    // those that are skipped.
    struct Hook : IScriptDebugHook {
        void StartFragment(AProcFragment*, AnyPointer, OutParameter*) override {}
        void StartProcedure(AProcFragment*, AnyPointer) override { seen += "start"; }
        void RunCommand(AProcFragment*, AnyPointer context, int index, bool skipping) override {
            EXPECT_NE(context.As<ScriptInterpreter>(), nullptr);
            seen += FormatA(" %d%s", index, skipping ? "-" : "");
        }
        void EndFragment(AProcFragment*, AnyPointer) override {}
        std::string seen;
    } hook;
    // Declared after the hook, so it goes out of scope first: the static pointer must not be left
    // pointing to a local object.
    const ScopedValue<IScriptDebugHook*> install(IScriptDebugHook::mDebugHook, &hook);

    EXPECT_TRUE(RunLines({"If|missing", "Nop", "EndIf", "Nop"}));
    // The If at 0 is itself carried out. Nop and the EndIf that closes the block both count as
    // skipped, and the command at 3 runs again.
    EXPECT_EQ(hook.seen, "start 0 1- 2- 3");
}

TEST_F(ScriptRun, ARendererIsKeptWhileItsConfigurationStaysAndTakesConnectedInputs) {
    // The same input serves as the list of agents and as the value of StateList, so changing it
    // affects both.
    const auto script = ScriptOf({"SetRenderer|ScriptPipeRenderer|@drawAgents", "Declare|::type|string",
                                  "SetRenderParameter|ScriptPipeRenderer|StateList|@drawAgents",
                                  "GetRenderParameter|ScriptPipeRenderer|InputType|::type"});
    // A connection from an input that does not exist must not disturb the run.
    script->AddRenderParameter(L"noSuchInput", nullptr, nullptr);
    // Feeds an input into a parameter of another name. MultiThreaded can then be true just because
    // of the connection; the clone below, which does not carry the value over, has it false.
    script->AddRenderParameter(L"occurrencePath", L"MultiThreaded", L"");
    const auto rendererFor = [&](const wchar_t* agents) {
        script->Input("drawAgents"_id)->AsString(agents);
        EXPECT_TRUE(Run(script));
        // The counted pointer keeps the first renderer alive. If it were freed, a new one could
        // get the same address and pass for it.
        return AutoPtr(script->Locals()["ScriptPipeRenderer"_id]->AsObject<ScriptPipeRenderer>());
    };

    const auto first = rendererFor(L"::StdDrawAgents");
    EXPECT_EQ(first->Agents().size(), StdDrawAgents().size());
    EXPECT_TRUE(first->GetParameter("MultiThreaded"_id)->AsBool());
    EXPECT_FALSE(first->Clone()->GetParameter("MultiThreaded"_id)->AsBool());
    EXPECT_EQ(Global("::type")->AsString(), L"BaseData");
    // With the same configuration the second run finds the renderer made by the first, and not an
    // equal copy.
    EXPECT_EQ(rendererFor(L"::StdDrawAgents"), first);

    // A changed list makes a new renderer. Each name that is no agent costs an error and is left
    // out, so DrawAgent alone remains of the three.
    const auto second = rendererFor(L"Unknown,RenderList,DrawAgent");
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("\"Unknown\""), HasSubstr("\"RenderList\"")));
    ASSERT_EQ(second->Agents().size(), 1u);
    EXPECT_EQ(second->GetParameter("StateList"_id)->AsStringList().size(), 3u);
    EXPECT_FALSE(second->Render(Context(), TwoSquares().Get())) << "those are no client states";
}

TEST_F(ScriptRun, AHostSetsARenderersOwnAndItsAgentsParametersByName) {
    const auto renderer = Make<ScriptPipeRenderer>("LODAgent,DrawAgent"_id);
    EXPECT_TRUE(renderer->Initialize());
    EXPECT_TRUE(renderer->IsInitialized());
    EXPECT_TRUE(renderer->Clone()->IsInitialized());

    // The text is converted to the type of the parameter, here a bool.
    EXPECT_TRUE(renderer->SetParameter(Interpreter(), "MultiThreaded"_id, "true"_id));
    EXPECT_TRUE(renderer->GetParameter("MultiThreaded"_id)->AsBool());
    EXPECT_TRUE(renderer->SetParameter(Interpreter(), "InputType"_id, "Outline"_id));
    EXPECT_EQ(renderer->GetParameter("InputType"_id)->AsString(), L"Outline");
    EXPECT_FALSE(renderer->SetParameter(Interpreter(), "NoSuchParameter"_id, "1"_id));

    // From another parameter: a variable by its name, or the parameter itself.
    Interpreter().AddNewParam("::occurrences"_id, EParameterType::Bool)->AsBool(false);
    EXPECT_TRUE(renderer->SetParameter(Interpreter(), "OccurrencePath"_id, "::occurrences"_id));
    EXPECT_FALSE(renderer->GetParameter("OccurrencePath"_id)->AsBool());
    const auto donor = Make<ScriptPipeRenderer>("LODAgent"_id);
    const AParameter* const strategy = donor->GetParameter("LOD Strategy"_id);
    ASSERT_NE(strategy, nullptr);
    EXPECT_TRUE(renderer->SetParameter(Interpreter(), "LOD Strategy"_id, strategy));
    // Both parameters refer to one and the same object; the strategy is shared and not cloned.
    EXPECT_EQ(renderer->GetParameter("LOD Strategy"_id)->AsObject<ARefCounted>(), strategy->AsObject<ARefCounted>());
    // The types do not agree: one parameter holds an object, the other a string.
    EXPECT_FALSE(renderer->SetParameter(Interpreter(), "LOD Strategy"_id, renderer->GetParameter("InputType"_id)));
    EXPECT_FALSE(renderer->SetParameter(Interpreter(), "NoSuchParameter"_id, strategy));
}

TEST_F(ScriptRun, ASingleNodeIsDrawnWithTheChosenMethodAndStrategy) {
    // Static, because the function below captures nothing and a local struct cannot use the
    // ordinary variables of the function around it.
    static int sDraws;
    struct Counting : AScriptDrawMethod {
        Function DrawMethod() const override {
            return [](ADrawContext&) { ++sDraws; };
        }
    };
    // Static storage outlives the test, so a repeated run in the same process has to start from
    // zero again.
    sDraws = 0;
    Interpreter().AddNewParam("::method"_id, EParameterType::CountedObject)->AsObject(Make<Counting>());
    Interpreter()
        .AddNewParam("::node"_id, EParameterType::CountedObject)
        ->AsObject(NodeOf(QuadMesh({-20, -20}, {20, 20}), Solid(kRed)));
    const auto donor = Make<ScriptPipeRenderer>("LODAgent"_id);
    // The strategy goes into the global and not into the renderer. The last check shows that the
    // renderer picked it up from there.
    Global("::gLODStrategy")->CopyValue(*donor->GetParameter("LOD Strategy"_id));

    // The first Render draws the node in red. The second uses the counting method, which draws
    // nothing and adds one, so the red stays and the count is 1.
    EXPECT_TRUE(RunLines({"Declare|::r|ScriptPipeRenderer|::StdDrawAgents", "SetRenderer|::r", "SetTarget|0|@final",
                          "Render|::node", "SetDrawMethod|::method", "Render|::node"}));
    EXPECT_THAT(ColorAt({}), IsColor(kRed));
    EXPECT_EQ(sDraws, 1);
    EXPECT_EQ(Global("::r")->AsObject<ARenderer>()->GetParameter("LOD Strategy"_id)->AsObject<ARefCounted>(),
              Global("::gLODStrategy")->AsObject<ARefCounted>());
}

} // namespace
} // namespace QEL::Testing
