/*
 * Tests geometric queries on circles, ellipses, arcs and lines: closest points, sphere and plane
 * intersections, and bounding boxes. For random curves the exact answers are compared with a dense
 * polyline sampled from the same curve, within a small sampling error. For lines, a scan along the
 * parameter must find no point nearer to the pick ray than the one returned. Fixed cases cover
 * angle handling and inputs for which there is no answer.
 */
#include <qel/platform/objects/math/BoxOf.h>
#include <qel/platform/objects/math/Segments.h>
#include <qel/platform/objects/models/curves/Circle.h>
#include <qel/platform/objects/models/curves/Ellipse.h>
#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>

#include <support/Geometry.h>
#include <support/ModelSampling.h>

#include <algorithm>

namespace QEL::Testing {
namespace {

/// A circle, or an open, chord or pie arc, in turn.
AutoPtr<CircularCurve<double>> RandomCircular(RandomGeometry& random, int trial) {
    const mat4d frame = random.Placement(1);
    const double radius = random.Between(0.5, 2);
    // Every fourth trial is a full circle; the other remainders 0, 1 and 2 double as the arc type.
    // Sweeps between -6 and 6 stay just short of a full turn in both directions.
    if (trial % 4 == 3) return new Circle<double>(frame.Origin(), radius, frame.Axis(2));

    return new CircleArc<double>(frame.Origin(), frame.Origin() + frame.Axis(0) * radius, frame.Axis(2),
                                 random.Between(-6, 6), EArcType(trial % 4));
}

std::vector<vec3d> DenseSamples(const Curve<double>& curve) {
    std::vector<vec3d> points;
    curve.GetSamplePoints(400, points);
    return points;
}

TEST(CircularCurves, ClosestPointsAndSphereTestsAgreeWithDenseSampling) {
    // Covers the gap between chord and arc. With 400 chords round a circle of radius 2, that gap
    // is about 2 * (2 pi / 400)^2 / 8, or 6e-5.
    constexpr double kSamplingError = 1e-3;
    RandomGeometry random;
    for (int trial = 0; trial < 300; ++trial) {
        const auto curve = RandomCircular(random, trial);
        const vec3d point = random.Point(2);

        const std::vector<vec3d> dense = DenseSamples(*curve);
        double nearest = SBox3::kInfinity, farthest = Distance(point, dense[0]);
        for (std::size_t i = 1; i < dense.size(); ++i) {
            // The nearest place may lie between two samples, so whole segments are measured. The
            // farthest place on a segment is always one of its ends, so points suffice for that.
            nearest = std::min(nearest, Distance(point, ClosestPointOnSegment(dense[i - 1], dense[i], point)));
            farthest = std::max(farthest, Distance(point, dense[i]));
        }

        vec3d closest;
        ASSERT_TRUE(curve->ClosestPointTo(point, closest));
        EXPECT_NEAR(Distance(point, closest), nearest, kSamplingError) << trial;
        // Growing the sphere passes three states: below the nearest distance it misses the curve,
        // between nearest and farthest it cuts it, and beyond the farthest it holds all of it.
        // Each limit is tested just below and just above.
        EXPECT_EQ(curve->Intersect({point, nearest - kSamplingError}), EContainment::Outside) << trial;
        EXPECT_NE(curve->Intersect({point, nearest + kSamplingError}), EContainment::Outside) << trial;
        EXPECT_NE(curve->Intersect({point, farthest - kSamplingError}), EContainment::Inside) << trial;
        EXPECT_EQ(curve->Intersect({point, farthest + kSamplingError}), EContainment::Inside) << trial;
    }
}

TEST(CircularCurves, ASphereWithinTheRingMissesAndTheCentreStillHasAClosestPoint) {
    const Circle<float> circle({1, 1, 1}, 2, {0, 1, 0});
    // The curve is the ring alone, not the disk within it, so a sphere of 1.9 inside a ring of
    // radius 2 touches nothing.
    EXPECT_EQ(circle.Intersect({{1, 1, 1}, 1.9f}), EContainment::Outside);

    vec3f closest;
    // All points of the ring are equally near to the centre, so only the distance is checked and
    // not which point was picked.
    ASSERT_TRUE(circle.ClosestPointTo({1, 1, 1}, closest));
    EXPECT_NEAR(Distance(closest, circle.Center()), 2, 1e-6);
    // With a zero normal the circle has no plane, and the query reports false.
    EXPECT_FALSE(Circle<float>({}, 1, {}).ClosestPointTo({}, closest));
}

TEST(CircularCurves, AnArcKeepsItsOwnAnglesAndRefusesAPointOffItsPlane) {
    constexpr double kQuarter = kHalfPi<double>;
    CircleArc<double> arc;
    // The input needs tidying: the radius is negative, the normal is not of unit length and the
    // point (1, 7, 0) only gives a direction. The start is put at distance 2 from the centre, at
    // (1, 2, 0).
    ASSERT_TRUE(arc.Set(-2, {1, 0, 0}, {0, 0, 3}, 3 * kQuarter, kQuarter, {1, 7, 0}));
    EXPECT_EQ(arc.EndAngle(), kQuarter);
    // The end angle lies below the start, so the geometry raises it by one turn while EndAngle
    // returns what was set. The turn is 2 pi rounded to single precision, so an exact comparison
    // needs these digits even in double.
    EXPECT_EQ(arc.Geometry().endAngle, kQuarter + 6.2831854820251465);
    EXPECT_EQ(arc.PointAtZero(), vec3d(1, 2, 0));

    // The point lies 0.001 off the plane and is refused. The call is not without effect, though:
    // the start angle becomes 1, while the radius keeps its earlier value of 2.
    EXPECT_FALSE(arc.Set(5, {}, {0, 0, 1}, 1, 2, {1, 0, 0.001}));
    EXPECT_EQ(arc.StartAngle(), 1);
    EXPECT_EQ(arc.Radius(), 2);
    // Adding one turn to -1e30f does not change it, so a loop of single additions would never end.
    EXPECT_GE(EllipseArcImp<float>::RaisedEndAngle(1, -1e30f), 1);

    for (const float end : {-0.3f, -20.0f, -700.5f}) {
        float raised = end;
        // The plain reference method: -0.3 needs one turn to pass 2, and -20 needs four, ending
        // near 5.13. Equality is exact, so a shortcut must reproduce the rounding of these
        // repeated additions.
        while (2.0f > raised)
            raised += EllipseArcImp<float>::kTurn;
        EXPECT_EQ(EllipseArcImp<float>::RaisedEndAngle(2, end), raised) << end;
    }
}

TEST(ConicCurves, BoxesAreTight) {
    RandomGeometry random;
    for (int trial = 0; trial < 100; ++trial) {
        const mat4d frame = random.Placement(5);
        // Both angles are drawn from -9 to 0, so the end often lies below the start and has to be
        // raised first.
        const EllipseArc<double> arc({frame.Origin(), frame.Axis(0), frame.Axis(1), 3, 1, random.Between(-9, 0),
                                      random.Between(-9, 0), EArcType(trial % 3)});
        const SBox3 sampled = BoxOf<double>(DenseSamples(arc));
        // Compared in both directions: a box that is too loose fails just like one that cuts the
        // arc.
        EXPECT_TRUE(Near(arc.BoundingBox().mMin, sampled.mMin, 1e-3));
        EXPECT_TRUE(Near(arc.BoundingBox().mMax, sampled.mMax, 1e-3));
    }
}

TEST(Lines, NoPointComesCloserToAPickRayThanTheClosestOne) {
    RandomGeometry random;
    for (int trial = 0; trial < 100; ++trial) {
        const vec3d origin = random.Point(3), direction = random.Point(2);
        // Every tenth pick runs exactly against the line, where all points may be equally near and
        // the usual equations have no single solution.
        const Ray<double> pick{random.Point(3), trial % 10 ? random.Direction() : -Normalized(direction)};
        // The length of this cross product is the distance to the line through the pick ray,
        // provided the pick direction has unit length. It also counts points behind the ray's
        // origin.
        const auto offPick = [&](const vec3d& p) { return Length(Cross(p - pick.Origin(), pick.Direction())); };

        const auto expectClosest = [&](const Linear<double>& line, double low, double high) {
            double s, t;
            ASSERT_TRUE(line.ClosestPointTo(pick, s, t));
            EXPECT_TRUE(low <= s && s <= high);
            // Confirms that t belongs to s: the two points are joined by the perpendicular onto
            // the pick line, so t is not cut off at zero.
            EXPECT_NEAR(Distance(line.PointAt(s), pick.PointAt(t)), offPick(line.PointAt(s)), 1e-9);
            // Unbounded ranges are scanned from -10 to 10 only; finite limits are kept.
            for (double other = std::max(low, -10.0); other <= std::min(high, 10.0); other += 0.125)
                ASSERT_LE(offPick(line.PointAt(s)), offPick(line.PointAt(other)) + 1e-9);
        };
        expectClosest(LineSegment<double>(origin, origin + direction), 0, 1);
        // The three kinds share the query and differ in the allowed s: 0 to 1 for a segment, from
        // 0 up for a ray, and unrestricted for an XLine.
        expectClosest(Ray<double>(origin, direction), 0, SBox3::kInfinity);
        expectClosest(XLine<double>(origin, direction), -SBox3::kInfinity, SBox3::kInfinity);
    }

    float s, t;
    EXPECT_FALSE(XLine<float>().ClosestPointTo({{}, {}}, s, t));
    EXPECT_FALSE(XLine<float>({}, {std::nanf(""), 0, 0}).ClosestPointTo({}, s, t));
}

TEST(Lines, CrossPlanesBehindTheirOriginTooButNotWhenParallel) {
    const Ray<float> ray({5, 0, 0}, {1, 0, 0});
    float t0, t1;
    // The plane 2x - 2 = 0 lies at x = 1, four units behind the origin, hence t = -4. Its normal
    // need not have unit length, and its precision may differ from the ray's.
    ASSERT_TRUE(ray.Intersect(Plane<double>(2, 0, 0, -2), t0));
    EXPECT_EQ(t0, -4);
    EXPECT_FALSE(ray.Intersect(Plane<float>(0, 1, 0, 0), t0));

    // Keeps 0 <= x <= 7. Seen from x = 5 that is t from -5 to 2.
    XPlaneSet<float> slab{{1, 0, 0, 0}, {-1, 0, 0, 7}};
    ASSERT_TRUE(ray.Intersect(slab, t0, t1));
    EXPECT_EQ(std::pair(t0, t1), std::pair(-5.0f, 2.0f));
    // The origin lies within the slab, but without a direction there is no line to clip.
    EXPECT_FALSE(Ray<float>({5, 0, 0}, {}).Intersect(slab, t0, t1));

    // Demands y >= 1. The ray runs parallel to this plane at y = 0, so it is outside along its
    // whole length.
    slab.Add({0, 1, 0, -1});
    EXPECT_FALSE(ray.Intersect(slab, t0, t1));
}

TEST(Lines, AnUnboundedLineHasAFixedBoxAndNoSamples) {
    const XLine<double> line({1, 2, 3}, {0, 1, 0});
    // The limit is the cube root of the largest float, about 7e12, so even the product of three
    // such lengths stays finite in single precision. It does not shift with the line's origin,
    // whose y is 2.
    EXPECT_EQ(line.BoundingBox().mMax.y, std::cbrt(std::numeric_limits<float>::max()));
    EXPECT_EQ(Sample(line).VertexCount(), 0);
}

} // namespace
} // namespace QEL::Testing
