#pragma once

#include <qel/platform/fonts/TTRawGlyph.h>
#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/curves/SplineCurve.h>

#include <array>
#include <optional>

namespace QEL::Text {

/// A piece of a contour: straight, or a quadratic curve when it has a control point. In double precision, because in
/// design units the rounding of a float exceeds `epsilon`, and neighbours would seem to cross beside their common end.
struct OutlinePiece {
    vec2d start;
    vec2d end;
    std::optional<vec2d> control = std::nullopt;

    bool operator==(const OutlinePiece&) const = default;
};

using OutlineContour = std::vector<OutlinePiece>;
using OutlineGroup = std::vector<OutlineContour>;

/// Nothing when the glyph has no group sizes. Contours that those leave over form one more group.
std::vector<OutlineGroup> GroupsOf(const TTRawGlyph& glyph);

/// The overlap of two intervals: none, a point or an interval. Answers how many values it wrote.
int FindIntersection(double low1, double high1, double low2, double high2, std::array<double, 2>& overlap);

/// The same for floats: writes `overlap[0]`, and `overlap[1]` where the intervals overlap at all.
int FindIntersection(float low1, float high1, float low2, float high2, float* overlap);

/// The intersection tests answer how many points they wrote.
class MathUtility {
public:
    static constexpr double epsilon = 1e-6;
    static constexpr double sqrEpsilon = epsilon * epsilon;

    using Points = std::array<vec2d, 2>;
    using Parameters = std::array<double, 2>;

    /// Where p0 + s * d0 meets p1 + t * d1; false when they are parallel.
    static bool FindLineIntersection(vec2d p0, vec2d d0, vec2d p1, vec2d d1, double& s, double& t);

    /// Two points are the ends of an overlap.
    static int IsLineSegmentIntersectLineSegment(const OutlinePiece& a, const OutlinePiece& b, Points& points);
    /// Each crossing with the curve's parameter there, in the order of the roots. A curve whose control points lie in
    /// line counts as its chord, and then writes no parameters.
    static int IsLineSegmentIntersectBezierSegment(const OutlinePiece& segment, const OutlinePiece& curve,
                                                   Points& points, Parameters& parameters);

    /// Cuts the curve where the line from its control point to the middle of its chord meets it, and gives each part
    /// the control point where the tangent there meets the control polygon: for a quadratic curve, its two halves.
    /// Nothing when the control points lie in line, or when that point or either control point cannot be found.
    static std::optional<std::array<OutlinePiece, 2>> SplitBezierCurve(const OutlinePiece& curve);

    // The same tools over the curves that glyph outlines are made of, computed as above, in x and y. A Bezier curve
    // counts only with its three control points of degree 2; with others it meets nothing and is not cut.

    static bool FindLineIntersection(vec2f p0, vec2f d0, vec2f p1, vec2f d1, float& s, float& t);
    /// `points` has room for two.
    static int IsLineSegmentIntersectLineSegment(const LineSegment<float>& a, const LineSegment<float>& b,
                                                 vec2f* points);
    /// `points` and `parameters` have room for two each.
    static int IsLineSegmentIntersectBezierSegment(const LineSegment<float>& segment, const BezierCurve<float>& curve,
                                                   vec2f* points, float* parameters);
    /// 0 when the curve was cut, and `first` and `second` hold its parts, the ends keeping their z and the other
    /// points at z = 0; -1, with both left as they were, when it is not cut.
    static int SplitBezierCurve(const BezierCurve<float>& curve, AutoPtr<BezierCurve<float>>& first,
                                AutoPtr<BezierCurve<float>>& second);
};

} // namespace QEL::Text
