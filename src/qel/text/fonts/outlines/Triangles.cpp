/*
 * Turns each group of a glyph's outline into triangles, in two steps that append to one list.
 * `CurveCutter` first replaces every curve in the group by straight pieces, emitting a curve
 * triangle where the replacement meets nothing else; `AccumulateInnerTriangles` then triangulates
 * the polygon that remains. The order matters, as the second step reads only the start of each
 * piece and knows nothing of control points.
 */
#include <qel/text/fonts/outlines/Triangles.h>

#include <qel/edges/contour/KT_Contour_Set.h>
#include <qel/text/fonts/outlines/MathUtility.h>

#include <algorithm>

namespace QEL::Text {
namespace {

/// Where contours really cross, halving never ends. By now a curve is within a 4096th of its bulge from its chord.
constexpr int kMaxSplitDepth = 6;

/// Replaces the curves of a group by straight paths along their inner side, and emits what lies between.
class CurveCutter {
public:
    CurveCutter(OutlineGroup& group, Triangles& triangles) : mGroup(group), mTriangles(triangles) {}

    // A contour changes length while it is walked, so `Cut` says where to go on.
    void CutAll() {
        for (OutlineContour& contour : mGroup)
            for (std::size_t index = 0; index < contour.size();)
                index = Cut(contour, index, 0);
    }

private:
    /// Answers the index after what the piece has become.
    std::size_t Cut(OutlineContour& contour, std::size_t index, int depth) {
        // A copy, because the contour is changed below and a reference into it would not survive.
        const OutlinePiece curve = contour[index];
        if (!curve.control) return index + 1;

        const vec2d control = *curve.control;
        // For start (0, 0), control (1, 1) and end (2, 0) the cross product is -2: the curve is
        // convex and its chord takes its place. Otherwise the path goes by way of the control
        // point.
        const bool isConvex = Cross(control - curve.start, curve.end - curve.start) < 0;
        const OutlineContour path = isConvex ? OutlineContour{{curve.start, curve.end}}
                                             : OutlineContour{{curve.start, control}, {control, curve.end}};

        // Passes the piece in the contour and not the copy, because `Conflicts` recognises the
        // curve by its address.
        if (std::ranges::none_of(path, [&](const auto& segment) { return Conflicts(segment, contour[index]); })) {
            mTriangles.push_back({{vec2f(curve.start), vec2f(control), vec2f(curve.end)},
                                  isConvex ? ETriangleKind::Convex : ETriangleKind::Concave});
            contour.insert(contour.erase(contour.begin() + index), path.begin(), path.end());
            return index + path.size();
        }

        // The depth starts at 0 and grows with each halving, so one curve ends as at most 64
        // parts.
        const auto halves = depth < kMaxSplitDepth ? MathUtility::SplitBezierCurve(curve) : std::nullopt;
        if (!halves) {
            contour[index] = {curve.start, control};
            return index + 1;
        }
        contour.insert(contour.erase(contour.begin() + index), halves->begin(), halves->end());
        // The inner call handles the first half and answers the index after all its pieces, which
        // is where the second half now stands.
        return Cut(contour, Cut(contour, index, depth + 1), depth + 1);
    }

    /// Whether a segment that stands for `curve` meets another piece anywhere but at the curve's ends.
    bool Conflicts(const OutlinePiece& segment, const OutlinePiece& curve) const {
        // Neighbours touch the curve at its ends, which is no conflict. The control point is not
        // among the ends, so a contact there counts.
        const auto isAnEnd = [&](const vec2d& point) {
            return DistanceSquared(point, curve.start) < MathUtility::sqrEpsilon ||
                   DistanceSquared(point, curve.end) < MathUtility::sqrEpsilon;
        };
        const auto meets = [&](const OutlinePiece& other) {
            if (&other == &curve) return false;

            MathUtility::Points points;
            MathUtility::Parameters parameters;
            const int count = other.control
                                  ? MathUtility::IsLineSegmentIntersectBezierSegment(segment, other, points, parameters)
                                  : MathUtility::IsLineSegmentIntersectLineSegment(segment, other, points);
            // Two points are an overlap or a double crossing, and conflict even if one of them is
            // an end.
            return count == 2 || (count == 1 && !isAnEnd(points[0]));
        };
        return std::ranges::any_of(mGroup, [&](const auto& contour) { return std::ranges::any_of(contour, meets); });
    }

    OutlineGroup& mGroup;
    Triangles& mTriangles;
};

void AccumulateInnerTriangles(const OutlineGroup& polygon, Triangles& triangles) {
    using Korvi::KT_Point;

    std::vector<int> counts;
    std::vector<KT_Point> points;
    for (const OutlineContour& contour : polygon) {
        counts.push_back(static_cast<int>(contour.size()));
        // One point for each piece is enough, since its end is the start of the next.
        for (const OutlinePiece& piece : contour)
            points.emplace_back(vec2f(piece.start), 0);
    }

    Korvi::KT_Contour_Set_Data set(counts, points, false);
    set.triangulate_to_simple([&](const KT_Point& a, const KT_Point& b, const KT_Point& c) {
        const bool isClockwise = Cross((b - a).XY(), (c - a).XY()) < 0;
        // Swapping two corners turns a counter-clockwise triangle round, as the default kind
        // `Inner` promises clockwise ones.
        triangles.push_back({{a.XY(), (isClockwise ? b : c).XY(), (isClockwise ? c : b).XY()}});
    });
}

} // namespace

Triangles GenerateTriangles(const TTRawGlyph& glyph) {
    Triangles triangles;
    for (OutlineGroup& group : GroupsOf(glyph)) {
        CurveCutter(group, triangles).CutAll();
        AccumulateInnerTriangles(group, triangles);
    }
    return triangles;
}

} // namespace QEL::Text
