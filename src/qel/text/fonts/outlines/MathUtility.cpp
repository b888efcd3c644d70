/*
 * Turns the point lists of a glyph into straight and quadratic pieces, and computes where such
 * pieces meet and how a curve is cut in two. The functions in double precision do the work; those
 * for floats and curve objects widen their input, call them and narrow the results. They build on
 * each other: the curve test falls back on the segment test for a straight curve, and the cut uses
 * the curve test to find its point and the line test to find the new control points.
 */
#include <qel/text/fonts/outlines/MathUtility.h>

#include <algorithm>

namespace QEL::Text {
namespace {

bool AreParallel(const vec2d& a, const vec2d& b) {
    // The squared cross product is the product of the squared lengths times the squared sine of
    // the angle, so the sine is held against `epsilon` whatever the lengths. A vector of length
    // zero gives 0 > 0 and counts as parallel, which keeps callers from dividing by a cross
    // product of zero.
    const double cross = Cross(a, b);
    return !(cross * cross > MathUtility::sqrEpsilon * LengthSquared(a) * LengthSquared(b));
}

bool IsStraight(const OutlinePiece& curve) {
    // A control point that coincides with either end gives a zero vector and so also makes the
    // curve straight.
    return !curve.control || AreParallel(*curve.control - curve.start, curve.end - *curve.control);
}

bool IsWithinUnit(double t) {
    return t >= 0 && t <= 1;
}

OutlineContour PiecesOf(const TTCurve& points) {
    const auto at = [&](std::size_t i) { return vec2d(points[i % points.size()].position); };

    OutlineContour pieces;
    // For on A, off B, on C, on D, the step at B emits the curve A-C and skips to D, which emits
    // the line C-D. Off-curve points must stand singly between on-curve ones. A last off-curve
    // point takes the first point as its end, by the wrap in `at`; no line is added from the last
    // point to the first, so a contour that ends in a line must repeat its first point.
    for (std::size_t i = 1; i < points.size(); ++i) {
        if (!points[i].onCurve) {
            pieces.push_back({at(i - 1), at(i + 1), at(i)});
            ++i;
        } else if (points[i - 1].onCurve) {
            pieces.push_back({at(i - 1), at(i)});
        }
    }
    return pieces;
}

/// Of a * t * t + b * t + c.
int FindRoots(double a, double b, double c, bool isLinear, std::array<double, 2>& roots) {
    if (isLinear) {
        // Without a slope the expression is constant, and no single t can be named.
        if (std::abs(b) <= MathUtility::epsilon) return 0;
        roots[0] = -c / b;
        return 1;
    }

    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0) return 0;

    // A discriminant below `epsilon` counts as a touch and gives one root. With a = 1, b = -1, c =
    // 0.1875 it is 0.25, and the roots are 0.75 and 0.25: for a positive a the larger comes first.
    // The division needs an a other than zero, which the caller ensures through `isLinear`.
    const double root = discriminant < MathUtility::epsilon ? 0 : std::sqrt(discriminant);
    roots = {(root - b) / (2 * a), (-root - b) / (2 * a)};
    return root > 0 ? 2 : 1;
}

vec2d Planar(const vec3f& point) {
    return {point.x, point.y};
}

OutlinePiece PieceOf(const LineSegment<float>& segment) {
    return {Planar(segment.Start()), Planar(segment.End())};
}

std::optional<OutlinePiece> PieceOf(const BezierCurve<float>& curve) {
    const ListOfPoints3D<float>& points = curve.ControlPoints();
    if (points.size() != 3) return std::nullopt;
    return OutlinePiece{Planar(points[0]), Planar(points[2]), Planar(points[1])};
}

vec2f Narrowed(const vec2d& point) {
    return vec2f(point);
}

} // namespace

std::vector<OutlineGroup> GroupsOf(const TTRawGlyph& glyph) {
    std::vector<OutlineGroup> groups;
    if (glyph.groupSizes.empty()) return groups;

    const auto isFull = [&] {
        // The first test lets the group after the last size never be full, so it takes all
        // remaining contours.
        return groups.size() <= glyph.groupSizes.size() &&
               std::ssize(groups.back()) >= glyph.groupSizes[groups.size() - 1];
    };
    for (const TTCurve& contour : glyph.contours) {
        // A loop, because a size of 0 is full as soon as its group exists. Sizes {1, 0} with three
        // contours give groups of one, none and two contours. The test for empty must come first,
        // as `isFull` reads the last group.
        while (groups.empty() || isFull())
            groups.emplace_back();
        groups.back().push_back(PiecesOf(contour));
    }
    return groups;
}

int FindIntersection(double low1, double high1, double low2, double high2, std::array<double, 2>& overlap) {
    if (low2 > high1 || low1 > high2) return 0;

    // Each interval must have its low end first. [0, 1] and [0.5, 2] give 0.5 and 1 and the answer
    // 2; [0, 1] and [1, 2] give 1 twice and the answer 1.
    overlap = {std::max(low1, low2), std::min(high1, high2)};
    return overlap[1] - overlap[0] >= MathUtility::epsilon ? 2 : 1;
}

bool MathUtility::FindLineIntersection(vec2d p0, vec2d d0, vec2d p1, vec2d d1, double& s, double& t) {
    if (AreParallel(d0, d1)) return false;

    // Crossing both sides of p0 + s * d0 = p1 + t * d1 with d1 removes t and leaves s; crossing
    // with d0 leaves t in the same way.
    s = Cross(p1 - p0, d1) / Cross(d0, d1);
    t = Cross(p1 - p0, d0) / Cross(d0, d1);
    return true;
}

int MathUtility::IsLineSegmentIntersectLineSegment(const OutlinePiece& a, const OutlinePiece& b, Points& points) {
    const vec2d along = a.end - a.start;
    if (double s = 0, t = 0; FindLineIntersection(a.start, along, b.start, b.end - b.start, s, t)) {
        // Written before the range test, so `points[0]` may change even when the answer is 0.
        points[0] = a.start + along * s;
        return IsWithinUnit(s) && IsWithinUnit(t);
    }
    // From here on the directions are parallel. They can meet only if `b` starts on the line of
    // `a`, and an `a` without length is turned away because the parameters below divide by its
    // squared length.
    if (along == vec2d() || !AreParallel(b.start - a.start, along)) return 0;

    const auto parameterOf = [&](const vec2d& point) { return Dot(along, point - a.start) / LengthSquared(along); };
    // Positions of `b` along `a`, sorted because `b` may run the other way. With `a` from (0, 0)
    // to (4, 0) and `b` from (6, 0) to (2, 0) they are 1.5 and 0.5; the overlap with 0 to 1 is 0.5
    // to 1, so the points are (2, 0) and (4, 0).
    const auto [low, high] = std::minmax({parameterOf(b.start), parameterOf(b.end)});
    std::array<double, 2> overlap{};
    const int count = FindIntersection(0, 1, low, high, overlap);
    points = {a.start + along * overlap[0], a.start + along * overlap[1]};
    return count;
}

int MathUtility::IsLineSegmentIntersectBezierSegment(const OutlinePiece& segment, const OutlinePiece& curve,
                                                     Points& points, Parameters& parameters) {
    if (IsStraight(curve)) return IsLineSegmentIntersectLineSegment(segment, curve, points);
    // NOLINTBEGIN(bugprone-unchecked-optional-access): a piece that is not straight has a control point.

    const vec2d along = segment.end - segment.start;
    // The curve is written as start + linear * t + quadratic * t * t. Its cross product with
    // `along`, measured from the segment's start, is zero just where it meets the segment's line,
    // and that gives the equation for `FindRoots`.
    const vec2d linear = (*curve.control - curve.start) * 2.0;
    const vec2d quadratic = curve.start - *curve.control * 2.0 + curve.end;
    std::array<double, 2> roots{};
    const int rootCount = FindRoots(Cross(along, quadratic), Cross(along, linear),
                                    Cross(along, curve.start - segment.start), AreParallel(along, quadratic), roots);

    // The longer component is the divisor below. It is zero only for a segment without length, and
    // then the equation is constant, has no roots, and the loop does not run.
    const int axis = std::abs(along.x) > std::abs(along.y) ? 0 : 1;
    int count = 0;
    for (int i = 0; i < rootCount; ++i) {
        const double t = roots[i];
        const vec2d point = curve.start + (linear + quadratic * t) * t;
        if (!IsWithinUnit(t) || !IsWithinUnit((point - segment.start)[axis] / along[axis])) continue;
        points[count] = point;
        parameters[count++] = t;
    }
    return count;
    // NOLINTEND(bugprone-unchecked-optional-access)
}

std::optional<std::array<OutlinePiece, 2>> MathUtility::SplitBezierCurve(const OutlinePiece& curve) {
    if (IsStraight(curve)) return std::nullopt;
    // NOLINTBEGIN(bugprone-unchecked-optional-access): as above.

    const vec2d& control = *curve.control;
    const vec2d quadratic = curve.start - control * 2.0 + curve.end;
    // Equals (start + end) / 2. The line to it from the control point runs along the quadratic
    // term, so the equation is linear and has at most one root.
    const vec2d chordMiddle = quadratic * 0.5 + control;
    Points crossing{};
    Parameters at{};
    if (IsLineSegmentIntersectBezierSegment({control, chordMiddle}, curve, crossing, at) != 1) return std::nullopt;

    const vec2d cut = crossing[0];
    // Half the derivative at the cut; only its direction matters. For start (0, 0), control (2, 4)
    // and end (4, 0) the cut is (2, 2) at t = 0.5 and the tangent (2, 0), which meets the two
    // edges at (1, 2) and (3, 2), the new control points.
    const vec2d tangent = control - curve.start + quadratic * at[0];
    const auto controlOn = [&](const vec2d& edgeStart, const vec2d& edge) -> std::optional<vec2d> {
        double s = 0;
        double u = 0;
        if (!FindLineIntersection(cut, tangent, edgeStart, edge, s, u) || !IsWithinUnit(u)) return std::nullopt;
        return edgeStart + edge * u;
    };
    const std::optional<vec2d> first = controlOn(curve.start, control - curve.start);
    const std::optional<vec2d> second = first ? controlOn(control, curve.end - control) : std::nullopt;
    if (!second) return std::nullopt;
    return {{{{curve.start, cut, first}, {cut, curve.end, second}}}};
    // NOLINTEND(bugprone-unchecked-optional-access)
}

int FindIntersection(float low1, float high1, float low2, float high2, float* overlap) {
    std::array<double, 2> wide{};
    const int count = FindIntersection(low1, high1, low2, high2, wide);
    for (int i = 0; i < count; ++i)
        overlap[i] = float(wide[std::size_t(i)]);
    return count;
}

bool MathUtility::FindLineIntersection(vec2f p0, vec2f d0, vec2f p1, vec2f d1, float& s, float& t) {
    double wideS = 0;
    double wideT = 0;
    if (!FindLineIntersection(vec2d(p0), vec2d(d0), vec2d(p1), vec2d(d1), wideS, wideT)) return false;
    s = float(wideS);
    t = float(wideT);
    return true;
}

int MathUtility::IsLineSegmentIntersectLineSegment(const LineSegment<float>& a, const LineSegment<float>& b,
                                                   vec2f* points) {
    Points wide{};
    const int count = IsLineSegmentIntersectLineSegment(PieceOf(a), PieceOf(b), wide);
    for (int i = 0; i < count; ++i)
        points[i] = Narrowed(wide[std::size_t(i)]);
    return count;
}

int MathUtility::IsLineSegmentIntersectBezierSegment(const LineSegment<float>& segment, const BezierCurve<float>& curve,
                                                     vec2f* points, float* parameters) {
    const std::optional<OutlinePiece> piece = PieceOf(curve);
    if (!piece) return 0;

    Points wide{};
    // -1 lies outside the range of a crossing, so an entry that is still negative afterwards was
    // not written.
    Parameters at{-1, -1};
    const int count = IsLineSegmentIntersectBezierSegment(PieceOf(segment), *piece, wide, at);
    for (int i = 0; i < count; ++i) {
        points[i] = Narrowed(wide[std::size_t(i)]);
        // A curve whose control points lie in line is met as its chord, which has no parameters to give.
        if (at[std::size_t(i)] >= 0) parameters[i] = float(at[std::size_t(i)]);
    }
    return count;
}

int MathUtility::SplitBezierCurve(const BezierCurve<float>& curve, AutoPtr<BezierCurve<float>>& first,
                                  AutoPtr<BezierCurve<float>>& second) {
    const std::optional<OutlinePiece> piece = PieceOf(curve);
    const auto parts = piece ? SplitBezierCurve(*piece) : std::nullopt;
    if (!parts) return -1;

    const ListOfPoints3D<float>& ends = curve.ControlPoints();
    const auto lifted = [](const vec2d& point) { return vec3f(Narrowed(point), 0); };
    // NOLINTBEGIN(bugprone-unchecked-optional-access): the parts of a cut curve have their control points.
    const auto& [before, after] = *parts;
    first = Make<BezierCurve<float>>(ListOfPoints3D<float>{ends[0], lifted(*before.control), lifted(before.end)});
    second = Make<BezierCurve<float>>(ListOfPoints3D<float>{lifted(after.start), lifted(*after.control), ends[2]});
    // NOLINTEND(bugprone-unchecked-optional-access)
    return 0;
}

} // namespace QEL::Text
