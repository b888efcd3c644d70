/*
 * Widens line buffers through the stylization engine and checks the result in two ways: as a mesh,
 * by area, vertex count, indices and mappings, and as a drawn picture, by its pixels. Through and
 * Turning build the points, Stroke the pen, and the fixture's ItemOf turns both into a render
 * item. Widen takes the mesh out of that item, while Show draws it. The geometry and the shader
 * renderer are chosen with ActivateRenderer before an item is made, because widening happens while
 * the engine renders the wrapper. Some tests call a renderer or an effect directly to pin what the
 * engine would hide.
 */
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/renderers/LineStyleEffect.h>
#include <qel/stylization/renderers/ShaderRenderer.h>
#include <qel/stylization/styles/LineBufferWrapper.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/WorldTest.h>

// What a host that draws maps hands a renderer is the host's own; these two stand for such a host's.
namespace QEL::Symbols {
// The defaults here are compared again after the map drawing calls further down, so a changed size
// or name has to change in those checks too.
struct RS_MarkerDef {
    double size = 2;
};
struct RS_TextDef {
    std::wstring name = L"Sans";
};
} // namespace QEL::Symbols

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace Symbols;

// Alpha is in the highest byte, then red, green and blue. The same layout makes 0x800000FF a half
// transparent blue further down.
constexpr std::uint32_t kRedStroke = 0xFFFF0000;

// The first point goes in with LineTo as well, without a MoveTo, and still counts: two points give
// a PointCount of 2. The points all lie at a depth of 0.5.
LineBuffer Through(const std::vector<vec2d>& points) {
    LineBuffer lines;
    for (const vec2d& point : points)
        lines.LineTo({point, 0.5});
    return lines;
}

/// Two segments with a length of 200 together.
LineBuffer Turning(double degrees) {
    // The first segment runs along +x for 150, the second leaves the origin at this angle for 50.
    // So 0 goes straight on, 180 doubles back over the first, and a negative angle gives the
    // mirrored turn.
    const double angle = degrees * kPi<double> / 180;
    return Through({{-150, 0}, {0, 0}, vec2d(std::cos(angle), std::sin(angle)) * 50});
}

// Both ends get the same cap.
SE_LineStroke Stroke(double weight, SE_LineCap cap = SE_LineCap::Round, SE_LineJoin join = SE_LineJoin::Round) {
    return {kRedStroke, weight, cap, cap, join};
}

// Projects the point onto the line and clamps the fraction to 0..1, so that beyond an end the
// distance to that end counts. The two ends must differ, as the squared length is the divisor.
double DistanceToSegment(const vec2d& point, const vec2d& from, const vec2d& to) {
    const vec2d along = to - from;
    const double t = std::clamp(Dot(point - from, along) / Dot(along, along), 0.0, 1.0);
    return Length(point - (from + along * t));
}

/// Counts triangles that face the other way on the screen from the rest as negative. Which way they all face, the cull
/// mode and the view decide (`LinesFaceTheViewerWhateverIsCulled`).
double AreaOf(const SimpleMesh& mesh) {
    // Sums the signed z of the cross products, halved. Triangles that overlap count each time,
    // which is why the expected areas below are plain sums of bodies, joins and caps, even where
    // two bodies cover each other on the inner side of a turn.
    const PositionReader positions(mesh.VertexBuffer());
    double area = 0;
    for (const auto [a, b, c] : Triangles(mesh))
        area += Cross(vec3d(positions[b] - positions[a]), vec3d(positions[c] - positions[a])).z / 2;
    return std::abs(area);
}

// Shares the way from points and a stroke to an item, a mesh or pixels.
class Widening : public WorldTest {
protected:
    // The result is null when there is nothing to widen, as for a single point or a negative
    // weight. The buffer is copied into the wrapper, so the caller's lines can be used again.
    AutoPtr<RenderItem> ItemOf(const LineBuffer& lines, const SE_LineStroke& stroke, bool screenSpace = true) {
        const auto wrapper = Make<LineBufferWrapper>();
        wrapper->SetLineBuffer(std::make_unique<LineBuffer>(lines));
        wrapper->mStroke = Make<LineStroke>(stroke);
        wrapper->mEffect = Solid(UnpackStrokeColor(stroke.color));
        return mEngine.Render(Context(), wrapper.Get(), StylizationEngine::ScreenToWorldMatrix(Context()).Get(),
                              screenSpace);
    }

    // Dereferences the item at once, so it is only for lines and strokes that do give one.
    AutoPtr<SimpleMesh> Widen(const LineBuffer& lines, const SE_LineStroke& stroke, bool screenSpace = true) {
        return SimpleMeshOf(ItemOf(lines, stroke, screenSpace)->RenderGeometry());
    }

    // The item's own matrix has to be in the context before the draw. It stays there afterwards.
    void Show(const AutoPtr<RenderItem>& item) {
        Context().WorldMatrix(item->WorldMatrix());
        item->Draw(Context(), true);
    }

    // Bound after the constructor of WorldTest has run. There must be a current engine by then,
    // since the pointer is dereferenced here.
    StylizationEngine& mEngine = *StylizationEngine::Current();
};

TEST_F(Widening, CapsAndDotsHaveTheirAreas) {
    using enum SE_LineCap;
    const std::tuple<SE_LineCap, double, double> cases[] = {
        {None, 400, 10.39}, {Square, 416, 16}, {Triangle, 408, 8}, {Round, 410.39, 10.39}};
    for (const auto& [cap, line, dot] : cases) {
        EXPECT_NEAR(AreaOf(*Widen(Through({{0, 0}, {60, 80}}), Stroke(4, cap))), line, 0.01);
        EXPECT_NEAR(AreaOf(*Widen(Through({{5, 5}, {5, 5}}), Stroke(4, cap))), dot, 0.01);
    }

    const LineBuffer straight = Through({{0, 0}, {100, 0}});
    // In screen space a weight of 2.5 becomes 3 whole units, hence 300 for a length of 100. In
    // model units, on the next line, it stays 2.5.
    EXPECT_NEAR(AreaOf(*Widen(straight, Stroke(2.5, None))), 300, 0.01);
    EXPECT_NEAR(AreaOf(*Widen(straight, Stroke(2.5, None), false)), 250, 0.01);
    EXPECT_EQ(Widen(straight, Stroke(18))->VertexCount(), 8 + 6 + 8) << "the body is split where each cap meets it";
    EXPECT_EQ(Widen(straight, Stroke(18), false)->VertexCount(), 8 + 4 + 8) << "but not in model units";
    // Neither a negative weight nor a lone point makes an item. Two equal points, as above, do
    // make a dot.
    EXPECT_FALSE(ItemOf(straight, Stroke(-1)));
    EXPECT_FALSE(ItemOf(Through({{1, 1}}), Stroke(4)));
}

TEST_F(Widening, JoinsFillTheOuterSideOfEitherTurn) {
    using enum SE_LineJoin;
    // The last two columns are what the join alone adds. With a half width of 2, a right angle
    // bevel is the triangle 2 * 2 / 2 = 2 and the miter the full square of 4. At 160 degrees the
    // whole miter would be 4 * tan 80 = 22.7, so 15.195 is a cut one; at 171 only the bevel is
    // left, 2 * sin 171 = 0.313. The round join at a weight of 18 has the area of six slices of 15
    // degrees, and the one at 0.5 is a single triangle.
    const struct {
        SE_LineJoin join;
        double weight, degrees;
        int vertices;
        double area;
    } cases[] = {{None, 4, 90, 0, 0},        {Bevel, 4, 90, 3, 2},        {Miter, 4, 90, 4, 4},
                 {Miter, 4, 160, 5, 15.195}, {Miter, 4, 171, 3, 0.313},   {Round, 18, 90, 9, 62.893},
                 {Round, 0.5, 40, 3, 0.02},  {Round, 400, 180, 39, 62752}};
    for (const auto& [join, weight, degrees, vertices, area] : cases) {
        // The sign turns the line the other way, so the outer side changes while counts and areas
        // must not.
        for (const double side : {1, -1}) {
            // Model units keep the weight of 0.5 unrounded. With no caps either, the two bodies
            // have 4 vertices each, the 8 taken off below, and cover 200 * weight.
            const auto mesh = Widen(Turning(degrees * side), Stroke(weight, SE_LineCap::None, join), false);
            EXPECT_EQ(mesh->VertexCount() - 8, vertices) << degrees;
            // The second part of the tolerance grows with the area: the join of 62752 may be off
            // by about 6.3, the small ones by hardly more than 0.01.
            EXPECT_NEAR(AreaOf(*mesh) - 200 * weight, area, 0.01 + area * 1e-4) << degrees;
        }
    }

    // The last point equals the first, which closes the contour: four sides of 10 * 2 and four
    // mitered corners of 1 * 1 make 84. Square caps instead of the closing join would give 80 + 3
    // + 4.
    const auto square = Through({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    EXPECT_NEAR(AreaOf(*Widen(square, Stroke(2, SE_LineCap::Square, Miter))), 4 * 20 + 4, 0.01) << "no caps";

    // A dot first: the closing join still turns onto the first side that has a length.
    const auto dotFirst = Through({{0, 0}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    // The dot's area is measured rather than written down, because it is added below to the four
    // sides and the four bevels of 1 * 1 / 2.
    const double dot = AreaOf(*Widen(Through({{0, 0}, {0, 0}}), Stroke(2, SE_LineCap::None, Bevel)));
    EXPECT_NEAR(AreaOf(*Widen(dotFirst, Stroke(2, SE_LineCap::None, Bevel))), 4 * 20 + 4 * 0.5 + dot, 0.01);
}

TEST_F(Widening, CollinearSegmentsStayFinite) {
    for (const ERendererType type : {ERendererType::Geometry, ERendererType::Shader}) {
        mEngine.ActivateRenderer(type);
        // The index is an angle in radians, so the directions are spread round the circle. The two
        // segments are equal but for rounding, and a join that computed an angle or a miter from
        // them carelessly could yield NaN, which fails the comparison with 20 * 4 = 80.
        for (int i = 1; i < 60; ++i) {
            const vec2d step = vec2d(std::cos(i), std::sin(i)) * 10;
            EXPECT_NEAR(AreaOf(*Widen(Through({{}, step, step * 2}), Stroke(4, SE_LineCap::None))), 80, 0.01);
        }
    }
}

TEST_F(Widening, NoPixelIsLeftOutAlongTheSeamOfABodyAndItsCapOrJoin) {
    // Arcs of short segments turn a little at each vertex, where a join's fan meets two bodies; the seams run in every
    // direction, so some pass through the centres of pixels.
    for (const double weight : {3.0, 4.0, 6.0, 9.0}) {
        // The arc covers 160 * 0.0373 = 5.97 radians, a little short of a full turn, so it stays
        // open and keeps its caps. Its segments are about 0.86 pixels long. With a radius of 23.13
        // even the widest stroke stays inside the picture of 64 by 64.
        for (const SE_LineJoin join : {SE_LineJoin::Round, SE_LineJoin::Bevel, SE_LineJoin::Miter}) {
            std::vector<vec2d> arc;
            for (int i = 0; i <= 160; ++i)
                arc.push_back(vec2d(32.37, 31.81) + vec2d(std::cos(i * 0.0373), std::sin(i * 0.0373)) * 23.13);
            Clear();
            Show(ItemOf(Through(arc), Stroke(weight, SE_LineCap::Round, join)));
            const PixelImage picture = Picture();

            int holes = 0;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    // Pixels are sampled at their centres, hence the half.
                    const vec2d centre(x + 0.5, y + 0.5);
                    double distance = 1e9;
                    for (std::size_t i = 1; i < arc.size(); ++i)
                        distance = std::min(distance, DistanceToSegment(centre, arc[i - 1], arc[i]));
                    // Only pixels at least half a pixel inside the edge count, so that rounding at
                    // the border is not taken for a hole. At a weight of 3 these are the centres
                    // less than 1 from the arc.
                    if (distance < weight / 2 - 0.5 && !IsNear(ReadPixel(picture, x, y), kRed, 0.01f)) ++holes;
                }
            }
            EXPECT_EQ(holes, 0) << weight << " " << int(join);
        }
    }
}

TEST_F(Widening, MappingsCoverEveryVertex) {
    LineBuffer bySegment;
    LineBuffer byContour;
    std::uint32_t id = 0;
    // Contours of 3, 1 and 2 points. The one with a single point has no segment and must leave no
    // record: the segment ids run 1, 2, then 3, and the contour ids, which are the point counts,
    // come out as 3 and 2.
    for (const int points : {3, 1, 2}) {
        bySegment.MoveTo({});
        byContour.MoveTo({}, {0, 0, std::uint32_t(points)});
        for (int i = 1; i < points; ++i) {
            bySegment.LineTo(vec3d(i, i * i, 0), {0, 0, ++id});
            byContour.LineTo(vec3d(i, i * i, 0));
        }
    }

    const auto idsOf = [&](const LineBuffer& lines) {
        const auto mesh = Widen(lines, Stroke(4));
        std::vector<int> ids;
        std::uint32_t next = 0;
        for (const LineMappingDesc& record :
             mesh->GetAttachment<LineMappings>(LineMappings::AttachmentID())->mRecords) {
            // Each record has to start right after the last vertex of the one before, and the
            // first at 0. The exchange hands out the expected start and stores the next. With the
            // check against the vertex count below, this rules out gaps and overlaps.
            EXPECT_EQ(record.first, std::exchange(next, record.last + 1));
            ids.push_back(record.lineID);
        }
        EXPECT_EQ(int(next), mesh->VertexCount());
        return ids;
    };
    EXPECT_THAT(idsOf(bySegment), testing::ElementsAre(1, 2, 3));
    EXPECT_THAT(idsOf(byContour), testing::ElementsAre(3, 2));
    // Lines that carry no ids get no mappings at all.
    EXPECT_FALSE(Widen(Turning(90), Stroke(4))->HasAttachments());
}

TEST_F(Widening, IndicesDoNotWrap) {
    std::vector<vec2d> points;
    // 17000 segments of 4 vertices make 68000, more than the 65536 that 16 bits can tell apart.
    // The points lie on one line and the stroke has no caps, so nothing else adds vertices.
    for (int i = 0; i <= 17000; ++i)
        points.emplace_back(i, 0);
    const auto mesh = Widen(Through(points), Stroke(2, SE_LineCap::None));
    EXPECT_EQ(IndexReader(mesh->IndexBuffer()).VerticesNeeded(), 68000u);
}

TEST_F(Widening, TheShaderCutsDotsRoundInTheirOwnColorsAndLeavesDepthAndStates) {
    mEngine.ActivateRenderer(ERendererType::Shader);
    const auto red = ItemOf(Through({{16, 16}, {16, 16}}), Stroke(20));
    const auto blue = ItemOf(Through({{48, 48}, {48, 48}}), {.color = 0x800000FF, .weight = 20});
    // Both colours share one effect, and items of the same colour share even the instance,
    // whatever their shape and weight.
    EXPECT_EQ(red->EffectInst()->Effect(), blue->EffectInst()->Effect());
    EXPECT_EQ(red->EffectInst(), ItemOf(Turning(90), Stroke(3))->EffectInst());

    Clear(kGreen);
    const RenderStates before = Device().CurrentStates();
    Show(red);
    Show(blue);
    EXPECT_TRUE(Device().CurrentStates() == before);

    const PixelImage picture = Picture();
    DumpPicture(picture, "shaded-dots");
    // A radius of 10 gives about 314 pixels, where the uncut square would give 400.
    EXPECT_NEAR(CountPixels(picture, kRed), 100 * kPi<float>, 6);
    // The centre of this pixel is 8.5 from the dot's centre both ways: inside the square of 20,
    // but 12 away and so outside the circle.
    EXPECT_THAT(Pixel(7, 7), IsColor(kGreen));
    // An alpha of 0x80 is about one half, so blue over green leaves half of each.
    EXPECT_TRUE(IsNear(Pixel(48, 48).XYZ(), {0, 0.5f, 0.5f}, 0.01f));
    // The dot lies at a depth of 0.5, yet the depth under it is still 1.
    EXPECT_EQ(Depth(16, 16), 1);
}

TEST_F(Widening, BothRenderersDrawTheSamePictureButForEdgePixels) {
    const LineBuffer zigzag =
        Through({{8, 10}, {24, 10}, {40, 18}, {54, 10}, {50, 50}, {38, 32}, {14, 52}, {14, 30}, {10, 24}});
    std::vector<PixelImage> pictures;
    for (const ERendererType type : {ERendererType::Geometry, ERendererType::Shader}) {
        mEngine.ActivateRenderer(type);
        Clear();
        Show(ItemOf(zigzag, Stroke(10)));
        pictures.push_back(Picture());
        DumpPicture(pictures.back(), type == ERendererType::Shader ? "zigzag-shaded" : "zigzag-tessellated");
    }
    // Keeps the comparison below from passing on two pictures that are empty.
    EXPECT_GT(CountPixels(pictures[0], kRed), 1400);
    EXPECT_LT(CountDifferences(pictures[0], pictures[1]), 8);
}

// In every view: the matrix that draws pixels at their place mirrors in some and not in others, and the device takes
// the other winding for the front under a mirroring one.
TEST_F(Widening, LinesFaceTheViewerWhateverIsCulled) {
    const LineBuffer hook = Through({{8, 8}, {56, 8}, {56, 40}, {30, 56}, {30, 30}});
    for (const auto& camera : {PerspectiveCamera(), OrthoCamera(64, 64), PixelCamera(64, 64)}) {
        UseCamera(camera);
        for (const ERendererType type : {ERendererType::Geometry, ERendererType::Shader}) {
            mEngine.ActivateRenderer(type);
            std::vector<PixelImage> pictures;
            for (const ECull cull : {ECull::None, ECull::Front, ECull::Back}) {
                // Starts from the current states, so that nothing but the cull mode differs
                // between the three pictures.
                RenderStates states = Device().CurrentStates();
                states.rasterizer.cullMode = cull;
                Device().CurrentStates(states);
                Clear();
                // The item has to be made after the cull mode is set, since the winding is decided
                // while the line is widened.
                Show(ItemOf(hook, Stroke(6, SE_LineCap::Round, SE_LineJoin::Round)));
                pictures.push_back(Picture());
            }
            // Lines culled in all three pictures would also be equal, so the first one must show
            // the hook.
            EXPECT_GT(CountPixels(pictures[0], kRed), 600);
            EXPECT_EQ(CountDifferences(pictures[0], pictures[1]), 0);
            EXPECT_EQ(CountDifferences(pictures[0], pictures[2]), 0);
        }
    }
}

TEST_F(Widening, TheShadersOwnRoundCapIsHalfADisc) {
    const auto renderer = Make<ShaderRenderer>();
    const SE_LineStroke stroke = Stroke(40);
    VertexBufferBuilder vertices;
    IndexBufferBuilder indices;
    // The vertex format has to be set before the cap writes its vertices.
    renderer->SetVertexFormat(Context(), vertices);
    // The 20 is half the weight of 40. The cap lies on the side the vector (20, 0) points away
    // from, which the pixel at (20, 32) confirms below.
    renderer->DrawLineCap({stroke, 20, vertices, indices, renderer->CheckFlipOrientation(Context())}, {32, 32, 0.5},
                          {20, 0});

    const auto item = Make<ShaderRendererItem>();
    item->RenderGeometry(
        Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer()).Get());
    item->EffectInst(renderer->AcquireEffectInst(Device(), stroke).Get());
    item->WorldMatrix(StylizationEngine::ScreenToWorldMatrix(Context()).Get());
    Show(item);
    // Half a disc of radius 20 covers 400 * pi / 2, about 628 pixels.
    EXPECT_NEAR(CountPixels(Picture(), kRed), 200 * kPi<float>, 8);
    EXPECT_THAT(Pixel(20, 32), IsColor(kRed));
}

TEST_F(Widening, TheEffectRefusesValuesOutOfRange) {
    const auto instance = InterfaceCast<LineStyleEffectInstance>(Make<LineStyleEffect>(Device())->NewInstance());
    // One component above 1 refuses the whole colour: it stays white, rather than taking over the
    // 0.5 that is in range.
    instance->Color({1, 0.5f, 1.2f});
    instance->Opacity(NAN);
    EXPECT_EQ(instance->Color(), vec3f(1, 1, 1));
    // The NaN was refused too, so the instance is still opaque.
    EXPECT_FALSE(instance->IsTransparent(Context()));

    instance->Opacity(0.5f);
    EXPECT_TRUE(instance->IsTransparent(Context()));
}

TEST_F(Widening, PolygonsAreFansOrListsWoundAsAsked) {
    const GeometryRenderer renderer;
    const std::vector<vec3f> corners(7, vec3f(1, 2, 3));
    const auto indicesOf = [&](int count, bool triangleList, bool flip, bool flipWinding) {
        VertexBufferBuilder vertices;
        IndexBufferBuilder indices;
        renderer.SetVertexFormat(Context(), vertices);
        // Two vertices are there beforehand, so that indices which ignored the existing count
        // would start at 0 instead of 2.
        vertices.AddVertices(std::span(corners).first(2), {}, {});
        renderer.DrawPolygon({Stroke(1), 0.5, vertices, indices, flipWinding}, std::span(corners).first(count), {}, {},
                             triangleList, flip);
        // The corners are written even when they make no triangle, as with a count of 2.
        EXPECT_EQ(vertices.VertexCount(), 2 + count);
        const std::span<const std::uint32_t> written = indices.Indices();
        return std::vector<std::uint32_t>(written.begin(), written.end());
    };

    using testing::ElementsAre;
    using testing::IsEmpty;
    // The new vertices come after the two that were there.
    EXPECT_THAT(indicesOf(4, false, false, false), ElementsAre(2, 3, 4, 2, 4, 5));
    EXPECT_THAT(indicesOf(4, false, false, true), ElementsAre(2, 4, 3, 2, 5, 4));
    // The two flips cancel each other, giving the same order as with neither.
    EXPECT_THAT(indicesOf(4, false, true, true), ElementsAre(2, 3, 4, 2, 4, 5));
    EXPECT_THAT(indicesOf(2, false, false, false), IsEmpty());
    // Seven corners hold two whole triangles. The seventh becomes a vertex, but no index refers to
    // it.
    EXPECT_THAT(indicesOf(7, true, false, false), ElementsAre(2, 3, 4, 5, 6, 7));
    EXPECT_THAT(indicesOf(7, true, true, false), ElementsAre(2, 4, 3, 5, 7, 6));
}

TEST_F(Widening, RenderersAnswerInScreenUnitsDrawNoMapsAndCountTogether) {
    const int before = SymbolRenderer::CurObjectCount();
    const AutoPtr<SymbolRenderer> renderers[] = {Make<GeometryRenderer>(), Make<ShaderRenderer>()};
    // One count serves both kinds, so either class reports the sum.
    EXPECT_EQ(SymbolRenderer::CurObjectCount(), before + 2);
    EXPECT_EQ(GeometryRenderer::CurObjectCount(), before + 2);
    EXPECT_EQ(ShaderRenderer::CurObjectCount(), before + 2);

    for (SymbolRenderer* renderer : {renderers[0].Get(), renderers[1].Get()}) {
        SCOPED_TRACE(renderer == renderers[0].Get() ? "geometry" : "shader");
        // Before SetDpi the renderer answers for 48 dots per inch; an inch is 0.0254 metres or
        // 25.4 millimetres.
        EXPECT_DOUBLE_EQ(renderer->GetMetersPerUnit(), 0.0254 / 48);
        EXPECT_DOUBLE_EQ(renderer->GetScreenUnitsPerMillimeterDevice(), 48 / 25.4);
        renderer->SetDpi(96);
        EXPECT_DOUBLE_EQ(renderer->GetMetersPerUnit(), 0.0254 / 96);
        EXPECT_DOUBLE_EQ(renderer->GetScreenUnitsPerMillimeterWorld(), 96 / 25.4);
        EXPECT_EQ(renderer->GetMapScale(), 1);
        EXPECT_EQ(renderer->GetDrawingScale(), 1);
        EXPECT_EQ(renderer->GetScreenUnitsPerPixel(), 1);
        EXPECT_EQ(renderer->GetWorldToScreenRotation(), 0);
        EXPECT_TRUE(renderer->YPointsUp());
        EXPECT_TRUE(renderer->SupportsTooltips());
        EXPECT_TRUE(renderer->SupportsHyperlinks());
        EXPECT_FALSE(renderer->RequiresClipping());
        EXPECT_FALSE(renderer->RequiresLabelClipping());
        EXPECT_EQ(renderer->GetRSFontEngine(), nullptr);
        EXPECT_EQ(renderer->GetBounds().max, vec3d(1000, 1000, 0));

        // Begins as something other than the identity, so the check shows that the call writes its
        // result.
        SE_Matrix transform = mat4d::Scaling({7, 7, 7}) * mat4d::Translation({1, 2, 3});
        renderer->GetWorldToScreenTransform(transform);
        EXPECT_EQ(transform, mat4d());
        // Points pass through unchanged. The three values differ and go in in a different order
        // each time, so swapped axes would show, and the negative one would reveal a mirrored y.
        double x = 3, y = -4, z = 5, outX = 0, outY = 0, outZ = 0;
        renderer->WorldToScreenPoint(x, y, outX, outY);
        EXPECT_EQ(vec2d(outX, outY), vec2d(3, -4));
        renderer->ScreenToWorldPoint(y, x, outX, outY);
        EXPECT_EQ(vec2d(outX, outY), vec2d(-4, 3));
        renderer->TransformPoint(z, x, y, outX, outY, outZ);
        EXPECT_EQ(vec3d(outX, outY, outZ), vec3d(5, 3, -4));

        // What a map would be drawn through leaves the renderer and the parameter as they were.
        RS_Bounds extent{{1, 2, 3}, {4, 5, 6}};
        LineBuffer lines = Through({{0, 0}, {9, 9}});
        StylizationParameter parameter;
        const std::wstring text = L"label";
        // From here on the calls get null for maps, layers, features and symbols, and have to
        // accept it.
        renderer->StartMap(nullptr, extent, 1000, 96, 1, nullptr);
        renderer->StartLayer(nullptr, nullptr);
        renderer->StartFeature(nullptr, true, &text, nullptr, nullptr, 0, 0, RS_ElevationType(0));
        renderer->ProcessRaster(nullptr, 0, RS_ImageFormat(0), 0, 0, extent);
        RS_MarkerDef marker;
        RS_TextDef font;
        renderer->ProcessMarker(&lines, marker, false, &extent);
        renderer->ProcessLabelGroup(nullptr, 0, text, RS_OverpostType(0), true, &lines);
        renderer->AddVectorContent(nullptr, nullptr, text, text, text);
        renderer->SetSymbolManager(nullptr);
        renderer->ProcessSELabelGroup(nullptr, 0, RS_OverpostType(0), true, &lines);
        renderer->AddExclusionRegion(nullptr, 0);
        renderer->DrawScreenText(text, font, 1, 2, nullptr, 0, 0, &parameter);
        renderer->EndLayer();
        renderer->EndMap();
        EXPECT_EQ(renderer->GetMapInfo(), nullptr);
        EXPECT_EQ(renderer->GetLayerInfo(), nullptr);
        EXPECT_EQ(renderer->GetFeatureClassInfo(), nullptr);
        EXPECT_EQ(renderer->GetDpi(), 96);
        EXPECT_EQ(extent.max, vec3d(4, 5, 6));
        EXPECT_EQ(lines.PointCount(), 2);
        EXPECT_EQ(marker.size, 2);
        EXPECT_EQ(font.name, L"Sans");
        EXPECT_TRUE(parameter.results.empty() && parameter.nodes.empty());
    }
}

TEST_F(Widening, TheRendererKeepsWhetherItsLastWideningWasWoundTheOtherWay) {
    const auto renderer = Make<GeometryRenderer>();
    // Before the first widening the answer is false.
    EXPECT_FALSE(renderer->FlipWinding());

    std::vector<bool> flipped;
    for (const ECull cull : {ECull::None, ECull::Front, ECull::Back}) {
        RenderStates states = Device().CurrentStates();
        states.rasterizer.cullMode = cull;
        Device().CurrentStates(states);

        VertexBufferBuilder vertices;
        IndexBufferBuilder indices;
        const LineBuffer lines = Through({{8, 8}, {56, 8}});
        renderer->ApplyLineWidth(Context(), &lines, Stroke(6), vertices, indices, nullptr, true);
        flipped.push_back(renderer->FlipWinding());
        // ApplyLineWidth stores the answer that CheckFlipOrientation works out from the context,
        // so the two agree as long as the states have not changed in between.
        EXPECT_EQ(renderer->CheckFlipOrientation(Context()), flipped.back());
    }
    // Only culling has a side to keep, and the two sides want opposite windings.
    EXPECT_FALSE(flipped[0]);
    // Which of the two is flipped depends on the view, so only the difference is checked.
    EXPECT_NE(flipped[1], flipped[2]);
}

TEST_F(Widening, EachEffectInstanceDrawsThroughANestedInstanceOfItsOwn) {
    mEngine.ActivateRenderer(ERendererType::Shader);
    const AutoPtr<RenderItem> lines[] = {ItemOf(Through({{4, 16}, {60, 16}}), {kRedStroke, 6}),
                                         ItemOf(Through({{4, 40}, {60, 40}}), {0xFF0000FF, 6})};
    const auto red = InterfaceCast<LineStyleEffectInstance>(lines[0]->EffectInst());
    const auto blue = InterfaceCast<LineStyleEffectInstance>(lines[1]->EffectInst());
    // Asserted rather than expected, because the casts may give null and both are dereferenced
    // next.
    ASSERT_TRUE(red && blue);
    ASSERT_EQ(red->Effect(), blue->Effect());

    // In one frame, each line has its own colour.
    for (const AutoPtr<RenderItem>& line : lines)
        Show(line);
    EXPECT_THAT(Pixel(32, 16), IsColor(kRed));
    EXPECT_THAT(Pixel(32, 40), IsColor(kBlue));
    // The nested data is looked at only after both lines have been drawn.
    ASSERT_TRUE(red->EffectData() && blue->EffectData());
    EffectInstance& nestedRed = red->EffectData()->Instance();
    EffectInstance& nestedBlue = blue->EffectData()->Instance();
    ASSERT_NE(&nestedRed, &nestedBlue);
    // The indices found in one nested instance are used for the other as well.
    const int color = nestedRed.IndexOf("Color"_id);
    const int opacity = nestedRed.IndexOf("Opacity"_id);
    EXPECT_EQ(nestedRed.Values().AsFloat3(color), vec3f(1, 0, 0));
    EXPECT_EQ(nestedBlue.Values().AsFloat3(color), vec3f(0, 0, 1));

    // An update copies what changed, and only that: a nested value set by hand stays until its own changes.
    nestedRed.Values().AsFloat3(color, {0, 1, 0});
    Clear();
    Show(lines[0]);
    // Green shows that the draw went through the nested instance and did not copy the unchanged
    // red over it.
    EXPECT_THAT(Pixel(32, 16), IsColor(kGreen));
    red->Opacity(0.5f);
    Show(lines[0]);
    EXPECT_EQ(nestedRed.Values().AsFloat3(color), vec3f(0, 1, 0));
    EXPECT_EQ(nestedRed.Values().AsFloat(opacity), 0.5f);
    EXPECT_EQ(&red->EffectData()->Instance(), &nestedRed);
    // Red is the value the outer instance already had, yet setting it counts as a change and
    // replaces the green in the nested one.
    red->Color({1, 0, 0});
    // The opacity is still 0.5, so without clearing, the green below would be mixed into the red.
    Clear();
    Show(lines[0]);
    EXPECT_THAT(Pixel(32, 16), IsColor({0.5f, 0, 0, 1}));
    // Leaves the engine with the geometry renderer active.
    mEngine.ActivateRenderer(ERendererType::Geometry);
}

} // namespace
} // namespace QEL::Testing
