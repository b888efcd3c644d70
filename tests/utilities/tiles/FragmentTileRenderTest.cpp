/*
 * Draws a picture in overlapping tiles with FragmentTileRender and compares it with the same graph
 * drawn as a single frame. The fixture's graph has a script that draws and blurs the scene, and
 * beside it a margin procedure that tells how far the tiles must overlap. A test calls Initialize,
 * which takes the graph and camera, and then Run, which draws the full image; Run fails without a
 * successful Initialize.
 */
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/utilities/tiles/FragmentTileRender.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/ScriptTest.h>
#include <support/VertexColorEffect.h>

namespace QEL::Testing {
namespace {

using namespace Utilities;

// Not a multiple of the tile cores used here (48, 42 or 32 pixels), so the last column and row
// reach past the picture.
constexpr vec2i kPicture(100, 70);
constexpr int kTileSide = 48;

/// A turned gradient behind a scene, blurred three pixels each way.
class Tiles : public ScriptTest {
protected:
    // The members, mTiles among them, exist before this body runs; the tile side is still in time
    // because Initialize comes later.
    Tiles() : ScriptTest(kPicture.x, kPicture.y) {
        TileIterator::PreferTileSide(kTileSide);
        VertexColorEffect(Device());

        const auto gradient = ObjModel::Factory().Create<AFragment>("VE_BackgroundGradient"_id);
        gradient->Input("gradientRotationDegree"_id)->AsFloat(25);
        const auto frame =
            ScriptOf({"AcquireTarget|sharp|@final", "SetTarget|0|sharp", "Clear|0,0,0,1|1",
                      "SetRenderer|ScriptPipeRenderer|SwapAgent,DrawAgent", "SetState|x|ZOff",
                      "SetEffect|colors|VertexColors", "Render|@background", "RestoreOverrideEffect",
                      "SetCamera|@camera", "Render|@world", "SetTarget|0|@final", "SetEffect|blur|gaussianBlur.fx",
                      "SetEffectParameter|blur|width|7", "SetEffectParameter|blur|passScale|1,1",
                      "SetTexture|blur|input|PointClamp|sharp", "Render|Quad", "RestoreOverrideEffect"});
        FragmentGraph::Connect(gradient->Output(0), frame->AddInput("background"_id, EParameterType::World));
        // The tile renderer fills this input and the next by name; the script does not read them.
        frame->AddInput("maxTileSize"_id, EParameterType::Float2);
        frame->AddInput("cameraFull"_id, EParameterType::Camera);
        mGraph->AddGraph(frame->AddOutput("done"_id, EParameterType::Bool));
        // Not connected to the frame: its output joins the graph by itself, and its inputs become
        // inputs of the graph.
        mGraph->AddGraph(ObjModel::Factory().Create<AFragment>("NPR_BlurPostPass_TileMargin"_id)->Output(0));
    }
    // The preferred side is static and would otherwise carry over into later tests.
    ~Tiles() override { TileIterator::PreferTileSide(0); }

    // Makes the procedure give (margin, margin + 30). The large y shows that x alone counts: at
    // 3.9, taking 33 pixels off each side of a 48 pixel tile would leave nothing.
    bool Initialize(float margin) {
        mGraph->Input("blurWidth"_id)->AsFloat(margin);
        mGraph->Input("input_TileMargin"_id)->AsFloat2({0, 30});
        return mTiles.Initialize(*mView, kPicture, mGraph.Get(), &Interpreter(), EFormat::B8G8R8A8, 1, 0);
    }

    /// Without the rim, where a tile sees beyond the picture and a single frame cannot.
    static PixelImage Inside(const PixelImage& image) {
        PixelImage inside(kPicture.x - 6, kPicture.y - 6, 1, image.format);
        CopyPixels(image, {3, 3}, kPicture, inside, {0, 0});
        return inside;
    }

    const AutoPtr<FragmentGraph> mGraph = Make<FragmentGraph>();
    const AutoPtr<ARenderCamera> mView = OrthoCamera(kPicture.x, kPicture.y);
    const AutoPtr<IWorld> mWorld = ListWorldOf({NodeOf(QuadMesh({-9, -14}, {35, 20}), Solid(kWhite))});
    FragmentTileRender mTiles{Device()};
};

TEST_F(Tiles, MatchASingleFrameOnlyWithTheGraphsMargin) {
    ASSERT_TRUE(Interpreter().RenderFrame(mGraph.Get(), mView.Get(), mWorld.Get(), ColorTarget())) << ErrorMessage();
    const PixelImage whole = Inside(Picture());
    EXPECT_THAT(Pixel(60, 35), IsColor(kWhite));
    EXPECT_THAT(Pixel(0, 69), IsColor(kRed));

    // A failure gives -1, so it cannot pass for 0 differences. The check for more than 20 also
    // keeps the equalities after it from comparing two failures.
    const auto differencesWith = [&](float margin) {
        const bool isDrawn = Initialize(margin) && mTiles.Run(mWorld.Get());
        return isDrawn ? CountDifferences(Inside(mTiles.FullImage()->Pixels()), whole) : -1;
    };
    // 3.9 counts as 3 whole pixels, just the reach of the blur.
    EXPECT_EQ(differencesWith(3.9f), 0);
    EXPECT_GT(differencesWith(0), 20);
    EXPECT_EQ(differencesWith(-4), differencesWith(0));
    EXPECT_EQ(differencesWith(NAN), differencesWith(0));

    EXPECT_EQ(Context().TileTransform(), vec4f(1, 1, 0, 0));
    EXPECT_EQ(mGraph->Input("maxTileSize"_id)->AsFloat2(), vec2f(kTileSide, kTileSide));
    EXPECT_EQ(mGraph->Input("cameraFull"_id)->AsObject<ARenderCamera>(), mView.Get());
}

TEST_F(Tiles, AFinishedImageIsKeptUntilTheNextInitialize) {
    ASSERT_TRUE(Initialize(3.9f) && mTiles.Run(mWorld.Get()));
    const PixelImage first = mTiles.FullImage()->Pixels();

    const auto nothing = ListWorldOf({});
    // Reports success but draws nothing new: the white quad stays although this world is empty.
    EXPECT_TRUE(mTiles.Run(nothing.Get()));
    EXPECT_EQ(CountDifferences(mTiles.FullImage()->Pixels(), first), 0);

    ASSERT_TRUE(Initialize(3.9f));
    EXPECT_FALSE(mTiles.FullImage());
    ASSERT_TRUE(mTiles.Run(nothing.Get()));
    EXPECT_GT(CountDifferences(mTiles.FullImage()->Pixels(), first), 500);
}

// Only the whole pixels of the margin's x count: (3.9, 7) is 3 on every side.
TEST_F(Tiles, EachTileTellsTheBackgroundWhereItLiesInThePicture) {
    std::vector<vec4f> transforms;
    // Runs once per tile. The vector is shared by both margins, so it is cleared before each of
    // them.
    OnCall("::record", [&] { transforms.push_back(Context().TileTransform()); });
    const auto graph = Make<FragmentGraph>();
    const auto script = ScriptOf({"Call|::record"});
    graph->AddGraph(script->AddOutput("done"_id, EParameterType::Bool));
    const auto procedure = ObjModel::Factory().Create<AFragment>("NPR_BlurPostPass_TileMargin"_id);
    graph->AddGraph(procedure->Output(0));

    for (const auto& [margin, pixels] : {std::pair(vec2f(3.9f, 7), 3), {vec2f(8, 8), 8}}) {
        procedure->Input("blurWidth"_id)->AsFloat(margin.x);
        // The procedure adds the width to this input, so y gets the rest: 3.1 + 3.9 = 7.
        procedure->Input("input_TileMargin"_id)->AsFloat2({0, margin.y - margin.x});
        transforms.clear();
        ASSERT_TRUE(mTiles.Initialize(*mView, kPicture, graph.Get(), &Interpreter(), EFormat::B8G8R8A8, 1, 0));
        ASSERT_TRUE(mTiles.Run(mWorld.Get()));
        EXPECT_EQ(procedure->Output(0)->AsFloat2(), margin);

        // Each core is drawn with the margin on every side.
        const int core = kTileSide - 2 * pixels;
        // A margin of 3 leaves cores of 42, starting at x 0, 42, 84 and y 0, 42: 6 tiles. A
        // transform holds the tile's size and corner as fractions of the picture, so the first is
        // (48/100, 48/70, -3/100, -3/70).
        std::vector<vec4f> expected;
        for (int y = 0; y < kPicture.y; y += core)
            for (int x = 0; x < kPicture.x; x += core)
                expected.push_back(vec4f(kTileSide, kTileSide, float(x - pixels), float(y - pixels)) /
                                   vec4f(kPicture.x, kPicture.y, kPicture.x, kPicture.y));
        // Sorts by y, then x, the order in which expected was filled, so the order of drawing does
        // not matter.
        const auto byOffset = [](const vec4f& a, const vec4f& b) { return std::pair(a.w, a.z) < std::pair(b.w, b.z); };
        std::ranges::sort(transforms, byOffset);
        ASSERT_EQ(transforms.size(), expected.size()) << pixels;
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(IsNear(transforms[i], expected[i], 1e-6f)) << pixels << ": " << i;
    }
}

TEST_F(Tiles, ARefusalOrAFailedTileLeavesNothingToRun) {
    EXPECT_FALSE(mTiles.Run(mWorld.Get()));

    // 23.9 counts as 23 and leaves a core of 2 pixels; 24 leaves 0 and is refused, which also
    // undoes the Initialize accepted before.
    ASSERT_TRUE(Initialize(23.9f));
    EXPECT_FALSE(Initialize(24));
    EXPECT_FALSE(mTiles.Run(mWorld.Get()));

    // The missing effect shows up in Run, not in Initialize, and the context's transform must be
    // reset after that failure too.
    const auto broken = ScriptOf({"SetEffect|effect|missing.fx"});
    ASSERT_TRUE(mTiles.Initialize(*mView, kPicture, broken.Get(), &Interpreter(), EFormat::B8G8R8A8, 1, 0));
    EXPECT_FALSE(mTiles.Run(mWorld.Get()));
    EXPECT_FALSE(mTiles.FullImage());
    EXPECT_EQ(Context().TileTransform(), vec4f(1, 1, 0, 0));
    TakeErrors();
}

} // namespace
} // namespace QEL::Testing
