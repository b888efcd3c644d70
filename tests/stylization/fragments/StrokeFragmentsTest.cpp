/*
 * Runs the fragments that stylize lines alone, in graphs and in whole draws, and compares points,
 * mapping records or pixels with values worked out here. For a single fragment, Item wraps points
 * as an editable line, and Through or RunOver puts it into a cache, runs the fragment and reads
 * the results back under the fragment's name. For whole draws, Styled hangs a graph on a node,
 * Draw renders it to a picture of 512 by 128 pixels, and InkInColumn counts what was hit. Pixel
 * positions depend on the camera and viewport in force at the draw, and dash lengths on the
 * engine's current renderer.
 */
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/fragments/LineClipping.h>
#include <qel/stylization/fragments/SausageFragment.h>
#include <qel/stylization/fragments/SketchFragments.h>
#include <qel/stylization/fragments/SpaceFragments.h>
#include <qel/stylization/fragments/SymbolFragments.h>
#include <qel/stylization/fragments/ThinLines.h>
#include <qel/stylization/fragments/WigglePolyline.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/lines/LineConnectivity.h>
#include <qel/stylization/styles/LineBufferWrapper.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <support/Meshes.h>
#include <support/PickTest.h>
#include <support/Pictures.h>
#include <support/Scenes.h>
#include <support/SecondProcess.h>
#include <support/StyleRun.h>

#include <limits>
#include <list>
#include <numeric>
#include <random>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using LineItem = StylizedLineItem<float>;
using Points = std::vector<vec3f>;

constexpr int kWidth = 512;
constexpr int kHeight = 128;

class StrokeFragments : public PickTest {
public:
    // Graph() creates graphs by name from the factory, so they have to be registered before a
    // test's body runs.
    StrokeFragments() : PickTest(kWidth, kHeight) { InitStyleGraphs(); }

    AutoPtr<LineItem> Item(const Points& points, bool closed = false) const {
        const auto mesh = MeshOf(EPrimitiveType::LineStrip, points);
        const auto item = Make<LineItem>(RenderItem(mesh.Get(), Solid(kRed).Get()), nullptr);
        // The mesh gives one polyline. The closed flag must be set before the segments are
        // resized, because SegmentCount() depends on it: four points have 3 segments when open and
        // 4 when closed.
        PolylineDesc& polyline = item->GetEditableLineBuffer()->Polylines()[0];
        polyline.closed = closed;
        polyline.segments.resize(polyline.SegmentCount());
        return item;
    }

    /// What the fragment makes of some elements in one run; nothing when the run fails.
    /// The node visited has that box.
    std::optional<std::vector<AutoPtr<ARefCounted>>> RunOver(const AutoPtr<StyleFragment>& fragment,
                                                             const std::vector<AutoPtr<ARefCounted>>& elements,
                                                             const SBox3& box = {}) {
        AttributeLODList cache;
        // The elements go in under the same two IDs, so the fragment meets them as the input of
        // one run, in the order given.
        for (const AutoPtr<ARefCounted>& element : elements)
            cache.AddCache(cache.BaseDataID(), cache.AttachedDataID(), element.Get(), kFinestLOD);
        const auto state = TraversalState::NewTraversalState();
        state->mWorldBox = box;
        // The context holds plain pointers to the state and the cache; both must live until
        // RunInternal returns.
        StyleGraphContext run{&Context(), state.get(), &cache};
        // A failed run gives an empty optional, while a run that makes nothing gives an empty
        // vector. Tests for a missing engine rely on the difference.
        if (!fragment->RunInternal(run)) return {};

        std::vector<AutoPtr<ARefCounted>> made;
        for (const CacheEntry::Slot& slot :
             cache.GetCacheContainer(cache.BaseDataID(), fragment->Name(), kFinestLOD).Slots())
            made.push_back(slot.object);
        return made;
    }

    /// The first thing that the fragment makes of one element.
    template <class Result = LineItem>
    AutoPtr<Result> Through(const AutoPtr<StyleFragment>& fragment, const AutoPtr<ARefCounted>& element) {
        // When the run fails or makes nothing, the expectation is recorded and null comes back.
        // The result is also null when the first object is not of the type asked for, since the
        // cast then fails.
        const auto made = RunOver(fragment, {element});
        EXPECT_TRUE(made && !made->empty());
        return made && !made->empty() ? AutoPtr(InterfaceCast<Result>(made->front().Get())) : nullptr;
    }

    // Returns a copy, so a later change to the item does not alter what a test has kept.
    static Points PointsOf(const AutoPtr<LineItem>& item) {
        const std::span points = item->GetEditableLineBuffer()->Positions();
        return {points.begin(), points.end()};
    }

    static AutoPtr<StyleGraph> Graph(const UString* name) { return ObjModel::Factory().Create<StyleGraph>(name); }

    static AutoPtr<LineStyle> StyleOf(const wchar_t* path) {
        return LineStyleCache::Current()->Acquire(path, 1, 1, ESymbolWrapMode::AsDefined, false, true);
    }

    // The width is in device units, so it stays the same number of pixels at every zoom. Caps are
    // off because they would reach into the gaps, which the tests expect to be empty. Which input
    // takes the dashes depends on the graph: LineStyle or LinePattern.
    static void Dash(StyleGraph& graph, const UString* input, double weight) {
        const auto stroke = Make<LineStroke>();
        stroke->LineWeightInDeviceUnits(weight);
        stroke->LineCap(Symbols::SE_LineCap::None);
        graph.Input(StyleParameters::LineStroke())->AsObject(stroke);
        graph.Input(input)->AsObject(StyleOf(L":/symbols/Dashed.xml"));
    }

    AutoPtr<ARenderNode> Styled(const Points& points, const AutoPtr<StyleGraph>& graph) const {
        const auto node = NodeOf(MeshOf(EPrimitiveType::LineStrip, points), Solid(kRed));
        node->AttachedStyleGraph(graph.Get());
        return node;
    }

    // Judges by the red channel alone, so black and green do not count. The picture must be
    // kHeight rows high.
    static int InkInColumn(const PixelImage& picture, int x) {
        int count = 0;
        for (int y = 0; y < kHeight; ++y)
            count += ReadPixel(picture, x, y).x > 0.5f;
        return count;
    }
};

/// The part of a segment in view, by Sutherland and Hodgman's method in double precision.
std::optional<std::array<vec3d, 2>> VisiblePart(vec3d a, vec3d b, const mat4d& toClip) {
    // A point in clip space is inside a plane when its dot product with it is not negative. The
    // rows stand for x + w, w - x, y + w, w - y, z and w - z, so depth runs from 0 to w.
    const vec4d planes[] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
    for (const vec4d& plane : planes) {
        const double insideA = Dot(vec4d(a, 1) * toClip, plane);
        const double insideB = Dot(vec4d(b, 1) * toClip, plane);
        if (insideA < 0 && insideB < 0) return {};
        // The distance to a plane is linear along the segment, so the crossing can be found on the
        // model points themselves. With insideA = -1 and insideB = 3 the fraction is -1 / -4 =
        // 0.25, and a moves a quarter of the way to b. The shortened segment then meets the next
        // plane.
        if (insideA < 0 || insideB < 0) (insideA < 0 ? a : b) = Lerp(a, b, insideA / (insideA - insideB));
    }
    return std::array{a, b};
}

TEST_F(StrokeFragments, ToTheScreenAndBackLeavesWhatIsInView) {
    UseCamera(PerspectiveCamera(1, {}, 1.2f, 1, 20));
    std::mt19937 random(5);
    // Values run from -12 to just below 12 in steps of a thousandth; x and y are halved below. The
    // fixed seed gives the same lines in every run.
    const auto coordinate = [&] { return float(random() % 24000) / 1000 - 12; };

    for (int round = 0; round < 100; ++round) {
        Points points(5);
        for (vec3f& point : points)
            point = {coordinate() / 2, coordinate() / 2, coordinate()};
        const bool closed = round % 2;
        const auto item = Item(points, closed);
        const auto back = Through(Make<ScreenToModelLineFragment>(), Through(Make<ModelToScreenLineFragment>(), item));
        // The fragments must work on copies: the item that went in still has its points.
        EXPECT_EQ(PointsOf(item), points);

        const EditableLineBuffer& lines = *back->GetEditableLineBuffer();
        int visible = 0;
        // A closed line has a fifth segment from the last point back to the first, which the
        // remainder by 5 provides.
        for (int i = 0; i < (closed ? 5 : 4); ++i) {
            const auto part =
                VisiblePart(vec3d(points[i]), vec3d(points[(i + 1) % 5]), mat4d(*Context().ViewProjMatrix()));
            if (!part) continue;

            ++visible;
            int matches = 0;
            // Start and end are compared in order, so a segment that came back reversed does not
            // match. Exactly one match rules out both losses and duplicates, and the count after
            // the loop rules out segments that belong to no source.
            for (const LineSegmentDesc segment : lines.GetLineSegmentIterator())
                matches += IsNear(vec3d(lines.Position(segment.start)), (*part)[0], 0.01) &&
                           IsNear(vec3d(lines.Position(segment.end)), (*part)[1], 0.01);
            EXPECT_EQ(matches, 1) << round;
        }
        EXPECT_EQ(lines.SegmentCount(), visible) << round;
    }
}

TEST_F(StrokeFragments, AnItemMakesGeometryOnlyAfterAChangeAndItsCloneIsItsOwn) {
    const auto item = Item({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    const auto clone = item->Clone();
    EXPECT_EQ(clone->RenderGeometry(), item->RenderGeometry());

    // Editing the clone's points must leave the original alone, and the announced change makes the
    // clone build new geometry instead of the one both have shared until now.
    clone->GetEditableLineBuffer()->Positions()[0].x = 5;
    clone->EditableLineBufferChanged();
    // Holding the geometry keeps it alive, so that the pointer comparison below is with a living
    // object.
    const AutoPtr made(clone->RenderGeometry());
    // The new geometry has two corners to a segment: three points in a row give four corners, with
    // the middle point twice.
    EXPECT_EQ(CornersOf(*SimpleMeshOf(made.Get())), (Points{{5, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    EXPECT_EQ(clone->RenderGeometry(), made.Get());
    EXPECT_EQ(PointsOf(item)[0], vec3f());
}

TEST_F(StrokeFragments, LinesEnterAGraphWithTheConnectivityOfTheirNode) {
    const auto corners = MeshOf(EPrimitiveType::LineList, {{0, 0, 0}, {9, 0, 0}, {0, 9, 0}}, {0, 1, 1, 2, 2, 0});
    const auto loop = Make<RenderItem>(corners.Get(), nullptr);
    const auto connectivity = Make<LineConnectivity>();
    connectivity->mpRenderItem = loop.Get();
    // The six indices 0 to 5 form one closed polyline. The indices alone would not say that the
    // segments belong together; the record is tied to the item by its pointer and reaches the
    // graph as an attachment of the node.
    connectivity->AddPolyline(0, 5, true);
    const auto container = Make<LineConnectivityContainer>();
    container->AddConnectivity(connectivity);
    const auto node = BoxNode();
    node->SetRefCountedAttachment(LineConnectivityContainer::LineConnectivityContainerID(), container);

    const auto graph = Make<StyleGraph>();
    graph->AddGraph(Make<ToStylizationDataTypeFragment>()->Output(0));
    StyleFragment::BuildCacheDependency(*graph);

    // The box of the node comes out first as triangles, then the loop that was handed in as a
    // further item.
    const ListOfRenderables items = Stylize(Context(), node, graph, {loop});
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(InterfaceCast<LineItem>(items[0])) << "triangles pass as they are";
    EXPECT_TRUE(InterfaceCast<LineItem>(items[1])->GetEditableLineBuffer()->Polylines().at(0).closed);
}

TEST_F(StrokeFragments, StrokesLieOnTheirLinesInASmallViewportAndInAnyLocale) {
    // Each point asked about gets a locale of its own. The list keeps the addresses of its
    // elements when it grows, which a vector would not, and the nodes are given pointers to them.
    struct LocaleOfEachPoint : ALocaleStrategy {
        ALocale* GetLocale(const vec3d& point) override { return &locales.emplace_back(*this, point); }
        std::list<ALocale> locales;
    } strategy;

    Device().Viewport(_Box2({256, 32}, {512, 96}));
    for (const char* name : {"JitterGraph", "Symbolize", "ScreenSymbolizationGraph"}) {
        const auto graph = DefaultGraph(name);
        // Not every graph here has both inputs. A delta of 0 stops the jitter, so that the stroke
        // lies exactly on its line.
        if (InParameter* delta = graph->Input("JitterFragment_delta"_id)) delta->AsFloat(0);
        if (InParameter* stroke = graph->Input(StyleParameters::LineStroke()))
            stroke->AsObject(Make<LineStroke>(Symbols::SE_LineStroke{.weight = 3}));

        // This viewport shows two units to the pixel.
        Graphics::ListOfNodes nodes;
        for (const vec3d& place : {vec3d(-200, 21, 0), vec3d(100, -21, 0)}) {
            nodes.push_back(Styled({{0, 0, 0}, {80, 0, 0}}, graph));
            nodes.back()->WorldMatrix(mat4d::Translation(place), &strategy);
        }
        Draw(*ListWorldOf(nodes));
        // The viewport's centre is pixel (384, 64). The first line spans x from -200 to -120, so
        // its middle, -160, is 80 pixels left of the centre; y = 21 is 10.5 pixels up, in the
        // middle of row 53. The second line is found the same way at x = 140 and row 74.
        EXPECT_THAT(Pixel(384 - 80, 64 - 11), IsColor(kRed)) << name;
        EXPECT_THAT(Pixel(384 + 70, 64 + 10), IsColor(kRed)) << name;
        // The locales die with the strategy at the end of the test, so the context must not keep a
        // pointer to one.
        Context().Locale(nullptr);
    }
}

TEST_F(StrokeFragments, ClippingInterpolatesBytesAndJoinsNothingAcrossARejectedSegment) {
    VertexFormat format(EVertexFormat::Position);
    format.AppendField(EVertexFieldUsage::Color, EVertexFieldType::PackedColor);
    // The layout must match the format above byte for byte, since the vertices are passed on as
    // raw bytes: three floats, then four color bytes.
    const struct {
        vec3f position;
        std::array<std::uint8_t, 4> color;
    } vertices[] = {{{0, 0, 0}, {200}}, {{4, 0, 0}, {100}}, {{1, 0.5f, 0}, {}}, {{0, 0.5f, 0}, {}}};

    EditableLineBuffer lines(&format);
    for (const auto& vertex : vertices)
        lines.LineTo(std::as_bytes(std::span(&vertex, 1)));
    Device().Viewport(_Box2({0, 0}, {100, 50}));

    const auto clipped = DoClip(Context(), {}, lines);
    // The segment from (4, 0) to (1, 0.5) is rejected. The cut end of the first segment and the
    // start of the third must therefore not be joined, which would leave one polyline instead of
    // two.
    EXPECT_EQ(clipped->Polylines().size(), 2u);
    EXPECT_EQ(clipped->Position(1), vec3f(100, 25, 0));
    // The first segment runs from x = 0 to 4 and is cut at x = 1, a quarter of the way: 200 + 0.25
    // * (100 - 200) = 175. The same point is the right edge at half height, pixel (100, 25).
    EXPECT_EQ(*clipped->Channels()[1].Element(1), std::byte(175));
}

TEST_F(StrokeFragments, JitterAndExtensionsMoveByTheirInputs) {
    const auto item = Item({{0, 0, 0.5f}, {30, 0, 0.5f}});
    const auto jittered = Through(Make<JitterFragment>(), item);
    // The jitter comes out the same on every run, so its result can be written down as numbers.
    EXPECT_TRUE(IsNear(PointsOf(jittered)[0], vec3f(0.11096f, -2.59407f, 0.5f), 1e-4f));
    EXPECT_EQ(jittered->RenderGeometry()->PrimitiveCount(), 3);

    const auto extension = Make<LineExtensionFragment>();
    // With equal bounds there is no room for chance: both ends move out by exactly 10, from 0 to
    // -10 and from 30 to 40.
    extension->Input("extMin"_id)->AsFloat(10);
    extension->Input("extMax"_id)->AsFloat(10);
    const Points extended = PointsOf(Through(extension, item));
    EXPECT_NEAR(extended[0].x, -10, 1e-4);
    EXPECT_NEAR(extended[1].x, 40, 1e-4);
}

TEST_F(StrokeFragments, OvershootGrowsWithTheLengthAtDeepEndsThatHaveADirection) {
    const auto overshoot = Make<OvershootFragment>();
    overshoot->Input("isScreenPoint"_id)->AsBool(true);
    overshoot->Input("minVisibleLength"_id)->AsFloat(10);
    overshoot->Input("fullVisibleLength"_id)->AsFloat(50);
    overshoot->Input("extLength"_id)->AsFloat(8);

    // The overshoot rises linearly between the two lengths: (30 - 10) / (50 - 10) = 0.5 of 8 is 4.
    // A length of 60 is past the upper bound and gets the full 8; 9 is under the lower bound and
    // gets nothing.
    for (const auto& [length, extra] : {std::pair{30.f, 4.f}, {60.f, 8.f}, {9.f, 0.f}})
        EXPECT_EQ(PointsOf(Through(overshoot, Item({{0, 0, 1}, {length, 0, 1}}))),
                  (Points{{-extra, 0, 1}, {length + extra, 0, 1}}));

    // The start is at depth 1 but its segment has no length and so no direction; the other end has
    // a direction but lies at depth 0.5. Neither may move.
    const Points unmoved{{0, 0, 1}, {0, 0, 1}, {60, 0, 0.5f}};
    EXPECT_EQ(PointsOf(Through(overshoot, Item(unmoved))), unmoved);
}

TEST_F(StrokeFragments, OvershootTakesNormalizedPointsToPixelsUnderAMatrixThatLeadsBack) {
    const auto result = Through(Make<OvershootFragment>(), Item({{0, 0, 0.5f}, {1, 1, 0.5f}}));
    // Here isScreenPoint is left unset, so the points are taken as normalized: (0, 0) goes to the
    // middle of the picture and (1, 1) to its upper right corner, where y is 0 because pixels
    // count downward.
    EXPECT_EQ(PointsOf(result), (Points{{kWidth / 2, kHeight / 2, 0.5f}, {kWidth, 0, 0.5f}}));
    // The item now holds pixels, so its world matrix has to undo the way to the screen: pixel
    // (512, 0) leads back to (256, 64). That matrix is complete, hence the parent's transform must
    // be ignored.
    EXPECT_TRUE(IsNear(ProjectPoint(PointsOf(result)[1], result->WorldMatrix()->Values()).XY(),
                       vec2f(kWidth / 2, kHeight / 2), 1e-3f));
    EXPECT_TRUE(result->IgnoreParentTransform());
}

TEST_F(StrokeFragments, ALoneVertexIsNeitherOvershotNorWiggled) {
    const auto item = Item({{0, 0, 1}, {60, 0, 1}});
    const vec3f lone(7, 7, 1);
    // Four moves in a row leave four polylines of a single vertex, which have no segment and no
    // direction.
    for (int i = 0; i < 4; ++i)
        item->GetEditableLineBuffer()->MoveTo(std::as_bytes(std::span(&lone, 1)));

    const auto overshoot = Make<OvershootFragment>();
    overshoot->Input("isScreenPoint"_id)->AsBool(true);
    overshoot->Input("extLength"_id)->AsFloat(8);
    const auto wiggle = Make<WiggleFragment>();
    // Without displacement the first line gains no points, so the lone vertices are at indices 2
    // to 5 in both results.
    wiggle->Input("displacement"_id)->AsFloat(0);

    for (const Points& points : {PointsOf(Through(overshoot, item)), PointsOf(Through(wiggle, item))})
        EXPECT_EQ(Points(points.begin() + 2, points.end()), Points(4, lone));
}

TEST(AdditiveFeedbackRandom, GivesTheSequenceOfTheGnuCLibrarysRand) {
    const std::int32_t afterSeed1[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793,
                                       424238335,  719885386, 1649760492, 596516649,  1189641421};
    AdditiveFeedbackRandom random(1);
    for (const std::int32_t expected : afterSeed1)
        EXPECT_EQ(random(), expected);

    // 0 counts as 1; another seed starts elsewhere.
    EXPECT_EQ(AdditiveFeedbackRandom(0)(), afterSeed1[0]);
    EXPECT_EQ(AdditiveFeedbackRandom(2)(), 1505335290);

#ifdef __GLIBC__
    // So lines wiggle as they did when the C library's generator made their noise.
    for (const unsigned seed : {1u, 7u, 123456789u}) {
        AdditiveFeedbackRandom ours(seed);
        std::srand(seed);
        // The two generators are advanced in step, and the first difference stops the test, since
        // what follows it would tell nothing new.
        for (int i = 0; i < 100000; ++i)
            ASSERT_EQ(ours(), std::rand()) << seed << ", " << i;
    }
#endif
}

TEST_F(StrokeFragments, WiggleFollowsTheNoiseOfItsGenerator) {
    // Rebuilds the noise tables from the same sequence as the fragment. The order of the draws
    // matters: first 256 gradients, then one draw for each swap, from index 255 down. A single
    // draw more or less would change everything after it.
    AdditiveFeedbackRandom random(1);
    std::array<double, 256> gradients;
    std::array<int, 256> order;
    std::iota(order.begin(), order.end(), 0);
    for (double& gradient : gradients)
        gradient = (random() % 512 - 256) / 256.0;
    for (int i = 255; i >= 0; --i)
        std::swap(order[i], order[random() % 256]);

    // Gradient noise in one dimension: the ramps of the two neighbouring whole numbers are blended
    // by a smooth step, so the noise is 0 at whole x. It reads the entry after int(x), so x must
    // stay at or above 0 and below 255; the largest x used here is about 21.
    const auto noise = [&](double x) {
        const double f = x - int(x);
        return std::lerp(f * gradients[order[int(x)]], (f - 1) * gradients[order[int(x) + 1]], f * f * (3 - 2 * f));
    };

    EXPECT_FLOAT_EQ(WigglePolyline({}).MinLength(), 6.25f);
    const auto wiggled = Through(Make<WiggleFragment>(), Item({{0, 0, 0}, {250, 0, 0}}));
    // The line is split into pieces of the minimum length: 250 / 6.25 = 40 segments, hence 41
    // points.
    ASSERT_EQ(wiggled->RenderGeometry()->PrimitiveCount(), 40);

    const Points points = PointsOf(wiggled);
    for (int i = 0; i <= 40; ++i) {
        const double along = i * 6.25 / 2;
        const double trace = along * 0.02 + 2.71828;
        // Two movements add up: a slow one of weight 3, which is 0 at the start of the line, and a
        // faster one of weight 8 that sums three octaves, each with twice the frequency and half
        // the weight of the one before.
        const double aside =
            3 * noise(along * 0.002) + 8 * (noise(trace) + noise(2 * trace) / 2 + noise(4 * trace) / 4);
        EXPECT_NEAR(points[i].y, -aside, 0.02) << i;
    }

    // The first segment has no length and so no direction. Even with negative frequencies and
    // resolutions its start has to stay exactly at the origin; a NaN would fail the comparison
    // too.
    const auto stuck = Item({{0, 0, 0}, {0, 0, 0}, {50, 0, 0}});
    WigglePolyline({.traceFreq = -1, .dpi = -96}).Wiggle(*stuck->GetEditableLineBuffer());
    WigglePolyline({.displacement = 0, .sketchFreq = -1, .dpi = -96}).Wiggle(*stuck->GetEditableLineBuffer());
    EXPECT_EQ(PointsOf(stuck)[0], vec3f());
}

TEST_F(StrokeFragments, APointThatIsNotFiniteSpoilsTheWiggleOfNoOtherPoint) {
    const auto wiggled = [&](float far) {
        const auto item = Item({{0, 0, 0.5f}, {far, 0, 0.5f}});
        EditableLineBuffer& lines = *item->GetEditableLineBuffer();
        // A second polyline in the same buffer, after the one with the bad point; it is the one
        // that must come out unharmed.
        const vec3f behind[] = {{0, 20, 0.5f}, {100, 20, 0.5f}};
        lines.MoveTo(std::as_bytes(std::span(&behind[0], 1)));
        lines.LineTo(std::as_bytes(std::span(&behind[1], 1)));
        return PointsOf(Through(Make<WiggleFragment>(), item));
    };

    // As if the segment to the point had no length.
    const Points clean = wiggled(0);
    // The first line has no length here and keeps its two points, so index 2 starts the second
    // line. These two checks make sure that the second line was really split and moved; otherwise
    // the comparison below would prove little.
    ASSERT_GT(clean.size(), 4u);
    EXPECT_GT(std::abs(clean[2].y - 20), 0.1f);
    for (const float far : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        const Points spoilt = wiggled(far);
        // Point 1 is left out of the comparison: it is the one that is not finite, and a NaN is
        // not even equal to itself.
        EXPECT_EQ(spoilt[0], clean[0]) << far;
        EXPECT_EQ(Points(spoilt.begin() + 2, spoilt.end()), Points(clean.begin() + 2, clean.end())) << far;
    }
}

TEST_F(StrokeFragments, DashesKeepTheirWidthAndPeriodAtEveryZoomAndPickAsTheirSource) {
    for (const UString* name : {StyleGraphs::ScreenSymbolizationGraph(), StyleGraphs::SymbolPatternGraph()}) {
        const auto graph = Graph(name);
        const bool isPattern = name == StyleGraphs::SymbolPatternGraph();
        Dash(*graph, isPattern ? StyleParameters::LinePattern() : StyleParameters::LineStyle(), 5);
        // The offset of 0.2 keeps the edges of a stroke 5 pixels wide away from pixel centres, so
        // that exactly 5 rows are hit at both zooms.
        const auto world = ListWorldOf({Styled({{-100, 0.2f, 0}, {-50, 0.2f, 0}, {100, 0.2f, 0}}, graph)});

        // The same world is drawn twice, so dashes kept from the first zoom would show up in the
        // second picture with the wrong length.
        for (const float zoom : {2.0f, 1.0f}) {
            UseCamera(OrthoCamera(kWidth / zoom, kHeight / zoom));
            const PixelImage picture = Draw(*world);
            const int start = kWidth / 2 - int(100 * zoom);
            // The period is not multiplied by the zoom: it is a length in pixels. The samples at
            // 0.3 and 0.85 of a period lie inside a dash and inside a gap.
            const float period = float(LineStroke::Evaluate(9, StylizationEngine::CurrentRenderer()));
            for (int dash = 0; dash < 5; ++dash) {
                EXPECT_EQ(InkInColumn(picture, start + int((dash + 0.3f) * period)), 5) << isPattern << zoom;
                EXPECT_EQ(InkInColumn(picture, start + int((dash + 0.85f) * period)), 0) << isPattern << zoom;
            }
        }

        mSelection.mSelectionType = ESelectionType::Edge;
        // The region around x = 40 touches several pieces of the drawn pattern, yet the pick must
        // report one hit, on segment 1 of the source line, which runs from -50 to 100.
        const IIntersectionList& hits = Pick(*world, *RegionAt({40, 0, 0}, 20));
        ASSERT_EQ(hits.Count(), 1);
        EXPECT_EQ(hits[0]->Index(), 1);
    }
}

TEST_F(StrokeFragments, ALineFromOutsideTheViewKeepsItsDashesWhereTheyWereAndAWideOneReachesIn) {
    UseCamera(OrthoCamera(kWidth, kHeight));
    const float period = float(LineStroke::Evaluate(9, StylizationEngine::CurrentRenderer()));
    // The first line starts 44 pixels left of the view, the second two and a half periods left of
    // it.
    for (const float start : {-300.0f, -256.0f - 2.5f * period}) {
        const auto graph = Graph(StyleGraphs::ScreenSymbolizationGraph());
        Dash(*graph, StyleParameters::LineStyle(), 5);
        const PixelImage picture = Draw(*ListWorldOf({Styled({{start, 0.2f, 0}, {100, 0.2f, 0}}, graph)}));

        // Counted from where the line starts, off the screen.
        const float left = kWidth / 2 + start;
        // Begins with the first dash that starts in view. With left = -2.5 periods that is dash 3,
        // half a period into the picture. If the pattern began anew at the edge of the view, the
        // samples would miss.
        for (int dash = int(-left / period) + 1; left + (dash + 1) * period < kWidth / 2 + 100; ++dash) {
            EXPECT_EQ(InkInColumn(picture, int(left + (dash + 0.3f) * period)), 5) << start << ' ' << dash;
            EXPECT_EQ(InkInColumn(picture, int(left + (dash + 0.85f) * period)), 0) << start << ' ' << dash;
        }
    }

    // A corner 6 pixels above the view, of a stroke 20 wide: its lower 4 rows lie in the view.
    const auto graph = Graph(StyleGraphs::ScreenSymbolizationGraph());
    const auto stroke = Make<LineStroke>();
    stroke->LineWeightInDeviceUnits(20);
    graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
    const float above = kHeight / 2 + 6;
    const PixelImage picture = Draw(*ListWorldOf({Styled({{-100, above, 0}, {100, above, 0}, {100, 0, 0}}, graph)}));
    // The middle column is far from the leg that comes down at x = 100, so it shows the horizontal
    // part alone.
    EXPECT_EQ(InkInColumn(picture, kWidth / 2), 4);
}

TEST_F(StrokeFragments, AWideStrokeReachesInFromANodeWhollyOutsideTheView) {
    // In pixels, y downward; a line 2 pixels below the view, of a stroke 20 wide: its upper 8 rows lie in the view.
    UseCamera(PixelCamera(kWidth, kHeight));
    const Points line = {{100, kHeight + 2, 0.5f}, {400, kHeight + 2, 0.5f}};
    for (const UString* name :
         {StyleGraphs::ScreenSymbolizationGraph(), StyleGraphs::Symbolize(), StyleGraphs::ModelSymbolizationGraph()}) {
        for (const bool inDeviceUnits : {true, false}) {
            const auto graph = Graph(name);
            const auto stroke = Make<LineStroke>();
            if (inDeviceUnits)
                stroke->LineWeightInDeviceUnits(20);
            else
                stroke->LineWeight(20 / LineStroke::Evaluate(1, StylizationEngine::CurrentRenderer()));
            graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
            const PixelImage picture = Draw(*ListWorldOf({Styled(line, graph)}));
            EXPECT_EQ(InkInColumn(picture, kWidth / 2), 8) << ToUTF8(name->View()) << ' ' << inDeviceUnits;
            // Column 50 is 50 pixels left of the line's start, farther than half the stroke's
            // width reaches.
            EXPECT_EQ(InkInColumn(picture, 50), 0) << ToUTF8(name->View()) << ' ' << inDeviceUnits;
        }
    }
}

TEST_F(StrokeFragments, ANodeUnderTwoGroupsHasItsStyledLinesAtBoth) {
    // In pixels, y downward: bands widened in model units face such a view.
    UseCamera(PixelCamera(kWidth, kHeight));
    for (const UString* name :
         {StyleGraphs::Symbolize(), StyleGraphs::ModelSymbolizationGraph(), StyleGraphs::SymbolPatternGraph()}) {
        const auto graph = Graph(name);
        Dash(*graph,
             name == StyleGraphs::SymbolPatternGraph() ? StyleParameters::LinePattern() : StyleParameters::LineStyle(),
             5);
        const auto node = Styled({{156, 32, 0.5f}, {356, 32, 0.5f}}, graph);
        const auto shared = ListWorldOf();
        const auto above = GroupOf(shared, {node});
        // The second group shows the same shared list 64 rows lower, so the line at row 32 appears
        // again at row 96, in the other half of the picture.
        const auto below = GroupOf(shared, {}, mat4f::Translation({0, kHeight / 2, 0}));
        const PixelImage picture = Draw(*ListWorldOf({above, below}));

        int rowsAbove = 0;
        int rowsBelow = 0;
        for (int y = 0; y < kHeight; ++y) {
            int ink = 0;
            for (int x = 0; x < kWidth; ++x)
                ink += ReadPixel(picture, x, y).x > 0.5f;
            (y < kHeight / 2 ? rowsAbove : rowsBelow) += ink > 0;
        }
        EXPECT_GT(rowsAbove, 0) << ToUTF8(name->View());
        // If the result for one place were taken for both, one half would stay without ink and the
        // counts would differ.
        EXPECT_EQ(rowsBelow, rowsAbove) << ToUTF8(name->View());
    }
}

TEST_F(StrokeFragments, AWideLineIsCutAtTheEyeAndOneBehindItDoesNotEndTheRun) {
    UseCamera(PerspectiveCamera(float(kWidth) / kHeight));
    Symbols::LineBuffer lines;
    // Each point passes the number of points already in the buffer as its line ID, 0 to 3. The
    // last one is found again in the second contour, so the cut has kept the sources.
    for (const vec3d& point : {vec3d(0, 0, 0), vec3d(1, 0, -20), vec3d(2, 0, -20), vec3d(0, 0, 5)})
        lines.LineTo(point, {.lineID = std::uint32_t(lines.PointCount())});
    const auto trimmed = TrimLineBuffer(Context(), *Context().ViewProjMatrix(), lines);
    ASSERT_EQ(trimmed->ContourCount(), 2);
    EXPECT_GT(trimmed->Contour(0).back().x, kWidth);
    EXPECT_EQ(trimmed->SegmentSource(1, 0).lineID, 3u);

    const auto graph = Graph(StyleGraphs::Symbolize());
    Dash(*graph, StyleParameters::LinePattern(), 5);
    AttributeLODList cache;
    // The first line is in front of the eye, the second lies in its plane and leaves nothing to
    // draw. The run must still succeed, with one result rather than two.
    for (const float z : {-20.0f, 0.0f})
        cache.AddCache(cache.BaseDataID(), nullptr, Item({{0, 0, z}, {1, 0, z}}).Get(), kFinestLOD);
    // The graph is interpreted directly and not through a draw, so the engine has to be supplied
    // by hand.
    graph->Input(StyleParameters::SymbolEngine())->AsObject(StylizationEngine::Current());

    const auto state = TraversalState::NewTraversalState();
    StyleGraphContext run{&Context(), state.get(), &cache};
    EXPECT_TRUE(graph->Interpret(&run));
    EXPECT_EQ(cache.GetCacheContainer(cache.BaseDataID(), graph->RootOutput()->AsStringList()[0], kFinestLOD).Count(),
              1);
}

TEST_F(StrokeFragments, DotsInTheirSymbolsColorSurviveTheWayToTheScreen) {
    const std::string_view dots = R"(<SymbolDefinition><AtPoints><Polyline points="0,0" weight="5" color="#00FF00"/>
                                     </AtPoints></SymbolDefinition>)";
    const auto graph = Graph(StyleGraphs::Symbolize());
    graph->Input(StyleParameters::LineStyle())
        ->AsObject(LineStyleCache::Current()->Acquire<char>(dots.data(), dots.size(), 1, 1, {}, false));
    // With this input set the dots are green as the symbol says; the node's own material is red.
    graph->Input(StyleParameters::GetEffectInstFromStroke())->AsBool(true);
    const auto draw = [&] { Draw(*ListWorldOf({Styled({{-50, 0.5f, 0}, {50, 0.5f, 0}}, graph)})); };

    for (const ERendererType type : {ERendererType::Geometry, ERendererType::Shader}) {
        StylizationEngine::Current()->ActivateRenderer(type);
        draw();
        // The symbol puts a dot on the points of the line only. A place slightly above the end at
        // x = 50 is still inside the dot, while the middle of the line has no point and stays
        // black.
        EXPECT_THAT(ColorAt({50, 3, 0}), IsColor(kGreen));
        EXPECT_THAT(ColorAt({0, 0.5f, 0}), IsColor(kBlack));
    }

    StylizationEngine::Current()->MaxPrimitives(0);
    draw();
    EXPECT_THAT(ColorAt({0, 0.5f, 0}), IsColor(kRed)) << "over budget, the line stays plain";
}

TEST_F(StrokeFragments, APatternForPixelsLeavesTheDepthOfItsInput) {
    const auto wrapper = Make<LineBufferWrapper>();
    wrapper->mLines = Item({{0, 0, 0.5f}, {99, 0, 0.5f}})->GetEditableLineBuffer()->GenerateLineBuffer();
    const auto pattern = Make<LinePatternFragment>();
    pattern->Input(StyleParameters::LinePattern())->AsObject(StyleOf(L":/symbols/Dashed.xml"));
    pattern->Input(StyleParameters::SymbolEngine())->AsObject(StylizationEngine::Current());

    const auto dashes = Through<RenderItem>(pattern, wrapper);
    // The dashes get a tiny depth of their own, but it must not be written into the wrapper's
    // buffer, which is the input of the run and keeps 0.5.
    EXPECT_FLOAT_EQ(PositionsOf(*SimpleMeshOf(dashes->RenderGeometry()))[0].z, 1e-6f);
    EXPECT_EQ(wrapper->mLines->Points()[0].z, 0.5);
}

TEST_F(StrokeFragments, ThinContoursOfOneSourceShareAMappingRecord) {
    Symbols::LineBuffer lines;
    // Four contours of two points each; the first two share source 4, and the one of source 5 has
    // no length.
    for (const auto& [line, length] : {std::pair{4u, 1.0}, {4u, 1.0}, {5u, 0.0}, {6u, 1.0}}) {
        lines.MoveTo({}, {0, 1, line});
        lines.LineTo({length, 0, 0});
    }
    const auto mappingsOf = [](const AutoPtr<IRenderGeom>& geometry) {
        return geometry->GetAttachment<LineMappings>(LineMappings::AttachmentID());
    };

    const GeomList geometries = LineBufferToRenderGeoms(Context(), lines, true);
    ASSERT_EQ(geometries.size(), 2u);
    using Records = std::vector<LineMappingDesc>;
    // Two vertices for each contour that has a length: the two of source 4 are merged into
    // vertices 0 to 3, source 5 is missing, and source 6 follows at 4 to 5.
    EXPECT_EQ(mappingsOf(geometries[0])->mRecords, (Records{{0, 3, 0, 1, 4}, {4, 5, 0, 1, 6}}));
    // One vertex for each contour, and the one without length counts here too: source 4 has 0 to
    // 1, source 5 has 2, source 6 has 3.
    EXPECT_EQ(mappingsOf(geometries[1])->mRecords, (Records{{0, 1, 0, 1, 4}, {2, 2, 0, 1, 5}, {3, 3, 0, 1, 6}}));
    // The geometries of one call refer to the same source object, while a second call makes
    // another.
    EXPECT_EQ(mappingsOf(geometries[0])->mpSource, mappingsOf(geometries[1])->mpSource);
    EXPECT_NE(mappingsOf(geometries[0])->mpSource,
              mappingsOf(LineBufferToRenderGeoms(Context(), lines, true)[0])->mpSource);
}

TEST_F(StrokeFragments, ALoopHasASausageForItsClosingSegment) {
    const auto sausage = Make<SausageFragment>();
    // At this width even segments of 10 get a sausage each; a narrower stroke would take several
    // together. The counter then shows 4: three sides and the closing one.
    sausage->Input("lineWeight"_id)->AsFloat(24);
    Through(sausage, Item({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true));
    EXPECT_EQ(sausage->Input("accIndex"_id)->AsInt(), 4);
}

TEST_F(StrokeFragments, ASausageKeepsItsColorWhateverItsFragmentOrACloneDrawsNext) {
    const auto strokeOf = [&](const AutoPtr<SausageFragment>& sausage, const vec3f& color) {
        sausage->Input("strokeColor"_id)->AsFloat3(color);
        // Holding the effect instance keeps it alive, so equal pointers mean that it was really
        // reused.
        return AutoPtr(Through<RenderItem>(sausage, Item({{0, 0, 0}, {50, 0, 0}}))->EffectInst());
    };
    const auto sausage = Make<SausageFragment>();
    const auto red = strokeOf(sausage, kRed.XYZ());
    // The same color gives the same instance again. Another color must not be written into that
    // instance, since the geometry drawn earlier still refers to it.
    EXPECT_EQ(strokeOf(sausage, kRed.XYZ()), red);

    strokeOf(sausage->Clone(), kGreen.XYZ());
    strokeOf(sausage, kWhite.XYZ());
    EXPECT_EQ(red->Values().AsFloat3(red->IndexOf("gColor"_id)), kRed.XYZ());
}

TEST(SymbolizationFragment, LargerNodesAreRefinedLess) {
    // Radius, level of detail, bound and expected level. The levels fit 16 less the whole part of
    // log2 of the radius, but at least 1: 1000 gives 16 - 9 = 7, and a million would give -3 and
    // is held at 1. A radius of 0, or a level of detail of 3 under a bound of 4, gives -1.
    const std::tuple<float, int, int, int> cases[] = {{1, 15, -1, 16}, {1000, 15, -1, 7}, {1e6f, 15, -1, 1},
                                                      {1, 0, -1, 16},  {0, 15, -1, -1},   {1, 3, 4, -1}};
    for (const auto& [radius, lod, bound, level] : cases)
        EXPECT_EQ(SymbolizationFragment::ComputeRefineLevel(radius, lod, bound), level);
}

TEST_F(StrokeFragments, ASausageTakesItsRowOfTheAtlas) {
    // Row r has the ink r/16, so that the opacity that is read back names the row.
    PixelImage rows = FilledImage(4, 256, kWhite);
    for (int row = 1; row < 16; ++row) {
        // Ink is the darkness of the paper, so row 4 gets a grey of 0.75. Row 0 stays white and
        // would read back as no ink at all.
        const float paper = 1 - float(row) / 16;
        CopyPixels(FilledImage(4, 16, {paper, paper, paper, 1}), {0, 0}, {4, 16}, rows, {0, row * 16});
    }
    const auto atlas = Make<ASimpleTexture>(&Device(), TextureDesc{.format = rows.format, .width = 4, .height = 256});
    atlas->Write(rows);

    const auto graph = Graph(StyleGraphs::StrokeGraph());
    graph->Input("SausageFragment_texture"_id)->AsObject(Make<TextureInstance>(atlas));
    graph->Input("SausageFragment_strokeColor"_id)->AsFloat3({1, 1, 0});
    AParameter& counter = *graph->Input("SausageFragment_accIndex"_id);
    UseCamera(PixelCamera(kWidth, kHeight));
    const auto world = ListWorldOf({Styled({{50, 64, 0.5f}, {450, 64, 0.5f}}, graph)});

    // A stroke of 400 pixels takes one of the last three rows, by the counter after it is raised.
    for (const auto& [before, row] : {std::pair{0, 14}, {1, 15}, {2, 13}, {-3, 14}, {INT_MAX, 15}}) {
        counter.AsInt(before);
        const PixelImage picture = Draw(*world);
        DumpPicture(picture, "sausage-row-" + std::to_string(row));
        EXPECT_EQ(InkInColumn(picture, 250), 16) << before;
        EXPECT_THAT(Pixel(250, 64), IsColor({1, 1, 0, float(row) / 16}, 1.0f / 64)) << before;
    }

    const Points corner{{10, 10, 0.5f}, {20, 10, 0.5f}, {20, 20, 0.5f}};
    // Two legs of 10 pixels: at a width of 16 they are drawn as one sausage, at 24 as two.
    for (const auto& [width, sausages] : {std::pair{16.f, 1}, {24.f, 2}}) {
        counter.AsInt(0);
        graph->Input("SausageFragment_lineWeight"_id)->AsFloat(width);
        Graphics::ListOfNodes nodes;
        for (int i = 0; i < 50; ++i)
            nodes.push_back(Styled(corner, graph));
        Draw(*BSPWorldOf(nodes), StdDrawAgents(), true);
        // The 50 nodes share one graph and thus one counter, and they are drawn in parallel. An
        // increment lost between threads would make the sum smaller than 50 or 100.
        EXPECT_EQ(counter.AsInt(), 50 * sausages);
    }
}

TEST_F(StrokeFragments, EachClassOfLengthTakesItsRowsAndItsShareOfTheAtlas) {
    // One atlas names the row in its ink, the other how far along the atlas a pixel reads.
    const auto atlasOf = [&](const auto& inkAt) {
        PixelImage image = FilledImage(64, 256, kWhite);
        // Starts at 16 so that row 0 stays white.
        for (int y = 16; y < 256; ++y)
            for (int x = 0; x < 64; ++x) {
                const float paper = 1 - inkAt(x, y);
                WritePixel(image, x, y, 0, {paper, paper, paper, 1});
            }
        const auto atlas =
            Make<ASimpleTexture>(&Device(), TextureDesc{.format = image.format, .width = 64, .height = 256});
        atlas->Write(image);
        return Make<TextureInstance>(atlas);
    };
    const auto rows = atlasOf([](int, int y) { return float(y / 16) / 16; });
    const auto along = atlasOf([](int x, int) { return (float(x) + 0.5f) / 64; });

    const auto graph = Graph(StyleGraphs::StrokeGraph());
    graph->Input("SausageFragment_strokeColor"_id)->AsFloat3({1, 1, 0});
    AParameter& counter = *graph->Input("SausageFragment_accIndex"_id);
    UseCamera(PixelCamera(kWidth, kHeight));

    // Longer than 45, 90, 181 and 362 pixels are the classes 3, 6, 9 and 12; the three rows of a class follow the
    // rows of the class before, and each class reads twice as far along the atlas. The first stroke of a frame takes
    // the second row of its class.
    const std::pair<float, int> cases[] = {{20, 0},  {45, 0},  {46, 3},  {90, 3},   {91, 6},
                                           {181, 6}, {182, 9}, {362, 9}, {363, 12}, {400, 12}};
    for (const auto& [length, lengthClass] : cases) {
        SCOPED_TRACE(length);
        const auto world = ListWorldOf({Styled({{50, 64, 0.5f}, {50 + length, 64, 0.5f}}, graph)});
        const int x = 50 + int(0.75f * length);
        // Class 0 reads 1/16 of the atlas, and each further class doubles it: 2/16, 4/16, 8/16,
        // and the whole for class 12.
        const float share = float(1 << (lengthClass / 3)) / 16;

        // Starting from 0, the counter is raised to 1, which selects the second row of the class.
        // Its rows begin at lengthClass + 1, so class 3 has 4 to 6 and the stroke reads row 5.
        counter.AsInt(0);
        graph->Input("SausageFragment_texture"_id)->AsObject(rows);
        EXPECT_NEAR(ReadPixel(Draw(*world), x, 64).w, float(lengthClass + 2) / 16, 1.0f / 64);
        EXPECT_EQ(counter.AsInt(), 1);

        graph->Input("SausageFragment_texture"_id)->AsObject(along);
        const PixelImage picture = Draw(*world);
        DumpPicture(picture, "sausage-share-" + std::to_string(int(length)));
        // The position is taken at the pixel's centre. For length 20, x is 65 and u = 15.5 / 20 =
        // 0.775, so the ink expected is 0.775 / 16, about 0.048.
        const float u = (float(x) + 0.5f - 50) / length;
        EXPECT_NEAR(ReadPixel(picture, x, 64).w, share * u, 1.0f / 128);
    }
}

TEST_F(StrokeFragments, EveryGraphForLinesDrawsTheSameInParallel) {
    for (const char* name : {"Symbolize", "ScreenSymbolizationGraph", "ModelSymbolizationGraph", "SymbolPatternGraph",
                             "JitterGraph", "JitterSymbolGraph", "LineExtensionGraph", "JitterLineExtensionGraph",
                             "LineExtensionSymbolGraph", "WiggleGraph", "WiggleSymbolGraph"}) {
        const auto graph = Graph(InternA(name));
        ASSERT_TRUE(graph) << name;
        Graphics::ListOfNodes nodes;
        // Makes 24 nodes that hang on one graph, so the threads of the parallel draw run the same
        // fragments at the same time.
        for (float x = -240; x < 240; x += 20)
            nodes.push_back(Styled({{x, -40, 0}, {x + 9, 0, 0}, {x, 40, 0}}, graph));
        const auto world = BSPWorldOf(nodes);

        const PixelImage parallel = Draw(*world, StdDrawAgents(), true);
        // Ensures that something substantial was drawn; two empty pictures would also be equal.
        EXPECT_GT(CountDifferences(parallel, FilledImage(kWidth, kHeight, kBlack)), 1500) << name;
        EXPECT_EQ(CountDifferences(parallel, Draw(*world)), 0) << name;
    }
}

TEST_F(StrokeFragments, ClonesOfAGraphHaveInputsOfTheirOwn) {
    const auto graph = Graph(StyleGraphs::WiggleSymbolGraph());
    ASSERT_EQ(graph->GetFragments().size(), 7u);
    EXPECT_FALSE(graph->RootOutput()->IsCacheable());
    EXPECT_EQ(graph->RootOutput()->AsStringList()[0], "LineWeightFragment.LineWeightFragment"_id);

    graph->Input("WiggleFragment_sketch"_id)->AsFloat(9);
    // A graph taken from the factory after the change still has the initial 3, so the graphs do
    // not share their inputs.
    EXPECT_EQ(Graph(StyleGraphs::WiggleSymbolGraph())->Input("WiggleFragment_sketch"_id)->AsFloat(), 3);
}

TEST_F(StrokeFragments, EachFragmentPassesOnWhatItDoesNotHandle) {
    using Elements = std::vector<AutoPtr<ARefCounted>>;
    // Elements that a fragment for lines may meet but cannot treat: triangles, a line item in
    // double precision, an item without geometry and a wrapper without lines.
    const AutoPtr<ARefCounted> triangles = Make<RenderItem>(QuadMesh().Get(), Solid(kRed).Get());
    const AutoPtr<ARefCounted> precise = Make<StylizedLineItem<double>>(
        RenderItem(MeshOf(EPrimitiveType::LineStrip, {{0, 0, 0}, {9, 0, 0}}).Get(), Solid(kRed).Get()), nullptr);
    const AutoPtr<ARefCounted> empty = Make<LineItem>(RenderItem(), nullptr);
    const AutoPtr<ARefCounted> bare = Make<LineBufferWrapper>();

    const Elements all{triangles, precise, empty, bare};
    // Pairs a fragment with elements that it must pass on. Where a list is shorter than the full
    // one, the elements left out are not tested with that fragment.
    const std::pair<AutoPtr<StyleFragment>, Elements> cases[] = {
        {Make<ToStylizationDataTypeFragment>(), {triangles, empty, bare}},
        {Make<ModelToScreenLineFragment>(), all},
        {Make<ScreenToModelLineFragment>(), all},
        {Make<SausageFragment>(), all},
        {Make<JitterFragment>(), all},
        {Make<LineExtensionFragment>(), all},
        {Make<OvershootFragment>(), all},
        {Make<WiggleFragment>(), all},
        {Make<SymbolizationFragment>(), {triangles, precise, bare}},
        {Make<LinePatternFragment>(), {triangles, precise, empty}},
        {Make<LineWeightFragment>(), all},
    };
    for (const auto& [fragment, elements] : cases)
        EXPECT_EQ(RunOver(fragment, elements), elements) << ToUTF8(TextOf(fragment->Name()));
}

TEST_F(StrokeFragments, WhatNeedsTheMissingEngineEndsTheRun) {
    const auto wrapper = Make<LineBufferWrapper>();
    wrapper->mLines = Item({{0, 0, 0}, {99, 0, 0}})->GetEditableLineBuffer()->GenerateLineBuffer();
    wrapper->mSourceItem = Make<RenderItem>();
    wrapper->mStroke = Make<LineStroke>(Symbols::SE_LineStroke{.weight = 3});

    // The SymbolEngine input is deliberately left unset, in contrast to the test in which the
    // pattern draws its dashes.
    const auto pattern = Make<LinePatternFragment>();
    pattern->Input(StyleParameters::LinePattern())->AsObject(StyleOf(L":/symbols/Dashed.xml"));
    const AutoPtr<StyleFragment> weight = Make<LineWeightFragment>();
    for (const AutoPtr<StyleFragment>& fragment : {AutoPtr<StyleFragment>(pattern), weight})
        EXPECT_FALSE(RunOver(fragment, {wrapper})) << ToUTF8(TextOf(fragment->Name()));

    // Symbols are laid only along a node of some size, which needs the engine.
    const auto symbols = Make<SymbolizationFragment>();
    symbols->Input(StyleParameters::LineStyle())->AsObject(StyleOf(L":/symbols/Dashed.xml"));
    const AutoPtr<ARefCounted> line = Item({{0, 0, 0}, {99, 0, 0}});
    // The box has a length of 2, so symbols are to be laid and the run fails for want of the
    // engine. With the default box in the next call the line passes as a plain item of one
    // primitive instead.
    EXPECT_FALSE(RunOver(symbols, {line}, SBox3({0, 0, 0}, {2, 0, 0})));
    const auto plain = RunOver(symbols, {line});
    ASSERT_TRUE(plain && plain->size() == 2);
    EXPECT_EQ(InterfaceCast<RenderItem>(plain->front().Get())->RenderGeometry()->PrimitiveCount(), 1);
}

TEST(WigglePolyline, LeavesTheRandomNumbersOfTheHostAlone) {
    // Only a new process has yet to make its noise.
    AcrossProcesses([](const std::wstring&) {},
                    [](const std::wstring&) {
                        // Records which number follows the first one after seed 7. The same steps
                        // are then repeated with a wiggle in between: had it drawn from std::rand
                        // or seeded it, another number would follow.
                        std::srand(7);
                        std::rand();
                        const int next = std::rand();

                        std::srand(7);
                        std::rand();
                        EditableLineBuffer lines(*MeshOf(EPrimitiveType::LineStrip, {{0, 0, 0}, {99, 0, 0}}), nullptr);
                        WigglePolyline({}).Wiggle(lines);
                        // Shows that the line was split, so the wiggle did run and had to make its
                        // noise.
                        EXPECT_GT(lines.VertexCount(), 2);
                        EXPECT_EQ(std::rand(), next);
                    });
}

} // namespace
} // namespace QEL::Testing
