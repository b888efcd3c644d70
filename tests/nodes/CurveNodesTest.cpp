/*
 * Checks how curve nodes turn their models into vertex buffers, boxes and pixels. A node samples
 * its curve for a level of detail when it is realized, may take its buffers from a shared cache,
 * and places the result with its world matrix. The tests change models, matrices, cameras or host
 * callbacks between two realizations and check that nothing stale remains. Expected positions come
 * from exact formulas in model coordinates or from coordinates worked out by hand.
 */
#include <qel/nodes/curves/CircleNodes.h>
#include <qel/nodes/curves/CurveNodes.h>
#include <qel/nodes/curves/LinearNodes.h>
#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/math/Segments.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <support/Geometry.h>
#include <support/Pictures.h>
#include <support/Realized.h>
#include <support/Scenes.h>
#include <support/WorldTest.h>

#include <functional>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;

/// The control points of a quadratic piece.
using Piece = std::array<vec3d, 3>;

double DistanceToPieces(const vec3d& point, const std::vector<Piece>& pieces) {
    // The piece is replaced by 200 chords. For the most strongly bent piece used here they stray
    // from the curve by about 3e-5, below the 1e-4 allowed by the test; with 100 steps the error
    // would be four times as large and exceed it.
    constexpr int kSteps = 200;
    double nearest = SBox3::kInfinity;
    for (const Piece& p : pieces) {
        // Repeated interpolation between the control points gives the point of the quadratic piece
        // at t.
        const auto at = [&](double t) { return Lerp(Lerp(p[0], p[1], t), Lerp(p[1], p[2], t), t); };
        // The counter is a double so that i / kSteps is not an integer division, which would give
        // 0 for every step.
        for (double i = 0; i < kSteps; ++i)
            nearest =
                std::min(nearest, Distance(point, ClosestPointOnSegment(at(i / kSteps), at((i + 1) / kSteps), point)));
    }
    return nearest;
}

struct CurveCase {
    AutoPtr<APrimitiveNode> node;
    /// Zero on the curve, in model coordinates.
    std::function<double(const vec3d&)> distance;
};

// One node for each kind of curve, with a function that vanishes on that curve. The functions work
// in double for both values of T, so the float and the double nodes are measured against the same
// shape.
template <class T>
std::vector<CurveCase> EveryCurve() {
    using Points = ListOfPoints3D<T>;
    const vec3<T> center(3, 4, 5);
    // Zero on the ellipse around (3, 4, 5), but scaled by the radii elsewhere, so it is no true
    // distance. For arcs it accepts points on the whole ellipse and does not check where the arc
    // ends.
    const auto offEllipse = [](double rx, double ry) {
        return [=](const vec3d& p) { return std::hypot(std::hypot((p.x - 3) / rx, (p.y - 4) / ry) - 1, p.z - 5); };
    };
    // Straight lines are given as pieces too: with the control points a, a, b the point at t is a
    // + t * t * (b - a), which stays on the segment.
    const auto offPieces = [](std::vector<Piece> pieces) {
        return [=](const vec3d& p) { return DistanceToPieces(p, pieces); };
    };

    const Points corners{{1, 1, 0}, {3, 5, 0}, {7, 5, 2}, {9, 1, 2}};
    const auto [a, b, c, d] = std::array{vec3d(corners[0]), vec3d(corners[1]), vec3d(corners[2]), vec3d(corners[3])};

    // A middle weight of sqrt(0.5), the cosine of 45 degrees, makes this rational curve an exact
    // quarter circle of radius 2 around the centre, from (5, 4, 5) to (3, 6, 5).
    const auto quarter = Make<NurbsCurve<T>>(Points{{5, 4, 5}, {5, 6, 5}, {3, 6, 5}}, SplineBasis::Bezier(3),
                                             std::vector<T>{1, std::sqrt(T(0.5)), 1});
    // Starts where the quarter circle ends and has the same centre and radius, so the list of both
    // can be checked with a single circle.
    const auto arc = Make<CircleArc<T>>(center, vec3<T>(3, 6, 5), vec3<T>(0, 0, 1), 2);
    const auto list = Make<ListOfCurves<T>>();
    list->Add(quarter);
    list->Add(arc);

    // For the ellipse the long axis of 3 points along y, hence the swapped radii 1 and 3. The
    // B-spline of degree 2 with four control points consists of two quadratic pieces that meet in
    // the middle between b and c.
    return {
        {Make<CircleNode<T>>(Make<Circle<T>>(center, 2, vec3<T>(0, 0, -1))), offEllipse(2, 2)},
        {Make<CircleArcNode<T>>(arc), offEllipse(2, 2)},
        {Make<EllipseNode<T>>(Make<Ellipse<T>>(center, vec3<T>(0, 1, 0), vec3<T>(1, 0, 0), 3, 1)), offEllipse(1, 3)},
        {Make<EllipseArcNode<T>>(Make<EllipseArc<T>>(EllipseArcImp<T>{center, {1, 0, 0}, {0, 1, 0}, 3, 1, 1, 4})),
         offEllipse(3, 1)},
        {Make<NurbsCurveNode<T>>(quarter), offEllipse(2, 2)},
        {Make<CurveNode<T>>(list), offEllipse(2, 2)},
        {Make<BezierCurveNode<T>>(Make<BezierCurve<T>>(Points(corners.begin(), corners.end() - 1))),
         offPieces({{a, b, c}})},
        {Make<BSplineCurveNode<T>>(Make<BSplineCurve<T>>(corners, 2)),
         offPieces({{a, b, (b + c) / 2}, {(b + c) / 2, c, d}})},
        {Make<PolylineNode<T>>(Make<Polyline<T>>(corners)), offPieces({{a, a, b}, {b, b, c}, {c, c, d}})},
        {Make<LineSegmentNode<T>>(Make<LineSegment<T>>(corners[1], corners[2])), offPieces({{b, b, c}})},
    };
}

/// Faces the default camera.
AutoPtr<CircleNode<float>> CircleAt(const vec3f& center, float radius, bool filled = false) {
    const auto circle = Make<Circle<float>>(center, radius, vec3f(0, 0, -1));
    circle->Fillable(filled);
    return Make<CircleNode<float>>(circle);
}

class CurveNodes : public WorldTest {
public:
    // The expected ends and pixel counts below rely on this size: the default view shows x and y
    // from -64 to 64, one unit per pixel.
    CurveNodes() : WorldTest(128, 128) {}

    // The Realized object is gone when this returns, and the raw pointer owns nothing. It is meant
    // for comparing addresses or reading a buffer while its node is still alive.
    AVertexBuffer* VerticesOf(ARenderNode& node, int lod = kFinestLOD) const {
        return Realized(Context(), node, lod).Mesh().VertexBuffer();
    }
};

TEST_F(CurveNodes, RealizedVerticesLieOnTheCurveAndInTheBox) {
    RandomGeometry random;
    for (const auto& cases : {EveryCurve<float>(), EveryCurve<double>()}) {
        for (const auto& [node, distance] : cases) {
            SCOPED_TRACE(ToUTF8(node->ClassName()));
            const mat4d placement = mat4d::Scaling(2) * random.Placement(10);
            // The node receives the matrix in single precision, while the check below inverts the
            // double one. The tolerance of 1e-4 and the inflated box absorb that rounding.
            node->WorldMatrix(Make<SharedMatrix>(mat4f(placement)).Get());

            SBox3 box = node->WorldBox();
            box.Inflate(1e-4);
            const std::vector<vec3d> positions = Realized(Context(), *node, 9).WorldPositions();
            ASSERT_GE(positions.size(), 2u);
            // Vertices that had all fallen onto one point of the curve would pass the distance
            // check, so the first and the middle one must lie clearly apart.
            EXPECT_GT(Distance(positions[0], positions[positions.size() / 2]), 1);

            for (const vec3d& position : positions) {
                // The distance functions work in model coordinates, so the world position is first
                // taken back through the inverse placement.
                EXPECT_LT(distance(TransformPoint(position, Inverse(placement))), 1e-4);
                EXPECT_TRUE(box.Contains(position));
            }
        }
    }
}

TEST_F(CurveNodes, WithoutAModelThereIsNothing) {
    for (const CurveCase& curve : EveryCurve<float>()) {
        // Removing the model must leave an empty box, no items to draw and a vertex count of zero,
        // without failing for any kind of curve.
        curve.node->Model(nullptr);
        EXPECT_TRUE(curve.node->WorldBox().IsEmpty());
        EXPECT_EQ(Realized(Context(), *curve.node).ItemCount(), 0);
        EXPECT_EQ(curve.node->VertexCountOfLOD(kFinestLOD), 0);
    }
}

TEST_F(CurveNodes, VertexCountsAreEstimatedUntilRealized) {
    const auto circle = CircleAt({}, 1);
    // These two counts are estimates, since nothing has been sampled yet. Calling VerticesOf()
    // before them would replace them with real counts and defeat the check.
    EXPECT_EQ(circle->VertexCountOfLOD(7), 29);
    EXPECT_EQ(circle->VertexCountOfLOD(0), 0);
    const int coarsest = VerticesOf(*circle, 0)->VertexCount();
    EXPECT_EQ(circle->VertexCountOfLOD(0), coarsest);
    const int atSeven = VerticesOf(*circle, 7)->VertexCount();
    EXPECT_EQ(circle->VertexCountOfLOD(7), atSeven);

    const auto polyline =
        Make<PolylineNode<float>>(Make<Polyline<float>>(ListOfPoints3D<float>{{}, {1, 0, 0}, {1, 1, 0}}));
    // A polyline has the same corners at every level, so both calls return one buffer. It is
    // recorded under the finest level alone: the realized count for level 3 is 0, yet
    // VertexCountOfLOD(3) falls back to the 3 vertices of that buffer.
    EXPECT_EQ(VerticesOf(*polyline, 3), VerticesOf(*polyline, 9));
    EXPECT_EQ(polyline->RealizedVertexCountOfLOD(3), 0);
    EXPECT_EQ(polyline->RealizedVertexCountOfLOD(kFinestLOD), 3);
    EXPECT_EQ(polyline->VertexCountOfLOD(3), 3);
}

TEST_F(CurveNodes, EqualFormsShareTheirBuffersAlsoInAParallelWalk) {
    ListOfNodes circles;
    // A grid of 20 columns and 10 rows, with radii from 1 to 7. Centres and radii differ, so one
    // buffer can serve all circles only if each node's matrix supplies its size and place.
    for (int i = 0; i < 200; ++i)
        circles.push_back(CircleAt({i % 20 - 10.0f, i / 20 - 5.0f, 0}, 1 + i % 7));
    Walk(CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id}), *BSPWorldOf(circles), true);

    const auto shared = BufferCache::Shared().Find<AVertexBuffer>("Unit.Circle.64.1.0.VB"_id);
    ASSERT_TRUE(shared);
    for (const auto& circle : circles) {
        ASSERT_TRUE(circle->HasAll(NodeFlags::Realized));
        EXPECT_EQ(VerticesOf(*circle), shared.Get());
    }
    // Another level of detail needs other vertices and so has a buffer of its own.
    EXPECT_NE(VerticesOf(*circles[0], 7), shared.Get());

    const auto styled = CircleAt({}, 1);
    // The style graph is attached before the node is realized. The buffer then has no name, so it
    // is not the one shared through the cache.
    styled->AttachedStyleGraph(Make<StyleGraph>().Get());
    EXPECT_EQ(VerticesOf(*styled)->Name(), nullptr);
}

TEST_F(CurveNodes, EveryNodeOfASharedFilledFormDrawsItsArea) {
    constexpr float kRadius = 28;
    // With radius 28 and centres at -32 and 32 the discs cover x from -60 to -4 and from 4 to 60.
    // They neither touch nor leave the view, so each colour's pixels can be counted on their own.
    const auto first = CircleAt({-32, 0, 0}, kRadius, true);
    const auto second = CircleAt({32, 0, 0}, kRadius, true);
    second->EffectInst(Solid(kRed).Get());

    EXPECT_EQ(VerticesOf(*first), VerticesOf(*second));
    EXPECT_NE(VerticesOf(*first), VerticesOf(*CircleAt({}, kRadius)));
    // This is the second node of the form, which finds the vertices already made. It must still
    // get its triangles: 64 corners give 62 triangles, or 186 indices.
    const Realized disc(Context(), *second);
    EXPECT_EQ(disc.Mesh().PrimitiveType(), EPrimitiveType::TriangleList);
    EXPECT_EQ(disc.Mesh().IndexBuffer()->IndexCount(), 3 * 64 - 6);

    const PixelImage picture = Draw(*ListWorldOf({first, second}));
    // About 2463 pixels, with 2 percent or 49 pixels allowed for the border and for the 64
    // straight sides.
    const double area = kPi<double> * kRadius * kRadius;
    EXPECT_NEAR(CountPixels(picture, kWhite), area, area * 0.02) << "the default effect";
    EXPECT_NEAR(CountPixels(picture, kRed), area, area * 0.02);
}

TEST_F(CurveNodes, AnAreaThatCannotBeTriangulatedStaysAnOutline) {
    // The three points lie on one line, so the closed shape has no area to fill.
    const auto flat = Make<Polyline<float>>(ListOfPoints3D<float>{{}, {1, 0, 0}, {2, 0, 0}}, true);
    flat->Fillable(true);
    const auto node = Make<PolylineNode<float>>(flat);

    EXPECT_EQ(Realized(Context(), *node).Mesh().PrimitiveType(), EPrimitiveType::LineStrip);
    // The closed outline repeats its first point, which makes four vertices of three. Two
    // realizations of the node must give a single warning.
    EXPECT_EQ(Realized(Context(), *node).Mesh().VertexCount(), 4);
    EXPECT_THAT(Warnings(), ElementsAre("Triangulate Failed!"));
}

TEST_F(CurveNodes, AnAddedCurveShowsAndLeavesTheOthersInPlace) {
    const auto node = Make<CurveNode<double>>(Make<ListOfCurves<double>>());
    node->WorldMatrix(MovedBy({0, 0, 7}).Get());
    node->AddCurve(Make<LineSegment<double>>(vec3d(1, 0, 0), vec3d(2, 0, 0)).Get());
    // Realizes the node between the two additions, so the second one has to replace buffers that
    // already exist.
    EXPECT_EQ(VerticesOf(*node)->VertexCount(), 2);

    node->AddCurve(Make<LineSegment<double>>(vec3d(5, 4, 0), vec3d(9, 4, 0)).Get());
    EXPECT_THAT(Realized(Context(), *node).WorldPositions(),
                ElementsAre(vec3d(1, 0, 7), vec3d(2, 0, 7), vec3d(5, 4, 7), vec3d(9, 4, 7)));
    EXPECT_TRUE(Near(node->WorldBox(), {{1, 0, 7}, {9, 4, 7}}));
}

// The list is sampled anew after an addition, so a curve moved in place before it is drawn where it now lies.
TEST_F(CurveNodes, AnAddedCurveShowsACurveMovedInPlaceWhereItNowLies) {
    const auto first = Make<LineSegment<double>>(vec3d(1, 0, 0), vec3d(2, 0, 0));
    const auto node = Make<CurveNode<double>>(Make<ListOfCurves<double>>());
    node->WorldMatrix(MovedBy({0, 0, 7}).Get());
    node->AddCurve(first.Get());
    EXPECT_EQ(VerticesOf(*node)->VertexCount(), 2);

    // The curve is changed directly and the node is not told. The new place shows up because the
    // next AddCurve() has the whole list sampled again.
    first->Start({-3, 1, 0});
    first->End({-1, 1, 0});
    node->AddCurve(Make<LineSegment<double>>(vec3d(5, 4, 0), vec3d(9, 4, 0)).Get());
    EXPECT_THAT(Realized(Context(), *node).WorldPositions(),
                ElementsAre(vec3d(-3, 1, 7), vec3d(-1, 1, 7), vec3d(5, 4, 7), vec3d(9, 4, 7)));
    EXPECT_TRUE(Near(node->WorldBox(), {{-3, 1, 7}, {9, 4, 7}}));
}

// The matrix carries the model's origin in single precision: one far model must leave no rounding behind for the
// models that replace it, whether the host placed the node or not.
TEST_F(CurveNodes, AModelFarAwayLeavesTheMatrixTrueForTheNext) {
    const mat4f turned = mat4f::Rotation(2, 0.5f) * mat4f::Translation({3, -2, 1});
    for (const bool placed : {false, true}) {
        const AutoPtr<SharedMatrix> placement = placed ? Make<SharedMatrix>(turned) : nullptr;
        const auto node = Make<LineSegmentNode<double>>(Make<LineSegment<double>>(vec3d(), vec3d(1, 0, 0)));
        if (placed) node->WorldMatrix(placement.Get());
        const mat4d world(SharedMatrix::ValuesOf(placement.Get()));
        // Near 1e7 neighbouring floats are 1 apart, so a matrix in single precision loses the 0.3;
        // near 3e6 they are 0.25 apart. An error left behind by the first two models would exceed
        // the tolerance of 1e-5 at 1.3.
        for (const double x : {1e7 + 0.3, -3e6 - 0.7, 1.3}) {
            const auto packet = node->NewChangePacket();
            packet->Flags(ChangeFlags::Model);
            // The cast to a reference throws if the packet is of another type, so a wrong packet
            // cannot pass unnoticed.
            dynamic_cast<CurveChangePacket<double>&>(*packet).NewMathModel(
                Make<LineSegment<double>>(vec3d(x, 0, 0), vec3d(x + 1, 0, 0)).Get());
            packet->UpdateNode();
        }
        const std::vector<vec3d> ends = Realized(Context(), *node).WorldPositions();
        ASSERT_EQ(ends.size(), 2U);
        EXPECT_TRUE(Near(ends[0], TransformPoint(vec3d(1.3, 0, 0), world), 1e-5));
        EXPECT_TRUE(Near(ends[1], TransformPoint(vec3d(2.3, 0, 0), world), 1e-5));
    }
}

TEST_F(CurveNodes, LinesFarAwayDrawAsAtTheOriginInALocale) {
    // The nodes are given the address of this object, so it is declared outside the lambda and
    // outlives them.
    GridLocaleStrategy locales;
    const auto drawAround = [&](const vec3d& place) {
        const ListOfNodes nodes{
            Make<LineSegmentNode<double>>(
                Make<LineSegment<double>>(place + vec3d(-30.25, -9.75, 0), place + vec3d(41.25, 20.75, 0))),
            Make<XLineNode<double>>(Make<XLine<double>>(place + vec3d(0, -40.25, 0), vec3d(1, 0, 0)))};
        for (const auto& node : nodes)
            node->WorldMatrix(mat4d(), &locales);

        // The view moves the place to the origin and then 10 units along z, with the locale that
        // belongs to the place. Both pictures should therefore show the same scene.
        Context().ViewMatrix(mat4d::Translation(vec3d(0, 0, 10) - place), locales.GetLocale(place));
        PixelImage picture = Draw(*ListWorldOf(nodes));
        // The context outlives this call, so the locale is taken off again before the next
        // picture.
        Context().Locale(nullptr);
        return picture;
    };

    const PixelImage near = drawAround({});
    // The horizontal line crosses 128 pixels and the segment about 71, so more than 190 means that
    // both are drawn. Without this, two empty pictures would count as equal.
    EXPECT_GT(CountPixels(near, kWhite), 190);
    // Near 1e8 neighbouring floats are 8 apart, so offsets of 1 and 3 are lost wherever the
    // position passes through single precision.
    EXPECT_EQ(CountDifferences(near, drawAround({1e8 + 1, -1e8 + 3, 1e8})), 0);
}

TEST_F(CurveNodes, UnboundedLinesAreCutToEachView) {
    const auto line = Make<XLineNode<float>>(Make<XLine<float>>(vec3f(0, 1, 0), vec3f(4, 1, 0)));
    line->WorldMatrix(Make<SharedMatrix>(mat4f::Scaling(3)).Get());
    const auto expectEnds = [&](ARenderNode& node, const vec3d& first, const vec3d& last) {
        const std::vector<vec3d> ends = Realized(Context(), node).WorldPositions();
        EXPECT_TRUE(Near(ends.at(0), first, 1e-3));
        EXPECT_TRUE(Near(ends.at(1), last, 1e-3));
    };
    const auto ray = [](const vec3d& origin, const vec3d& direction) {
        return Make<RayNode<double>>(Make<Ray<double>>(origin, direction));
    };

    // Scaled by 3 the line passes through (0, 3) with slope 1/4. At x = -64 that gives 3 - 16 =
    // -13 and at x = 64 it gives 3 + 16 = 19.
    expectEnds(*line, {-64, -13, 0}, {64, 19, 0});
    expectEnds(*ray({1, 2, 0}, {0, -5, 0}), {1, 2, 0}, {1, -64, 0});
    // The origin of a ray is kept even outside the view, and just the open end is cut. A ray that
    // starts outside and points away, or one without a direction, gives no item.
    expectEnds(*ray({100, 2, 0}, {-1, 0, 0}), {100, 2, 0}, {-64, 2, 0});
    EXPECT_EQ(Realized(Context(), *ray({100, 2, 0}, {1, 0, 0})).ItemCount(), 0);
    EXPECT_EQ(Realized(Context(), *ray({1, 2, 0}, {})).ItemCount(), 0);

    // The view now spans x from -24 to 104, so the same node must be cut anew: 3 - 6 = -3 and 3 +
    // 26 = 29.
    UseCamera(OrthoCamera(128, 128, {.eye = {40, 0, -10}, .target = {40, 0, 0}}));
    expectEnds(*line, {-24, -3, 0}, {104, 29, 0});

    line->Model(Make<XLine<float>>(vec3f(0, 500, 0), vec3f(1, 0, 0)).Get());
    EXPECT_EQ(Realized(Context(), *line).ItemCount(), 0) << "the old line must not stay";

    // Nor when its group takes it away, which the node itself does not notice.
    const auto group = GroupOf(BSPWorldOf(), {line}, {});
    line->Model(Make<XLine<float>>(vec3f(0, 1, 0), vec3f(1, 0, 0)).Get());
    EXPECT_GT(CountPixels(Draw(*ListWorldOf({group})), kWhite), 100);
    // The line itself lies at y = 3 and is unchanged; moving the group by 500 takes it out of the
    // view.
    group->WorldMatrix(MovedBy({0, 500, 0}).Get());
    EXPECT_EQ(CountPixels(Draw(*ListWorldOf({group})), kWhite), 0);
}

TEST_F(CurveNodes, EitherMatrixSetterDropsStylizedResults) {
    struct Stroke : StyleFragment {
        Stroke() { FirstOutputID("Stroke"_id); }
        bool IsViewDependent() const override { return false; }
        bool ProcessAttribute(StyleGraphContext&, ARefCounted*, CacheContainer&) override { return true; }
    };
    const auto stroke = Make<Stroke>();
    stroke->Name("S"_id);
    const auto graph = Make<StyleGraph>();
    graph->AddGraph(stroke->Output(0));
    // Runs after the fragment has its name and its place in the graph, and before
    // DependentOutputs() is read below.
    StyleFragment::BuildCacheDependency(*graph);

    const auto node = CircleAt({}, 1);
    node->AttachedStyleGraph(graph.Get());
    // Puts an entry into the node's cache, applies the change and asks whether the entry is still
    // valid. The cached matrix itself is never used; it only has to be an object that can be
    // stored.
    const auto survives = [&](const auto& change) {
        const UString* key = stroke->DependentOutputs().at(0);
        node->AttributeList()->AddCache(AttributeLODList::BaseDataID(), key, MovedBy({}).Get(), kFinestLOD);
        change();
        return node->AttributeList()->IsValid(AttributeLODList::BaseDataID(), key, kFinestLOD);
    };

    // Without a change the entry survives, which shows that the two false results below come from
    // the matrix setters.
    EXPECT_TRUE(survives([] {}));
    EXPECT_FALSE(survives([&] { node->WorldMatrix(MovedBy({1, 0, 0}).Get()); }));
    EXPECT_FALSE(survives([&] { node->WorldMatrix(mat4d::Translation({2, 0, 0}), nullptr); }));
}

TEST_F(CurveNodes, TheHostMayVetoWatchAndReplaceBuffers) {
    static int sFinished;
    // The counter is static and keeps its value if the test is repeated in one process, so it
    // starts from zero here.
    sFinished = 0;
    // The callbacks are static members shared by all nodes. The guard clears them on every way out
    // of the test, so later tests do not run with them.
    const ScopeGuard unhook([] {
        APrimitiveNode::mPreRealizationCB = nullptr;
        APrimitiveNode::mPostRealizationCB = nullptr;
        APrimitiveNode::mPostRealizePrimitiveBufferCB = nullptr;
    });
    APrimitiveNode::mPreRealizationCB = [](auto&, auto&, auto&, auto*, APrimitiveContext& sampling) {
        return sampling.LOD() < 5 ? ERealization::Veto : ERealization::Proceed;
    };
    APrimitiveNode::mPostRealizationCB = [](auto&, auto&, auto&, auto*, auto&) { ++sFinished; };
    APrimitiveNode::mPostRealizePrimitiveBufferCB = [](auto&, auto&, auto*, PrimitiveBuffers& buffers, auto&) {
        buffers.type = EPrimitiveType::PointList;
    };

    const auto node = CircleAt({}, 1);
    EXPECT_EQ(Realized(Context(), *node, 2).ItemCount(), 0);
    // A veto leaves nothing to draw, but the node still counts as realized. The callback after
    // realization is not called for it.
    EXPECT_TRUE(node->HasAll(NodeFlags::Realized));
    EXPECT_EQ(sFinished, 0);

    // Level 8 passes the check. The buffer callback has changed the primitive type before the mesh
    // is made, so the circle comes out as points.
    EXPECT_EQ(Realized(Context(), *node, 8).Mesh().PrimitiveType(), EPrimitiveType::PointList);
    EXPECT_EQ(sFinished, 1);
}

} // namespace
} // namespace QEL::Testing
