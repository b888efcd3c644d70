/*
 * Runs short command scripts that edit a state setter, then checks the device's render states and
 * pixels. The scripts keep one order: declare the variable s as a stateSetter, edit it, commit it,
 * and restore at the end where the device must come back unchanged. The first test compares whole
 * RenderStates values, so an edit that also touched another field would fail. The QuadStates tests
 * run once for each value of scriptsSetQuadStates.
 */
#include <support/ScriptTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

using StateCommands = ScriptTest;

// The script must declare s before this line runs; "DepthBias|0.5" becomes
// "SetStateCommand|SetStateParameter|s|DepthBias|0.5".
std::string Edit(const std::string& arguments) {
    return "SetStateCommand|SetStateParameter|s|" + arguments;
}

TEST_F(StateCommands, EachOperationReachesItsOwnField) {
    using Change = void (*)(RenderStates&);
// Variadic because the preprocessor splits a braced list such as {0, 0.5f, 1, 0} at its commas.
// The lambda captures nothing, so it converts to the function pointer Change.
#define SETS(field, ...) [](RenderStates& states) { states.field = __VA_ARGS__; }
    // A trailing number picks the blend target: "WriteMask|RED|7" lands in targets[7], while
    // "BlendEnable|true" goes to targets[0]. A null change marks arguments that must leave every
    // field as it was, such as blend target 8.
    const std::pair<const char*, Change> cases[] = {
        {"FillMode|FILLWIREFRAME", SETS(rasterizer.fillMode, EFillMode::Wireframe)},
        {"CullMode|CULLFRONT", SETS(rasterizer.cullMode, ECull::Front)},
        {"ColorInterpolationEnable|false", SETS(rasterizer.colorInterpolationEnable, false)},
        {"DepthBias|0.5", SETS(rasterizer.depthBias, 0.5f)},
        {"DepthBiasBits|@final.width", SETS(rasterizer.depthBiasBits, 64)},
        {"DepthBiasClamp|0.5", SETS(rasterizer.depthBiasClamp, 0.5f)},
        {"SlopeScaledDepthBias|2", SETS(rasterizer.slopeScaledDepthBias, 2)},
        {"DepthClipEnable|false", SETS(rasterizer.depthClipEnable, false)},
        {"ScissorEnable|true", SETS(rasterizer.scissorEnable, true)},
        {"MultisampleEnable|false", SETS(rasterizer.multisampleEnable, false)},
        {"AntialiasedLineEnable|true", SETS(rasterizer.antialiasedLineEnable, true)},
        {"PointSize|3", SETS(rasterizer.pointSize, 3)},
        {"BlendFactor|0,0.5,1,0", SETS(blend.blendFactor, {0, 0.5f, 1, 0})},
        {"AlphaToCoverageEnable|true", SETS(blend.alphaToCoverageEnable, true)},
        {"IndependentBlendEnable|true", SETS(blend.independentBlendEnable, true)},
        {"BlendEnable|true", SETS(blend.targets[0].blendEnable, true)},
        {"WriteMask|RED|7", SETS(blend.targets[7].writeMask, EColorWriteEnable::Red)},
        {"SourceBlend|ZERO|1", SETS(blend.targets[1].sourceBlend, EBlend::Zero)},
        {"DestinationBlend|ONE", SETS(blend.targets[0].destinationBlend, EBlend::One)},
        {"BlendOperation|MAX", SETS(blend.targets[0].blendOperation, EBlendOperation::Max)},
        {"AlphaSourceBlend|ZERO", SETS(blend.targets[0].alphaSourceBlend, EBlend::Zero)},
        {"AlphaDestinationBlend|ONE", SETS(blend.targets[0].alphaDestinationBlend, EBlend::One)},
        {"AlphaBlendOperation|MIN", SETS(blend.targets[0].alphaBlendOperation, EBlendOperation::Min)},
        {"MultiSampleMask|5", SETS(blend.multiSampleMask, 5)},
        {"DepthEnable|false", SETS(depthStencil.depthEnable, false)},
        {"DepthWriteEnable|false", SETS(depthStencil.depthWriteEnable, false)},
        {"DepthFunction|GREATER", SETS(depthStencil.depthFunction, ECompare::Greater)},
        {"StencilEnable|true", SETS(depthStencil.stencilEnable, true)},
        {"StencilReadMask|15", SETS(depthStencil.stencilReadMask, 15)},
        {"StencilWriteMask|15", SETS(depthStencil.stencilWriteMask, 15)},
        {"ReferenceStencil|9", SETS(depthStencil.referenceStencil, 9)},
        {"StencilFrontFaceOp|INVERT|Fail", SETS(depthStencil.frontFace.failOp, EStencilOperation::Invert)},
        {"StencilFrontFaceOp|INVERT|Pass", SETS(depthStencil.frontFace.passOp, EStencilOperation::Invert)},
        {"StencilBackFaceOp|INVERT|DepthFail", SETS(depthStencil.backFace.depthFailOp, EStencilOperation::Invert)},
        {"StencilBackFaceOp|NEVER|Func", SETS(depthStencil.backFace.function, ECompare::Never)},
        {"AlphaTestEnabled|true", SETS(alphaTest.enabled, true)},
        {"AlphaTestFunction|LESS", SETS(alphaTest.function, ECompare::Less)},
        {"AlphaTestReference|0.5", SETS(alphaTest.reference, 0.5f)},
        {"StencilReadMask|256", nullptr},
        {"CullMode|SIDEWAYS", nullptr},
        {"CullMode", nullptr},
        {"BlendEnable|true|8", nullptr},
        {"Unheard|1", nullptr},
    };
#undef SETS

    for (const auto& [arguments, change] : cases) {
        RenderStates expected;
        // No script here restores the states, so each change stays on the device and the next
        // expectation has to start from it.
        Device().CurrentStates(expected);
        if (change) change(expected);

        EXPECT_TRUE(RunLines({"Declare|s|stateSetter", Edit(arguments), "SetStateCommand|CommitNewState|s"}));
        EXPECT_TRUE(Device().CurrentStates() == expected) << arguments;
    }
    // Just two errors come from the whole loop although five cases are rejected, so a rejected
    // edit may pass without one, and its run still succeeds.
    EXPECT_THAT(TakeErrors(), testing::ElementsAre(testing::_, "bad state parameter command"));
}

TEST_F(StateCommands, ABlockIsBuiltOnceAndThenReused) {
    // The stencil is cleared to 0, then to 1 in the left half, so with the reference at 1 the
    // quads reach x = 5 but not x = 60. The alpha test drops the quad at 0.25, and the one at 0.5
    // blends white over blue to a red of 0.5. Had both been drawn, it would be 0.25 * 0.5 + 0.5 =
    // 0.625.
    const auto script =
        ScriptOf({"SetTarget|0|@final", "Clear|0,0,1,1|1|0", "ClearRegion|||1|0,0,0.5,1", "SetEffect|e|Stock_Solid",
                  "Declare|s|stateSetter", "SetStateCommand|SetRenderState|s|FillZBlendOverCullCCW",
                  Edit("StencilEnable|true"), Edit("ReferenceStencil|@reference"),
                  Edit("StencilFrontFaceOp|EQUAL|Func"), Edit("StencilBackFaceOp|EQUAL|Func"),
                  Edit("AlphaTestEnabled|true"), Edit("AlphaTestFunction|GREATER"), Edit("AlphaTestReference|0.3"),
                  "SetStateCommand|CommitNewState|s", "SetEffectParameter|e|gOpacity|0.25", "Render|Quad|false",
                  "SetEffectParameter|e|gOpacity|0.5", "Render|Quad|false", "SetStateCommand|RestorePreviousState|s"});
    InParameter* reference = script->AddInput("reference"_id, EParameterType::Int);
    const RenderStates before = Device().CurrentStates();

    // The second pass sets the input to 0 yet expects the same picture, since the block built in
    // the first run keeps the reference 1. Had 0 been taken up, the right half would pass the
    // stencil test and the left would stay blue.
    for (const int value : {1, 0}) {
        reference->AsInt(value);
        ASSERT_TRUE(Run(script));
        EXPECT_NEAR(Pixel(5, 5).x, 0.5f, 0.01f);
        EXPECT_THAT(Pixel(60, 5), IsColor(kBlue));
        EXPECT_TRUE(Device().CurrentStates() == before);
    }
}

/// A device on which scripts set the states of full-target quads themselves, or one that leaves that to drawing.
class QuadStates : public ScriptTest, public testing::WithParamInterface<bool> {
public:
    QuadStates() : ScriptTest(64, 64, {.scriptsSetQuadStates = GetParam()}) {}

    /// Runs the lines on red, with a half-opaque white quad effect and states that blend.
    bool RunQuad(const std::vector<std::string>& lines) {
        std::vector<std::string> script{"SetTarget|0|@final",
                                        "Clear|1,0,0,1|1|0",
                                        "SetEffect|e|Stock_Solid",
                                        "SetEffectParameter|e|gOpacity|0.5",
                                        "Declare|s|stateSetter",
                                        "SetStateCommand|SetRenderState|s|FillZBlendOverCullCCW",
                                        "SetStateCommand|CommitNewState|s"};
        // The caller's lines run between commit and restore, so they start out under the blending
        // states.
        script.insert(script.end(), lines.begin(), lines.end());
        script.emplace_back("SetStateCommand|RestorePreviousState|s");
        return RunLines(script);
    }
};

TEST_P(QuadStates, AQuadOnDefaultStatesOverwritesWithinTheScissorAndTheStatesComeBack) {
    const RenderStates before = Device().CurrentStates();
    // The first quad keeps the committed states and blends white at 0.5 over red to (1, 0.5, 0.5,
    // 1). The second, without the false, draws on default states and writes (1, 1, 1, 0.5)
    // unblended, but the scissor confines it to x below 32.
    ASSERT_TRUE(RunQuad({"Render|Quad|false", "SetScissorRect|0,0,0.5,1", "Render|Quad"}));

    EXPECT_THAT(Pixel(5, 60), IsColor({1, 1, 1, 0.5f}));
    EXPECT_THAT(Pixel(60, 5), IsColor({1, 0.5f, 0.5f, 1}, 0.01f));
    EXPECT_TRUE(Device().CurrentStates() == before);
}

TEST_P(QuadStates, AnEmptyScissorRectangleIsIgnoredOnlyWhereScriptsSetTheStatesAndUntilOneIsSet) {
    // Rectangles are x, y, width, height, so the second case is empty through its negative width.
    // In the third a full rectangle comes first, after which the empty one cuts the quad off on
    // both kinds of device.
    const struct {
        std::vector<std::string> scissors;
        bool drawsOnlyWithTheFlag;
    } cases[] = {
        {{"SetScissorRect|0,0,0,0"}, true},
        {{"SetScissorRect|0.5,0.5,-1,1"}, true},
        {{"SetScissorRect|0,0,1,1", "SetScissorRect|0,0,0,0"}, false},
    };
    for (const auto& [scissors, drawsOnlyWithTheFlag] : cases) {
        std::vector<std::string> lines = scissors;
        lines.emplace_back("Render|Quad");
        ASSERT_TRUE(RunQuad(lines));
        const bool drawn = GetParam() && drawsOnlyWithTheFlag;
        EXPECT_THAT(Pixel(32, 32), IsColor(drawn ? vec4f(1, 1, 1, 0.5f) : kRed)) << scissors.back();
    }
}

INSTANTIATE_TEST_SUITE_P(EitherWay, QuadStates, testing::Bool());

} // namespace
} // namespace QEL::Testing
