/*
 * Draws one rectangle over a cleared target on a device and compares the colour, depth and stencil
 * read back with values worked out by hand. DrawWith makes the states current, clears to kBehind,
 * depth 0.5 and stencil 3, draws kSource and returns pixel (2, 2); Passes and Blended build on it.
 * Further tests apply cached states by name, change states through a setter, or save and restore
 * them, and then look at the picture or at the device's current states. The last one turns script
 * words into enumerators without drawing.
 */
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/platform/devices/states/StateChangeConverter.h>
#include <qel/platform/devices/states/StateSetter.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <support/DeviceTest.h>
#include <support/RawDrawing.h>

namespace QEL::Devices {
namespace {

using namespace Testing;

// The channels differ from one another and from those of kBehind, so a mixed-up factor changes the
// result. With alphas 0.25 and 0.6, the four alpha weights are 0.25, 0.75, 0.6 and 0.4.
constexpr vec4f kSource{0.8f, 0.4f, 0.2f, 0.25f};
constexpr vec4f kBehind{0.2f, 0.6f, 1.0f, 0.6f};
constexpr vec4f kOnes{1, 1, 1, 1};
// Left and right are exchanged, 1 before -1, which mirrors the rectangle: it covers the same
// pixels with the opposite winding.
constexpr _Box2 kCounterClockwise{1, -1, -1, 1};

/// Targets of floats, so that sums are not clamped.
class States : public DeviceTest {
protected:
    // Blue needs the range: kSource + kBehind gives 1.2 there, and kSource - kBehind gives -0.8.
    States() { UseTargets(8, 8, EFormat::R32G32B32A32Float); }

    /// Draws kSource over kBehind, depth 0.5 and stencil 3, with the states that `edit` makes of the defaults.
    vec4f DrawWith(const std::function<void(RenderStates&)>& edit, float depth = 0.25f,
                   const _Box2& rectangle = kWholeClipSpace) {
        RenderStates states;
        edit(states);
        Device().CurrentStates(states);
        // The clear runs with the edited states already current, and the expectations need it to
        // reach every channel all the same: under a mask of red and alpha, green must still come
        // out as 0.6 from kBehind.
        Device().Clear(EClearFlags::All, kBehind, 3, 0.5f);
        FillRectangle(Device(), kSource, rectangle, depth);
        return Pixel(2, 2);
    }

    bool Passes(const std::function<void(RenderStates&)>& edit, float depth = 0.25f,
                const _Box2& rectangle = kWholeClipSpace) {
        // Exact comparison works because an unblended draw stores kSource unchanged in a float
        // target. A rejected draw leaves kBehind.
        return DrawWith(edit, depth, rectangle) == kSource;
    }

    // Colour and alpha get the same factors and operation, so one expected formula holds for all
    // four channels.
    vec4f Blended(EBlend source, EBlend destination, EBlendOperation operation = EBlendOperation::Add) {
        return DrawWith([&](RenderStates& states) {
            states.blend.blendFactor = {0.1f, 0.2f, 0.3f, 0.4f};
            states.blend.targets[0] = {true, source, destination, operation, source, destination, operation};
        });
    }
};

TEST_F(States, BlendingGivesTheComputedColours) {
    using enum EBlend;
    // Must stay equal to the blendFactor that Blended sets.
    const vec4f factor{0.1f, 0.2f, 0.3f, 0.4f};
    // The weight per channel that each factor stands for. SourceAlphaSaturate is the smaller of
    // source alpha and one minus destination alpha, min(0.25, 0.4) = 0.25, and 1 for the alpha
    // channel.
    const std::pair<EBlend, vec4f> weights[] = {
        {Zero, {}},
        {One, kOnes},
        {SourceColor, kSource},
        {InvSourceColor, kOnes - kSource},
        {SourceAlpha, kOnes * kSource.w},
        {InvSourceAlpha, kOnes * (1 - kSource.w)},
        {DestinationAlpha, kOnes * kBehind.w},
        {InvDestinationAlpha, kOnes * (1 - kBehind.w)},
        {DestinationColor, kBehind},
        {InvDestinationColor, kOnes - kBehind},
        {SourceAlphaSaturate, {0.25f, 0.25f, 0.25f, 1}},
        {BlendFactor, factor},
        {InvBlendFactor, kOnes - factor},
    };
    // Each factor is tried on either side, with One on the other. For SourceAlpha, red is 0.8 *
    // 0.25 + 0.2 = 0.4 as the source factor and 0.8 + 0.2 * 0.25 = 0.85 as the destination factor.
    for (const auto& [blend, weight] : weights) {
        EXPECT_THAT(Blended(blend, One), IsColor(kSource * weight + kBehind)) << int(blend);
        EXPECT_THAT(Blended(One, blend), IsColor(kSource + kBehind * weight)) << int(blend);
    }
    // These two source factors settle the destination as well: Zero is passed for it, yet kBehind
    // counts with the remaining share.
    EXPECT_THAT(Blended(BothSourceAlpha, Zero), IsColor(kSource * 0.25f + kBehind * 0.75f));
    EXPECT_THAT(Blended(BothInvSourceAlpha, Zero), IsColor(kSource * 0.75f + kBehind * 0.25f));

    EXPECT_THAT(Blended(One, One, EBlendOperation::Subtract), IsColor(kSource - kBehind));
    EXPECT_THAT(Blended(One, One, EBlendOperation::ReverseSubtract), IsColor(kBehind - kSource));
    // Min and Max choose per channel, so the result mixes both colours: Min takes red 0.2 from
    // kBehind but green 0.4 from kSource.
    EXPECT_THAT(Blended(One, One, EBlendOperation::Min), IsColor({0.2f, 0.4f, 0.2f, 0.25f}));
    EXPECT_THAT(Blended(One, One, EBlendOperation::Max), IsColor({0.8f, 0.6f, 1.0f, 0.6f}));

    // 9 is binary 1001: the lowest bit lets red through and the fourth alpha, so green and blue
    // keep kBehind.
    const auto redAndAlpha = [](RenderStates& states) { states.blend.targets[0].writeMask = EColorWriteEnable(9); };
    EXPECT_THAT(DrawWith(redAndAlpha), IsColor({kSource.x, kBehind.y, kBehind.z, kSource.w}));
}

TEST_F(States, NamedStatesGiveTheComputedColoursAndDepths) {
    // A stencil test of our own, stored beside the stock states: the front face passes where the stencil is 3.
    ZLessNoW stencil;
    stencil.Desc().stencilEnable = true;
    stencil.Desc().referenceStencil = 3;
    stencil.Desc().frontFace.function = ECompare::Equal;
    // Counter-clockwise rectangles show their back face and so must fail, whatever the stencil
    // holds.
    stencil.Desc().backFace.function = ECompare::Never;
    stencil.Name("StencilIsThree"_id);
    // Storing the state under its name lets the loop below find it like a stock one.
    Device().States().Acquire(stencil);

    // Alpha is weighed differently from colour, by one and not by itself: red is 0.8 * 0.25 + 0.2
    // * 0.75 = 0.35, while alpha is 0.25 + 0.6 * 0.75 = 0.7.
    const vec4f over{kSource.XYZ() * kSource.w + kBehind.XYZ() * (1 - kSource.w),
                     kSource.w + kBehind.w * (1 - kSource.w)};
    constexpr float kKept = 0.5f; // The depth that is cleared before each case.
    // The states are applied in the order listed, so a later one wins over an earlier one of its
    // kind.
    struct Case {
        std::vector<const UString*> states;
        bool isClockwise;
        float depth;
        vec4f color;
        float depthAfter;
    };
    // Against the cleared 0.5, depth 0.25 is nearer and 0.75 farther, while 0.5 itself tells a
    // strict test from one that lets equals pass: ZLess rejects it and FillZNoBlendCullCCW accepts
    // it. Where colour arrives but the depth stays kKept, the state tests or draws without writing
    // depth.
    const Case cases[] = {
        {{"FillNoCull"_id}, false, 0.25f, kSource, 0.25f},
        {{"FillCullCCW"_id}, false, 0.25f, kBehind, kKept},
        {{"FillCullCCW"_id}, true, 0.25f, kSource, 0.25f},
        {{"FillCullFront"_id}, true, 0.25f, kBehind, kKept},
        {{"FillNoCull"_id, "ZOff"_id}, true, 0.75f, kSource, kKept},
        {{"ZAlways"_id}, true, 0.75f, kSource, 0.75f},
        {{"ZLess"_id}, true, 0.5f, kBehind, kKept},
        {{"ZLessNoW"_id}, true, 0.25f, kSource, kKept},
        {{"BlendMultOver"_id}, true, 0.25f, over, 0.25f},
        {{"BlendAdd"_id}, true, 0.25f, kSource + kBehind, 0.25f},
        {{"BlendAdd"_id, "BlendOff"_id}, true, 0.25f, kSource, 0.25f},
        {{"ColorOff"_id}, true, 0.25f, kBehind, 0.25f},
        {{"FillNoZNoBlendNoCull"_id}, false, 0.75f, kSource, kKept},
        {{"FillZNoBlendCullCCW"_id}, false, 0.25f, kBehind, kKept},
        {{"FillZNoBlendCullCCW"_id}, true, 0.75f, kBehind, kKept},
        {{"FillZNoBlendCullCCW"_id}, true, 0.5f, kSource, 0.5f},
        {{"FillZBlendOverCullCCW"_id}, true, 0.25f, over, 0.25f},
        {{"FillZBlendOverCullCCW"_id}, false, 0.25f, kBehind, kKept},
        {{"FillZBlendOverCullCW"_id}, true, 0.25f, kBehind, kKept},
        {{"FillZBlendOverCullCW"_id}, false, 0.25f, over, 0.25f},
        {{"StencilIsThree"_id}, true, 0.25f, kSource, kKept},
        {{"FillNoCull"_id, "StencilIsThree"_id}, false, 0.25f, kBehind, kKept},
    };
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& [states, isClockwise, depth, color, depthAfter] = cases[index];
        SCOPED_TRACE(testing::Message() << "case " << index);
        // Going back to the defaults keeps the states of one case out of the next, since applying
        // a named state replaces its own kind alone. FillNoCull therefore still holds after
        // StencilIsThree.
        Device().CurrentStates({});
        for (const UString* name : states)
            Device().States().Acquire(name)->Apply(Device());
        // Stencil 3 is the reference that StencilIsThree compares with.
        Device().Clear(EClearFlags::All, kBehind, 3, kKept);
        FillRectangle(Device(), kSource, isClockwise ? kWholeClipSpace : kCounterClockwise, depth);
        EXPECT_THAT(Pixel(2, 2), IsColor(color));
        EXPECT_NEAR(Depth(2, 2), depthAfter, 1e-5f);
    }

    // The scissor test of the state confines drawing to the device's rectangle.
    Device().CurrentStates({});
    // Cleared before the scissor state is applied, so that kBehind fills the whole target.
    Device().Clear(EClearFlags::All, kBehind, 3, kKept);
    Device().States().Acquire("FillNoCullScissor"_id)->Apply(Device());
    // Column 5 is the left edge, which puts pixel (5, 2) inside and pixel (2, 2) outside.
    Device().ScissorRect({5, 0, 7, 3});
    FillRectangle(Device(), kSource, kCounterClockwise);
    EXPECT_THAT(Pixel(2, 2), IsColor(kBehind));
    EXPECT_THAT(Pixel(5, 2), IsColor(kSource));
}

// The shader's second output serves as the weight of each channel: the result is first * second +
// behind * (1 - second). Blue is 0.2 * 0.5 + 1.0 * 0.5 = 0.6; the weights 1 and 0 elsewhere pick
// one of the two colours whole.
TEST_F(States, ASecondSourceColourWeighsEachChannel) {
    Clear(kBehind);
    RenderStates states;
    states.blend.targets[0] = {true, EBlend::SecondSourceColor, EBlend::InvSecondSourceColor};
    Device().CurrentStates(states);
    DrawRectangle(
        Device(),
        RectangleProgram("layout(location = 0) out vec4 first; layout(location = 0, index = 1) out vec4 second;",
                         "first = color; second = vec4(1, 0, 0.5, 1);"),
        kSource);
    EXPECT_THAT(Pixel(2, 2), IsColor({kSource.x, kBehind.y, 0.6f, kSource.w}));
}

TEST_F(States, TargetsBlendAlikeUnlessTheyAreIndependent) {
    // The same description as the first target, so the two can differ in nothing but their
    // blending.
    const auto second = Device().Targets().AcquireTarget(ColorTarget()->Desc());
    const auto program = RectangleProgram("out vec4 results[2];", "results[0] = results[1] = color;");
    Device().SetTargets(std::array{ColorTarget(), second.Get()}, nullptr);
    for (const bool independent : {false, true}) {
        // Has to reach both bound targets, as the sum expected in the second one contains kBehind
        // too.
        Clear(kBehind);
        StateSetter setter(Device());
        setter.SetRenderState(*Device().States().Acquire("BlendAdd"_id));
        // Switched off, the blending of target 0 holds for the second target as well. Switched on,
        // the second target follows its own entry, which BlendAdd leaves unblended, and shows
        // plain kSource.
        setter.IndependentBlendEnable(independent);
        // The setter gathers changes, and the device draws with them after this call.
        setter.CommitNewStates();
        DrawRectangle(Device(), program, kSource);

        EXPECT_THAT(Pixel(2, 2), IsColor(kSource + kBehind));
        EXPECT_THAT(Pixel(2, 2, second.Get()), IsColor(independent ? kSource : kSource + kBehind));
    }
}

TEST_F(States, ComparisonsHoldForDepthAndStencil) {
    // Whether a smaller, an equal and a greater value pass.
    const std::pair<ECompare, std::array<bool, 3>> cases[] = {
        {ECompare::Never, {0, 0, 0}},        {ECompare::Less, {1, 0, 0}},    {ECompare::Equal, {0, 1, 0}},
        {ECompare::LessEqual, {1, 1, 0}},    {ECompare::Greater, {0, 0, 1}}, {ECompare::NotEqual, {1, 0, 1}},
        {ECompare::GreaterEqual, {0, 1, 1}}, {ECompare::Always, {1, 1, 1}},
    };
    for (const auto& entry : cases) {
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(testing::Message() << "function " << int(entry.first) << ", step " << step);
            // The steps draw at depths 0.25, 0.5 and 0.75 against the cleared 0.5.
            const auto byDepth = [&](RenderStates& states) { states.depthStencil.depthFunction = entry.first; };
            const auto byStencil = [&](RenderStates& states) {
                // The mask cuts the references 0x12, 0x13 and 0x14 to 2, 3 and 4, compared with
                // the stored 3. Unmasked, all three would be greater. The reference is the left
                // operand: Less passes when it is below the stored value.
                states.depthStencil = {.stencilEnable = true, .stencilReadMask = 0x0F, .referenceStencil = 0x12 + step};
                states.depthStencil.frontFace.function = entry.first;
            };
            EXPECT_EQ(Passes(byDepth, 0.25f * float(step + 1)), entry.second[step]);
            // The default depth of 0.25 passes the depth test, which leaves the decision to the
            // stencil.
            EXPECT_EQ(Passes(byStencil), entry.second[step]);
        }
    }
}

TEST_F(States, StencilOperationsFollowTheOutcomeAndTheFace) {
    using enum EStencilOperation;
    // Operation, stencil before and stencil after. Values have eight bits: Invert turns 3 into 255
    // - 3 = 252, Increment wraps from 255 to 0, and the saturating forms stop at the ends.
    const std::tuple<EStencilOperation, int, int> cases[] = {
        {Keep, 3, 3},
        {Zero, 3, 0},
        {Replace, 3, 9},
        {IncrementSaturate, 255, 255},
        {DecrementSaturate, 0, 0},
        {Invert, 3, 252},
        {Increment, 255, 0},
        {Decrement, 0, 255},
        {IncrementSaturate, 3, 4},
        {DecrementSaturate, 3, 2},
    };
    // Culling is off because the second half draws back faces. Replace writes the reference, 9.
    Device().CurrentStates(
        {.rasterizer = {.cullMode = ECull::None}, .depthStencil = {.stencilEnable = true, .referenceStencil = 9}});
    for (const auto& [operation, before, after] : cases) {
        Device().Clear(EClearFlags::All, kBlack, before);
        Device().StencilFrontFaceOp().passOp = operation;
        FillRectangle(Device(), kRed);
        EXPECT_EQ(Stencil(2, 2), after) << int(operation);
    }

    // Gives the back face a different operation for each outcome, so that the stencil left behind
    // tells what happened: 0 for a failed stencil test, 3 + 1 = 4 for a failed depth test, 9 for a
    // pass.
    const auto outcome = [&](ECompare function, float depth, const _Box2& rectangle) {
        Device().Clear(EClearFlags::All, kBlack, 3, 0.5f);
        // Clears away the last operation of the loop above, so a front face keeps the 3.
        Device().StencilFrontFaceOp() = {};
        Device().StencilBackFaceOp() = {Zero, Increment, Replace, function};
        FillRectangle(Device(), kRed, rectangle, depth);
        return Stencil(2, 2);
    };
    EXPECT_EQ(outcome(ECompare::Never, 0.25f, kCounterClockwise), 0);
    EXPECT_EQ(outcome(ECompare::Always, 0.75f, kCounterClockwise), 4);
    EXPECT_EQ(outcome(ECompare::Always, 0.25f, kCounterClockwise), 9);
    // A clockwise rectangle is a front face and must not touch the back face's operations.
    EXPECT_EQ(outcome(ECompare::Always, 0.25f, kWholeClipSpace), 3);
}

TEST_F(States, CullingFollowsTheWindingAsSeenInThePicture) {
    for (const bool frontIsCounterClockwise : {false, true}) {
        // The winding is a global setting of ObjModel, so it is held for one round of the loop.
        const ScopedValue winding(ObjModel::mFrontIsCCW, frontIsCounterClockwise);
        const _Box2 front = frontIsCounterClockwise ? kCounterClockwise : kWholeClipSpace;
        const _Box2 back = frontIsCounterClockwise ? kWholeClipSpace : kCounterClockwise;
        for (const ECull mode : {ECull::None, ECull::Front, ECull::Back}) {
            const auto cull = [&](RenderStates& states) { states.rasterizer.cullMode = mode; };
            // The rectangle called front swaps with the setting, so the expected results stay the
            // same for both windings.
            EXPECT_EQ(Passes(cull, 0.25f, front), mode != ECull::Front);
            EXPECT_EQ(Passes(cull, 0.25f, back), mode != ECull::Back);
        }
    }
}

TEST_F(States, DepthIsWrittenBiasedAndClippedAsAsked) {
    // The given states replace the defaults whole. The colour is dropped; 0.5 means that no depth
    // was written.
    const auto depthAfter = [&](const RenderStates& given, float depth = 0.25f) {
        DrawWith([&](RenderStates& states) { states = given; }, depth);
        return Depth(2, 2);
    };
    constexpr float kTolerance = 1e-5f;
    EXPECT_NEAR(depthAfter({}, 0), 0.0f, kTolerance);
    EXPECT_NEAR(depthAfter({}), 0.25f, kTolerance);
    EXPECT_NEAR(depthAfter({.depthStencil = {.depthWriteEnable = false}}), 0.5f, kTolerance);
    EXPECT_NEAR(depthAfter({.depthStencil = {.depthEnable = false}}), 0.5f, kTolerance);
    EXPECT_NEAR(depthAfter({.rasterizer = {.depthBias = 0.125f}}), 0.375f, kTolerance);
    // The bias in bits counts steps of 2^-24: -(2^20) steps are -0.0625, and 0.25 - 0.0625 =
    // 0.1875.
    EXPECT_NEAR(depthAfter({.rasterizer = {.depthBiasBits = -(1 << 20)}}), 0.1875f, kTolerance);
    // The clamp cuts the bias from 0.125 to 0.0625, which gives 0.3125.
    EXPECT_NEAR(depthAfter({.rasterizer = {.depthBias = 0.125f, .depthBiasClamp = 0.0625f}}), 0.3125f, kTolerance);
    // Depth -0.25 lies before the near plane: clipping drops the rectangle, and without clipping
    // the depth is clamped to 0.
    EXPECT_NEAR(depthAfter({}, -0.25f), 0.5f, kTolerance);
    EXPECT_NEAR(depthAfter({.rasterizer = {.depthClipEnable = false}}, -0.25f), 0.0f, kTolerance);
}

TEST_F(States, WireframesAndSampleMasksLeaveSamplesOut) {
    Device().CurrentStates({.rasterizer = {.fillMode = EFillMode::Wireframe}});
    // Over 8 pixels, -0.875 is (1 - 0.875) / 2 * 8 = 0.5, the centre of the first pixel, so the
    // outline runs through the centres of the border pixels. Pixel (2, 5) is off the lines.
    FillRectangle(Device(), kRed, {-0.875f, -0.875f, 0.875f, 0.875f});
    EXPECT_THAT(Pixel(0, 4), IsColor(kRed));
    EXPECT_THAT(Pixel(2, 5), IsColor(kBlack));

    UseTargets(8, 8, EFormat::B8G8R8A8, 4);
    // One sample of four is written, so the resolved pixel has a quarter of red over black.
    Device().CurrentStates({.blend = {.multiSampleMask = 0b0100}});
    FillRectangle(Device(), kRed);
    EXPECT_THAT(Pixel(2, 5), IsColor({0.25f, 0, 0, 1}));
}

TEST_F(States, AlphaToCoverageCoversTheShareOfSamplesThatAlphaAsksFor) {
    UseTargets(8, 8, EFormat::B8G8R8A8, 4);
    Device().CurrentStates({.blend = {.alphaToCoverageEnable = true}});
    for (const float alpha : {0.0f, 0.5f, 1.0f}) {
        Clear();
        FillRectangle(Device(), {1, 0, 0, alpha});
        // At alpha 0.5, two of the four samples turn red and resolve to 0.5. The tolerance leaves
        // room for eight-bit rounding.
        EXPECT_NEAR(Pixel(2, 5).x, alpha, 0.01f);
    }
}

TEST_F(States, PointsAreSquaresOfTheGivenSize) {
    Device().CurrentStates({.rasterizer = {.pointSize = 4}});
    // The rectangle has no area, and leaves its program and its first corner set.
    FillRectangle(Device(), kRed, {0, 0, 0, 0});
    // The point sits at the clip-space origin, the border between pixels 3 and 4. A size of 4
    // reaches two pixels either way and covers 2 to 5.
    Device().Draw({.topology = ETopology::Points, .count = 1});

    for (int along = 0; along < 8; ++along)
        EXPECT_THAT(Pixel(along, along), IsColor(along >= 2 && along < 6 ? kRed : kBlack)) << along;
}

TEST_F(States, NumbersThatNameNoStateCauseNoDriverError) {
    // The casts make values outside the enumerators. The returned pixel is ignored, as no
    // particular picture is expected.
    DrawWith([](RenderStates& states) {
        states.rasterizer = {.fillMode = EFillMode(0), .cullMode = ECull(77), .pointSize = -1};
        states.depthStencil = {.depthFunction = ECompare(0), .frontFace = {EStencilOperation(-5)}};
        states.blend.targets[0] = {true, EBlend(99), EBlend(0), EBlendOperation(6)};
    });
}

TEST_F(States, SavesAndRestoresNestForEachKind) {
    const auto apply = [&](const UString* name) { Device().States().Acquire(name)->Apply(Device()); };
    // Saves all three kinds and returns the states as they stand, for comparison after the
    // matching restore.
    const auto save = [&] {
        Device().SaveBlendState();
        Device().SaveRasterizerState();
        Device().SaveDepthStencilState();
        return Device().CurrentStates();
    };
    const auto restore = [&] {
        Device().RestoreBlendState();
        Device().RestoreRasterizerState();
        Device().RestoreDepthStencilState();
        return Device().CurrentStates();
    };

    apply("FillZBlendOverCullCCW"_id);
    const RenderStates outer = save();
    apply("FillNoZNoBlendNoCull"_id);
    const RenderStates inner = save();
    // One state of each kind, blend, depth and rasterizer, so that every restore has something to
    // undo.
    for (const UString* name : {"ColorOff"_id, "ZAlways"_id, "FillCullFront"_id})
        apply(name);
    // Drawing under the changed states puts them to use, so the last picture also shows that none
    // of them lingers.
    FillRectangle(Device(), kRed);

    EXPECT_EQ(restore(), inner);
    EXPECT_EQ(restore(), outer);
    // With nothing left to restore, the current states stay as they are.
    EXPECT_EQ(restore(), outer);
    Clear(kBehind);
    FillRectangle(Device(), kSource);
    EXPECT_THAT(Pixel(2, 2), IsColor({0.35f, 0.55f, 0.8f, 0.7f}));
}

TEST_F(States, ASetterChangesAndTakesBackOnlyItsOwnFields) {
    const auto context = Make<ADrawContext>(&Device());
    ExtendedStateSetter setter(*context);
    // Nothing has been committed through this setter yet.
    EXPECT_FALSE(setter.CommitIfValid());
    setter.CullMode(ECull::Front);
    setter.AlphaTestReference(0.5f);
    // Targets count from 0, so kMaxTargets is one too many: the call reports one error and changes
    // nothing.
    setter.SetBlendEnable(kMaxTargets, true);
    EXPECT_EQ(TakeErrors().size(), 1u);
    setter.CommitNewStates();
    setter.RestorePreviousState();
    EXPECT_EQ(Device().CurrentStates(), RenderStates());

    setter.PointSize(9); // Not committed.
    Device().States().Acquire("FillNoCullScissor"_id)->Apply(Device());
    RenderStates expected = Device().CurrentStates();
    expected.rasterizer.cullMode = ECull::Front;
    expected.alphaTest.reference = 0.5f;
    // Repeats the changes committed earlier, although they were taken back in between, on top of
    // the device's new states. The pending point size stays out, so expected has no 9.
    EXPECT_TRUE(setter.CommitIfValid());
    EXPECT_EQ(Device().CurrentStates(), expected);

    Device().States().Acquire("ZOff"_id)->Apply(Device());
    // Gives the cull mode back as FillNoCullScissor had set it, but leaves the depth test off:
    // ZOff was applied past the setter.
    setter.RestorePreviousState();
    EXPECT_EQ(Device().CullMode(), ECull::None);
    EXPECT_FALSE(Device().CurrentStates().depthStencil.depthEnable);
}

TEST_F(States, HandBuiltStatesAreSharedByValueAndLeaveTheStockAlone) {
    RenderStateCache& cache = Device().States();
    ZLessNoW edited;
    edited.Desc().stencilEnable = true;
    const ADepthStencilState* const shared = cache.Acquire(edited);
    EXPECT_TRUE(shared->Desc().stencilEnable);
    // The edited copy kept the stock state's name, yet a lookup by that name must still find the
    // stock values.
    EXPECT_FALSE(cache.Acquire<ADepthStencilState>("ZLessNoW"_id)->Desc().stencilEnable);

    edited.Name("Mine"_id);
    // Naming the local object does not register the name. Acquiring it does: the equal value
    // yields the shared object, which then also answers to the new name.
    EXPECT_EQ(cache.Acquire("Mine"_id), nullptr);
    EXPECT_EQ(cache.Acquire(edited), shared);
    EXPECT_EQ(cache.Acquire("Mine"_id), shared);
    EXPECT_EQ(cache.Acquire(ZLess()), cache.Acquire("ZLess"_id));
    // The name exists, but for a state of another kind.
    EXPECT_EQ(cache.Acquire<ABlendState>("ZLess"_id), nullptr);
}

TEST_F(States, ScriptsNameStatesInAnyCase) {
    using Converter = StateChangeConverter;
    // Fixes the numeric values of these enumerators as well as their names.
    EXPECT_EQ(int(Converter::StringToStateChangeOp(L"blendenable")), 16);
    EXPECT_EQ(int(Converter::StringToStateChangeOp(L"AlphaTestReference")), 36);
    EXPECT_EQ(Converter::StringToStateChangeOp(L""), EStateChangeOp::Unknown);
    EXPECT_EQ(Converter::StringToFillMode(L"FillSolid"), EFillMode::Solid);
    EXPECT_EQ(Converter::StringToColorWriteEnable(L"REDGREENBLUEALPHA"), EColorWriteEnable::All);
    EXPECT_EQ(Converter::StringToBlend(L"INVBLENDFACTOR"), EBlend::InvBlendFactor);
    EXPECT_EQ(Converter::StringToStencilOperation(L"DECREMENT"), EStencilOperation::Decrement);
    // An unknown word gives an empty optional, not some default.
    EXPECT_EQ(Converter::StringToCompare(L"sometimes"), std::nullopt);
    EXPECT_EQ(Warnings().size(), 1u);
}

} // namespace
} // namespace QEL::Devices
