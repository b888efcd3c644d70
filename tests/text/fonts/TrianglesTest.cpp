/*
 * Checks how glyph outlines become triangles and the geometric tools used on the way. Two area
 * functions measure the same glyph independently, once from its outline and once from its
 * triangles, and the two must agree. The curve tools are tried on small parabolas whose crossings
 * and halves can be worked out by hand, first with outline pieces and then with the segment and
 * curve classes. The last test covers the outline object, its grouping of contours and its deep
 * copy.
 */
#include <qel/platform/fonts/IFontDevice.h>
#include <qel/text/fonts/outlines/MathUtility.h>
#include <qel/text/fonts/outlines/TTGlyphOutline.h>
#include <qel/text/fonts/outlines/Triangles.h>

#include <gmock/gmock.h>

#include <algorithm>

namespace QEL::Text {
namespace {

/// By Green's theorem; clockwise counts.
double AreaOf(const TTRawGlyph& glyph) {
    // Each piece adds half the cross product of its ends, and a curve also the area between it and
    // its chord, two thirds of the triangle with its control point, hence the division by 3.
    // Subtracting makes clockwise positive: the square (0,0), (0,1), (1,1), (1,0) has cross
    // products adding up to -2, which gives an area of 1.
    double area = 0;
    for (const OutlineGroup& group : GroupsOf(glyph))
        for (const OutlineContour& contour : group)
            for (const auto& [start, end, control] : contour)
                area -= Cross(start, end) / 2 + (control ? Cross(*control - start, end - start) / 3 : 0);
    return area;
}

double AreaOf(const Triangles& triangles) {
    double area = 0;
    for (const auto& [at, kind] : triangles) {
        // Positive when the corners run clockwise, matching the sign of the outline's area.
        const double whole = Cross(vec2d(at[2] - at[0]), vec2d(at[1] - at[0])) / 2;
        // A curve covers two thirds of its triangle on the chord's side and leaves one third
        // beside the control point. A convex triangle counts the two thirds. A concave one counts
        // the third, and since its corners wind the other way, the minus sign makes that third
        // positive.
        area += whole * (kind == ETriangleKind::Inner ? 1 : kind == ETriangleKind::Convex ? 2.0 / 3 : -1.0 / 3);
    }
    return area;
}

TEST(GlyphTriangles, CoverEveryAsciiGlyphExactly) {
    for (const auto& [face, angle] : {std::pair(L"Liberation Sans", 0.0f), {L"Liberation Serif", 30.0f}}) {
        TextStyle style;
        style.Typeface = face;
        style.Height = 2048;
        style.Escapement = angle;
        const auto device = InterfaceCast<ATTFontDevice>(CreateFontDevice(EFontDeviceKind::FreeType));
        device->SetTextStyle(style);

        for (wchar_t character = L' '; character <= L'~'; ++character) {
            GlyphIndex index = 0;
            TTRawGlyph glyph;
            ASSERT_TRUE(device->GetGlyphIndices({&character, 1}, &index) && device->GetRawGlyph(index, nullptr, glyph));
            // The tolerance is relative to the glyph, so a glyph without contours has tolerance 0
            // and its triangles must add up to exactly nothing.
            EXPECT_NEAR(AreaOf(GenerateTriangles(glyph)), AreaOf(glyph), AreaOf(glyph) * 1e-5) << char(character);
        }
    }
}

TEST(GlyphTriangles, ACurveIsHalvedUntilItClearsItsNeighbours) {
    // The chord of the arch crosses the hole.
    const TTCurve arch{{{0, 0}}, {{50, 100}, false}, {{100, 0}}, {{50, -50}}, {{0, 0}}};
    const TTCurve hole{{{40, -10}}, {{60, -10}}, {{50, 10}}, {{40, -10}}};
    // Both contours belong to one group, which is what makes the second a hole in the first. The
    // area is 3333.33 under the curve plus 2500 below the chord minus 200 for the hole, 5633.33 in
    // all.
    const TTRawGlyph glyph{{arch, hole}, {2}, {}};

    const Triangles triangles = GenerateTriangles(glyph);
    // One halving is enough. The curve's middle is (50, 50), so the chords of the halves pass well
    // above the hole's tip at (50, 10).
    EXPECT_EQ(std::ranges::count(triangles, ETriangleKind::Convex, &Triangle::kind), 2);
    EXPECT_EQ(triangles[0].corners, (std::array<vec2f, 3>{{{0, 0}, {25, 50}, {50, 50}}}));
    EXPECT_NEAR(AreaOf(triangles), AreaOf(glyph), 1e-3);

    // No halving clears a contour that really crosses the curve.
    const TTCurve spike{{{30, -10}}, {{37, -10}}, {{33, 90}}, {{30, -10}}};
    // At x = 33 the curve is about 44 high and the spike reaches 90, so halving could go on for
    // ever. The bound on the count shows that it is given up after a few steps.
    EXPECT_LT(GenerateTriangles({{arch, spike}, {2}, {}}).size(), 60u);
}

TEST(OutlinePiece, OneWithoutAControlPointIsStraight) {
    const OutlinePiece line{{0, 0}, {10, 0}};
    EXPECT_FALSE(MathUtility::SplitBezierCurve(line));

    MathUtility::Points points{};
    MathUtility::Parameters parameters{-1, -1};
    ASSERT_EQ(MathUtility::IsLineSegmentIntersectBezierSegment({{5, -5}, {5, 5}}, line, points, parameters), 1);
    EXPECT_EQ(points[0], vec2d(5, 0));
    // The parameters keep the values they had on entry, so a caller cannot take them for positions
    // on a curve when the piece is straight.
    EXPECT_EQ(parameters, (MathUtility::Parameters{-1, -1}));
}

// At height 0.75, 4t - 4t^2 = 0.75 gives t = 0.25 and 0.75, so x = 0.5 and 1.5. Turning the
// segment round swaps the order of the two results, and a segment that stops at x = 0.4 reaches
// neither.
TEST(OutlinePiece, ASegmentMeetsACurveWhereItsParametersSay) {
    // C(t) = (2t, 4t - 4t^2).
    const OutlinePiece hump{{0, 0}, {2, 0}, vec2d(1, 2)};
    const struct {
        OutlinePiece segment;
        std::vector<double> parameters;
    } cases[] = {
        {{{-1, 0.75}, {3, 0.75}}, {0.25, 0.75}},                                    // in the order of the roots
        {{{3, 0.75}, {-1, 0.75}}, {0.75, 0.25}}, {{{0.5, 0.75}, {0.5, 3}}, {0.25}}, // starting on the curve
        {{{-1, 0.75}, {0.5, 0.75}}, {0.25}},                                        // ending on it
        {{{-1, 0.75}, {0.4, 0.75}}, {}},         {{{-1, 3}, {3, 3}}, {}},
    };
    for (const auto& [segment, expected] : cases) {
        MathUtility::Points points{};
        MathUtility::Parameters parameters{};
        const int count = MathUtility::IsLineSegmentIntersectBezierSegment(segment, hump, points, parameters);
        ASSERT_EQ(count, std::ssize(expected)) << segment.start.x << ' ' << segment.end.x;
        for (int i = 0; i < count; ++i) {
            EXPECT_NEAR(parameters[i], expected[i], 1e-12);
            EXPECT_NEAR(points[i].x, 2 * expected[i], 1e-12);
        }
    }
}

TEST(OutlinePiece, ACurveIsCutAtItsMiddleUnlessItIsTooSmallToFindIt) {
    const auto halves = MathUtility::SplitBezierCurve({{0, 0}, {2, 0}, vec2d(1, 2)});
    ASSERT_TRUE(halves);
    const auto isNear = [](const OutlinePiece& piece, const OutlinePiece& expected) {
        return IsNear(piece.start, expected.start, 1e-12) && IsNear(piece.end, expected.end, 1e-12) &&
               IsNear(*piece.control, *expected.control, 1e-12);
    };
    EXPECT_TRUE(isNear((*halves)[0], {{0, 0}, {1, 1}, vec2d(0.5, 1)}));
    EXPECT_TRUE(isNear((*halves)[1], {{1, 1}, {2, 0}, vec2d(1.5, 1)}));

    // In line, nearly, and bent but so small that the line from the control point meets it nowhere within epsilon.
    EXPECT_FALSE(MathUtility::SplitBezierCurve({{0, 0}, {2, 0}, vec2d(1, 0)}));
    EXPECT_FALSE(MathUtility::SplitBezierCurve({{0, 0}, {2, 0}, vec2d(1, 1e-7)}));
    EXPECT_FALSE(MathUtility::SplitBezierCurve({{0, 0}, {1e-3, 0}, vec2d(5e-4, 1e-3)}));
    // The same shape as the one before, ten times as large, is cut; it is the size and not the
    // bend that decided there.
    EXPECT_TRUE(MathUtility::SplitBezierCurve({{0, 0}, {1e-2, 0}, vec2d(5e-3, 1e-2)}));
}

TEST(OutlinePiece, TheToolsTakeTheCurvesOfAnOutlineToo) {
    using Segment = LineSegment<float>;
    using Bezier = BezierCurve<float>;
    std::array<float, 2> overlap{};
    // Two intervals overlap in 0, 1 or 2 values. Here 0 to 1 and 0.25 to 2 share the stretch from
    // 0.25 to 1, and both its ends are returned.
    EXPECT_EQ(FindIntersection(0.0f, 1.0f, 0.25f, 2.0f, overlap.data()), 2);
    EXPECT_EQ(overlap, (std::array{0.25f, 1.0f}));
    // The ends are different floats but lie within the tolerance, so the overlap counts as a
    // single value.
    EXPECT_EQ(FindIntersection(0.0f, 1.0f, 0.5f, 0.5000001f, overlap.data()), 1);
    EXPECT_EQ(FindIntersection(0.0f, 1.0f, 2.0f, 3.0f, overlap.data()), 0);

    float s = -1, t = -1;
    // Takes a point and a direction for each line, not two points. Half of (2, 0) from the origin
    // and a quarter of (0, 4) from (1, -1) both arrive at (1, 0).
    EXPECT_TRUE(MathUtility::FindLineIntersection({0, 0}, {2, 0}, {1, -1}, {0, 4}, s, t));
    EXPECT_EQ(std::pair(s, t), std::pair(0.5f, 0.25f));
    EXPECT_FALSE(MathUtility::FindLineIntersection({0, 0}, {2, 0}, {1, 1}, {4, 0}, s, t));

    std::array<vec2f, 2> points{};
    EXPECT_EQ(MathUtility::IsLineSegmentIntersectLineSegment(Segment({0, 0, 5}, {2, 2, 5}),
                                                             Segment({0, 2, 0}, {2, 0, 0}), points.data()),
              1);
    EXPECT_EQ(points[0], vec2f(1, 1)) << "z takes no part";
    // Segments on one line share a stretch, reported by its two ends. They come in the direction
    // of the first segment, 1 before 3, although the second runs from 3 to 1.
    EXPECT_EQ(MathUtility::IsLineSegmentIntersectLineSegment(Segment({0, 0, 0}, {4, 0, 0}),
                                                             Segment({3, 0, 0}, {1, 0, 0}), points.data()),
              2);
    EXPECT_EQ(points, (std::array{vec2f(1, 0), vec2f(3, 0)}));

    // C(t) = (2t, 4t - 4t^2), met at t = 0.25 and 0.75 in the order of the roots.
    const Bezier hump({{0, 0, 0}, {1, 2, 0}, {2, 0, 0}});
    std::array<float, 2> parameters{-1, -1};
    ASSERT_EQ(MathUtility::IsLineSegmentIntersectBezierSegment(Segment({-1, 0.75f, 0}, {3, 0.75f, 0}), hump,
                                                               points.data(), parameters.data()),
              2);
    EXPECT_EQ(parameters, (std::array{0.25f, 0.75f}));
    EXPECT_EQ(points, (std::array{vec2f(0.5f, 0.75f), vec2f(1.5f, 0.75f)}));
    parameters = {-1, -1};
    EXPECT_EQ(MathUtility::IsLineSegmentIntersectBezierSegment(Segment({1, -1, 0}, {1, 1, 0}),
                                                               Bezier({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), points.data(),
                                                               parameters.data()),
              1);
    EXPECT_EQ(parameters, (std::array{-1.0f, -1.0f})) << "a straight curve is met as its chord, without parameters";
    // Four control points are beyond these tools: no crossing is reported, although this curve
    // rises above the segment's height, and further down the cut is refused.
    const Bezier cubic({{0, 0, 0}, {1, 2, 0}, {2, 2, 0}, {3, 0, 0}});
    EXPECT_EQ(MathUtility::IsLineSegmentIntersectBezierSegment(Segment({-1, 0.75f, 0}, {4, 0.75f, 0}), cubic,
                                                               points.data(), parameters.data()),
              0);

    // Cut at its middle; the ends keep their z.
    AutoPtr<Bezier> first, second;
    // Returns 0 when the curve was cut and -1 when it was not.
    ASSERT_EQ(MathUtility::SplitBezierCurve(Bezier({{0, 0, 3}, {1, 2, 0}, {2, 0, 4}}), first, second), 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->ControlPoints(), (ListOfPoints3D<float>{{0, 0, 3}, {0.5f, 1, 0}, {1, 1, 0}}));
    EXPECT_EQ(second->ControlPoints(), (ListOfPoints3D<float>{{1, 1, 0}, {1.5f, 1, 0}, {2, 0, 4}}));
    const AutoPtr<Bezier> kept = first;
    EXPECT_EQ(MathUtility::SplitBezierCurve(Bezier({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), first, second), -1);
    EXPECT_EQ(MathUtility::SplitBezierCurve(cubic, first, second), -1);
    EXPECT_EQ(first, kept) << "what is not cut leaves the outputs as they were";
}

// Three contours are grouped by the given sizes. An empty group is kept, and contours left over
// after the last size form one more group, so {1} gives 1 and 2. With no sizes there are no groups
// at all.
TEST(GlyphOutline, GroupsItsContoursAndCopiesThemDeeply) {
    const TTCurve contour{{{0, 0}}, {{1, 2}, false}, {{2, 0}}, {{2, -1}}, {{0, -1}, false}};
    const std::pair<std::vector<int>, std::vector<int>> cases[] = {
        {{2, 1}, {2, 1}}, {{0, 3}, {0, 3}}, {{1}, {1, 2}}, {{}, {}}};

    for (const auto& [sizes, expected] : cases) {
        const auto source = Make<TTGlyphOutline<float>>(TTRawGlyph{{contour, contour, contour}, sizes, {}});
        const auto copy = source->DeepClone();

        std::vector<int> counts;
        for (const auto& curve : *copy) {
            const auto group = InterfaceCast<ListOfCurves<float>>(curve);
            counts.push_back(group->Count());
            for (const auto& pieces : *group) {
                const auto* list = InterfaceCast<ListOfCurves<float>>(pieces.Get());
                // Five points make three pieces: a curve, a line, and a curve that closes the
                // contour back to its first point.
                ASSERT_EQ(list->Count(), 3);
                // The source is still alive here, so a piece shared with it would have a count of
                // 2.
                EXPECT_EQ((*list)[0]->RefCount(), 1);
            }
        }
        EXPECT_EQ(counts, expected);
    }

    // The frame stamp is its owner's to write; a copy starts without one.
    const auto outline = Make<TTGlyphOutline<float>>(TTRawGlyph{{contour}, {1}, {}});
    EXPECT_EQ(outline->FrameStamp(), 0u);
    outline->FrameStamp(7);
    EXPECT_EQ(outline->DeepClone()->FrameStamp(), 0u);
}

} // namespace
} // namespace QEL::Text
