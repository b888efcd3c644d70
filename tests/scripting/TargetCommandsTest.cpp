/*
 * Runs scripts that acquire, assign, bind, clear and release targets, then checks descriptions,
 * pixels and device state. An acquired target is given back after the run if it is local, and on
 * request or with the interpreter if its name starts with ::, while an assigned one is only named
 * and stays the host's. Later tests check how fractional rectangles scale to the bound target and
 * what a run leaves of the host's viewport and scissor.
 */
#include <support/ScriptTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace testing;

using TargetCommands = ScriptTest;

TEST_F(TargetCommands, WhatIsLeftOutFollowsTheTargetThatGivesTheFormat) {
    // The odd width shows the rounding: half of 101 by 40 becomes 50 by 20. In the third case the
    // single 40 serves for both sides and the single 0.5 scales just the width, giving 20 by 40.
    UseTargets(101, 40, EFormat::R16G16B16A16Float, 4);
    const std::pair<const char*, TargetDesc> cases[] = {
        {"@final", {101, 40, EFormat::R16G16B16A16Float, 4}},
        {"@final|@final|0.5, 0.5|false|true", {50, 20, EFormat::R16G16B16A16Float, 1, 0, true}},
        {"@final.format|@final.height|0.5", {20, 40, EFormat::R16G16B16A16Float}},
        {"EFORMAT_R32_FLOAT|8,6|@final|@final", {8, 6, EFormat::R32Float, 4}},
        {"@output|@output", {512, 512, EFormat::B8G8R8A8}},
    };
    for (const auto& [arguments, expected] : cases) {
        ASSERT_TRUE(RunLines({std::string("AcquireTarget|::t|") + arguments})) << arguments;
        EXPECT_TRUE(GlobalTarget("::t")->Desc() == expected) << arguments;
    }

    // An unreadable size is reported but the run still succeeds, whereas a lone 512 fails it.
    // Afterwards ::t is empty and does not keep an earlier target.
    EXPECT_TRUE(RunLines({"AcquireTarget|::t|@final|big"}));
    EXPECT_THAT(TakeErrors(), ElementsAre("(AcquireTarget: Invalid size)"));
    EXPECT_FALSE(RunLines({"AcquireTarget|::t|@final|512"}));
    EXPECT_EQ(GlobalTarget("::t"), nullptr);
    TakeErrors();
}

TEST_F(TargetCommands, LocalsGoBackAfterTheRunAndGlobalsOnRequest) {
    const auto script =
        ScriptOf({"AcquireTarget|local|@final", "SetParameter|@output|local", "AssignTarget|same|@final",
                  "AcquireTarget|::a1|@final", "AcquireTarget|::b|@final", "Declare|::host|target|same"});
    ASSERT_TRUE(Run(script));
    const AutoPtr a1 = GlobalTarget("::a1");
    const AutoPtr b = GlobalTarget("::b");
    EXPECT_FALSE(script->Output(0)->AsObject<ATarget>()->IsReady());
    EXPECT_EQ(GlobalTarget("::host"), ColorTarget());

    ASSERT_TRUE(Run(script));
    EXPECT_EQ(a1, GlobalTarget("::a1"));

    // The pattern ::c* matches nothing and passes silently, while the exact name ::d draws a
    // warning; ::b is not listed and survives.
    ASSERT_TRUE(RunLines({"ReleaseGlobalTargets|::a*,::c*,::d"}));
    EXPECT_THAT(Warnings(), ElementsAre("The following target is not released: ::d"));
    EXPECT_FALSE(a1->IsReady());
    EXPECT_TRUE(b->IsReady());

    ASSERT_TRUE(RunLines({"ReleaseAll"}));
    EXPECT_FALSE(b->IsReady());
    EXPECT_TRUE(ColorTarget()->IsReady()) << "the host's target was only named";
}

TEST_F(TargetCommands, ATargetThatAVariableOnlyNamesIsNeverGivenBack) {
    // Acquiring into t must neither resize nor give back the target it named before. The release
    // without names drops the variable ::host but leaves its target ready.
    ASSERT_TRUE(RunLines({"AssignTarget|t|@final", "AcquireTarget|t|@final|8,8", "Declare|::host|target|@final",
                          "SetDepthStencil|::host", "ReleaseGlobalTargets"}));
    EXPECT_TRUE(ColorTarget()->IsReady());
    EXPECT_EQ(ColorTarget()->Width(), 64);
    EXPECT_EQ(Global("::host"), nullptr);
}

TEST_F(TargetCommands, ADyingInterpreterGivesItsGlobalsBack) {
    AutoPtr<ATarget> kept;
    {
        ScriptInterpreter interpreter(&Context());
        ASSERT_TRUE(
            interpreter.RenderFrame(ScriptOf({"AcquireTarget|::kept|@final"}).Get(), nullptr, nullptr, ColorTarget()));
        kept = interpreter.FindParam("::kept"_id)->AsObject<ATarget>();
        EXPECT_TRUE(kept->IsReady());
    }
    EXPECT_FALSE(kept->IsReady());
}

TEST_F(TargetCommands, AnEmptyTextureGivesNoSize) {
    Interpreter().AddNewParam("::texture"_id, EParameterType::Texture2);
    EXPECT_FALSE(RunLines({"AcquireTarget|local|@final|::texture"}));
    EXPECT_EQ(ErrorMessage(), "Failed to acquire target.");
    EXPECT_EQ(TakeErrors().size(), 1u);
}

TEST_F(TargetCommands, AnAssignedTargetIsNotReusedOnceItsSourceIsEmpty) {
    const auto script = ScriptOf({"AssignTarget|t|@finalDesc|@final", "SetTarget|0|t", "Clear|1,0,0,1"});
    script->Input("final"_id)->AsObject(ColorTarget());
    script->Input("finalDesc"_id)->AsObject(ColorTarget());
    ASSERT_TRUE(Interpreter().RenderFrame(script.Get()));
    EXPECT_THAT(Pixel(1, 1), IsColor(kRed));

    // Blackening first tells the runs apart: with finalDesc empty, t must not fall back on the
    // first run's target, although @final is still set.
    Clear();
    script->Input("finalDesc"_id)->ClearValue();
    ASSERT_TRUE(Interpreter().RenderFrame(script.Get()));
    EXPECT_THAT(Pixel(1, 1), IsColor(kBlack));
}

TEST_F(TargetCommands, ClearingRoundsToPixelsAndStartsDepthAtOne) {
    // Half of 101 is 50.5 and the region's edge rounds up: pixel 50 is red, pixel 51 black. The
    // region also ignores the small viewport, which ends well before (50, 7). The last clear sets
    // the stencil to 7 but leaves the depth at 1.
    UseTargets(101, 8);
    ASSERT_TRUE(RunLines({"SetViewport|0,0,0.1,0.1", "SetTarget|0|@final", "ClearRegion|1,0,0,1|||0,0,0.5,1",
                          "SetViewport|0,0,0,0", "Clear|0,1,0,1|1.5", "Clear|0,1,0,1|0.5|7|4"}));
    EXPECT_THAT(Pixel(0, 0), IsColor(kRed));
    EXPECT_THAT(Pixel(50, 7), IsColor(kRed));
    EXPECT_THAT(Pixel(51, 0), IsColor(kBlack));
    EXPECT_EQ(Depth(100, 7, GlobalTarget("::currentDepthStencil")), 1);
    EXPECT_EQ(Stencil(100, 7, GlobalTarget("::currentDepthStencil")), 7);
}

TEST_F(TargetCommands, DepthIsCopiedFromTheSecondArgumentToTheFirst) {
    // The script writes 0.25 to own alone, so the host's depth shows it only if the copy runs from
    // own to ::depth.
    Interpreter().AddNewParam("::depth"_id, EParameterType::Target)->AsObject(DepthTarget());
    ASSERT_TRUE(RunLines({"AcquireTarget|own|::depth", "SetTarget|0|@final", "SetDepthStencil|own", "Clear||0.25",
                          "CopyDepthStencil|::depth|own"}));
    EXPECT_NEAR(Depth(3, 3), 0.25f, 1e-5);
}

TEST_F(TargetCommands, ViewportAndScissorKeepTheirShareOfAnotherTarget) {
    // On the 32 by 16 target the viewport spans x 8 to 24 and y 0 to 8. The script's scissor clips
    // to x 0 to 16 and y 4 to 16, and the host's left edge, 8 of 64, scales to 4 and cuts it
    // further.
    OnCall("::check", [&] {
        EXPECT_EQ(Device().Viewport(), _Box2(8, 0, 24, 8));
        EXPECT_EQ(Device().ScissorRect(), _Box2(4, 4, 16, 16));
    });
    Device().ScissorRect({8, 0, 64, 64});
    ASSERT_TRUE(RunLines({"SetViewport|0.25,0,0.5,0.5", "SetScissorRect|-0.5,0.25,1,2", "AcquireTarget|t|@final|32,16",
                          "SetTarget|0|t", "Clear|0,0,0,0", "Call|::check"}));
    // The script's rectangle is gone; the host's remains, scaled to the smaller target.
    EXPECT_EQ(Device().ScissorRect(), _Box2(4, 0, 32, 16));
}

TEST_F(TargetCommands, ARunLeavesTheViewportAsItFoundIt) {
    const auto narrowing = ScriptOf({"SetTarget|0|@final", "SetViewport|0.5,0,0.5,1", "Clear|1,0,0,1"});
    const auto filling = ScriptOf({"SetTarget|0|@final", "Clear|0,1,0,1"});
    for (const bool hostBindsATarget : {true, false}) {
        const AutoPtr fresh = Device().Targets().AcquireTarget(64, 64, EFormat::B8G8R8A8);
        Device().SetTarget(fresh.Get());
        Clear();
        Device().SetTarget(hostBindsATarget ? ColorTarget() : nullptr);

        // A viewport left over from this run would start at x = 32, and pixel (0, 0) of the fresh
        // target would stay black.
        ASSERT_TRUE(Run(narrowing));
        ASSERT_TRUE(Interpreter().RenderFrame(filling.Get(), &Camera(), nullptr, fresh.Get()));
        EXPECT_THAT(Pixel(0, 0, fresh.Get()), IsColor(kGreen)) << hostBindsATarget;
        EXPECT_EQ(Device().Viewport(), _Box2(0, 0, 64, 64)) << hostBindsATarget;
    }

    Device().SetTarget(ColorTarget());
    Clear();
    // A script's viewport is a share of the target, not of the host's viewport: 0.5 starts at 32,
    // so x = 63 turns red and x = 0 keeps its green.
    Device().Viewport({0, 0, 32, 64});
    ASSERT_TRUE(Run(filling));
    ASSERT_TRUE(Run(narrowing));
    EXPECT_EQ(Device().Viewport(), _Box2(0, 0, 32, 64)) << "the host's own";
    EXPECT_THAT(Pixel(0, 0), IsColor(kGreen));
    EXPECT_THAT(Pixel(63, 0), IsColor(kRed));
}

TEST_F(TargetCommands, ADeviceWithoutTargetsScissorsNothingAway) {
    // With no target bound beforehand, there is no size to take a scissor from, yet the quad must
    // reach the last pixel.
    Device().SetTarget(nullptr);
    ASSERT_TRUE(RunLines({"SetTarget|0|@final", "Clear|0,0,0,1", "SetEffect|e|Stock_Solid", "Render|QUAD"}));
    EXPECT_THAT(Pixel(63, 63), IsColor(kWhite));
}

} // namespace
} // namespace QEL::Testing
