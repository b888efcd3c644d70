#pragma once

#include <qel/platform/fonts/TTRawGlyph.h>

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
};

} // namespace QEL::Text
