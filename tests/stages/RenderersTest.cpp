/*
 * Draws small frames through stage, script and multi-pass renderers and checks what comes back:
 * the answer, the pixels, the device state and the reported errors. The first tests use probe
 * stages whose callback stands for a frame's work, so a frame can fail, throw or run out of memory
 * on demand. The anti-aliasing tests share a fixture that draws one reference picture per jitter
 * offset in its constructor. They then compare the renderer's accumulated passes with means of
 * those pictures, so the references and the renderer must use the same offsets in the same order.
 */
#include <qel/agents/drawing/DrawAgent.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/FragmentRenderer.h>
#include <qel/scripting/ScriptFragment.h>
#include <qel/scripting/ScriptInterpreter.h>
#include <qel/stages/renderers/MultiPassRenderers.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <support/FunctionAgent.h>
#include <support/Pictures.h>
#include <support/StageTest.h>
#include <support/Threads.h>

#include <atomic>
#include <limits>
#include <new>
#include <thread>

namespace QEL::Testing {
namespace {

using namespace Graphics;

using FrameRenderers = StageTest;

TEST_F(FrameRenderers, LeaveTheDeviceAsTheyFoundItHoweverTheFrameEnds) {
    const auto root = Make<ProbeStage>(ListOfPUStrings{"Target"_id});
    // The frames run on a clone, while the callback is set on the original root below. The
    // expected throw can only come about if the clone runs that same root.
    const auto renderer = Make<StageRenderer>(&Device(), root)->Clone();
    const auto second = Device().Targets().AcquireTarget(64, 64, EFormat::R32Float);
    // Two colour targets are bound, because the callback replaces the binding through a single
    // SetTarget. Slot 1 and the depth target must come back as well as slot 0.
    Device().SetTargets(std::array{ColorTarget(), second.Get()}, DepthTarget());
    const RenderStates states = Device().CurrentStates();

    for (const bool throws : {false, true}) {
        root->mOnRun = [&] {
            Device().SetTarget(second.Get());
            RenderStates changed;
            changed.rasterizer.cullMode = ECull::Front;
            changed.depthStencil.stencilEnable = changed.blend.alphaToCoverageEnable = true;
            Device().CurrentStates(changed);
            // A throw expression takes the type of the other branch, so the lambda returns bool
            // whichever way it ends.
            return throws ? throw std::runtime_error("failed") : false;
        };
        if (throws)
            EXPECT_THROW(renderer->RenderFrame(), std::runtime_error);
        else
            EXPECT_FALSE(renderer->RenderFrame());

        EXPECT_TRUE(Device().CurrentStates() == states);
        EXPECT_EQ(Device().Target(0), ColorTarget());
        EXPECT_EQ(Device().Target(1), second);
        EXPECT_EQ(Device().DepthStencilTarget(), DepthTarget());
    }

    // Now the frame succeeds with no target bound beforehand. The target is handed over through
    // the renderer's parameter, the root's argument must no longer be marked as changed
    // afterwards, and the device must count one target although an empty list was set.
    root->mOnRun = nullptr;
    renderer->GetParameter("Target"_id)->AsObject(second);
    Device().SetTargets({}, nullptr);
    EXPECT_TRUE(renderer->RenderFrame());
    EXPECT_FALSE(root->Argument("Target"_id).IsChanged());
    EXPECT_EQ(Device().TargetCount(), 1);
    // A renderer without a root answers false instead of crashing.
    EXPECT_FALSE(Make<StageRenderer>(&Device(), nullptr)->RenderFrame());
}

TEST_F(FrameRenderers, WhatFindsNoMemoryOnAWalkHelperFailsTheFrameWithoutThrowing) {
    // The frame's thread hands the group's children to the pool at once, since a thread is idle, and waits at the box
    // behind the group until another thread has taken them.
    const auto helped = BoxNode(), waits = BoxNode();
    const auto world = ListWorldOf({GroupOf(ListWorldOf(), {helped}), waits});
    std::atomic<bool> hasHelped = false;
    // A plain function pointer is enough since the lambdas in the cases capture nothing. It is set
    // between frames, and null means that the helper meets no trouble.
    void (*meet)() = nullptr;
    const auto agent =
        Make<FunctionAgent>([&, frame = std::this_thread::get_id()](ADrawContext& context, TraversalState& state) {
            // The wait is tied to a multi-threaded context: without a helper nobody would set the
            // flag, and the frame's thread would block here for good.
            if (state.mpNode == waits.Get() && context.MultiThreaded()) hasHelped.wait(false);
            if (state.mpNode == helped.Get() && std::this_thread::get_id() != frame) {
                // The flag is raised and announced before the failure is met. If the throw came
                // first, the waiting thread would never be released and the test would hang
                // instead of failing.
                hasHelped = true;
                hasHelped.notify_all();
                if (meet) meet();
            }
            return EAgentControl::Continue;
        });
    const auto root = Make<ProbeStage>();
    root->mOnRun = [&] {
        Walk({agent}, *world, true);
        return true;
    };

    // A case without a message is one where the frame must succeed; the others must answer false
    // and leave exactly the given error. The first failure is only reported, the second is a real
    // exception, so both ways of running out of memory are covered.
    const struct {
        const char* what;
        void (*meet)();
        const char* told;
    } cases[] = {
        {"a draw that found no memory", [] { FoldedErrors::Report(L"Error in AVirtualDevice::Draw: out of memory."); },
         "Error in AVirtualDevice::Draw: out of memory."},
        {"an allocation that throws", [] { throw std::bad_alloc(); },
         "Error in StageRenderer::RenderFrame: out of memory."},
        {"nothing", nullptr, nullptr},
    };
    // The pool has a thread to spare on any machine.
    WithThreads(2, [&] {
        for (const auto& [what, failure, told] : cases) {
            SCOPED_TRACE(what);
            meet = failure;
            // Without this reset the flag from the previous case would let the frame's thread pass
            // the box at once, and the check below would hold even if no helper had come.
            hasHelped = false;
            bool drawn = true;
            EXPECT_NO_THROW(drawn = RenderFrame(root));
            ASSERT_TRUE(hasHelped);
            // With a message, !told is false and the frame must say it was not drawn; with a null
            // message it is true. Since drawn starts as true, an escaping exception also fails
            // this check in the two failure cases.
            EXPECT_EQ(drawn, !told) << "a frame whose helper found no memory answered that it was drawn";
            if (told)
                EXPECT_THAT(TakeErrors(), testing::ElementsAre(told));
            else
                EXPECT_THAT(TakeErrors(), testing::IsEmpty());
        }
    });
}

TEST_F(FrameRenderers, ADrawThatFindsNoMemoryInTheDrawTaskOfAParallelWalkFailsTheFrame) {
    // In a parallel walk every item is drawn by the draw agent's own task.
    struct FindsNoMemory final : IRenderItem {
        void Draw(ADrawContext& /*context*/, bool /*activate*/) override {
            // Counted before the throw, so a draw that fails is seen as one attempt too.
            ++draws;
            if (fails) throw std::bad_alloc();
        }
        bool fails = false;
        int draws = 0;
    };
    const auto item = Make<FindsNoMemory>();
    const auto node = BoxNode();
    // Hands the item over at the one box of the world. It stands before the draw agent in the list
    // given to Walk, so the item is there for drawing.
    const auto give = Make<FunctionAgent>([&](ADrawContext& /*context*/, TraversalState& state) {
        if (state.mpNode == node.Get()) state.mRenderItems.push_back(item);
        return EAgentControl::Continue;
    });
    // One agent for every frame, as a stage keeps it: a frame after one that failed draws again.
    const auto draw = Make<DrawAgent>();
    const auto root = Make<ProbeStage>();
    root->mOnRun = [&] {
        Walk({give, draw}, *ListWorldOf({node}), true);
        return true;
    };
    for (const bool fails : {true, false, true, false}) {
        item->fails = fails;
        item->draws = 0;
        // Starts as the wrong answer: true when the draw fails, false when it works. If
        // RenderFrame throws, the value stays and the next check fails as well.
        bool drawn = fails;
        EXPECT_NO_THROW(drawn = RenderFrame(root));
        EXPECT_EQ(drawn, !fails) << (fails ? "a frame whose draw found no memory answered that it was drawn" : "");
        EXPECT_EQ(item->draws, 1);
        EXPECT_THAT(TakeErrors(), testing::SizeIs(fails ? 1 : 0));
    }
}

TEST_F(FrameRenderers, AnAccumulatorWeighsColourAndAlphaAlike) {
    const auto accumulator = Make<GeneralAccumulator>(Device(), 64, 64, EFormat::R32G32B32A32Float);
    const auto result = Device().Targets().AcquireTarget(64, 64, EFormat::R32G32B32A32Float);
    // With no targets there is nothing to add, and with nothing added there is nothing to read;
    // both calls answer false.
    EXPECT_FALSE(accumulator->AccumulateTargets({}));
    EXPECT_FALSE(accumulator->ReadAccumBuffer(result.Get()));

    const auto accumulate = [&](AFrameAccumulator& into, const vec4f& color) {
        Clear(color);
        EXPECT_TRUE(into.AccumulateTargets(std::array{ColorTarget()}));
        EXPECT_TRUE(into.ReadAccumBuffer(result.Get()));
        EXPECT_EQ(Device().Target(0), ColorTarget());
        return Pixel(5, 5, result.Get());
    };
    // The new frame and the buffer each weigh a half. Red gives 0.5 in red and alpha; the second
    // frame, green with alpha 0, gives 0.5 * 0.5 = 0.25 in red and alpha and 0.5 in green. Had
    // Initialize emptied the buffer, red would read 0.
    accumulator->SetBlending(0, EBlendOperation::Add, 0.5f);
    EXPECT_THAT(accumulate(*accumulator, kRed), IsColor({0.5f, 0, 0, 0.5f}, 1e-5f));
    EXPECT_TRUE(accumulator->Initialize()) << "new drawing resources, the same buffer";
    EXPECT_THAT(accumulate(*accumulator, {0, 1, 0, 0}), IsColor({0.25f, 0.5f, 0, 0.25f}, 1e-5f));

    // A reset keeps the buffer, and empties it.
    const int targetCount = ATarget::CurObjectCount();
    accumulator->ResetAccumBuffer();
    EXPECT_TRUE(accumulator->ReadAccumBuffer(result.Get()));
    EXPECT_THAT(Pixel(5, 5, result.Get()), IsColor({0, 0, 0, 0}));
    // The count of live targets is unchanged, so the reset neither gave the buffer up nor made a
    // second one.
    EXPECT_EQ(ATarget::CurObjectCount(), targetCount);

    // The steps, as a host takes them: a copy of its own, and a buffer of another format that is given back.
    Clear(kRed);
    EXPECT_TRUE(accumulator->CopyTarget(ColorTarget(), result.Get(), nullptr));
    EXPECT_THAT(Pixel(5, 5, result.Get()), IsColor(kRed));
    EXPECT_TRUE(accumulator->CheckAccumBufferAvailable());
    // After a change of format the buffer no longer counts as available, even though the size is
    // the same.
    accumulator->BufferFormat(64, 64, EFormat::B8G8R8A8);
    EXPECT_FALSE(accumulator->CheckAccumBufferAvailable());
    accumulator->ClearAccumBuffer();
    EXPECT_FALSE(accumulator->ReadAccumBuffer(result.Get()));
    accumulator->BufferFormat(64, 64, EFormat::R32G32B32A32Float);

    const auto clone = accumulator->Clone();
    // The clone begins with nothing accumulated, but it keeps the blend weight: the next picture
    // of red comes out near one half, not one.
    EXPECT_FALSE(clone->ReadAccumBuffer(result.Get()));
    const UString* kind = Device().KindName();
    Device().KindName("VirtualDeviceDx9"_id);
    // Under this device kind the result is expected slightly above 0.5. The tolerance of 1e-4 is
    // narrow enough to tell the two apart.
    EXPECT_NEAR(accumulate(*clone, kRed).x, 0.50392f, 1e-4f);
    Device().KindName(kind);
}

// Fixture with the reference pictures. The constructor draws the world four times with the camera
// itself moved, which gives the expected passes without using the multi-pass renderer.
class AntiAliasing : public StageTest {
protected:
    /// In pixels, y downward.
    static constexpr vec2f kOffsets[] = {{-0.375f, -0.125f}, {0.125f, -0.375f}, {0.375f, 0.25f}, {0.25f, 0.375f}};

    AntiAliasing() {
        Show(*mStage, mWorld);
        for (const vec2f& offset : kOffsets) {
            // Moving the camera one way moves the picture the other way, hence the minus on x.
            // World y points up while the offsets point down, so y keeps its sign: offset (-0.375,
            // -0.125) puts the camera at (0.375, -0.125), and the picture moves left and up. The
            // camera spans 64 units over 64 pixels, so a unit is a pixel.
            const vec3f shift(-offset.x, offset.y, 0);
            mStage->SetArgument("Camera"_id, OrthoCamera(64, 64, {.eye = shift + vec3f(0, 0, -10), .target = shift}));
            RenderFrame(mStage);
            mShifted.push_back(Picture());
        }
        // The stage forgets the world, so a later picture can only show it if the renderer passes
        // it on from RenderPasses.
        mStage->SetArgument("World"_id, nullptr);
    }

    AutoPtr<MPAARenderer> RendererOf(const AutoPtr<IStage>& root, bool progressive = false) {
        const auto accumulator = Make<GeneralAccumulator>(Device(), 64, 64, EFormat::R16G16B16A16Float);
        const auto renderer = Make<MPAARenderer>(Device(), Make<MPAAIterator>(Device(), accumulator),
                                                 Make<StageRenderer>(&Device(), root), progressive);
        EXPECT_TRUE(renderer->SetJitterMode(EJitterMode::Custom, 4, kOffsets));
        return renderer;
    }

    // Clears first, so that a picture left by an earlier call cannot be taken for the result of
    // this one.
    bool RenderOverBlack(MPAARenderer& renderer) {
        Clear();
        return renderer.RenderPasses(&Camera(), mWorld.Get(), ColorTarget());
    }

    // The count must lie between 1 and 4, as there are four shifted pictures. Each is divided
    // before it is added, so a count of 2 takes half of the first and half of the second; the
    // float format keeps the fractions.
    PixelImage MeanOfFirst(int count) const {
        PixelImage mean(64, 64, 1, EFormat::R32G32B32A32Float);
        for (int pass = 0; pass < count; ++pass)
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x)
                    WritePixel(mean, x, y, 0, ReadPixel(mean, x, y) + ReadPixel(mShifted[pass], x, y) / float(count));
        return mean;
    }

    const AutoPtr<IWorld> mWorld = LopsidedWorld();
    const AutoPtr<IStage> mStage = NewStage<Draw3dStage>();
    std::vector<PixelImage> mShifted;
};

TEST_F(AntiAliasing, ThePictureIsTheMeanOfShiftedPictures) {
    // Makes sure that the mean can be told from a single pass. Otherwise a renderer that draws
    // just the first pass could satisfy the comparison below.
    ASSERT_GT(CountDifferences(MeanOfFirst(4), mShifted[0]), 50);

    const auto renderer = RendererOf(mStage);
    // The second frame must give the same mean, not add to what the first one accumulated.
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(RenderOverBlack(*renderer));
        EXPECT_EQ(CountDifferences(Picture(), MeanOfFirst(4)), 0);
    }
}

// A pass moved by an offset that is not finite would show only the background, and darken the mean; such offsets are
// refused where they are set, and the passes stay those of the pattern the renderer had.
TEST_F(AntiAliasing, OffsetsThatAreNotFiniteAreRefusedAndThePatternKept) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    const auto renderer = RendererOf(mStage);
    for (const vec2f& bad : {vec2f(kNaN, 0), vec2f(0, -kInf)}) {
        // One bad entry among three good ones is enough to have the whole pattern refused.
        const vec2f offsets[] = {kOffsets[0], bad, kOffsets[2], kOffsets[3]};
        EXPECT_FALSE(renderer->SetJitterMode(EJitterMode::Custom, 4, offsets));
        EXPECT_TRUE(RenderOverBlack(*renderer));
        EXPECT_EQ(CountDifferences(Picture(), MeanOfFirst(4)), 0);
    }
}

TEST_F(AntiAliasing, ProgressiveCallsAddOnePassEachUntilSuspended) {
    const auto renderer = RendererOf(mStage, true);
    for (int call = 1; call <= 5; ++call) {
        const std::uint64_t before = DrawCount();
        EXPECT_TRUE(RenderOverBlack(*renderer));
        // Call 2 shows the mean of two passes, call 4 that of all four. Call 5 adds nothing and
        // shows the same mean again.
        EXPECT_EQ(CountDifferences(Picture(), MeanOfFirst(std::min(call, 4))), 0) << call;
        EXPECT_EQ(DrawCount() - before == 1, call == 5) << "only the copy is left in the fifth call";
    }

    // A suspended renderer still answers success.
    renderer->Suspended(true);
    EXPECT_TRUE(RenderOverBlack(*renderer));
    EXPECT_THAT(Pixel(0, 0), IsColor(kBlack));

    renderer->Suspended(false);
    RenderOverBlack(*renderer);
    // Accumulation starts over after the suspension: the picture is the first pass alone, not the
    // finished mean from before.
    EXPECT_EQ(CountDifferences(Picture(), mShifted[0]), 0);
}

TEST_F(AntiAliasing, PassesRunToTheEndOfThePatternAndIntoTargetsOfTheHostsSize) {
    const auto iterator = Make<MPAAIterator>(Device());
    EXPECT_TRUE(iterator->IsFirstPass());
    EXPECT_FALSE(iterator->PrevPass());
    EXPECT_TRUE(iterator->NextPass());
    EXPECT_TRUE(iterator->IsTerminated()) << "one pass without a pattern";
    EXPECT_FALSE(iterator->NextPass());

    iterator->SetJitterMode(EJitterMode::Custom, 4, kOffsets);
    EXPECT_FALSE(iterator->IsTerminated());
    // Stop goes past the last pass, not onto it, which is why four steps back are needed to reach
    // the first.
    iterator->Stop();
    EXPECT_TRUE(iterator->IsTerminated());
    int passesBack = 0;
    while (iterator->PrevPass())
        ++passesBack;
    EXPECT_EQ(passesBack, 4);
    EXPECT_TRUE(iterator->IsFirstPass());

    const auto root = Make<ProbeStage>(ListOfPUStrings{"Target"_id, "Camera"_id});
    const auto accumulator = Make<GeneralAccumulator>(Device(), 64, 64, EFormat::B8G8R8A8);
    const auto renderer =
        Make<MPAARenderer>(Device(), Make<MPAAIterator>(Device(), accumulator), Make<StageRenderer>(&Device(), root));
    const auto passTarget = [&] { return root->Argument("Target"_id).AsObject<ATarget>(); };
    EXPECT_TRUE(RenderOverBlack(*renderer));
    // No jitter mode was set on this renderer, so a frame is a single pass.
    EXPECT_EQ(root->mRuns, 1);
    const ATarget* first = passTarget();
    // The pass is drawn into a target of the renderer's own with the host target's description.
    // The next frame must reuse it, while a host target of another size and format calls for a
    // matching one.
    ASSERT_TRUE(first && first != ColorTarget());
    EXPECT_EQ(first->Desc(), ColorTarget()->Desc());
    EXPECT_EQ(root->Argument("Camera"_id).AsObject<JitteredCamera>()->BaseCamera(), &Camera());

    EXPECT_TRUE(RenderOverBlack(*renderer));
    EXPECT_EQ(passTarget(), first);
    const auto other = Device().Targets().AcquireTarget(96, 32, EFormat::R16G16B16A16Float);
    EXPECT_TRUE(renderer->RenderPasses(&Camera(), mWorld.Get(), other.Get()));
    EXPECT_EQ(passTarget()->Desc(), other->Desc());
}

TEST_F(AntiAliasing, PicturesOfAnotherSizeThanTheAccumulatorsAreNotStretched) {
    const auto renderer = RendererOf(mStage);
    EXPECT_TRUE(RenderOverBlack(*renderer));

    // The accumulator was made for 64 by 64 and has been used at that size before the targets
    // shrink.
    UseTargets(40, 24);
    Show(*mStage, mWorld);
    ASSERT_TRUE(RenderFrame(mStage));
    const PixelImage unshifted = Picture();
    // Without jitter the one pass must equal the plain picture pixel for pixel, which any scaling
    // between the two sizes would spoil.
    renderer->SetJitterMode(EJitterMode::None, 0);
    EXPECT_TRUE(RenderOverBlack(*renderer));
    EXPECT_EQ(CountDifferences(Picture(), unshifted), 0);
}

TEST_F(AntiAliasing, AProgressiveAccumulationStartsOverForAnotherViewWorldOrTarget) {
    // A copy of its own, so that moving it does not disturb the fixture's camera.
    const auto camera = Make<ARenderCamera>();
    camera->Copy(Camera());
    const AutoPtr<IWorld> otherWorld = ListWorldOf({Quad({-20, -20}, {10, 5}, 2, kGreen)});
    const auto otherTarget = Device().Targets().AcquireTarget(48, 40, EFormat::B8G8R8A8);
    struct Change {
        const char* what;
        std::function<void()> make;
        IWorld* world;
        ATarget* target;
    };
    // In the first case the camera object stays the same and only its matrix changes, so comparing
    // pointers would not notice the move.
    const Change changes[] = {
        {"a camera moved in place",
         [&] { camera->ViewMatrix(Make<SharedMatrix>(mat4f::Translation({5, 3, 10})).Get()); }, mWorld.Get(),
         ColorTarget()},
        {"another world", [] {}, otherWorld.Get(), ColorTarget()},
        {"a target of another size", [] {}, mWorld.Get(), otherTarget.Get()},
    };
    for (const Change& change : changes) {
        camera->Copy(Camera());
        const auto renderer = RendererOf(mStage, true);
        for (int call = 0; call < 2; ++call)
            EXPECT_TRUE(renderer->RenderPasses(camera.Get(), mWorld.Get(), ColorTarget()));

        change.make();
        // A new renderer shows what starting over looks like. Two calls are compared: the first
        // shows that the old passes are gone, the second that accumulation goes on from there.
        const auto fresh = RendererOf(mStage, true);
        for (int call = 1; call <= 2; ++call) {
            Clear();
            EXPECT_TRUE(fresh->RenderPasses(camera.Get(), change.world, change.target));
            const PixelImage expected = Picture(change.target);
            Clear();
            EXPECT_TRUE(renderer->RenderPasses(camera.Get(), change.world, change.target));
            EXPECT_EQ(CountDifferences(Picture(change.target), expected), 0) << change.what << ", call " << call;
        }
    }

    // The same view from a camera made anew for each call goes on accumulating.
    const auto renderer = RendererOf(mStage, true);
    // Each clone lives only until the end of its statement, so the view must be recognised by its
    // values and not by its address. The camera was last reset in the loop's third case, which
    // does not move it, so the fixture's means apply.
    for (int call = 1; call <= 4; ++call)
        EXPECT_TRUE(renderer->RenderPasses(AutoPtr(camera->Clone()).Get(), mWorld.Get(), ColorTarget()));
    EXPECT_EQ(CountDifferences(Picture(), MeanOfFirst(4)), 0);
}

TEST_F(AntiAliasing, AScriptServesAsTheFrameUnderItsOwnNames) {
    const auto script = Make<ScriptFragment>();
    script->AddStdTargetParameters();
    script->AddStdPipelineParameters();
    // The script binds its own target and fills it with green. Green in the host's target
    // therefore shows that the pass was accumulated and copied out, and the device must still have
    // the host's target bound.
    script->AddCommand(L"SetTarget", L"0", L"@final");
    script->AddCommand(L"Clear", L"0,1,0,1");

    ScriptInterpreter interpreter(&Context());
    const auto frame = Make<FragmentRenderer>(&Device(), &interpreter, script);
    const auto accumulator = Make<GeneralAccumulator>(Device(), 64, 64, EFormat::B8G8R8A8);
    EXPECT_TRUE(RenderOverBlack(*Make<MPAARenderer>(Device(), Make<MPAAIterator>(Device(), accumulator), frame)));

    EXPECT_THAT(Pixel(3, 3), IsColor(kGreen));
    EXPECT_EQ(Device().Target(0), ColorTarget());
    EXPECT_EQ(script->Input("world"_id)->AsObject<IWorld>(), mWorld);
    EXPECT_EQ(script->Input("camera"_id)->AsObject<JitteredCamera>()->BaseCamera(), &Camera());
    // Both names receive the same target: one for its description, the other for drawing.
    EXPECT_EQ(script->Input("finalDesc"_id)->AsObject<ATarget>(), script->Input("final"_id)->AsObject<ATarget>());
    EXPECT_EQ(frame->GetParameter("output"_id), script->Output(0));
    EXPECT_FALSE(Make<FragmentRenderer>(&Device(), nullptr, script)->RenderFrame());
}

TEST_F(AntiAliasing, AFailedPassOrAMissingPartIsNoSuccess) {
    const auto root = Make<ProbeStage>();
    // Answers false in just one of the four passes. The other passes still run, as the count of 4
    // shows, but their success must not hide the failure.
    root->mOnRun = [&] { return root->mRuns != 2; };
    const auto renderer = RendererOf(root);
    EXPECT_FALSE(RenderOverBlack(*renderer));
    EXPECT_EQ(root->mRuns, 4);

    const auto frameRenderer = Make<StageRenderer>(&Device(), root);
    EXPECT_FALSE(renderer->RenderPasses(&Camera(), mWorld.Get(), nullptr));
    EXPECT_FALSE(RenderOverBlack(*Make<MPAARenderer>(Device(), Make<MPAAIterator>(Device()), frameRenderer)));
    EXPECT_FALSE(RenderOverBlack(*Make<MPAARenderer>(Device(), nullptr, frameRenderer)));
    const auto accumulator = Make<GeneralAccumulator>(Device(), 8, 8, EFormat::B8G8R8A8);
    EXPECT_FALSE(RenderOverBlack(*Make<MPAARenderer>(Device(), Make<MPAAIterator>(Device(), accumulator), nullptr)));
    // The count has not moved, so the calls with a missing target, accumulator, iterator or frame
    // renderer gave up before running the root.
    EXPECT_EQ(root->mRuns, 4);
}

} // namespace
} // namespace QEL::Testing
