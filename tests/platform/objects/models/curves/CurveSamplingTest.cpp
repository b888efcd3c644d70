/*
 * Checks that curves turn into points and line vertices that lie where their equations say. A
 * table of shapes pairs curves with an independent residual and known end points, and the typed
 * tests run it in float and double through both sampling routes: a requested number of points, or
 * a tolerance that the lines must keep. Further tests feed in degenerate, huge and far-away input,
 * and check shared names, lists, filling and clipping. The last one tests the spline basis by
 * itself, against finite differences.
 */
#include <qel/platform/objects/math/BoxOf.h>
#include <qel/platform/objects/math/Segments.h>
#include <qel/platform/objects/models/curves/Circle.h>
#include <qel/platform/objects/models/curves/Ellipse.h>
#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/platform/objects/models/curves/SplineCurve.h>

#include <support/CapturedReports.h>
#include <support/Geometry.h>
#include <support/ModelSampling.h>

#include <algorithm>
#include <functional>

namespace QEL::Testing {
namespace {

/// A curve, an equation of its own that is zero on it, and where it begins and ends.
template <class T>
struct Shape {
    // The field order is part of the contract: the table fills these by position, and the first
    // test unpacks them by position.
    const char* name;
    AutoPtr<Curve<T>> curve;
    // Takes double points whatever T is, so one equation and one threshold serve both precisions.
    std::function<double(const vec3d&)> residual;
    // Equal to the last point for a closed curve, which must come back to where it began.
    vec3d first;
    vec3d last;
};

// Adds the radial error to the height above the plane, so the result is zero only when both are.
// The normal must have unit length, or the second term is scaled. The centre of a unit circle
// gives |0 - 1| + 0 = 1.
double OffCircle(const vec3d& p, const vec3d& center, double radius, const vec3d& normal) {
    return std::abs(Distance(p, center) - radius) + std::abs(Dot(p - center, normal));
}

double OffUnitCircle(const vec3d& p) {
    return OffCircle(p, {}, 1, {0, 0, 1});
}
// An ellipse in the plane x = 5 around (5, 1, 0), with half axes 3 along y and 2 along z. The
// first term is relative to the axes and not a length: (5, 4, 0) gives hypot(1, 0) - 1 = 0.
double OffEllipse(const vec3d& p) {
    return std::abs(std::hypot((p.y - 1) / 3, p.z / 2) - 1) + std::abs(p.x - 5);
}
double OffParabola(const vec3d& p) {
    return std::abs(p.y - p.x * p.x) + std::abs(p.z);
}
double OffDiamond(const vec3d& p) {
    return std::abs(std::abs(p.x) + std::abs(p.y) - 1) + std::abs(p.z);
}
// The line through the origin along (1, 2, -1), on which y = 2x and z = -x.
double OffDiagonal(const vec3d& p) {
    return std::abs(p.y - 2 * p.x) + std::abs(p.z + p.x);
}

template <class T>
AutoPtr<Curve<T>> Within(T start, T end, AutoPtr<Curve<T>> curve) {
    // Changes the passed curve itself and hands the same one back. The bounds are fractions of the
    // whole curve, so 0.25 to 0.5 of a circle is its second quarter.
    curve->Interval().Set(start, end);
    return curve;
}

template <class T>
AutoPtr<Curve<T>> UnitCircle() {
    // The table expects this to start at (1, 0, 0) and run counterclockwise seen from +z, which
    // puts 0.25 at (0, 1, 0).
    return new Circle<T>({}, 1, {0, 0, 1});
}

template <class T>
AutoPtr<Curve<T>> NurbsCircle() {
    // The cosine of 45 degrees, which makes a quadratic arc over a quarter turn exactly circular.
    // Halfway through the first quarter, x = (0.25 + w / 2) / (0.5 + w / 2) = 0.6036 / 0.8536 =
    // 0.7071.
    const T w = std::sqrt(T(0.5));
    // Nine points of degree 2 need 9 + 2 + 1 = 12 knots. They run from 3 to 7, so a curve that
    // took its fractions for raw knot values would fail. The doubled inner knots make the curve
    // pass through the points on the axes.
    return new NurbsCurve<T>(
        {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}},
        {2, {3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 7}}, {1, w, 1, w, 1, w, 1, w, 1});
}

template <class T>
AutoPtr<ListOfCurves<T>> ListOf(std::initializer_list<AutoPtr<Curve<T>>> curves) {
    auto list = Make<ListOfCurves<T>>();
    for (const auto& curve : curves)
        list->Add(curve);
    return list;
}

// Builds new curves on each call, so a test may change them without affecting another. The entries
// lean on awkward input: a negative radius, axes that are not of unit length, arcs that pass angle
// zero, and knots that do not start at zero.
template <class T>
std::vector<Shape<T>> Shapes() {
    const T quarter = kHalfPi<T>;
    const ListOfPoints3D<T> diamond{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    // The normal (0, 3, 4) has length 5 and is normalized here because OffCircle needs a unit one.
    // The curve itself gets the raw vector.
    const auto tilted = [](const vec3d& p) { return OffCircle(p, {1, 2, 3}, 2, Normalized(vec3d(0, 3, 4))); };
    // An end below the start means that the arc passes through angle zero: from 270 to 90 degrees
    // it covers 180, and its middle is at angle 0, the point (5, 4, 0).
    const auto ellipseArc = [](T start, T end) {
        return new EllipseArc<T>({{5, 1, 0}, {0, 1, 0}, {0, 0, 1}, 3, 2, start, end});
    };
    // Partial curves show how fractions map. The open polyline has three segments, so 0.5 falls at
    // 1.5 segments, halfway from (0, 1, 0) to (-1, 0, 0), which is (-0.5, 0.5, 0). The unclamped
    // B-spline is defined between knots 2 and 3 only, where it follows y = x * x from x = 0 to x =
    // 1. The two members of the nested list do not touch: the first ends at (1, 0, 0) and the
    // second starts at (0, 1, 0).
    return {
        {"circle", new Circle<T>({1, 2, 3}, -2, {0, 3, 4}), tilted, {3, 2, 3}, {3, 2, 3}},
        {"part of a circle", Within<T>(0.25, 0.5, UnitCircle<T>()), OffUnitCircle, {0, 1, 0}, {-1, 0, 0}},
        {"arc", new CircleArc<T>({}, {0, 1, 0}, {0, 0, 2}, quarter), OffUnitCircle, {0, 1, 0}, {-1, 0, 0}},
        {"negative arc", new CircleArc<T>({}, {1, 0, 0}, {0, 0, 1}, -quarter), OffUnitCircle, {1, 0, 0}, {0, -1, 0}},
        {"ellipse", new Ellipse<T>({5, 1, 0}, {0, 7, 0}, {0, 0, 1}, 3, 2), OffEllipse, {5, 4, 0}, {5, 4, 0}},
        {"ellipse arc over zero", ellipseArc(3 * quarter, quarter), OffEllipse, {5, 1, -2}, {5, 1, 2}},
        {"part of an ellipse arc", Within<T>(0.5, 1, ellipseArc(0, 2 * quarter)), OffEllipse, {5, 1, 2}, {5, -2, 0}},
        {"part of an ellipse arc over zero",
         Within<T>(0.5, 1, ellipseArc(3 * quarter, quarter)),
         OffEllipse,
         {5, 4, 0},
         {5, 1, 2}},
        {"part of a segment",
         Within<T>(0.25, 1, new LineSegment<T>({1, 2, -1}, {5, 10, -5})),
         OffDiagonal,
         {2, 4, -2},
         {5, 10, -5}},
        {"closed polyline", new Polyline<T>(diamond, true), OffDiamond, {1, 0, 0}, {1, 0, 0}},
        {"part of a polyline", Within<T>(0.5, 1, new ClipPolyline<T>(diamond)), OffDiamond, {-0.5, 0.5, 0}, {0, -1, 0}},
        {"Bezier", new BezierCurve<T>({{-1, 1, 0}, {0, -1, 0}, {1, 1, 0}}), OffParabola, {-1, 1, 0}, {1, 1, 0}},
        {"B-spline",
         new BSplineCurve<T>({{0, 0, 0}, {0.5, 0, 0}, {1.5, 2, 0}, {2, 4, 0}}, 2),
         OffParabola,
         {},
         {2, 4, 0}},
        {"unclamped B-spline",
         new BSplineCurve<T>({{-0.5, 0, 0}, {0.5, 0, 0}, {1.5, 2, 0}}, {2, {0, 1, 2, 3, 4, 5}}),
         OffParabola,
         {},
         {1, 1, 0}},
        {"NURBS circle", NurbsCircle<T>(), OffUnitCircle, {1, 0, 0}, {1, 0, 0}},
        {"nested list",
         ListOf<T>({Within<T>(0.5, 1, UnitCircle<T>()), ListOf<T>({Within<T>(0.25, 0.5, NurbsCircle<T>())})}),
         OffUnitCircle,
         {-1, 0, 0},
         {-1, 0, 0}},
    };
}

/// The distance from a point to the lines of a sampled strip or line list.
double DistanceToLines(const SampledModel& lines, const vec3d& point) {
    // These are compared with points of the curve itself, so they must already include the model's
    // origin.
    const std::vector<vec3d> points = lines.Points();
    double nearest = SBox3::kInfinity;
    const auto measure = [&](std::size_t a, std::size_t b) {
        nearest = std::min(nearest, Distance(point, ClosestPointOnSegment(points[a], points[b], point)));
    };
    // With indices, each pair is a line of its own, and nothing joins one pair to the next.
    for (std::size_t i = 1; i < lines.indices.size(); i += 2)
        measure(lines.indices[i - 1], lines.indices[i]);
    // Without indices the points form one strip. The test for empty indices sits in the loop
    // condition, so an indexed model skips this loop.
    for (std::size_t i = 1; i < points.size() && lines.indices.empty(); ++i)
        measure(i - 1, i);
    // Stays infinite when there are no lines, so a model without any fails every tolerance.
    return nearest;
}

template <class T>
class CurveSampling : public testing::Test {};
using Precisions = testing::Types<float, double>;
// GoogleTest names the typed suites CurveSampling/0 and CurveSampling/1, which keeps them apart
// from the plain tests below that are also called CurveSampling.
TYPED_TEST_SUITE(CurveSampling, Precisions);

TYPED_TEST(CurveSampling, SamplesLieOnTheCurveFromItsStartToItsEnd) {
    for (const auto& [name, curve, residual, first, last] : Shapes<TypeParam>()) {
        SCOPED_TRACE(name);
        ExpectSoundSampling(*curve, 1e-5);

        // Samples a clone, so a copy that lost its interval, weights or members would begin, end
        // or run in the wrong place.
        const std::vector<vec3d> points = Sample(*curve->Clone()).Points();
        // Must stop the test here, because front() and back() below need at least one point.
        ASSERT_FALSE(points.empty());
        for (const vec3d& point : points)
            ASSERT_LT(residual(point), 1e-5);
        EXPECT_TRUE(Near(points.front(), first));
        EXPECT_TRUE(Near(points.back(), last));
    }
}

TYPED_TEST(CurveSampling, LinesStayWithinATolerance) {
    for (const Shape<TypeParam>& shape : Shapes<TypeParam>()) {
        // The coarse tolerance allows visibly straight chords, while the fine one forces the count
        // to adapt to the curve.
        for (const float tolerance : {0.1f, 0.002f}) {
            SampledModel lines;
            // An origin away from zero, so that vertices written without subtracting it end up in
            // the wrong place.
            lines.origin = {1, 1, 1};
            ASSERT_TRUE(shape.curve->GetSamplePoints(lines, lines, tolerance, lines.origin)) << shape.name;
            EXPECT_TRUE(IsLines(lines.type)) << shape.name;
            // Keeps the sampler from meeting the tolerance by brute force. A full circle of radius
            // 3 needs about 86 chords to stay within 0.002, so 200 leaves ample room.
            EXPECT_LT(lines.VertexCount(), 200) << shape.name;

            ListOfPoints3D<TypeParam> dense;
            shape.curve->GetSamplePoints(101, dense);
            // Measures from the curve to the lines and not the other way round: the vertices lie
            // on the curve, and the error is largest between them. The 5 percent covers rounding.
            for (const auto& point : dense)
                ASSERT_LT(DistanceToLines(lines, vec3d(point)), 1.05 * tolerance) << shape.name;
        }
    }
}

/// Curves whose lines strayed beyond the tolerance where probes between the samples missed the curve's farthest point.
TEST(CurveSampling, LinesStayWithinAToleranceBetweenTheirSamples) {
    // The arc's half axes differ by a factor of about 22, so nearly all its bending happens near
    // two narrow ends. The splines swing back and forth between distant control points.
    const struct {
        const char* name;
        AutoPtr<Curve<double>> curve;
        float tolerance;
    } cases[] = {
        {"flat elliptic arc",
         new EllipseArc<double>({{-0.21655897492334308, -0.82341773290251707, -0.67435959241013887},
                                 {-0.50136884953752014, 0.81559419485868356, 0.88704608639274229},
                                 {0.594280281485978, -0.39600972265387419, 0.70000517612411173},
                                 0.40005696627710763,
                                 0.018065043317040619,
                                 -1.158760216351185,
                                 -2.9927784253684395}),
         0.01486f},
        {"NURBS curve",
         new NurbsCurve<double>({{-77.68, 68.14, -54.05},
                                 {77.98, -62.03, -69.06},
                                 {-22.75, 97.92, -3.42},
                                 {-36.02, -19.37, -58.08},
                                 {-2.15, 81.39, -45.13},
                                 {-52.17, -7.24, -82.68},
                                 {90.45, -95.09, -47.98},
                                 {-36.27, -3.06, -40.64}},
                                SplineBasis::Clamped(3, 8), {4.14, 1.44, 1.06, 0.51, 3.09, 2.03, 1.10, 1.61}),
         60},
        {"B-spline",
         new BSplineCurve<double>({{-7.10, -7.16, -7.39},
                                   {-2.65, -3.67, -8.68},
                                   {-7.05, -5.16, 4.99},
                                   {-5.13, 9.27, 2.35},
                                   {5.08, -2.67, 3.36},
                                   {-2.60, -3.98, -9.12},
                                   {0.33, -3.12, 2.04}},
                                  4),
         6},
    };
    for (const auto& [name, curve, tolerance] : cases) {
        SampledModel lines;
        ASSERT_TRUE(curve->GetSamplePoints(lines, lines, tolerance, {})) << name;

        ListOfPoints3D<double> dense;
        curve->GetSamplePoints(APrimitiveContext::kMaxSamplingCount, dense);
        // Keeps the largest error instead of stopping at the first one, so that a failure reports
        // how far the lines strayed and with how many vertices.
        double farthest = 0;
        for (const vec3d& point : dense)
            farthest = std::max(farthest, DistanceToLines(lines, point));
        // The lines' float vertices round by far less than this.
        EXPECT_LE(farthest, tolerance * (1 + 1e-5)) << name << " with " << lines.VertexCount() << " vertices";
    }
}

TYPED_TEST(CurveSampling, DegenerateCurvesYieldNothing) {
    using T = TypeParam;
    constexpr T nan = std::numeric_limits<T>::quiet_NaN();
    constexpr T infinity = std::numeric_limits<T>::infinity();
    // Valid control points, so that in the cases that use them the interval, degree, knots or
    // weights are what is wrong.
    const ListOfPoints3D<T> three{{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
    // Parallel but for the rounding of their cross product.
    const vec3<T> nearlyParallel(-0.48878063250890014, 0.38370055632896616, -0.41836444983680632);
    // The spline cases each break one rule. Three points cannot carry degree 3, which needs four,
    // and with degree 2 they need exactly 3 + 2 + 1 = 6 knots, so seven are refused. Knots must
    // not decrease, must span more than one value and must be finite. Weights must match the
    // points in number, and a zero weight is refused.
    const AutoPtr<Curve<T>> curves[] = {
        new Circle<T>({}, 0, {0, 0, 1}),
        new Circle<T>({}, 1, {}),
        new Circle<T>({nan, 0, 0}, 1, {0, 0, 1}),
        Within<T>(nan, 1, UnitCircle<T>()),
        new CircleArc<T>({}, {}, {0, 0, 1}, 1),
        new CircleArc<T>({}, {1, 0, 1}, {0, 0, 1}, 1),
        new CircleArc<T>({}, {1, 0, 0}, {0, 0, 1}, -infinity),
        new Ellipse<T>({}, {1, 1, 1}, {}, 0, 0),
        new Ellipse<T>({}, {1, 0, 0}, {2, 0, 0}, 1, 1),
        new Ellipse<T>({}, nearlyParallel, nearlyParallel * T(2), T(-0.001226021913961305), T(-0.0026462234455887869)),
        new EllipseArc<T>({{}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0, nan}),
        new LineSegment<T>({}, {0, nan, 0}),
        new Polyline<T>(),
        new Polyline<T>({{1, 2, 3}}, true),
        new Polyline<T>({{0, 0, 0}, {0, 0, infinity}}),
        Within<T>(nan, 1, new Polyline<T>(three)),
        new BezierCurve<T>({}),
        new BezierCurve<T>({{0, 0, 0}, {nan, 0, 0}}),
        new BSplineCurve<T>(three, 3),
        new BSplineCurve<T>(three, -1),
        new BSplineCurve<T>(three, {2, {0, 0, 1, 0, 1, 1}}),
        new BSplineCurve<T>(three, {2, {1, 1, 1, 1, 1, 1}}),
        new BSplineCurve<T>(three, {2, {0, 0, 0, 1, 2, 2, 2}}),
        new BSplineCurve<T>(three, {2, {0, 0, 0, nan, 1, 1}}),
        new NurbsCurve<T>(three, SplineBasis::Bezier(3), {1, 0, 1}),
        new NurbsCurve<T>(three, SplineBasis::Bezier(3), {1, 1}),
        ListOf<T>({ListOf<T>({})}),
    };
    for (const auto& curve : curves) {
        // The curves have no names, so the trace shows the position in the array.
        SCOPED_TRACE(&curve - curves);
        ExpectNothingToDraw(*curve);
        SampledModel lines;
        // The tolerance route has to refuse by itself, since it does not start from a requested
        // count.
        EXPECT_FALSE(curve->GetSamplePoints(lines, lines, 0.01f, {}));
    }
    // An empty list has no bounds to take a centre from, and must still give a plain zero.
    EXPECT_EQ(ListOfCurves<T>().GeometryOffset(), vec3d());
}

TYPED_TEST(CurveSampling, AClosedCurveRepeatsItsFirstPointExactly) {
    using T = TypeParam;
    // The arc's angle is a full turn rounded to float, which in double is about 1.7e-7 radians too
    // long. It must still count as closed.
    const AutoPtr<Curve<T>> curves[] = {
        new Circle<T>({3, 4, 5}, 7, {1, 2, 3}),
        new CircleArc<T>({}, {1, 0, 0}, {0, 0, 1}, kTwoPi<float>),
        NurbsCircle<T>(),
    };
    for (const auto& curve : curves) {
        ListOfPoints3D<T> points;
        ASSERT_TRUE(curve->GetSamplePoints(24, points));
        EXPECT_EQ(points.size(), 24u);
        // Compares exactly, not nearly: a sine and cosine of the full angle would miss the first
        // point by rounding and leave a tiny gap.
        EXPECT_EQ(points.front(), points.back());
    }
}

TEST(CurveSampling, TheLevelOfDetailScalesTheCountWithinBounds) {
    Circle<float> circle;
    EXPECT_EQ(Sample(circle, 15).VertexCount(), 64);
    EXPECT_EQ(Sample(circle, 7).VertexCount(), 29);
    // A negative level still leaves a usable outline, not an empty or negative count.
    EXPECT_EQ(Sample(circle, -3).VertexCount(), 9);

    circle.SamplingCount(0);
    // The smallest closed outline is a triangle: three corners, and the first one repeated.
    EXPECT_EQ(Sample(circle).VertexCount(), 4);
    circle.SamplingCount(std::numeric_limits<int>::max());
    // Asks for the count without sampling, to show that the limit is already applied there.
    EXPECT_EQ(circle.ActiveSamplingCount({}), ListOfInts{APrimitiveContext::kMaxSamplingCount});
}

TEST(CurveSampling, AbsurdCountsAnglesAndTolerancesStayBounded) {
    constexpr std::size_t kMost = APrimitiveContext::kMaxSamplingCount;
    // Angles this large make a count derived from the angle overflow an int unless it is limited
    // before the conversion.
    const AutoPtr<Curve<double>> curves[] = {
        new Circle<double>({}, 1, {0, 0, 1}),
        new CircleArc<double>({}, {1, 0, 0}, {0, 0, 1}, 1e30),
        new EllipseArc<double>({{}, {1, 0, 0}, {0, 1, 0}, 1, 1, -1e300, 1e300}),
        new BSplineCurve<double>({{0, 0, 0}, {1, 5, 0}, {2, 0, 0}, {3, 5, 0}}, 3),
    };
    for (const auto& curve : curves) {
        SCOPED_TRACE(&curve - curves);
        SampledModel lines;
        ASSERT_TRUE(curve->GetSamplePoints(lines, lines, 1e-30f, {}));
        // The limit may be exceeded by one point, but no more.
        EXPECT_LE(std::size_t(lines.VertexCount()), kMost + 1);

        ListOfPoints3D<double> points;
        ASSERT_TRUE(curve->GetSamplePoints(std::numeric_limits<int>::max(), points));
        EXPECT_LE(points.size(), kMost + 1);
        // The box must hold even the densest samples, so it cannot be built from a coarser
        // sampling that cuts off the bulges.
        EXPECT_TRUE(curve->BoundingBox().Contains(BoxOf<double>(points)));
    }
}

TEST(CurveSampling, ASmallCurveFarAwayKeepsItsForm) {
    // Near 1e9 neighbouring floats are 64 apart, so absolute float positions would collapse the
    // whole circle. The extra 0.25 also catches a centre rounded to float, which would leave the
    // circle a quarter unit off.
    const Circle<double> circle({1e9 + 0.25, 0, 0}, 1, {0, 0, 1});
    // Reads the raw float positions, which are relative to the model's origin, and so expects a
    // unit circle around zero.
    for (const vec3f& position : Sample(circle).positions)
        EXPECT_LT(OffUnitCircle(vec3d(position)), 1e-6);
}

TEST(CurveSampling, ASplineKeepsItsCorners) {
    // Degree 1 makes the curve the polyline of its control points, with inner corners at 1/3 and
    // 2/3. Nine evenly spaced samples step by 1/8 and would miss both.
    const BSplineCurve<double> zigzag({{0, 0, 0}, {1, 5, 0}, {2, 0, 0}, {3, 5, 0}}, 1);
    ListOfPoints3D<double> points;
    zigzag.GetSamplePoints(9, points);
    // Exactly one: a corner must be hit, and the two spans that meet there must not both emit it.
    for (const vec3d& corner : zigzag.ControlPoints())
        EXPECT_EQ(std::ranges::count(points, corner), 1);
}

TEST(CurveSampling, OnlyCurvesWithOneUnitFormShareAName) {
    const Circle<float> circle({1, 2, 3}, 4, {0, 1, 0});
    Ellipse<double> ellipse({}, {1, 0, 0}, {0, 1, 0}, 2, 1);
    const LineSegment<float> segment({}, {1, 1, 1});
    EXPECT_TRUE(circle.IsSharable() && ellipse.IsSharable() && segment.IsSharable());
    // Both are the same unit circle under different transforms, so neither size, place nor
    // precision may enter the name.
    EXPECT_EQ(circle.Name(), ellipse.Name());
    EXPECT_NE(circle.Name(), segment.Name());

    // Half an ellipse is no longer that unit form, and sharing its name would draw the wrong
    // geometry.
    ellipse.Interval().end = 0.5;
    EXPECT_FALSE(ellipse.IsSharable());
    EXPECT_FALSE(LineSegment<float>().IsSharable());
}

TEST(CurveSampling, AListJoinsOnlyMembersThatTouchAndNeverHoldsItself) {
    // The ray yields no vertices here, yet must not upset the members around it.
    const auto inner = ListOf<float>({new LineSegment<float>({1, 0, 0}, {1, 1, 0}), new Ray<float>()});
    const auto list =
        ListOf<float>({new LineSegment<float>({}, {1, 0, 0}), inner, new LineSegment<float>({5, 0, 0}, {6, 0, 0})});
    // The list already holds the inner one, so accepting this would make sampling recurse without
    // end.
    EXPECT_FALSE(inner->Add(list));
    EXPECT_FALSE(list->Add(nullptr));

    SampledModel lines;
    // A vertex that is already there shifts the list's own by one, which shows whether its indices
    // are offset.
    lines.AddPosition({});
    list->SamplePoints(lines, lines, {}, {});
    EXPECT_EQ(lines.type, EPrimitiveType::LineList);
    // Vertices 1, 2 and 3 are (0, 0, 0), (1, 0, 0) and (1, 1, 0). The corner at 2 is shared across
    // the nested list, while the segment from x = 5 starts afresh at 4.
    EXPECT_EQ(lines.indices, (std::vector<std::uint32_t>{1, 2, 2, 3, 4, 5}));
}

TEST(CurveFill, OnlyClosedCurvesCanBeFilled) {
    // Has to exist before the first Fillable call, to catch the reports that the end of the test
    // compares.
    const CapturedReports reports;
    CircleArc<float> arc;
    Polyline<float> polyline;
    EXPECT_FALSE(arc.Fillable(true));
    EXPECT_FALSE(EllipseArc<double>().Fillable(true));
    EXPECT_FALSE(polyline.Fillable(true));

    arc.ArcType(EArcType::Pie);
    EXPECT_TRUE(arc.Fillable(true));
    const std::vector<vec3d> outline = Sample(arc).Points();
    // A pie runs from the arc's end to its centre and back to its start, so the centre is next to
    // last.
    EXPECT_EQ(outline.end()[-2], vec3d());
    EXPECT_EQ(outline.back(), outline.front());

    polyline.IsClosed(true);
    EXPECT_TRUE(polyline.Fillable(true));
    polyline.IsClosed(false);
    // Called without the flag, this refuses silently, which is why three errors are expected below
    // and not four.
    EXPECT_FALSE(polyline.Fillable());
    EXPECT_EQ(reports.Errors(),
              (std::vector<std::string>{"Cannot fill opened circular arc.", "Cannot fill opened ellipse arc.",
                                        "Cannot fill opened polyline."}));
}

TEST(ClipPolyline, DropsItsPlanesWhenItsPointsChange) {
    ClipPolyline<float> clip;
    // The changes go through the base type, so the planes must be dropped even when the caller
    // does not know that it holds a ClipPolyline.
    Polyline<float>& polyline = clip;

    clip.PlaneSets({{{1, 0, 0, 0}}});
    // Without this check the test would pass if the planes had never been stored.
    ASSERT_NE(clip.PlaneSets(), nullptr);
    polyline.AddPoint({1, 2, 3});
    EXPECT_EQ(clip.PlaneSets(), nullptr);

    clip.PlaneSets({{{1, 0, 0, 0}}});
    polyline.Points({});
    EXPECT_EQ(clip.PlaneSets(), nullptr);
}

TEST(SplineBasis, SumsToOneAndItsDerivativesAreItsSlopes) {
    const SplineBasis basis(3, {-2, -2, -2, -2, 0, 1, 1, 6, 6, 6, 6});
    // Breaks are the distinct knots mapped to 0 to 1. The span from -2 to 6 is 8 long, so 0 maps
    // to 2 / 8 = 0.25, and the doubled knot 1 appears once, at 3 / 8 = 0.375.
    EXPECT_EQ(basis.Breaks(), (std::vector{0.0, 0.25, 0.375, 1.0}));

    constexpr double kStep = 1e-7;
    // Includes the breaks themselves, where the weights must belong to the span on the right, as
    // the step goes forward. It stops short of 1 so that the step stays in range.
    for (const double t : {0.0, 0.1, 0.25, 0.3, 0.375, 0.99}) {
        const SplineBasis::Weights here = basis.Evaluate(t), next = basis.Evaluate(t + kStep);
        double sum = 0;
        for (int i = 0; i < here.count; ++i) {
            sum += here.value[i];
            // Comparing by index works because both parameters fall into the same span. The slope
            // is taken per unit of the 0 to 1 parameter, not per unit of knot value.
            EXPECT_NEAR(here.derivative[i], (next.value[i] - here.value[i]) / kStep, 1e-4);
        }
        EXPECT_NEAR(sum, 1, 1e-12);
    }
}

} // namespace
} // namespace QEL::Testing
