/*
 * Tests the stages that wrap a child stage and decide where, when and how finely it draws: into a
 * masked region, tile by tile, from retained copies, or with detail fitted to a frame rate. Each
 * fixture builds a child and the parent around it, sets named arguments, renders frames and then
 * looks at pixels, depth, draw counts or the return value. Arguments stay set between frames, so
 * many steps depend on those before them. New targets have to be handed to the stage again, by
 * Show or SetArgument.
 */
#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/platform/devices/cameras/UniformTileIterator.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/states/DeviceStates.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stages/BaseStage.h>
#include <qel/stages/control/FixedFrameRateStage.h>
#include <qel/stages/control/RegionDrawStage.h>
#include <qel/stages/control/RetainedStage.h>
#include <qel/stages/control/TilingStage.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <support/CapturedReports.h>
#include <support/Pictures.h>
#include <support/StageTest.h>

#include <chrono>

namespace QEL::Testing {
namespace {

using namespace Graphics;

// The child's world is a red square larger than the view, and the mask is a blue triangle. Blue
// must never show, because the mask only marks the region.
class Region : public StageTest {
protected:
    /// Clockwise, in device coordinates.
    const std::vector<vec3f> kTriangle{{-0.8f, -0.6f, 0.5f}, {-0.2f, 0.9f, 0.5f}, {0.7f, -0.3f, 0.5f}};

    Region() {
        Show(*mStage, ListWorldOf({Quad({-40, -40}, {40, 40}, 0, kRed)}));
        mStage->SetArgument("Mask World"_id,
                            ListWorldOf({NodeOf(MeshOf(EPrimitiveType::TriangleList, kTriangle), Solid(kBlue))}));
    }

    /// How far inside the triangle a point lies; negative outside.
    float Inset(const vec2f& point) const {
        float inset = 1;
        for (std::size_t i = 0; i < 3; ++i) {
            const vec2f edge = Normalized(kTriangle[(i + 1) % 3].XY() - kTriangle[i].XY());
            // The distance to each edge, counted positive on the right-hand side, which is inside
            // only for clockwise corners. The smallest of the three decides: the origin has 0.52,
            // 0.38 and 0.43, so its inset is 0.38.
            inset = std::min(inset, Dot(point - kTriangle[i].XY(), vec2f(edge.y, -edge.x)));
        }
        return inset;
    }

    /// Red belongs to the region within the viewport, and green everywhere else.
    int CountWrongPixels(const _Box2& viewport, bool inverse) const {
        const PixelImage picture = Picture();
        int wrong = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                // From the pixel's centre to device coordinates of the viewport, with y turned
                // upwards. In the viewport (24, 8, 56, 40), pixel (24, 8) becomes about (-0.97,
                // 0.97).
                const vec2f point = (vec2f(x + 0.5f, y + 0.5f) - viewport.Center()) / viewport.Size() * vec2f(2, -2);
                // Pixels next to an edge may be blended or fall to either side, so they are not
                // judged. The band of 0.07 is about 2.2 pixels wide on each side when the viewport
                // is 64 wide, and 1.1 when it is 32.
                if (std::abs(Inset(point)) < 0.07f) continue;

                // Inverting swaps inside and outside of the triangle but never reaches beyond the
                // viewport, where green has to stay in both cases.
                const bool shows = std::abs(point.x) < 1 && std::abs(point.y) < 1 && (Inset(point) > 0) != inverse;
                wrong += ReadPixel(picture, x, y) != (shows ? kRed : kGreen);
            }
        }
        return wrong;
    }

    // Declared before mStage, whose initialiser takes it.
    const AutoPtr<IStage> mChild = NewStage<Draw3dStage>();
    const AutoPtr<IStage> mStage = NewStage<RegionDrawStage>(mChild);
};

TEST_F(Region, ConfinesTheChildAndLeavesTheRestUntouched) {
    for (const int samples : {1, 4}) {
        UseTargets(64, 64, EFormat::B8G8R8A8, samples);
        // UseTargets made new targets, and the stage still holds the former ones until it is told.
        mStage->SetArgument("Target"_id, ColorTarget());
        mStage->SetArgument("DepthStencil"_id, DepthTarget());

        // The empty box stands for no viewport; the check below then expects the whole target.
        for (const _Box2& viewport : {_Box2(), _Box2(24, 8, 56, 40)}) {
            for (const auto& [direct, inverse] :
                 {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
                mStage->Arguments()["Viewport"_id]->AsBox2(viewport);
                mStage->SetArgument("Direct Stenciling"_id, direct);
                mStage->SetArgument("Inverse Region"_id, inverse);

                // A stale stencil that would let everything through.
                Device().Clear(EClearFlags::All, kGreen, inverse ? 0 : 1);
                // The region is where the stencil equals 1, or differs from 1 when inverted. The
                // clear therefore left 1 or 0 everywhere, and the frame is right only if the stage
                // resets the stencil itself.
                EXPECT_TRUE(RenderFrame(mStage));
                EXPECT_EQ(CountWrongPixels(viewport.IsEmpty() ? _Box2(0, 0, 64, 64) : viewport, inverse), 0)
                    << "samples " << samples << ", direct " << direct << ", inverse " << inverse;
            }
        }
    }
}

TEST_F(Region, TheOldPictureShowsThroughWhenColourIsNotCleared) {
    // With an empty world the child contributes nothing but its background, so the middle pixel,
    // well inside the triangle, shows whether that was cleared.
    mStage->SetArgument("World"_id, ListWorldOf());
    for (const bool clear : {true, false}) {
        Clear(kGreen);
        mStage->SetArgument("Clear Color Buffer"_id, clear);
        RenderFrame(mStage);
        EXPECT_THAT(Pixel(32, 32), IsColor(clear ? kStageBackground : kGreen));
    }

    // A frame without a target succeeds and draws nothing.
    const std::uint64_t draws = DrawCount();
    mStage->SetArgument("Target"_id, nullptr);
    EXPECT_TRUE(RenderFrame(mStage));
    EXPECT_EQ(DrawCount(), draws);
}

TEST_F(Region, AHostSeesTheStatesAndTheOffscreenTargetOfEachStep) {
    auto& region = dynamic_cast<RegionDrawStage&>(*mStage);
    const auto stencilOf = [](const ABaseRenderState* states) { return states->DepthStencilPart()->Desc(); };
    // The mask writes 1 into the stencil wherever it covers, from both faces, and touches neither
    // depth nor, by its blend state, colour.
    const DepthStencilDesc mask = stencilOf(region.MaskState());
    EXPECT_FALSE(mask.depthEnable || mask.depthWriteEnable);
    EXPECT_TRUE(mask.stencilEnable);
    EXPECT_EQ(mask.referenceStencil, 1);
    EXPECT_EQ(mask.frontFace, (_SStencilOperation{.passOp = EStencilOperation::Replace}));
    EXPECT_EQ(mask.backFace, mask.frontFace);
    // Compares pointers: the cache hands out one object for one description, so equal states are
    // the same object.
    EXPECT_EQ(region.MaskState()->BlendPart(), Device().States().Acquire("ColorOff"_id));
    EXPECT_EQ(region.RegionState()->BlendPart(), Device().States().Acquire("BlendOff"_id));
    for (const ABaseRenderState* states : {region.MaskState(), region.RegionState()})
        EXPECT_EQ(states->RasterizerPart(), Device().States().Acquire("FillCullCCW"_id));
    EXPECT_FALSE(region.AcquireOffscreenBuffer()) << "before a frame names the target";

    // The stencil test follows "Inverse Region", with the cache's one state for each; the offscreen target the size.
    const std::tuple<bool, int, ECompare> frames[] = {
        {false, 64, ECompare::Equal}, {true, 64, ECompare::NotEqual}, {false, 32, ECompare::Equal}};
    // Holds the target of the frame before. The first frame has none to compare with, the second
    // keeps it although the region is inverted, and the third, at side 32, needs a new one.
    const ATarget* offscreen = nullptr;
    for (const auto& [inverse, side, function] : frames) {
        UseTargets(side, side);
        mStage->SetArgument("Target"_id, ColorTarget());
        mStage->SetArgument("Inverse Region"_id, inverse);
        ASSERT_TRUE(RenderFrame(mStage));

        const DepthStencilDesc test = stencilOf(region.RegionState());
        EXPECT_EQ(test.frontFace, (_SStencilOperation{.function = function}));
        EXPECT_EQ(region.RegionState()->DepthStencilPart(), Device().States().Acquire(ADepthStencilState(test)));

        ASSERT_TRUE(region.AcquireOffscreenBuffer());
        EXPECT_EQ(region.OffscreenTarget()->Width(), side);
        EXPECT_EQ(region.OffscreenTarget() == offscreen, side == 64 && offscreen) << "kept while the size stays";
        offscreen = region.OffscreenTarget();
    }
}

using Tiling = StageTest;

// The untiled stage gives the expected picture, and the tiles have to match it exactly, so a seam
// or a shift of one pixel fails.
TEST_F(Tiling, TilesMakeTheUntiledPictureFrameAfterFrame) {
    // The tile side applies beyond this test, so the guard below puts it back however the test
    // ends. A picture of 70 by 50 does not fit into one tile of 48.
    TileIterator::PreferTileSide(48);
    const ScopeGuard usualTiles([] { TileIterator::PreferTileSide(0); });
    UseCamera(OrthoCamera(70, 50));
    const auto whole = NewStage<Draw3dStage>();
    const auto child = NewStage<Draw3dStage>();
    const auto stage = NewStage<TilingStage>(child);
    Show(*stage, LopsidedWorld());
    stage->Arguments()["Tile Margin"_id]->AsInt(8);
    // No target image has been set yet, and without one the frame fails.
    EXPECT_FALSE(RenderFrame(stage));

    for (const int samples : {1, 4}) {
        UseTargets(70, 50, EFormat::B8G8R8A8, samples);
        Show(*whole, LopsidedWorld());
        RenderFrame(whole);
        stage->Arguments()["MultiSample Type"_id]->AsInt(samples);

        // The second frame goes into a new image, so it shows whether anything left over from the
        // first disturbs the next.
        for (int frame = 0; frame < 2; ++frame) {
            const auto image = Sys::ImageHandler().CreateImage(70, 50, EFormat::B8G8R8A8);
            stage->SetArgument("Target Image"_id, image);
            EXPECT_TRUE(RenderFrame(stage));
            EXPECT_EQ(CountDifferences(image->Pixels(), Picture()), 0) << samples;
        }
    }

    const auto image = Make<RasterImage>(PatternImage(70, 50));
    stage->SetArgument("Target Image"_id, image);
    // Run with false as its last argument, the stage answers true and leaves the image alone, as
    // the pattern shows.
    EXPECT_TRUE(stage->RunInternal(0, nullptr, false));
    EXPECT_EQ(MaxDifference(image->Pixels(), PatternImage(70, 50)), 0);

    // Margins of 24 on both sides use up the whole tile, 2 * 24 = 48, so the stage refuses the
    // frame and reports exactly one error.
    stage->Arguments()["Tile Margin"_id]->AsInt(24);
    EXPECT_FALSE(RenderFrame(stage));
    EXPECT_EQ(TakeErrors().size(), 1u);

    // Back to the margin that worked, so that only the missing camera can make the next frame
    // fail.
    stage->Arguments()["Tile Margin"_id]->AsInt(8);
    stage->SetArgument("Camera"_id, nullptr);
    EXPECT_FALSE(RenderFrame(stage));
}

// The tests tell drawing from restoring by the device's draw count. In them a frame in mode 6
// draws and saves, and one in mode 1 restores the copies if they still fit, or else draws and
// saves again.
class Retained : public StageTest {
protected:
    Retained() {
        Show(*mStage, LopsidedWorld());
        mStage->Arguments()["Retained Targets"_id]->AsInt(3);
    }

    // Renders one frame in `mode` and tells whether the draw count rose; restoring must not count
    // as a draw. It also expects the frame to succeed, so it does not suit a child that fails.
    bool ChildDrawsIn(int mode) {
        const std::uint64_t before = DrawCount();
        mStage->Arguments()["Retained Mode"_id]->AsInt(mode);
        EXPECT_TRUE(RenderFrame(mStage));
        return DrawCount() > before;
    }

    const AutoPtr<IStage> mChild = NewStage<Draw3dStage>();
    // Not const, unlike the child, because one test replaces the stage to end its life.
    AutoPtr<IStage> mStage = NewStage<RetainedStage>(mChild);
};

TEST_F(Retained, RestoresColourAndDepthWithoutTheChild) {
    for (const int samples : {1, 4}) {
        UseTargets(64, 64, EFormat::B8G8R8A8, samples);
        Show(*mStage, LopsidedWorld());
        EXPECT_TRUE(ChildDrawsIn(6));
        const PixelImage drawn = Picture();
        const float depth = Depth(20, 25);
        // A depth of 1 would mean that nothing was drawn at this point, and the comparison after
        // the restore would prove little.
        ASSERT_LT(depth, 1);

        // Wipes out the drawn picture, so that an equal one afterwards can only come from the
        // copies.
        Clear(kGreen);
        EXPECT_FALSE(ChildDrawsIn(1));
        EXPECT_EQ(CountDifferences(Picture(), drawn), 0);
        EXPECT_NEAR(Depth(20, 25), depth, 1e-6);
    }
}

TEST_F(Retained, StaleCopiesAreDrawnAndSavedAgain) {
    // Each change must make the copies stale. The changes add up and their order counts: the entry
    // within the rounding reads the double matrix that the one before it set, and the smaller
    // viewport stays for the entries that follow.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"no copies yet", [] {}},
        {"view", [&] { (*Camera().ViewMatrix())[3][0] += 1e-3f; }},
        {"projection", [&] { (*Camera().ProjectionMatrix())[1][1] *= 1.001f; }},
        // The same view in double, and then a move that its rounding to single precision does not show: far out, such a
        // move shows in the picture.
        {"exact view", [&] { Camera().ViewMatrix(mat4d(*Camera().ViewMatrix())); }},
        {"exact view within its rounding",
         [&] {
             mat4d view = *Camera().ExactViewMatrix();
             view[3][0] += 1e-12;
             Camera().ViewMatrix(view);
         }},
        // The copies hold what was saved, not what a draw without a save showed since.
        {"view drawn without a save",
         [&] {
             (*Camera().ViewMatrix())[3][0] += 1e-3f;
             EXPECT_TRUE(ChildDrawsIn(2));
         }},
        {"viewport drawn without a save",
         [&] {
             mStage->Arguments()["Viewport"_id]->AsBox2({0, 0, 32, 64});
             EXPECT_TRUE(ChildDrawsIn(2));
         }},
        {"size", [&] { UseTargets(48, 64), Show(*mStage, LopsidedWorld()); }},
        {"device", [&] { Device().NotifyDeviceRestored(); }},
        {"released", [&] { EXPECT_TRUE(ChildDrawsIn(14)); }},
    };
    // The first frame after a change has to draw, and it saves as well, so the second has to
    // restore. That second frame also leaves valid copies for the next change to spoil.
    for (const auto& [what, change] : changes) {
        change();
        EXPECT_TRUE(ChildDrawsIn(1)) << what;
        EXPECT_FALSE(ChildDrawsIn(1)) << what;
    }

    mStage->SetArgument("DepthStencil"_id, nullptr);
    EXPECT_TRUE(ChildDrawsIn(6));
    mStage->Arguments()["Retained Targets"_id]->AsInt(0);
    EXPECT_FALSE(ChildDrawsIn(1));

    // The callback ends with the stage.
    mStage = NewStage<RetainedStage>(AutoPtr<IStage>());
    // The former stage is gone, and a callback it left with the device would now reach a destroyed
    // object.
    Device().NotifyDeviceRestored();
    // A stage without a child has nothing to run and answers false.
    EXPECT_FALSE(mStage->RunInternal(0, nullptr, false));
}

TEST_F(Retained, RestoresOnlyItsViewportAndDrawsAgainWhereThatMoves) {
    // The left half of the target is this stage's view; the right half belongs to another view, drawn after the save.
    for (const int samples : {1, 4}) {
        UseTargets(64, 64, EFormat::B8G8R8A8, samples);
        Show(*mStage, LopsidedWorld());
        mStage->Arguments()["Viewport"_id]->AsBox2({0, 0, 32, 64});
        EXPECT_TRUE(ChildDrawsIn(6));
        const PixelImage drawn = Picture();
        const float depth = Depth(10, 25);
        ASSERT_LT(depth, 1);

        Clear(kGreen);
        // Gives the neighbour a colour and a depth of its own, so a restore that spills over the
        // middle shows in either.
        Device().ClearRegion({32, 0}, {64, 64}, EClearFlags::All, kBlue, 0, 0.25f);
        EXPECT_FALSE(ChildDrawsIn(1));
        const PixelImage restored = Picture();
        // Left of x = 32 the saved picture has to be back, and from there on the neighbour's blue
        // has to be untouched.
        int wrong = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                wrong +=
                    x < 32 ? ReadPixel(restored, x, y) != ReadPixel(drawn, x, y) : ReadPixel(restored, x, y) != kBlue;
        EXPECT_EQ(wrong, 0) << samples;
        EXPECT_NEAR(Depth(10, 25), depth, 1e-6) << samples;
        EXPECT_NEAR(Depth(40, 25), 0.25f, 1e-6) << samples;

        // The view moves within a target of the same size: its copies show another place.
        mStage->Arguments()["Viewport"_id]->AsBox2({32, 0, 64, 64});
        EXPECT_TRUE(ChildDrawsIn(1)) << samples;
        EXPECT_FALSE(ChildDrawsIn(1)) << samples;

        // A view wholly beside the target has nothing to restore, and leaves the picture as it is.
        mStage->Arguments()["Viewport"_id]->AsBox2({100, 0, 132, 64});
        EXPECT_TRUE(ChildDrawsIn(1)) << samples;
        // Taken after the child has drawn for the new viewport. The next frame counts no draw and
        // has to leave this picture unchanged.
        const PixelImage beside = Picture();
        EXPECT_FALSE(ChildDrawsIn(1)) << samples;
        EXPECT_EQ(CountDifferences(Picture(), beside), 0) << samples;
    }
}

TEST_F(Retained, AViewportThatReachesPastTheTargetIsPartOfThePicture) {
    // Both viewports keep every pixel of the target, but the second one shows the world smaller.
    Show(*mStage, LopsidedWorld());
    mStage->Arguments()["Viewport"_id]->AsBox2({0, 0, 128, 64});
    EXPECT_TRUE(ChildDrawsIn(6));
    // Cut to the target, this viewport and the one before are both 64 by 64. The child draws again
    // only if the stage compares the viewports before they are cut.
    mStage->Arguments()["Viewport"_id]->AsBox2({0, 0, 64, 64});
    EXPECT_TRUE(ChildDrawsIn(1));
    EXPECT_FALSE(ChildDrawsIn(1));

    // No viewport is the whole target.
    mStage->Arguments()["Viewport"_id]->AsBox2({});
    EXPECT_FALSE(ChildDrawsIn(1));
}

TEST_F(Retained, StepsThatUndoOneAnotherAreDropped) {
    // Mode, whether the child runs, and whether the copies are still there afterwards.
    for (const auto& [mode, draws, keeps] :
         {std::tuple{5, false, true}, {12, false, false}, {14, true, false}, {8, false, false}, {0, false, true}}) {
        // Fresh copies for each row, whatever the row before left behind.
        EXPECT_TRUE(ChildDrawsIn(6));
        // The frame in mode 1 after this reveals the copies' fate: it draws exactly when they are
        // gone. Mode 12 draws nothing and drops them, so the next frame draws; mode 5 keeps them,
        // so it restores.
        EXPECT_EQ(ChildDrawsIn(mode), draws) << mode;
        EXPECT_EQ(ChildDrawsIn(1), !keeps) << mode;
    }

    // Without a camera there is no view to go stale.
    EXPECT_TRUE(ChildDrawsIn(6));
    const PixelImage drawn = Picture();
    Clear(kGreen);
    mStage->SetArgument("Camera"_id, nullptr);
    // The answer is left unused: only the picture counts here, and it has to equal the saved one
    // despite the clear.
    ChildDrawsIn(1);
    EXPECT_EQ(CountDifferences(Picture(), drawn), 0);
}

// Good copies exist before the abort, and they must not survive it either: the first frame after
// the flag is lowered has to draw.
TEST_F(Retained, KeepsNoCopiesOfAnAbortedDraw) {
    EXPECT_TRUE(ChildDrawsIn(6));
    // The flag stays raised for the frames that follow, until the host lowers it.
    mStage->SetIsAborted(true);
    // Whether the child draws while the flag is raised is left open, so the answers are ignored.
    for (const int mode : {6, 1})
        ChildDrawsIn(mode);
    mStage->SetIsAborted(false);
    EXPECT_TRUE(ChildDrawsIn(1)) << "the copies of the aborted draw were restored";
    EXPECT_FALSE(ChildDrawsIn(1));
}

/// A frame whose child fails is no success: each parent that runs the child answers as it does.
class Parents : public StageTest {};

TEST_F(Parents, AnswerFalseWhenTheirChildFails) {
    // The tiling stage borrows its target image: it lives as long as the test.
    const auto tiles = Sys::ImageHandler().CreateImage(70, 50, EFormat::B8G8R8A8);
    using Setup = std::function<AutoPtr<IStage>(const AutoPtr<ProbeStage>&)>;
    // Each entry builds a parent around the child it is given and sets only what makes that parent
    // run it. World, camera and targets come later, from Show.
    const std::pair<const char*, Setup> parents[] = {
        {"retained",
         [this](const AutoPtr<ProbeStage>& child) {
             AutoPtr<IStage> stage = NewStage<RetainedStage>(child);
             // This mode draws in every frame. One that restored would not run the child a second
             // time.
             stage->Arguments()["Retained Mode"_id]->AsInt(6);
             return stage;
         }},
        {"fixed rate off",
         [this](const AutoPtr<ProbeStage>& child) { return AutoPtr<IStage>(NewStage<FixedFrameRateStage>(child)); }},
        {"fixed rate on",
         [this](const AutoPtr<ProbeStage>& child) {
             AutoPtr<IStage> stage = NewStage<FixedFrameRateStage>(child);
             stage->SetArgument("Enable Fixed Frame Rate"_id, true);
             return stage;
         }},
        {"tiling",
         [this, &tiles](const AutoPtr<ProbeStage>& child) {
             AutoPtr<IStage> stage = NewStage<TilingStage>(child);
             stage->SetArgument("Target Image"_id, tiles);
             return stage;
         }},
        {"region off screen",
         [this](const AutoPtr<ProbeStage>& child) {
             AutoPtr<IStage> stage = NewStage<RegionDrawStage>(child);
             // Covers the whole view, so the mask takes nothing away from the child.
             stage->SetArgument("Mask World"_id, ListWorldOf({Quad({-1, -1}, {1, 1}, 0.5f, kBlue)}));
             return stage;
         }},
        {"region direct",
         [this](const AutoPtr<ProbeStage>& child) {
             AutoPtr<IStage> stage = NewStage<RegionDrawStage>(child);
             stage->SetArgument("Mask World"_id, ListWorldOf({Quad({-1, -1}, {1, 1}, 0.5f, kBlue)}));
             stage->SetArgument("Direct Stenciling"_id, true);
             return stage;
         }},
    };
    for (const auto& [name, setup] : parents) {
        // The child is given the names of the arguments it should have, and its answer is set by
        // the test.
        const auto child = Make<ProbeStage>(ListOfPUStrings{"World"_id, "Camera"_id, "Target"_id, "DepthStencil"_id});
        const AutoPtr<IStage> stage = setup(child);
        Show(*stage, ListWorldOf({}));
        bool succeeds = true;
        // Captures the flag by reference, so the same parent can first see a child that succeeds
        // and then one that fails.
        child->mOnRun = [&] { return succeeds; };

        EXPECT_TRUE(RenderFrame(stage)) << name;
        succeeds = false;
        EXPECT_FALSE(RenderFrame(stage)) << name;
        // Proves that the child ran again for the failing frame, so that the false came from it. A
        // parent that tiles may run it several times in one frame.
        EXPECT_GT(child->mRuns, 1) << name;
    }
}

TEST_F(Retained, RestoresTheCopiesOfAFailedDrawAndAnswersAsThatDid) {
    // A child with an agent that cannot be made draws with the others and answers false at every frame, so a stage
    // that drew again instead of restoring would never restore.
    AParameter& names = *mChild->Arguments()["List of Agent Strings"_id];
    const std::vector<const UString*> standard = names.AsStringList();
    std::vector<const UString*> lacking = standard;
    // Second in the list, so the agent before it and those after it still have to draw.
    lacking.insert(lacking.begin() + 1, "NoSuchAgent"_id);
    names.AsStringList(lacking);
    // Alive until the test ends, so it spans all the frames in which the missing agent may be
    // reported.
    const CapturedReports reports;
    mStage->Arguments()["Retained Mode"_id]->AsInt(6);
    // Rendered directly, because ChildDrawsIn would expect success.
    EXPECT_FALSE(RenderFrame(mStage));
    const PixelImage drawn = Picture();

    // Several frames, since a restore must not change the stored answer: each one brings back the
    // picture without a draw and still answers false.
    for (int frame = 0; frame < 3; ++frame) {
        Clear(kGreen);
        const std::uint64_t before = DrawCount();
        mStage->Arguments()["Retained Mode"_id]->AsInt(1);
        EXPECT_FALSE(RenderFrame(mStage)) << frame;
        EXPECT_EQ(DrawCount(), before) << "the child drew at frame " << frame;
        EXPECT_EQ(CountDifferences(Picture(), drawn), 0) << frame;
    }

    // The copies of a draw that succeeds answer true.
    names.AsStringList(standard);
    EXPECT_TRUE(ChildDrawsIn(6));
    EXPECT_FALSE(ChildDrawsIn(1));
}

// Runs the stage on a clock made by the test, so that a frame lasts exactly as long as the test
// says and the thresholds can be computed beforehand.
class FixedFrameRate : public StageTest {
protected:
    FixedFrameRate() {
        // Every reading moves the time on by a whole frame, so the clock does not depend on how
        // long the drawing takes. The lambda captures nothing, which is why both values are
        // static.
        Sys::Stats().ReplaceClock([] { return sNow += sFrameTime; });
        mStage->SetArgument("Enable Fixed Frame Rate"_id, true);
    }
    // The clock belongs to the whole process and has to be given back for the tests that follow.
    ~FixedFrameRate() override { Sys::Stats().ReplaceClock(nullptr); }

    /// The threshold with which the agent runs the last of that many frames.
    float ThresholdAfter(int frames, double rate) {
        // A rate of 10 makes a frame of 100 milliseconds. The state of the stage carries over from
        // call to call, so a second call continues where the first ended.
        sFrameTime = static_cast<Statistics::Ticks>(1000 * Statistics::kTicksPerMSec / rate);
        for (int frame = 0; frame < frames; ++frame)
            RenderFrame(mStage);

        const AParameterSet& parameters = FindAgent<LODAgent>(*mChild->Agents())->Parameters();
        const auto* strategy = parameters["LOD Strategy"_id]->AsObject<PixelBasedLODStrategy>();
        // The two values are kept as each other's inverse: a threshold of 0.5 goes with a factor
        // of 2.
        EXPECT_FLOAT_EQ(strategy->AreaThreshold() * strategy->SizeFactor(), 1);
        return strategy->AreaThreshold();
    }

    static inline Statistics::Ticks sNow = 0;
    static inline Statistics::Ticks sFrameTime = 0;

    const AutoPtr<BaseStage> mChild = NewStage<BaseStage>();
    AutoPtr<IStage> mStage = NewStage<FixedFrameRateStage>(mChild);
};

TEST_F(FixedFrameRate, ASlowChildGetsCoarserInEveryFrameAndLaterInEveryFifth) {
    // The first frame has no earlier one to be timed against, so it takes no step. Six frames then
    // take one step each, and after that only every fifth does. Step 6 is 0.5 * 1.1^6, about
    // 0.886.
    for (const int steps : {0, 1, 2, 3, 4, 5, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 8})
        EXPECT_NEAR(ThresholdAfter(1, 10), 0.5 * std::pow(1.1, steps), 1e-5);
    // The upper limit. From 0.5 it takes 56 steps of 1.1 to get there; 8 are done, and the other
    // 48 need 240 of these 300 frames.
    EXPECT_EQ(ThresholdAfter(300, 10), 100);

    // Switched off, the stage goes back to the initial threshold at once instead of step by step.
    mStage->SetArgument("Enable Fixed Frame Rate"_id, false);
    EXPECT_EQ(ThresholdAfter(1, 10), 0.5f);

    // The stage put its strategy into the child, which outlives it, and has to take it out again
    // when it goes.
    mStage.Reset();
    EXPECT_FALSE(mChild->Argument("LOD Strategy"_id).HasValue());
}

// The probe has no argument for a strategy, and the parent has to manage without one.
TEST_F(FixedFrameRate, AChildWithoutAStrategyIsOnlyRun) {
    const auto child = Make<ProbeStage>();
    const auto stage = NewStage<FixedFrameRateStage>(child);
    stage->SetArgument("Enable Fixed Frame Rate"_id, true);
    sFrameTime = 100 * Statistics::kTicksPerMSec;

    for (int frame = 0; frame < 3; ++frame)
        EXPECT_TRUE(RenderFrame(stage));
    EXPECT_EQ(child->mRuns, 3);
}

TEST_F(FixedFrameRate, AbortedFramesAreNotTimed) {
    mStage->SetIsAborted(true);
    EXPECT_EQ(ThresholdAfter(12, 10), 0.5f);
    mStage->SetIsAborted(false);
    // The first frame after the abort only starts the timing, and the second takes the first step.
    // Had the aborted frames counted, there would be more steps.
    EXPECT_NEAR(ThresholdAfter(2, 10), 0.5 * 1.1, 1e-5);
}

TEST_F(FixedFrameRate, AFrameIsTimedUntilTheDeviceHasDrawnIt) {
    // Layers over the whole picture, each nearer than the last: little to record, much to draw.
    Sys::Stats().ReplaceClock(nullptr);
    // Large targets make each layer costly for the device, while recording it stays cheap.
    UseTargets(512, 512);
    ListOfNodes layers;
    for (int layer = 0; layer < 60; ++layer)
        layers.push_back(Quad({-40, -40}, {40, 40}, 5 - 0.1f * layer, {layer / 60.0f, 0.5f, 0, 1}));
    Show(*mChild, ListWorldOf(layers));

    mStage->SetArgument("Enable Fixed Frame Rate"_id, false);
    double fastest = 1e9;
    for (int frame = 0; frame < 3; ++frame) {
        const auto start = std::chrono::steady_clock::now();
        RenderFrame(mStage);
        // Waits until the device is done. Without it only the recording would be timed, and the
        // rate derived from that would be far too high.
        Device().Finish();
        // The fastest of three, so that a slow first frame does not spoil the measure. A frame of
        // 20 ms means 50 a second, and the minimum asked for is then 100.
        fastest = std::min(fastest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }

    // Twice the rate at which the frames are drawn: the detail must get coarser.
    mStage->Arguments()["Minimum Frames Per Second"_id]->AsFloat(static_cast<float>(2 / fastest));
    mStage->SetArgument("Enable Fixed Frame Rate"_id, true);
    // More than one frame is needed, because the first has no earlier frame to be measured by.
    for (int frame = 0; frame < 4; ++frame)
        RenderFrame(mStage);
    EXPECT_GT(mStage->Argument("LOD Strategy"_id).AsObject<PixelBasedLODStrategy>()->AreaThreshold(), 0.5f)
        << "a frame of " << fastest * 1000 << " ms";
}

// The three steps build on one another, each starting from the threshold the last one left.
TEST_F(FixedFrameRate, DetailReturnsOnlyWellAboveTheMinimum) {
    EXPECT_EQ(ThresholdAfter(12, 20), 0.5f);
    // Five frames at 25 a second lower the threshold, but by less than one step of 1.1, so it
    // stays above 0.4545. Detail comes back more slowly than it goes.
    EXPECT_THAT(ThresholdAfter(5, 25), testing::AllOf(testing::Lt(0.5f), testing::Gt(0.5f / 1.1f)));
    // The lower limit, which even 100 fast frames do not pass.
    EXPECT_EQ(ThresholdAfter(100, 50), 0.1f);
}

} // namespace
} // namespace QEL::Testing
