/*
 * Checks boolean and clip operations on contour sets at two depths, and an interval lookup beside
 * them. Classification is checked piece by piece: where edges are cut, and which side of each set
 * a piece lies on. `process` is checked by its result's points, contour count and fill, and by
 * what it leaves in the `processing_info` of its inputs, which later calls on the same set go by.
 * Irregular inputs are judged by sampling a grid and comparing the result with the fills of the
 * inputs. The interval index is compared with a plain scan.
 */
#include <qel/edges/contour/ContourBooleans.h>
#include <qel/edges/contour/IntervalIndex.h>

#include <gmock/gmock.h>

#include <optional>
#include <random>

namespace QEL::Korvi {
namespace {

using enum KT_Contour_Operation;

// Flattens the contours into one list of points and one of corner counts, so {square, triangle}
// becomes counts {4, 3} and seven points. Both lists are locals that end with this call, so the
// set needs arrays of its own. Contours are implicitly closed: the first corner is not repeated at
// the end.
KT_Contour_Set SetOf(std::initializer_list<std::vector<KT_Point>> contours,
                     KT_Fill_Mode mode = KT_Fill_Mode::Even_Odd) {
    std::vector<int> counts;
    std::vector<KT_Point> points;
    for (const std::vector<KT_Point>& contour : contours) {
        counts.push_back(int(contour.size()));
        points.insert(points.end(), contour.begin(), contour.end());
    }
    const auto set = Make<KT_Contour_Set_Data>(counts, points, true);
    set->fill_mode = mode;
    return set;
}

// Starts at the lowest corner and runs counter-clockwise for a positive size: Square(1, 1, 2) is
// (1, 1), (3, 1), (3, 3), (1, 3). The tests below count on this turn, since it puts the fill on
// the left of each edge, and on this start, since pieces are matched by direction.
std::vector<KT_Point> Square(float x, float y, float size) {
    return {{x, y, 0}, {x + size, y, 0}, {x + size, y + size, 0}, {x, y + size, 0}};
}

// An expected piece with its class against each set. As the tests use them, 1 is fill on the left,
// 2 fill on the right, 3 outside the set and 4 inside it, or with the same fill on both sides.
struct Piece {
    KT_Point from, to;
    std::uint32_t ofA, ofB;
};

// The order of the pieces is free, but their direction is not: a piece from (2, 0) to (2, 1) does
// not match one running back. The points are compared exactly. As the expected pieces differ from
// one another, equal sizes plus a match for each leave no room for an extra piece.
void ExpectPieces(const std::vector<KT_Classified_Segment>& pieces, const std::vector<Piece>& expected) {
    ASSERT_EQ(pieces.size(), expected.size());
    for (const Piece& piece : expected) {
        SCOPED_TRACE(testing::PrintToString(piece.from) + " to " + testing::PrintToString(piece.to));
        const auto found = std::ranges::find_if(pieces, [&](const KT_Classified_Segment& segment) {
            return segment.from == piece.from && segment.to == piece.to;
        });
        ASSERT_NE(found, pieces.end());
        EXPECT_EQ(found->class_of[0], piece.ofA);
        EXPECT_EQ(found->class_of[1], piece.ofB);
    }
}

TEST(ContourBooleans, PiecesAreCutWhereTheSetsMeetAndClassedAgainstBoth) {
    // Both squares run counter-clockwise, so each has its fill on the left of its own pieces (1).
    const auto a = SetOf({Square(0, 0, 2)}), b = SetOf({Square(1, 1, 2)});
    // The squares meet at (2, 1) and (1, 2). Each of these cuts one edge of either square, so four
    // edges become six pieces per set and twelve in total. The piece of the first square from (2,
    // 1) to (2, 2) lies within the second, hence 1 and 4.
    ExpectPieces(KD_Classify_Segments(*a, b.Get(), Intersection), {{{0, 0, 0}, {2, 0, 0}, 1, 3},
                                                                   {{2, 0, 0}, {2, 1, 0}, 1, 3},
                                                                   {{2, 1, 0}, {2, 2, 0}, 1, 4},
                                                                   {{2, 2, 0}, {1, 2, 0}, 1, 4},
                                                                   {{1, 2, 0}, {0, 2, 0}, 1, 3},
                                                                   {{0, 2, 0}, {0, 0, 0}, 1, 3},
                                                                   {{1, 1, 0}, {2, 1, 0}, 4, 1},
                                                                   {{2, 1, 0}, {3, 1, 0}, 3, 1},
                                                                   {{3, 1, 0}, {3, 3, 0}, 3, 1},
                                                                   {{3, 3, 0}, {1, 3, 0}, 3, 1},
                                                                   {{1, 3, 0}, {1, 2, 0}, 3, 1},
                                                                   {{1, 2, 0}, {1, 1, 0}, 4, 1}});

    // A shared edge runs both ways: each copy has the other set's fill on its right (2). A piece that two contours of
    // one set run along the same way is on neither outline under even-odd (4), and inside under non-zero.
    const auto neighbour = SetOf({Square(2, 0, 2)});
    const auto pieces = KD_Classify_Segments(*a, neighbour.Get(), Union);
    // Two pieces start at each end of the shared edge, one from either square, so the test looks
    // for one with the wanted classes and does not take the first found.
    EXPECT_THAT(pieces, testing::Contains(testing::AllOf(
                            testing::Field(&KT_Classified_Segment::from, KT_Point(2, 0, 0)),
                            testing::Field(&KT_Classified_Segment::class_of, testing::ElementsAre(1u, 2u)))));
    EXPECT_THAT(pieces, testing::Contains(testing::AllOf(
                            testing::Field(&KT_Classified_Segment::from, KT_Point(2, 2, 0)),
                            testing::Field(&KT_Classified_Segment::class_of, testing::ElementsAre(2u, 1u)))));
    // Left of each piece the winding is 2, right of it 0. Even-odd leaves both sides empty, while
    // non-zero fills the left.
    for (const auto& [mode, expected] : {std::pair{KT_Fill_Mode::Even_Odd, 4u}, {KT_Fill_Mode::Non_Zero, 1u}}) {
        const auto twice = SetOf({Square(0, 0, 2), Square(0, 0, 2)}, mode);
        for (const KT_Classified_Segment& piece : KD_Classify_Segments(*twice, nullptr, Union))
            EXPECT_EQ(piece.class_of[0], expected);
    }
}

TEST(ContourBooleans, LinesAreTheirOwnOutlineAndTheirClosingSegmentTakesNoPart) {
    const auto area = SetOf({Square(0, 0, 2)});
    const auto line = SetOf({{{-1, 1, 0}, {3, 1, 0}}});
    // In a clip the area's pieces keep class 0, though they are still cut at (2, 1) and (0, 1).
    // The line's pieces are classed against the area: 3 before x = 0, 4 from 0 to 2, 3 after. The
    // segment that would close the line, from (3, 1) back to (-1, 1), stays uncut and gets 8.
    ExpectPieces(KD_Classify_Segments(*area, line.Get(), Clip_B_Inside_A), {{{0, 0, 0}, {2, 0, 0}, 0, 0},
                                                                            {{2, 0, 0}, {2, 1, 0}, 0, 0},
                                                                            {{2, 1, 0}, {2, 2, 0}, 0, 0},
                                                                            {{2, 2, 0}, {0, 2, 0}, 0, 0},
                                                                            {{0, 2, 0}, {0, 1, 0}, 0, 0},
                                                                            {{0, 1, 0}, {0, 0, 0}, 0, 0},
                                                                            {{-1, 1, 0}, {0, 1, 0}, 3, 3},
                                                                            {{0, 1, 0}, {2, 1, 0}, 4, 3},
                                                                            {{2, 1, 0}, {3, 1, 0}, 3, 3},
                                                                            {{3, 1, 0}, {-1, 1, 0}, 8, 8}});
    const auto inside = area->process(Clip_B_Inside_A, line.Get());
    EXPECT_THAT(inside->point_span(), testing::ElementsAre(KT_Point(0, 1, 0), KT_Point(2, 1, 0)));
}

TEST(ContourBooleans, ASetThatMeetsItselfIsFlaggedAndLoopsThatTouchComeApart) {
    // Loops of the same turn that meet at one corner: the set fills nowhere twice, yet its outline passes that place
    // twice, and comes apart there into its two loops. So do two sets that meet at one corner.
    const auto expectLoopsApart = [](const KT_Contour_Set& loops) {
        // `process` can return null, so this comes before the first access. The shared corner must
        // turn up in both loops: three corners each, six points from two triangles that touch at
        // (2, 1).
        ASSERT_TRUE(loops);
        ASSERT_EQ(loops->contour_count, 2);
        EXPECT_EQ(loops->fill_mode, KT_Fill_Mode::Even_Odd);
        for (const KT_Contour loop : loops->contours()) {
            EXPECT_EQ(loop.size(), 3u);
            EXPECT_THAT(loop, testing::Contains(KT_Point(2, 1, 0)));
        }
    };
    const auto touching =
        SetOf({{{0, 0, 0}, {2, 1, 0}, {4, 0, 0}, {4, 2, 0}, {2, 1, 0}, {0, 2, 0}}}, KT_Fill_Mode::Non_Zero);
    expectLoopsApart(touching->process(Union, nullptr));
    // `process` writes what it learned into its input: 1 says that the set meets itself. The fill
    // mode it was read with is kept beside that, with -1 in the second place as there was no
    // second set.
    EXPECT_EQ(touching->processing_info->self_test, 1);
    EXPECT_THAT(touching->processing_info->fill_modes, testing::ElementsAre(KT_Fill_Mode::Non_Zero, KT_Fill_Mode(-1)));
    // The same kind of shape with its shared corner at (1, 1), so the helper above, which looks
    // for (2, 1), does not fit.
    const auto figureEight =
        SetOf({{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}}}, KT_Fill_Mode::Non_Zero);
    const auto lobes = figureEight->process(Union, nullptr);
    ASSERT_TRUE(lobes);
    ASSERT_EQ(lobes->contour_count, 2);
    for (const KT_Contour lobe : lobes->contours())
        EXPECT_THAT(lobe, testing::AllOf(testing::SizeIs(3), testing::Contains(KT_Point(1, 1, 0))));

    const auto left = SetOf({{{0, 0, 0}, {2, 1, 0}, {0, 2, 0}}}), right = SetOf({{{2, 1, 0}, {4, 0, 0}, {4, 2, 0}}});
    expectLoopsApart(left->process(Union, right.Get()));

    const auto plain = SetOf({Square(0, 0, 2)}, KT_Fill_Mode::Non_Zero);
    const auto other = SetOf({Square(1, 1, 2)});
    // This call has to come before the checks of `self_test`, because it is what fills in the flag
    // for both inputs. The intersection further down then runs with the flag already at 0.
    EXPECT_EQ(plain->process(Union, other.Get())->contour_count, 1);
    EXPECT_EQ(plain->processing_info->self_test, 0);
    EXPECT_EQ(other->processing_info->self_test, 0);
    // The flag spares later operations the search, and they still meet the other set.
    EXPECT_EQ(plain->process(Intersection, other.Get())->point_count, 4);
}

TEST(ContourBooleans, AContourRepeatedUnderNonZeroStillFills) {
    // The two copies coincide edge for edge. One has to survive: dropping both would leave
    // nothing, and keeping both would cancel the fill when the result is read as even-odd.
    const auto twice = SetOf({Square(0, 0, 2), Square(0, 0, 2)}, KT_Fill_Mode::Non_Zero);
    const auto outline = twice->process(Union, nullptr);
    ASSERT_EQ(outline->contour_count, 1);
    EXPECT_TRUE(outline->point_inside({1, 1, 0}));
}

TEST(ContourBooleans, ClippedLinesKeepWhatRunsAlongTheOutlineAndLonePointsInAnyPlane) {
    const auto square = SetOf({Square(0, 0, 2)});
    const auto upright = SetOf({{{0, 0, 0}, {0, 2, 0}, {0, 2, 2}, {0, 0, 2}}}); // The same square across x.
    const auto along = SetOf({{{-1, 0, 0}, {3, 0, 0}}});
    // A lone point is written as a line of two equal corners, and comes back in that form when it
    // is kept.
    const auto centre = SetOf({{{0, 1, 1}, {0, 1, 1}}}), beside = SetOf({{{0, 3, 1}, {0, 3, 1}}});
    using Points = std::vector<KT_Point>;
    for (const auto& [area, lines, operation, expected] : {
             // The expected points are the ends of the kept lines, one line after another. The
             // line runs along y = 0 from -1 to 3 and the square's bottom edge covers 0 to 2,
             // which counts as inside. The outside clip therefore keeps two lines, -1 to 0 and 2
             // to 3, given as four points.
             std::tuple{square, along, Clip_B_Inside_A, Points{{0, 0, 0}, {2, 0, 0}}},
             {square, along, Clip_B_Outside_A, Points{{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {3, 0, 0}}},
             {upright, centre, Clip_B_Inside_A, Points{{0, 1, 1}, {0, 1, 1}}},
             {upright, centre, Clip_B_Outside_A, Points{}},
             {upright, beside, Clip_B_Inside_A, Points{}},
             {upright, beside, Clip_B_Outside_A, Points{{0, 3, 1}, {0, 3, 1}}},
         }) {
        SCOPED_TRACE(int(operation));
        // A clip that keeps nothing still returns a set, with no points in it; null is kept for an
        // operation that failed.
        EXPECT_THAT(area->process(operation, lines.Get())->point_span(), testing::ElementsAreArray(expected));
    }
}

TEST(ContourBooleans, AClipLeavesItsLinesFreeToMeetThemselvesOnceClosed) {
    // Open, this spiral meets itself nowhere; closed, its last edge cuts its second, and a loop inside it turns twice.
    const std::vector<KT_Point> spiral = {{1, 2, 0}, {1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {0, 3, 0}, {0, 0, 0}, {2, 0, 0}};
    const auto lines = SetOf({spiral});
    // Run for its effect on `lines`, not for its result. A clip leaves out the closing segment, so
    // it cannot tell whether the closed contour meets itself and must leave the flag at -1. A 0
    // here would make the union below skip the search and miss the crossing.
    SetOf({Square(10, 10, 1)})->process(Clip_B_Inside_A, lines.Get());
    EXPECT_EQ(lines->processing_info->self_test, -1);

    lines->fill_mode = KT_Fill_Mode::Non_Zero;
    // The closing edge from (2, 0) to (1, 2) crosses the edge along y = 1 at (1.5, 1). The point
    // (1.1, 1.2) lies in the small loop this makes, where the winding is 2, so it is filled under
    // non-zero but would not be under even-odd.
    const auto outline = lines->process(Union, nullptr);
    for (const auto& [point, inside] : {std::pair{KT_Point(1.1f, 1.2f, 0), true},
                                        {{2.5f, 2.5f, 0}, true},
                                        {{0.5f, 0.5f, 0}, true},
                                        {{3.5f, 0.5f, 0}, false}})
        EXPECT_EQ(outline->point_inside(point), inside) << point.x << ", " << point.y;
}

TEST(ContourBooleans, EdgesCrossWhateverTheScale) {
    // Fixed tolerances would swallow the smallest squares or be lost in the rounding of the
    // largest. The sets overlap from 1 to 2 times the scale, so 1.5 is in both, 0.5 in the first
    // alone and 2.5 in the second alone.
    for (const float scale : {1e-4f, 1.0f, 1e4f}) {
        SCOPED_TRACE(scale);
        const auto a = SetOf({Square(0, 0, 2 * scale)}), b = SetOf({Square(scale, scale, 2 * scale)});
        const auto both = a->process(Intersection, b.Get());
        EXPECT_TRUE(both->point_inside({1.5f * scale, 1.5f * scale, 0}));
        EXPECT_FALSE(both->point_inside({0.5f * scale, 0.5f * scale, 0}));
        EXPECT_FALSE(both->point_inside({2.5f * scale, 2.5f * scale, 0}));
    }
}

// Gives no answer for the clips, whose results are lines and not areas. The caller dereferences
// the value unchecked, so a case with two sets must use one of the four operations listed here.
std::optional<bool> InResult(KT_Contour_Operation operation, bool inA, bool inB) {
    switch (operation) {
    case Intersection: return inA && inB;
    case Union: return inA || inB;
    case A_Minus_B: return inA && !inB;
    case B_Minus_A: return inB && !inA;
    default: return std::nullopt;
    }
}

bool IsNearAnEdge(const KT_Contour_Set_Data& set, const vec2d& point, double nearness = 1e-3) {
    for (const KT_Contour contour : set.contours()) {
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const vec2d a(contour[i].x, contour[i].y);
            const vec2d b(contour[(i + 1) % contour.size()].x, contour[(i + 1) % contour.size()].y);
            // Projects the point on the edge and clamps to its ends. For (1, 0.0005) and the edge
            // (0, 0) to (2, 0) this is 2 / 4 = 0.5, and the distance 0.0005 counts as near. The
            // lower bound on the divisor keeps an edge of no length from dividing zero by zero: it
            // gives 0, and so the distance to that corner.
            const double along = std::clamp(Dot(point - a, b - a) / std::max(LengthSquared(b - a), 1e-30), 0.0, 1.0);
            if (Length(point - (a + (b - a) * along)) < nearness) return true;
        }
    }
    return false;
}

// One operation to check by sampling. Where `b` is null the operation works on `a` alone, and the
// result must fill just what `a` does under its own fill mode.
struct Combined {
    const char* what;
    KT_Contour_Set a, b;
    KT_Contour_Operation operation;
};

/// The result is an even-odd outline that fills, on a grid of points `step` apart from `low` to `high` on both axes,
/// what the operation asks of the sets' own fills; except within `nearness` of an input edge.
void ExpectOutlineOfWhatIsFilled(const Combined& test, double low, double high, double step, double nearness = 1e-3) {
    SCOPED_TRACE(test.what);
    const auto result = test.a->process(test.operation, test.b.Get());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->fill_mode, KT_Fill_Mode::Even_Odd);
    for (double x = low; x < high; x += step) {
        for (double y = low; y < high; y += step) {
            const vec2d point(x, y);
            // Beside an edge, snapping and rounding may move the outline across the sample, so
            // either answer would be acceptable there.
            if (IsNearAnEdge(*test.a, point, nearness) || (test.b && IsNearAnEdge(*test.b, point, nearness))) continue;
            const KT_Point at(float(x), float(y), 0);
            const bool inA = test.a->point_inside(at), inB = test.b && test.b->point_inside(at);
            // Inputs and result are asked about the same float point, so rounding the grid
            // position cannot make them differ. The assertion stops at the first mismatch, which
            // keeps one wrong region from reporting hundreds of points.
            ASSERT_EQ(result->point_inside(at), test.b ? *InResult(test.operation, inA, inB) : inA)
                << "at " << x << ", " << y;
        }
    }
}

TEST(ContourBooleans, PointsARoundingApartStillGiveTheOutlineOfWhatIsFilled) {
    using Contours = std::initializer_list<std::vector<KT_Point>>;
    using Case = Combined;
    using enum KT_Fill_Mode;
    // Nine significant digits are enough to bring back the same float. Shortening the numbers here
    // or below would move the corners and could undo the near coincidences that these cases are
    // made of.
    const std::vector<KT_Point> slivers[] = {
        {{-0.0146419313f, 0.835163832f, 0}, {0.394491434f, 0.237002447f, 0}, {0.142793611f, 0.605057478f, 0}},
        {{0.458289444f, 0.770909846f, 0}, {0.147443607f, -0.383524984f, 0}, {0.331206441f, 0.298921227f, 0}}};
    const Case cases[] = {
        {"a short edge that lies across a long one", SetOf({{{2, 1, 0}, {2, 4, 0}, {1, 4, 0}}}, Non_Zero),
         SetOf({{{1, 3, 0}, {0, 3, 0}, {2.00000191f, 2, 0}, {2, 2, 0}}}), Intersection},
        {"a sliver whose far corner is joined to a near one",
         SetOf({{{3, 1.99999999e-06f, 0}, {3.00000191f, 0, 0}, {3, 0, 0}, {2, 0, 0}}}, Non_Zero), nullptr, Union},
        {"edges that run along each other at a slant",
         SetOf(Contours{{{4.00000191f, 3.00000095f, 0},
                         {2.00000095f, 1.00000095f, 0},
                         {2.00000095f, 4, 0},
                         {4.00000095f, 4.00000191f, 0},
                         {2.00000191f, 1.00000203f, 0},
                         {1.99999999e-06f, 2.00000191f, 0},
                         {2.00000191f, 1.99999999e-06f, 0},
                         {1, 1, 0}}},
               Non_Zero),
         SetOf(Contours{{{2.00000095f, 0, 0},
                         {9.99999997e-07f, 2.00000095f, 0},
                         {3.00000191f, 2, 0},
                         {2.00000095f, 2, 0},
                         {1.00000203f, 3, 0},
                         {2.00000191f, 3.00000191f, 0},
                         {1.99999999e-06f, 3.00000095f, 0}}},
               Non_Zero),
         A_Minus_B},
        // Each crosses both long edges of the other; three of the four crossings come within a snap of each other.
        {"two slivers that cross, cleaned", SetOf({slivers[0], slivers[1]}, Non_Zero), nullptr, Union},
        {"two slivers that cross, within a square", SetOf({slivers[0], slivers[1]}, Non_Zero),
         SetOf({Square(-1, -1, 2)}), Intersection},
    };
    for (const Case& test : cases)
        ExpectOutlineOfWhatIsFilled(test, -0.5, 5, 0.05);
}

TEST(ContourBooleans, SetsFarFromTheOriginAreCutWhereTheirEdgesCross) {
    // Floats lie 1/128 apart there: a crossing's own float point is off both edges by more than the tolerances.
    constexpr float kFar = 1e5f;
    // The offsets are multiples of 1/128, so adding them to `kFar` is exact: -0.859375 is
    // -110/128. Other offsets would be rounded to that spacing and give a different triangle.
    const auto far = [](float x, float y) { return KT_Point(kFar + x, kFar + y, 0); };
    const std::vector<KT_Point> first = {far(-0.859375f, 0.34375f), far(0.359375f, -0.359375f),
                                         far(-0.0390625f, 0.1796875f)};
    const std::vector<KT_Point> second = {far(0.2890625f, 0.859375f), far(0.4921875f, -0.8125f),
                                          far(0.1953125f, 0.140625f)};
    // Even-odd empties the overlap of the two triangles, so the first case should leave the first
    // triangle less the second. The other case should fill whatever either triangle covers.
    const Combined cases[] = {
        {"both even-odd with the first", SetOf({first, second}), SetOf({first}), Intersection},
        {"both cleaned under non-zero", SetOf({first, second}, KT_Fill_Mode::Non_Zero), nullptr, Union},
    };
    // The result's corners are floats too, as much as 1/256 off where the edges cross; the grid's points are floats.
    for (const Combined& test : cases)
        ExpectOutlineOfWhatIsFilled(test, kFar - 1, kFar + 1, 1.0 / 64, 1.0 / 64);
}

TEST(ContourBooleans, AWalkThatFindsNoWayOnGivesUp) {
    // Corners a rounding off the other triangle's edges leave the pieces in disagreement about which side is filled.
    const auto a = SetOf({{{2.00000405f, 3, 0}, {1, 2, 0}, {3, 2, 0}}}, KT_Fill_Mode::Non_Zero);
    const auto b = SetOf({{{0, 1, 0}, {1, 1, 0}, {2, 3.00000215f, 0}}}, KT_Fill_Mode::Non_Zero);
    EXPECT_EQ(a->process(Intersection, b.Get()), nullptr) << "an empty set would say that nothing is left";

    // Alone, each contour fills on its own.
    const std::vector<KT_Point> corners[] = {{{0, 1, 0}, {1, 2.00000405f, 0}, {0, 0, 0}},
                                             {{2, 3, 0}, {1.00000393f, 2, 0}, {3, 2, 0}},
                                             {{3, 4, 0}, {1, 2, 0}, {4, 0, 0}}};
    const auto alone = SetOf({corners[0], corners[1], corners[2]}, KT_Fill_Mode::Non_Zero);
    // With a single set there is something to fall back on: the input's points come back
    // unchanged, in arrays the result owns, and the fill mode asks for each contour to be filled
    // by itself. Callers therefore have to heed the result's fill mode and not take even-odd for
    // granted.
    const auto separate = alone->process(Union, nullptr);
    ASSERT_TRUE(separate);
    EXPECT_EQ(separate->fill_mode, KT_Fill_Mode::Separate);
    EXPECT_TRUE(separate->owns_arrays);
    EXPECT_THAT(separate->point_span(), testing::ElementsAreArray(alone->point_span()));
}

TEST(IntervalIndex, FindsTheIntervalsThatHoldAValueAsAScanOfAllDoes) {
    // The fixed seed gives the same intervals on each run, so a failure can be repeated.
    std::mt19937 random(7);
    // Few distinct ends, so that values fall on them and intervals share them; some intervals are empty.
    std::uniform_int_distribution<int> end(0, 40);
    for (const int count : {0, 1, 2, 17, 500}) {
        std::vector<IntervalIndex::Interval> intervals;
        for (int i = 0; i < count; ++i) {
            // Quarters from 0 to 10 are exact in binary, so a value can fall precisely on an end.
            // Where both draws agree the interval is empty and must never be found.
            const double a = end(random) / 4.0, b = end(random) / 4.0;
            intervals.push_back({std::min(a, b), std::max(a, b), i});
        }
        const IntervalIndex index(intervals);
        for (int step = -2; step <= 42; ++step) {
            // Runs from below the lowest possible end to above the highest, -0.5 to 10.5. Each
            // third step is moved off the quarters: step 4 asks at 1.0, which may be an end, and
            // step 3 at 0.85, which cannot be.
            const double value = step / 4.0 + (step % 3 == 0 ? 0.1 : 0);
            std::vector<int> found, expected;
            index.ForEachContaining(value, [&](int item) { found.push_back(item); });
            for (const IntervalIndex::Interval& interval : intervals) {
                // Intervals are half-open: one from 1 to 2 holds 1 but not 2. Items are numbered
                // in order, so this list is already sorted.
                if (interval.low <= value && value < interval.high) expected.push_back(interval.item);
            }
            // The index may report items in any order. Sorting keeps repeats, so an item reported
            // twice still fails the comparison.
            std::ranges::sort(found);
            ASSERT_EQ(found, expected) << count << " intervals, at " << value;
        }
    }
}

} // namespace
} // namespace QEL::Korvi
