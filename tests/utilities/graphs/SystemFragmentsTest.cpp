/*
 * Renders small scenes through graphs built from a Request, reads single pixels or whole pictures
 * back, and compares them with colours, depths or other renderings that the tests work out. A test
 * that draws a scene puts its nodes in mWorld, may set a camera, and then calls Frame, so the
 * world must be in place before the frame is drawn. Pictures are 64 pixels square, and under the
 * fixture's own camera a pixel spans one unit, with pixel x centred on x - 31.5. The last tests
 * draw one graph both whole and in tiles and demand the same picture from both.
 */
#include "GraphTest.h"

#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/effects/sky/SunAndSkyTexture.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/utilities/tiles/FragmentTileRender.h>

#include <set>

namespace QEL::Testing {
namespace {

// Adds tiled drawing to the graph tests: WithMargin makes one graph that holds both the drawing
// and the rule for its margin, and InTiles draws such a graph piece by piece, for comparison with
// what Frame makes of it in one go.
class SystemFragments : public GraphTest {
protected:
    /// The graph of `request`, which shows tiled rendering the margin of `rule`.
    static AutoPtr<FragmentGraph> WithMargin(Request request, const UString* rule) {
        const auto graph = Helper::FragmentToFragmentGraph(Helper::MakeRenderingGraph(request).Get(), "tiled"_id);
        // The rule's output joins the graph beside the drawing itself, so its inputs are reached
        // through this same graph from here on.
        graph->AddGraph(Helper::AcquireFragment(rule)->Output(0));
        // The width is set after the rule has joined, on the combined graph; a request without
        // blur leaves the input untouched.
        if (request.mImageBlurWidth > 0) graph->Input("blurWidth"_id)->AsFloat(request.mImageBlurWidth);
        return graph;
    }

    /// The picture of 64 x 64 pixels drawn in tiles of `side` pixels.
    PixelImage InTiles(const AutoPtr<FragmentGraph>& graph, int side) {
        // The preferred side is static state that outlives this call. The guard stands before the
        // change, so the side goes back to 0 on every way out and later tests are not drawn in
        // small tiles.
        const ScopeGuard reset([] { TileIterator::PreferTileSide(0); });
        TileIterator::PreferTileSide(side);
        Utilities::FragmentTileRender tiles(Device());
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and this
        // method must return a picture.
        EXPECT_TRUE(
            tiles.Initialize(*OrthoCamera(64, 64), {64, 64}, graph.Get(), &Interpreter(), EFormat::B8G8R8A8, 1, 0));
        EXPECT_TRUE(tiles.Run(mWorld.Get()));
        // If no full image came about, an empty picture is returned instead of following a null
        // pointer.
        return tiles.FullImage() ? tiles.FullImage()->Pixels() : PixelImage();
    }
};

TEST_F(SystemFragments, OcclusionDarkensCreasesAndNothingElse) {
    // A valley: two faces that meet at a right angle along x = 0.
    const auto face = [&](float turn, float side) {
        // The direction of the face away from the crease. For a turn of a quarter of pi it is
        // (0.71, 0, 0.71), so a side of -50 ends at x = -35.4 and z = 50 - 35.4 = 14.6, nearer to
        // the viewer than the crease at z = 50. Both faces thus reach past the picture's edges at
        // x = -32 and 32.
        const vec3f across(std::cos(turn), 0, std::sin(turn));
        const mat4f placement = mat4f::FromAxes(across, {0, 1, 0}, {-across.z, 0, across.x}, {0, 0, 50});
        // Min and max keep the corners of the rectangle in order for either sign: a side of -50
        // spans -50 to 0, and one of 50 spans 0 to 50.
        return NodeOf(QuadMesh({std::min(side, 0.0f), -40}, {std::max(side, 0.0f), 40}), Solid(kWhite), placement);
    };
    mWorld = ListWorldOf({face(kPi<float> / 4, -50), face(-kPi<float> / 4, 50)});

    // The three pixels read lie 0.5, 7.5 and 27.5 units to the left of the crease: darkest beside
    // it, lighter further up the face, and untouched white where nothing is near.
    const PixelImage picture = Frame({.mBackground = kOnWhite, .mSSAO = true, .mBeautyPass = kShaded});
    EXPECT_LT(ReadPixel(picture, 31, 32).x, 0.7f);
    EXPECT_LT(ReadPixel(picture, 31, 32).x, ReadPixel(picture, 24, 32).x);
    EXPECT_THAT(ReadPixel(picture, 4, 32), IsColor(kWhite));
}

TEST_F(SystemFragments, SilhouettesFollowIDsAndCreasesFollowShape) {
    // Two boxes meet at x = 0, and the pixel read is the last one left of the joint. The depth
    // pushes the second box back to make a step, and the id tells it from the first, so each cause
    // of a line can be tried without the other.
    const auto hasLineInTheMiddle = [&](float depth, int id, const Request& request) {
        mWorld = ListWorldOf({Box({-16, -16, 0}, {0, 16, 32}), Box({0, -16, depth}, {16, 16, 32}, kOrange, id)});
        return ReadPixel(Frame(request), 31, 32).x < 0.1f;
    };
    // Flush faces with different ids: a silhouette but, as the last case shows, no edge. The id
    // has just bit 20 set, so the difference lies above the low 16 bits and must survive whatever
    // stores the ids.
    EXPECT_TRUE(hasLineInTheMiddle(0, 1 << 20, {.mSilhouetteWidth = 1}));
    // A step of 8 between boxes with one id is no silhouette, while the same step is an edge.
    EXPECT_FALSE(hasLineInTheMiddle(8, 0, {.mSilhouetteWidth = 1}));
    EXPECT_TRUE(hasLineInTheMiddle(8, 0, {.mEdgeWidth = 2}));
    EXPECT_FALSE(hasLineInTheMiddle(0, 1, {.mEdgeWidth = 2}));

    // Seen along a diagonal, a box has an edge in the middle and slanted faces beside it.
    mWorld = ListWorldOf({Box({-9, -9, -9}, {9, 9, 9})});
    UseCamera(PerspectiveCamera(1, {.eye = {-30, 0, -30}}));
    // Across a slanted face the depth changes from pixel to pixel. Pixel 22 lies on such a face
    // and must stay white, so a change of depth alone may not count as an edge.
    const PixelImage corner = Frame({.mEdgeWidth = 2});
    EXPECT_THAT(ReadPixel(corner, 32, 32), IsColor(kBlack));
    EXPECT_THAT(ReadPixel(corner, 22, 32), IsColor(kWhite));
}

TEST_F(SystemFragments, WorldsThatMergeTheirNodesKeepTheSilhouettesBetweenThem) {
    // Two boxes side by side with ids of their own, and a hidden one with a third id in front of them: a merged mesh
    // has one id for all, yet the lines must be those of the nodes as the host added them.
    const auto filled = [&](AutoPtr<IWorld> world) {
        // The hidden box covers the joint and lies in front of both others, so drawing it, or
        // letting its id into the merged mesh, would change the very pixels where the line runs.
        const auto hidden = Box({-8, -8, -8}, {8, 8, -1}, kOrange, 3);
        hidden->SetFlags(NodeFlags::Hidden);
        for (const auto& node :
             {Box({-16, -16, 0}, {0, 16, 32}, kOrange, 1), Box({0, -16, 0}, {16, 16, 32}, kOrange, 2), hidden})
            world->Add(node.Get());
        return world;
    };
    const Request request{.mBackground = kOnWhite,
                          .mBeautyPass = Request::EBeautyPass::DepthOnly,
                          .mSilhouetteWidth = 1,
                          .mEdgeWidth = 2};
    // The unmerged world gives the reference. Its line is asserted first, since otherwise two
    // pictures without lines would agree and prove nothing.
    mWorld = filled(ListWorldOf());
    const PixelImage plain = Frame(request);
    ASSERT_LT(ReadPixel(plain, 31, 32).x, 0.1f);

    // Each world here is filled once: filled adds the nodes to the world it is given and returns
    // that same world.
    const std::pair<const char*, AutoPtr<IWorld>> merged[] = {{"merged in buckets", Make<ConsolidatedWorld>(&Device())},
                                                              {"merged by cells", Make<LODConsolidatedWorld>()}};
    for (const auto& [name, world] : merged) {
        SCOPED_TRACE(name);
        mWorld = filled(world);
        EXPECT_EQ(CountDifferences(Frame(request), plain, 0), 0);
    }
}

TEST_F(SystemFragments, NodesDrawnAsImpostersKeepTheirIdsAndShapesForLinesAndOcclusion) {
    // Seen from afar, small boxes are drawn as grey imposters; the passes that read ids, places and normals must still
    // see each box as it is, as they see one that is never given a level of detail, and the same in every frame.
    UseCamera(PerspectiveCamera(1, {.eye = {0, 30, -30}}, 0.8f, 1, 1000));
    const auto boxes = [&](NodeFlags flags) {
        ListOfNodes nodes;
        // A field of 30 x 30 boxes, 0.8 wide at a spacing of 1, so gaps of 0.2 part them. The ids
        // run from 1 to 900, as each is taken from the size of the list before its node is added.
        for (int x = -15; x < 15; ++x)
            for (int z = -15; z < 15; ++z) {
                const auto node =
                    Box({float(x), 0, float(z)}, {x + 0.8f, 0.8f, z + 0.8f}, kWhite, int(nodes.size()) + 1);
                node->SetFlags(flags);
                nodes.push_back(node);
            }
        return ListWorldOf(nodes);
    };
    mWorld = boxes(NodeFlags::None);
    // Unlit, the white boxes vanish on white, and only the imposters show.
    const PixelImage beauty = Frame({.mBackground = kOnWhite, .mBeautyPass = Request::EBeautyPass::Simple});
    // Without imposters in view the comparisons below would hold trivially, so the test stops here
    // if there are none.
    ASSERT_GT(CountDifferences(beauty, FilledImage(64, 64, kWhite)), 0) << "no imposters";

    const Request lines{.mBackground = kOnWhite, .mBeautyPass = Request::EBeautyPass::DepthOnly, .mSilhouetteWidth = 1};
    const PixelImage lined = Frame(lines);
    const Request occluded{.mBackground = kOnWhite, .mSSAO = true, .mBeautyPass = Request::EBeautyPass::Simple};
    const PixelImage shaded = Frame(occluded);
    // The two kinds of frame alternate, so that anything one of them leaves behind for the next
    // shows up as a difference.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(CountDifferences(Frame(lines), lined, 0), 0);
        EXPECT_EQ(CountDifferences(Frame(occluded), shaded, 0), 0);
    }
    // These boxes are drawn in full. Just the lines are compared, because the occlusion picture
    // above is laid over a beauty pass that shows the grey imposters themselves.
    mWorld = boxes(NodeFlags::NotCulled);
    EXPECT_EQ(CountDifferences(Frame(lines), lined, 0), 0);
}

TEST_F(SystemFragments, NodesDrawnAsImpostersShowTheirBoxesWithTheirIdsToLinesAndOcclusion) {
    // Balls in touching cells, each with an id of its own, in the upper half of its bits. From afar the scene draws
    // each as the box of its cell; the passes that read ids, places and normals must see those boxes too, as they see
    // boxes that have no level of detail.
    UseCamera(PerspectiveCamera(1, {.eye = {0, 45, -45}}, 0.8f, 1, 1000));
    // Makes balls or their reference boxes, with an id for each or one id for all, so that two
    // grids can differ in a single respect.
    const auto grid = [&](bool balls, bool ownIDs) {
        ListOfNodes nodes;
        for (int x = -15; x < 15; ++x)
            for (int z = -15; z < 15; ++z) {
                const vec3f corner(float(x), 0, float(z));
                // Shifting by 16 leaves the lower half of the bits zero: the ids are 65536, 131072
                // and so on up to 900 * 65536 = 58982400, which fits an int. A pass that kept the
                // lower half alone would see one id everywhere and draw no lines between cells.
                const int id = ownIDs ? (int(nodes.size()) + 1) << 16 : 1 << 16;
                // A ball of radius 0.5 about the middle of its cell reaches from corner to corner
                // + 1 along each axis, just as far as the reference box does.
                auto node = balls ? NodeOf(SphereMesh(corner + vec3f(0.5f, 0.5f, 0.5f), 0.5f, 8), Solid(kWhite))
                                  : Box(corner, corner + vec3f(1, 1, 1), kWhite);
                node->RenderItem()->ObjectID(id);
                if (!balls) node->SetFlags(NodeFlags::NotCulled);
                nodes.push_back(node);
            }
        return ListWorldOf(nodes);
    };
    const Request lines{.mBackground = kOnWhite, .mBeautyPass = Request::EBeautyPass::DepthOnly, .mSilhouetteWidth = 1};
    // DepthOnly keeps the colour of imposters out of the picture, so balls and boxes can be
    // compared directly.
    const Request occluded{.mBackground = kOnWhite, .mSSAO = true, .mBeautyPass = Request::EBeautyPass::DepthOnly};

    // The same boxes with one id and with many: a difference between the two pictures can come
    // from the ids alone, which proves that the reference has lines to lose.
    mWorld = grid(false, false);
    const PixelImage oneObject = Frame(lines);
    mWorld = grid(false, true);
    const PixelImage boxLines = Frame(lines);
    const PixelImage boxShade = Frame(occluded);
    ASSERT_GT(CountDifferences(boxLines, oneObject, 0), 0) << "no lines between the boxes";

    mWorld = grid(true, true);
    const PixelImage beauty = Frame({.mBackground = kOnWhite, .mBeautyPass = Request::EBeautyPass::Simple});
    ASSERT_GT(CountDifferences(beauty, FilledImage(64, 64, kWhite)), 0) << "no imposters";
    EXPECT_EQ(CountDifferences(Frame(lines), boxLines, 0), 0);
    EXPECT_EQ(CountDifferences(Frame(occluded), boxShade, 0), 0);
}

TEST_F(SystemFragments, ScenePassesBlendOrOnlyHide) {
    mWorld = ListWorldOf({Box({-8, -8, 0}, {8, 8, 1}, {1, 0, 0, 0.5f}), Box({-16, -16, 5}, {16, 16, 9}, kGreen)});
    const auto graph = [](Request request) { return Helper::MakeRenderingGraph(request); };
    const auto shaded = graph({.mBackground = kOnWhite, .mBeautyPass = kShaded});
    // Each graph is drawn twice and the second picture is read, so the result has to hold with the
    // leftovers of an earlier frame in place.
    Frame(shaded);
    // Half red over green gives 0.5 * (1, 0, 0) + 0.5 * (0, 1, 0) = (0.5, 0.5, 0).
    EXPECT_THAT(ReadPixel(Frame(shaded), 32, 32), IsColor({0.5f, 0.5f, 0, 1}));

    const auto hiding = graph({.mBackground = kOnWhite, .mBeautyPass = Request::EBeautyPass::DepthOnly});
    Frame(hiding);
    // Pixel 20 lies at x = -11.5, outside the red box, which ends at -8, but on the green one. The
    // green box is there in depth and yet leaves the background's white.
    EXPECT_THAT(ReadPixel(Frame(hiding), 20, 32), IsColor(kWhite));

    // The depth that the green box's front face has by the camera alone. The pass must write a
    // little more than that, between 2e-7 and 1e-4 behind it. The target is read after the frame,
    // which fills it.
    const float surface = PixelOf(Camera(), {0, 0, 5}, {64, 64}).z;
    const float written = Depth(20, 32, GlobalTarget("::currentDepthStencil"));
    EXPECT_GT(written, surface + 2e-7f);
    EXPECT_LT(written, surface + 1e-4f);
}

TEST_F(SystemFragments, ToonPassesBandAGradient) {
    // Counts the different blue values down one column, which is the number of bands: a smooth
    // gradient gives nearly one for each row, a posterized one just a few.
    const auto valuesOf = [&](Request request) {
        const auto graph = Helper::MakeRenderingGraph(request);
        graph->Input("gradientColorBottom"_id)->AsFloat4(kBlack);
        // The channels differ, so the grey that the monochrome case bands is not the blue value
        // that the colour case bands.
        graph->Input("gradientColorMiddle"_id)->AsFloat4({0.2f, 0.25f, 0.3f, 1});
        const PixelImage picture = Frame(graph);

        std::set<float> values;
        for (int y = 0; y < picture.height; ++y)
            values.insert(ReadPixel(picture, 5, y).z);
        return values.size();
    };
    EXPECT_GT(valuesOf({.mBackground = Request::Gradient}), 50u);
    EXPECT_EQ(valuesOf({.mBackground = Request::Gradient, .mPosterize = true}), 5u);
    EXPECT_EQ(valuesOf({.mBackground = Request::Gradient, .mPosterize = true, .mMonochrome = true}), 4u);
}

TEST_F(SystemFragments, AThirdOfATurnOfHueRotatesTheChannels) {
    // A turn of 120 degrees takes (r, g, b) to (b, r, g): (0.1, 0.9, 0.5) becomes (0.5, 0.1, 0.9).
    // The scales of 1 keep saturation and value out of it.
    for (const vec4f& color : {kOrange, vec4f(0.1f, 0.9f, 0.5f, 1), vec4f(0.5f, 0.2f, 0.7f, 1)}) {
        Request request{.mBackground = Request::SolidColor, .mModifyHSV = true};
        const auto graph = Helper::MakeRenderingGraph(request);
        graph->Input("clearColor"_id)->AsFloat4(color);
        graph->Input("hueShift"_id)->AsFloat(120);
        graph->Input("saturationScale"_id)->AsFloat(1);
        graph->Input("valueScale"_id)->AsFloat(1);
        EXPECT_THAT(ReadPixel(Frame(graph), 9, 9), IsColor({color.z, color.x, color.y, 1}));
    }
}

TEST_F(SystemFragments, AntiAliasingComesCloserToTheTrueCoverage) {
    // The upper side of the triangle rises by 1 in 7 through the middle of the picture, a slope
    // that gives long, visible steps.
    const auto edge = MeshOf(EPrimitiveType::TriangleList, {{-70, -10, 0}, {70, 10, 0}, {0, -300, 0}});
    mWorld = ListWorldOf({NodeOf(edge, Solid(kBlack))});

    const auto errorOf = [&](bool smooths) {
        const PixelImage picture = Frame({.mBackground = kOnWhite, .mBeautyPass = kShaded, .mFXAA = smooths});
        float error = 0;
        // Sums the distance to the true share of white in each pixel. At x = 35 the side is 0.5
        // above the middle, so row 31 gets 32 - 31 - 0.5 = 0.5, row 30 is clamped to 1 and row 32
        // to 0. Eight columns at either end are left out.
        for (int y = 0; y < 64; ++y)
            for (int x = 8; x < 56; ++x)
                error += std::abs(ReadPixel(picture, x, y).x - std::clamp(32 - y - (x - 31.5f) / 7, 0.0f, 1.0f));
        return error;
    };
    EXPECT_LT(errorOf(true), errorOf(false) / 3);
}

TEST_F(SystemFragments, TheImageBackgroundStandsUprightAndMayBeMissing) {
    Request request{.mBackground = Request::Image};
    const auto graph = Helper::MakeRenderingGraph(request);
    // No path has been set yet, and the picture is plain white rather than a failure. The same
    // graph then takes the path and has to pick up the image.
    EXPECT_THAT(ReadPixel(Frame(graph), 9, 9), IsColor(kWhite));

    const PixelImage pattern = PatternImage(64, 64);
    const KString path = Files().Path("pattern.png");
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(pattern, path));
    graph->Input("backgroundImagePath"_id)->AsString(path);
    EXPECT_EQ(CountDifferences(Frame(graph), pattern), 0);
}

TEST_F(SystemFragments, TheSkyIsThatOfTheProcessor) {
    const auto clear = Make<SunAndSkyParameters>();
    const auto hazy = Make<SunAndSkyParameters>();
    // Moves the parameters away from their defaults together, so that one ignored by the graph
    // shows up. The sun's direction is about 1.06 long, so its length must not matter.
    hazy->mYIsUp = true;
    hazy->mHaze = 9;
    hazy->mSaturation = 0.7f;
    hazy->mRedBlueShift = 0.2f;
    hazy->mHorizonHeight = -1;
    hazy->mHorizonBlur = 2;
    hazy->mSunDirection = {0.3f, 0.2f, 1};
    hazy->mSunDiskIntensity = 0.002f;
    hazy->mSunGlowIntensity = 0.1f;
    hazy->mMultiplier = 0.3f;
    hazy->mNightColor = {0, 0, 0.1f, 1};

    // With a right angle of view the picture's edge, 32 pixels from the middle, lies at 45
    // degrees. The ray of a pixel is therefore (x - 31.5, 31.5 - y, 32), and pixel (1, 1) looks
    // along (-30.5, 30.5, 32).
    UseCamera(PerspectiveCamera(1, {}, kPi<float> / 2));
    const auto midnight = Make<SunAndSkyParameters>();
    midnight->mSunDirection = {0, 0, -1};
    for (const auto& parameters : {midnight, clear, hazy}) {
        Request request{.mBackground = Request::PhysicalSky};
        const auto graph = Helper::MakeRenderingGraph(request);
        ASSERT_TRUE(parameters->ApplyParameters(graph.Get()));

        // The texture may evaluate to more than 1, which the picture cannot hold, so its values
        // are cut off at white before they are compared.
        const PixelImage picture = Frame(graph);
        const auto sky = Make<SunAndSkyTexture>(*parameters);
        for (int y = 1; y < 64; y += 4)
            for (int x = 1; x < 64; x += 4)
                ASSERT_THAT(ReadPixel(picture, x, y), IsColor(Min(sky->Evaluate({x - 31.5f, 31.5f - y, 32}), kWhite)));
    }
}

// Passes keep within their margin rules, and patterns run on from one tile to the next.
TEST_F(SystemFragments, StylesDrawnInTilesHaveNoSeams) {
    // Each style is paired with the rule for the pass that reads or draws beyond a single pixel.
    const std::tuple<Request, const UString*> styles[] = {
        {{.mBackground = kOnGradient, .mBeautyPass = kShaded, .mImageBlurWidth = 3}, "NPR_BlurPostPass_TileMargin"_id},
        {{.mBackground = kOnWhite, .mBeautyPass = kShaded, .mEdgeWidth = 2, .mPastel = true},
         "NPR_PencilWigglePostPass_TileMargin"_id},
        {{.mBackground = kOnWhite, .mBeautyPass = kShaded, .mStrokes = 1, .mPencil = true},
         "NPR_StrokePass_TileMargin"_id},
    };
    for (auto [request, rule] : styles) {
        SCOPED_TRACE(ToUTF8(rule));
        const auto graph = WithMargin(request, rule);
        const PixelImage whole = Frame(graph);
        // Both sides are less than 64, so the picture takes several tiles and has borders inside
        // it where a seam could show.
        const PixelImage tiled = InTiles(graph, request.mPastel ? 60 : 24);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_THAT(ReadPixel(tiled, x, y), IsColor(ReadPixel(whole, x, y))) << x << ", " << y;
    }
}

// A dilation reads the silhouettes around its pixel, which are right only where their own pass could read around them.
TEST_F(SystemFragments, DilatedSilhouettesMeetAtTheBordersOfTiles) {
    Request request{.mBackground = kOnWhite, .mBeautyPass = kShaded, .mSilhouetteWidth = 3};
    const auto graph = Helper::FragmentToFragmentGraph(Helper::MakeRenderingGraph(request).Get(), "tiled"_id);
    const auto dilation = Helper::AcquireFragment("NPR_Dilation_TileMargin"_id);
    // The silhouettes' margin feeds the dilation's, so the tile grows by the reach of both passes,
    // one after the other.
    FragmentGraph::Connect(Helper::AcquireFragment("NPR_SilhouetteOnlyPostPass_TileMargin"_id)->Output(0),
                           dilation->Input("scene_TileMargin"_id));
    graph->AddGraph(dilation->Output(0));
    // The rule has to reckon with the radius that the pass really uses, so it is read from the
    // graph instead of being written out again.
    graph->Input("dilateRadius"_id)->AsFloat(graph->Input("SilhouetteDilateRadius"_id)->AsFloat());

    // Two blocks meet along a row, which takes each place about the borders of the tiles in turn.
    for (int meeting = -14; meeting <= 14; ++meeting) {
        SCOPED_TRACE(meeting);
        const auto y = float(meeting);
        // Different ids make the line between the blocks. It moves by one row with each step,
        // through 29 places in all.
        mWorld = ListWorldOf({Box({-20, -32, 0}, {20, y, 32}, kOrange, 1), Box({-20, y, 0}, {20, 32, 32}, kOrange, 2)});
        const PixelImage whole = Frame(graph);
        EXPECT_EQ(CountDifferences(InTiles(graph, 24), whole), 0);
    }
}

// What lies beyond the picture is no part of it: a tile that reaches past its border reads the border, as the whole
// picture does, though the tile's image holds more.
TEST_F(SystemFragments, PicturesDrawnInTilesEndAtTheirBorderAsTheWholeDoes) {
    // White boxes with another id, to be placed right outside the picture, which the orange box
    // fills exactly from -32 to 32. Reading past the border would find a change of id for the
    // silhouettes and white to mix in for the blur.
    const auto beyond = [this](const vec3f& min, const vec3f& max) { return Box(min, max, kWhite, 2); };
    mWorld = ListWorldOf({Box({-32, -32, 0}, {32, 32, 32}, kOrange, 1), beyond({-48, -48, 0}, {-32, 48, 32}),
                          beyond({32, -48, 0}, {48, 48, 32}), beyond({-32, -48, 0}, {32, -32, 32}),
                          beyond({-32, 32, 0}, {32, 48, 32})});

    const std::tuple<Request, const UString*> styles[] = {
        {{.mBackground = kOnWhite, .mBeautyPass = kShaded, .mSilhouetteWidth = 1},
         "NPR_SilhouetteOnlyPostPass_TileMargin"_id},
        {{.mBackground = kOnWhite, .mBeautyPass = kShaded, .mImageBlurWidth = 3}, "NPR_BlurPostPass_TileMargin"_id},
    };
    for (auto [request, rule] : styles) {
        SCOPED_TRACE(ToUTF8(rule));
        const auto graph = WithMargin(request, rule);
        const PixelImage whole = Frame(graph);
        EXPECT_EQ(CountDifferences(InTiles(graph, 24), whole), 0);
    }
}

} // namespace
} // namespace QEL::Testing
