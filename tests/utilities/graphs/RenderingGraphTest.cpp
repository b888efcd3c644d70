/*
 * Checks the graphs that the script fragment helper builds from a request, both by the names of
 * their passes and by the pictures they draw. `PassesOf` flattens a graph into its running order,
 * so graphs can be compared whatever their nesting, while `Frame` runs a graph and returns its
 * pixels. Further tests cover the inputs a host may change, the single building steps, requests
 * that give no graph, and where fragments are looked up.
 */
#include "GraphTest.h"

#include <qel/platform/devices/fragments/FragmentPrototypes.h>
#include <qel/platform/devices/system/EmbeddedFiles.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/fragments/FragmentManager.h>

#include <filesystem>
#include <set>

namespace QEL::Testing {
namespace {

using RenderingGraph = GraphTest;
using EStage = Request::EStage;

/// The fragments that are no graphs, in running order, by the names of their prototypes.
std::vector<std::string> PassesOf(const AFragment& fragment) {
    // A fragment that is no graph ends the recursion with its own name. A graph joins the lists of
    // its members, so nested graphs leave no trace in the result.
    const auto* graph = InterfaceCast<FragmentGraph>(&fragment);
    if (!graph) return {ToUTF8(fragment.InternalName())};

    std::vector<std::string> passes;
    for (const auto& member : graph->GetFragments())
        std::ranges::copy(PassesOf(*member), std::back_inserter(passes));
    return passes;
}

// Compares without a tolerance: grey here means that the same value was written to all three
// channels.
bool IsGrey(const PixelImage& image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (const vec4f pixel = ReadPixel(image, x, y); pixel.x != pixel.y || pixel.y != pixel.z) return false;
    return true;
}

/// How many pixels' worth of black the left half of the middle row has, beside the same picture without lines.
float InkOf(const PixelImage& lined, const PixelImage& plain) {
    float ink = 0;
    // Dividing by the plain picture cancels the gradient and the box colour. A fully black pixel
    // counts 1 and one darkened by half counts 0.5, so two black pixels and one half-dark pixel
    // make 2.5. The row enters the box once in this half, so one line is measured.
    for (int x = 0; x < 32; ++x)
        ink += 1 - ReadPixel(lined, x, 32).x / ReadPixel(plain, x, 32).x;
    return ink;
}

TEST_F(RenderingGraph, DrawsTheSceneOverItsBackground) {
    Request request{.mBackground = kOnGradient, .mBeautyPass = kShaded};
    const auto graph = Helper::MakeRenderingGraph(request);
    EXPECT_EQ(graph->Name(), "QEL_SFH_BeautyAndNPR"_id);
    EXPECT_TRUE(graph->ContainsKeyword("SceneDraw"_id));

    const PixelImage picture = Frame(graph);
    EXPECT_THAT(ReadPixel(picture, 32, 32), IsColor(kOrange));
    // Column 2 lies left of the box, so these three points show the gradient alone, from the first
    // row to the last.
    EXPECT_THAT(ReadPixel(picture, 2, 0), IsColor(kWhite, 0.02f));
    EXPECT_THAT(ReadPixel(picture, 2, 44), IsColor({0.772f, 0.863f, 0.941f, 1}, 0.02f));
    EXPECT_THAT(ReadPixel(picture, 2, 63), IsColor({0.5f, 0.5f, 0.5f, 1}, 0.02f));
}

TEST_F(RenderingGraph, LinesAreAsWideAsAsked) {
    const Request plain{.mBackground = kOnGradient, .mBeautyPass = kShaded};
    // Pointers to members let both kinds of line go through the same check, one at a time.
    for (float Request::* const line : {&Request::mSilhouetteWidth, &Request::mEdgeWidth}) {
        for (const float width : {1.0f, 2.0f, 3.0f, 6.0f}) {
            Request request = plain;
            request.*line = width;
            EXPECT_NEAR(InkOf(Frame(request), Frame(plain)), width, 0.1f);
        }
    }
}

TEST_F(RenderingGraph, ExposesWidthsThatAHostCanChangeOneByOne) {
    Request request{.mBackground = kOnWhite,
                    .mBeautyPass = kShaded,
                    .mBeautyBlurWidth = 2,
                    .mSilhouetteWidth = 3,
                    .mEdgeWidth = 1,
                    .mImageBlurWidth = 4};
    const auto graph = Helper::MakeRenderingGraph(request);
    const auto input = [&](const wchar_t* name) { return Helper::SetInParameter(graph.Get(), name); };
    // A silhouette of width 3 becomes a radius of (3 - 1) / 2 = 1, whereas an edge of width 1
    // becomes 1 / 2 = 0.5.
    EXPECT_EQ(input(L"SilhouetteDilateRadius")->AsFloat(), 1);
    EXPECT_EQ(input(L"EdgeDilateRadius")->AsFloat(), 0.5f);
    EXPECT_EQ(input(L"ImageBlurWidth")->AsFloat(), 4);
    EXPECT_EQ(input(L"blurWidth")->AsFloat(), 2);
    EXPECT_EQ(input(L"unknown"), nullptr);

    // Drawn once before the inputs change, so that the new values must also take effect in a graph
    // that has already run.
    Frame(graph);
    input(L"SilhouetteDilateRadius")->AsFloat(3);
    input(L"ImageBlurWidth")->AsFloat(1);
    // The radius of 3 set above corresponds to a width of 7, since (7 - 1) / 2 = 3.
    request.mSilhouetteWidth = 7;
    request.mImageBlurWidth = 1;
    // The expected graph is built afresh from the changed widths. With a tolerance of 0, the edge
    // and beauty blur that were left alone must match as well.
    EXPECT_EQ(CountDifferences(Frame(graph), Frame(request), 0), 0);
}

TEST_F(RenderingGraph, EveryStyleChangesThePictureAndDrawsItAlikeTwice) {
    const std::function<void(Request&)> styles[] = {
        [](Request& r) { r.mBeautyPass = Request::EBeautyPass::Simple, r.mEdgeWidth = 5; },
        [](Request& r) { r.mBackground = Request::Image | Request::ClearDepth; },
        [](Request& r) { r.mBackground = Request::PhysicalSky | Request::ClearDepth; },
        [](Request& r) { r.mBeautyPass = Request::EBeautyPass::DepthOnly; },
        [](Request& r) { r.mBackground = 0, r.mBeautyPass = Request::EBeautyPass::None, r.mEdgeWidth = 3; },
        [](Request& r) { r.mSSAO = true, r.mBeautyBlurWidth = 3; },
        [](Request& r) { r.mPosterize = true; },
        [](Request& r) { r.mPosterize = r.mMonochrome = true; },
        [](Request& r) { r.mPencil = true; },
        [](Request& r) { r.mPencil = r.mMonochrome = true; },
        [](Request& r) { r.mMonochrome = true; },
        [](Request& r) { r.mPastel = true; },
        [](Request& r) { r.mPastel = true, r.mEdgeWidth = 2; },
        [](Request& r) { r.mPastel = r.mSmoothEdges = true, r.mSilhouetteWidth = 1; },
        [](Request& r) { r.mSmoothEdges = true, r.mSilhouetteWidth = 1; },
        [](Request& r) { r.mStrokes = 1; },
        [](Request& r) { r.mStrokes = 1, r.mEdgeWidth = 2, r.mModifyHSV = true; },
        [](Request& r) { r.mContrastStage = EStage::Beauty; },
        [](Request& r) { r.mFillContrastStage = EStage::Image; },
    };

    const Request plain{.mBackground = kOnGradient, .mBeautyPass = kShaded};
    // The plain picture is the first entry, so each style has to differ from it as well as from
    // the styles before.
    std::vector<PixelImage> pictures{Frame(plain)};
    std::set<std::string> passes;
    for (const auto& style : styles) {
        // The distance between the pointers is the index of the style in the table.
        SCOPED_TRACE(&style - styles);
        Request request = plain;
        style(request);
        const auto graph = Helper::MakeRenderingGraph(request);
        ASSERT_TRUE(graph);

        const PixelImage picture = Frame(graph);
        // Running the same graph again must give the identical picture, so nothing may carry over
        // from one frame to the next.
        EXPECT_EQ(CountDifferences(Frame(graph), picture, 0), 0);
        for (const PixelImage& other : pictures)
            EXPECT_GT(CountDifferences(picture, other), 30);
        // Checked for monochrome styles; for the others the first half is already true.
        EXPECT_TRUE(!request.mMonochrome || IsGrey(picture));

        pictures.push_back(picture);
        std::ranges::copy(PassesOf(*graph), std::inserter(passes, passes.end()));
    }

    // Each embedded fragment that has script commands must have run in at least one style. Adding
    // such a file therefore calls for a style that uses it.
    for (const EmbeddedFile& file : ListEmbeddedFiles("fragments/")) {
        if (file.mContents.find("<scriptCommands>") == file.mContents.npos) continue;
        // The file name without folder and extension has to equal the name of the prototype.
        EXPECT_THAT(passes, testing::Contains(std::filesystem::path(file.mPath).stem().string()));
    }
}

TEST_F(RenderingGraph, ChainsItsPassesInOrderAndMakesGreyOnce) {
    // The order of the passes comes from the builder, not from the order of these members.
    Request request{.mBackground = Request::SolidColor,
                    .mSSAO = true,
                    .mBeautyPass = kShaded,
                    .mBeautyBlurWidth = 1,
                    .mPosterize = true,
                    .mStrokes = 1,
                    .mImageBlurWidth = 1,
                    .mPastel = true,
                    .mMonochrome = true,
                    .mModifyHSV = true,
                    .mContrastStage = EStage::Image,
                    .mFXAA = true};
    // The blur appears twice, once for the beauty picture and once for the finished image. No
    // monochrome pass is listed, because posterizing in monochrome already yields grey.
    EXPECT_THAT(PassesOf(*Helper::MakeRenderingGraph(request)),
                testing::ElementsAre("VE_ClearFragment", "VE_Draw3DFragment", "VE_ScreenSpaceAmbientOcclusion",
                                     "NPR_BlurPostPass", "NPR_InkCelShadePass", "NPR_PencilWigglePostPass",
                                     "NPR_StrokePass", "NPR_BlurPostPass", "NPR_ContrastEnhance", "NPR_ModifyHSVPass",
                                     "NPR_FXAA_Graph"));
    // The builder records in the request that the picture has become grey, which is how a later
    // step can tell that no further pass is needed.
    EXPECT_EQ(request.mColourState, Request::EColourState::Grey);

    // The request still says `Grey` from the previous build. That a monochrome pass now appears
    // shows that the builder starts the colour state over.
    request.mPosterize = false;
    EXPECT_THAT(PassesOf(*Helper::MakeRenderingGraph(request)), testing::Contains("NPR_MonochromePostPass"));
}

TEST_F(RenderingGraph, ItsStepsOneByOneBuildTheSameFrame) {
    Request request{.mBackground = kOnGradient,
                    .mBeautyPass = kShaded,
                    .mSilhouetteWidth = 2,
                    .mStrokes = 1,
                    .mImageBlurWidth = 1,
                    .mModifyHSV = true};
    // Builds from the same request object as the steps below, so whatever this call writes into it
    // must not disturb them.
    const auto whole = Helper::MakeRenderingGraph(request);

    using Step = Helper::Fragment (*)(Request&, Helper::Fragment);
    // Each step takes the head of the chain and returns the new head, so they have to run in this
    // order.
    Helper::Fragment head = Helper::CreateBackgroundGraph(request);
    head = Helper::AppendBeautyGraph(request, head);
    // Wrapping gives the head its name. This request has neither ambient occlusion nor beauty
    // post-processing, so the first two steps below return this very graph, and its name is
    // expected twice more.
    head = Helper::FragmentToFragmentGraph(head.Get(), "QEL_SFH_Beauty"_id);
    const std::pair<Step, const char*> steps[] = {{Helper::AppendSSAOGraph, "QEL_SFH_Beauty"},
                                                  {Helper::AppendBeautyPostProcessGraph, "QEL_SFH_Beauty"},
                                                  {Helper::MakeImageLineAndMergeGraph, "QEL_SFH_Edges"},
                                                  {Helper::AppendStrokeGraph, "QEL_SFH_Stroke"},
                                                  {Helper::AppendImageProcessGraph, "QEL_SFH_ImageProcessing"}};
    for (const auto& [step, name] : steps) {
        head = step(request, head);
        // Stops here on null, since the next line and the next step both need the head.
        ASSERT_NE(head, nullptr) << name << ": " << ErrorMessage();
        EXPECT_EQ(head->Name(), InternA(name));
    }
    const auto stepwise = Helper::FragmentToFragmentGraph(head.Get(), "QEL_SFH_BeautyAndNPR"_id);
    EXPECT_EQ(PassesOf(*stepwise), PassesOf(*whole));
    EXPECT_EQ(MaxDifference(Frame(stepwise), Frame(whole)), 0.0f);

    // What the request leaves out hands the head on untouched; the style steps still wrap it.
    const Request none;
    for (const Step step : {Helper::AppendBeautyGraph, Helper::AppendSSAOGraph, Helper::AppendBeautyPostProcessGraph,
                            Helper::MakeImageLineAndMergeGraph, Helper::AppendStrokeGraph}) {
        // A new copy for each step, so that nothing a step writes to the request reaches the next
        // one.
        Request copy = none;
        EXPECT_EQ(step(copy, head), head);
    }
    Request copy = none;
    const auto styled = Helper::AppendNPRGraph(copy, head);
    EXPECT_EQ(styled->Name(), "QEL_SFH_BeautyAndNPR"_id);
    EXPECT_TRUE(styled->ContainsKeyword("SceneDraw"_id));
    EXPECT_EQ(PassesOf(*styled), PassesOf(*head));
}

TEST_F(RenderingGraph, ClearsOnlyWhatIsAsked) {
    // The two sets of flags use different bits and have to be translated: 0x1 becomes 2, while 0x4
    // becomes 1.
    const std::pair<std::uint32_t, int> flags[] = {{0x1, 2}, {0x4, 1}, {0x7, 7}, {0xA, 4}, {0x15, 2}};
    for (const auto& [background, clearFlag] : flags) {
        Request request{.mBackground = background};
        EXPECT_EQ(Helper::CreateBackgroundGraph(request)->Input("clearFlag"_id)->AsInt(), clearFlag);
    }
    // With nothing but the depth cleared and no beauty pass, the blue that the fixture laid down
    // has to show through.
    EXPECT_THAT(ReadPixel(Frame({.mBackground = Request::ClearDepth}), 5, 5), IsColor(kBlue));
}

TEST_F(RenderingGraph, IsNullWithoutAnImageOrWithAnUnfitFragment) {
    // Takes the request by value, so each call below starts from exactly the members it names.
    const auto fails = [](Request request) { return Helper::MakeRenderingGraph(request) == nullptr; };
    // None of these requests has a background or a beauty pass. A style alone has no picture to
    // work on, so the result is null, not an empty graph.
    EXPECT_TRUE(fails({}));
    EXPECT_TRUE(fails({.mSSAO = true}));
    EXPECT_TRUE(fails({.mPosterize = true, .mSilhouetteWidth = 1}));
    EXPECT_TRUE(fails({.mStrokes = 1}));
    EXPECT_TRUE(fails({.mPastel = true}));
    EXPECT_TRUE(fails({.mImageBlurWidth = 1}));
    EXPECT_FALSE(Helper::AcquireFragment("unknown"_id));

    // The class factory comes first: one entry is no fragment, and the other lacks its inputs.
    RegisterUntilShutdown("VE_BackgroundGradientGraph"_id, ListWorldOf());
    RegisterUntilShutdown("NPR_Dilation"_id, ScriptOf({}));
    EXPECT_TRUE(fails({.mBackground = kOnGradient, .mBeautyPass = kShaded}));
    // Leaves out the background, so the failure comes from the dilation entry and not from the
    // gradient one.
    EXPECT_TRUE(fails({.mBeautyPass = kShaded, .mSilhouetteWidth = 3}));
    // Width 1 gives a radius of (1 - 1) / 2 = 0, so the graph can be built despite the unfit
    // dilation entry.
    EXPECT_FALSE(fails({.mBeautyPass = kShaded, .mSilhouetteWidth = 1}));
}

TEST_F(RenderingGraph, TakesAFragmentFromTheHostsLibraryBeforeTheBuiltInOne) {
    // Fills the final target with green and draws nothing else, so a green centre can't come from
    // the scene's orange box.
    const auto green = ScriptOf({"SetTarget|0|@final", "Clear|0,1,0,1"});
    green->Name("VE_SimpleRender"_id);
    const std::wstring library = Files().Path("library.zip");
    ASSERT_TRUE(Make<FragmentManager>(EOperation::Write, library.c_str())->SaveFragments(ListOfFragments{green}));
    // The class factory is asked before other sources, so an entry there under this name would
    // hide the library's fragment and spoil the test.
    ASSERT_FALSE(ObjModel::Factory().Contains(green->Name()));

    Sys::FileHandler().FragmentLibraryPath(library);
    EXPECT_THAT(ReadPixel(Frame({.mBackground = kOnWhite, .mBeautyPass = Request::EBeautyPass::Simple}), 32, 32),
                IsColor(kGreen));
}

} // namespace
} // namespace QEL::Testing
