/*
 * Tests whether surfaces answer correctly when asked if they meet, or lie within, spheres, boxes,
 * cylinders, rays and planes. Random shapes are turned into dense points, and a referee compares
 * each answer with the distances of those points from the region, staying silent where the samples
 * cannot decide. For solids, a field that is negative inside settles the case of a region buried
 * in the shape, and it also checks ray crossings. Fixed cases then cover near misses, special ray
 * directions and degenerate input, where random placement would rarely land.
 */
#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/platform/objects/models/surfaces/Box.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/platform/objects/models/surfaces/Torus.h>
#include <qel/platform/objects/models/surfaces/TruncatedCone.h>
#include <qel/platform/objects/models/surfaces/XPlane.h>

#include <support/ModelSampling.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace QEL::Testing {
namespace {

/// Negative inside.
using Field = std::function<double(const vec3d&)>;

/// No point of a shape is farther than this from one of its dense samples.
constexpr double kGap = 0.15;
// Small, because each placement samples a shape densely and then tries many regions on it. The
// flat patch runs twice as many.
constexpr int kPlacements = 4;
constexpr int kRegionsPerPlacement = 25;

// Both answers concern the shape: whether it touches the region, and whether it lies entirely
// inside it. A region buried in a solid counts as meeting it.
struct Verdict {
    bool meets;
    bool within;
};

/// The points of the wire frame, with more along its long lines.
std::vector<vec3d> DensePoints(const APrimitive& model) {
    APrimitiveContext context;
    context.Mode(EPrimitiveMode::Lines);
    SampledModel wires;
    // A box takes three counts, one per axis, and the other surfaces here two, so the number of
    // counts tells them apart.
    const bool isBox = model.ActiveSamplingCount(context).size() == 3;
    model.SamplePoints(wires, wires, isBox ? ListOfInts{12, 12, 12} : ListOfInts{41, 21}, context);

    std::vector<vec3d> points = wires.Points();
    for (int i = 0; i < wires.IndexCount(); i += 2) {
        // Copies, not references: the push_back below may move the vector's storage. The new
        // points go to the end, so the indices of the original ones stay valid.
        const vec3d a = points[wires.Index(i)];
        const vec3d b = points[wires.Index(i + 1)];
        // With steps of 0.225 no place on a line is more than about 0.11 from a point, which is
        // below kGap. A line of length 1 gains points at 0.225, 0.45, 0.675 and 0.9.
        for (double along = 1.5 * kGap; along < Distance(a, b); along += 1.5 * kGap)
            points.push_back(a + Normalized(b - a) * along);
    }
    return points;
}

/// Holds a shape's answers against what its dense samples say, wherever they leave no doubt.
class Referee {
public:
    /// `solid` is empty for a flat shape.
    Referee(const APrimitive& model, Field solid) : mPoints(DensePoints(model)), mSolid(std::move(solid)) {}

    /// `region` is a true distance outside.
    template <class Region>
    void Check(const Verdict& answer, const Region& region, const vec3d& regionCenter) const {
        // The region's distance is negative inside it, so the nearest sample decides about meeting
        // and the farthest about lying within.
        double nearest = SBox3::kInfinity;
        double farthest = -SBox3::kInfinity;
        for (const vec3d& point : mPoints) {
            const double distance = region(point);
            nearest = std::min(nearest, distance);
            farthest = std::max(farthest, distance);
        }

        // A region that touches no sample may still be buried in the solid, and then its centre is
        // inside too. A flat shape has no inside, so its field is empty and must not be called.
        const bool surelyMeets = nearest < -1e-4 || (mSolid && mSolid(regionCenter) < 0);
        // Three outcomes: a sample inside the region demands yes, a nearest one at 0.2 demands no,
        // and one at 0.1 is below kGap and accepts either, as the surface may reach the region
        // between samples.
        EXPECT_TRUE(surelyMeets ? answer.meets : nearest < kGap || !answer.meets) << "nearest " << nearest;
        // One sample outside the region forbids within, and it is demanded once all are more than
        // 0.02 inside. The band between leaves room for a surface that bulges past its samples.
        EXPECT_TRUE(farthest > 1e-4 ? !answer.within : farthest > -0.02 || answer.within) << "farthest " << farthest;
    }

private:
    std::vector<vec3d> mPoints;
    Field mSolid;
};

template <class T>
class SurfaceIntersection : public testing::Test {
protected:
    // Draws in double and converts afterwards, so the generator advances alike for both
    // precisions.
    T Number(double low, double high) { return T(std::uniform_real_distribution(low, high)(mRandom)); }
    // Braces fix the order of the three draws from left to right, which function arguments would
    // not.
    vec3<T> Point(double reach) { return {Number(-reach, reach), Number(-reach, reach), Number(-reach, reach)}; }
    vec3<T> Direction() { return Normalized(Point(1)); }

    /// From far smaller than the shapes to large enough to hold them.
    T RegionSize() { return T(std::pow(Number(0.3, 1.5), 3)); }

    /// Runs every test that the model has.
    template <class Model>
    void CheckAgainstSamples(const Model& model, const Field& solid) {
        // Built once for all the regions of a placement, because the dense sampling is the costly
        // part.
        const Referee referee(model, solid);
        for (int i = 0; i < kRegionsPerPlacement; ++i) {
            CheckSphere(model, referee);
            // A model without the overload skips the check silently, so renaming a method or
            // changing its parameters drops the test without a compile error.
            if constexpr (requires { model.ContainedIn(SBox3()); }) CheckBox(model, referee);
            if constexpr (requires { model.ContainedIn(T(), T()); }) CheckCylinder(model, referee);
            // Needs two crossings, which a flat patch does not offer. That also keeps its empty
            // field from being called.
            if constexpr (requires(T t) { model.Intersect(Ray<T>(), t, t); }) CheckRay(model, solid);
        }
    }

private:
    template <class Model>
    void CheckSphere(const Model& model, const Referee& referee) {
        const Sphere<T> sphere(Point(1.3), RegionSize());
        const vec3d center(sphere.Center());

        // Between two spheres Intersect returns an EContainment and not a bool, so this conversion
        // relies on Outside being zero.
        Verdict answer{bool(model.Intersect(sphere)), false};
        if constexpr (std::is_same_v<Model, Sphere<T>>)
            answer.within = model.Intersect(sphere) == EContainment::Inside;
        else
            answer.within = model.ContainedIn(sphere);
        referee.Check(answer, [&](const vec3d& p) { return Distance(p, center) - sphere.Radius(); }, center);
    }

    template <class Model>
    void CheckBox(const Model& model, const Referee& referee) {
        const vec3d center(Point(1.3));
        const vec3d half = vec3d(Number(0.5, 1), Number(0.5, 1), Number(0.5, 1)) * RegionSize();
        const SBox3 box(center - half, center + half);

        // Outside, the distance combines just the axes on which the point lies beyond the box.
        // With half sizes of 1, a point at (4, 5, 0) from the centre is beyond by (3, 4, -1),
        // which gives 5. Inside, the nearest face decides, with a negative sign.
        const auto distance = [&](const vec3d& p) {
            const vec3d beyond = Abs(p - center) - half;
            const double most = std::max({beyond.x, beyond.y, beyond.z});
            return most < 0 ? most : Length(Max(beyond, vec3d()));
        };
        referee.Check({model.Intersect(box), model.ContainedIn(box)}, distance, center);
    }

    template <class Model>
    void CheckCylinder(const Model& model, const Referee& referee) {
        const T height = 2 * RegionSize();
        const T radius = RegionSize();

        // The cylinder region stands on the y axis, centred on the origin, and takes its full
        // height. Beyond both the side and an end, the nearest point is on the rim: for radius 1
        // and height 2, (4, 5, 0) is 3 and 4 beyond, so 5 away.
        const auto distance = [&](const vec3d& p) {
            const double side = std::hypot(p.x, p.z) - radius;
            const double end = std::abs(p.y) - height / 2;
            return side > 0 && end > 0 ? std::hypot(side, end) : std::max(side, end);
        };
        referee.Check({model.Intersect(radius, height), model.ContainedIn(radius, height)}, distance, {});
    }

    /// Marches along the ray: a point is inside the solid exactly when it lies between the two crossings.
    template <class Model>
    void CheckRay(const Model& model, const Field& solid) {
        const vec3<T> origin = Point(2);
        // Aims near the middle of the shape, so that many rays hit. The factor also turns some of
        // them away and leaves the direction at an arbitrary length, so crossings must be given in
        // multiples of the direction and not as distances.
        const Ray<T> ray(origin, (vec3<T>(model.BoundingBox().Center()) + Point(0.8) - origin) * Number(-0.3, 1));
        T t0 = 0;
        T t1 = 0;
        const bool hit = model.Intersect(ray, t0, t1);
        const auto depthAt = [&](double t) { return solid(vec3d(origin) + vec3d(ray.Direction()) * t); };

        for (double along = 0; along < 6; along += 0.02) {
            // Turns the walked distance into the ray's own parameter, so the steps stay 0.02 apart
            // whatever the direction's length.
            const double t = along / Length(ray.Direction());
            // Points within 1e-4 of the surface are skipped, since rounding may put them on either
            // side. A miss demands that all the others are outside.
            ASSERT_TRUE(std::abs(depthAt(t)) < 1e-4 || (depthAt(t) < 0) == (hit && t >= t0 && t <= t1));
        }
        // The march starts at the origin and ends after 6 units, so crossings behind or beyond it
        // are checked here, by their lying on the surface.
        EXPECT_TRUE(!hit || (t0 <= t1 && std::abs(depthAt(t0)) < 1e-4 && std::abs(depthAt(t1)) < 1e-4));
    }

    // GoogleTest builds a new fixture for each test, so each one starts from this seed and does
    // not depend on which others ran.
    std::mt19937 mRandom{7};
};

using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(SurfaceIntersection, Precisions);

/// The distance from an axis and the height along it.
template <class T>
vec2d Cylindrical(const vec3d& point, const vec3<T>& origin, const vec3<T>& axis) {
    // The axis may have any length. For origin zero and axis (0, 0, 2), the point (3, 4, 6) has
    // height 6 and distance 5.
    const double height = Dot(point - vec3d(origin), Normalized(vec3d(axis)));
    return {Distance(point, vec3d(origin) + Normalized(vec3d(axis)) * height), height};
}

TYPED_TEST(SurfaceIntersection, SphereAgreesWithDenseSampling) {
    for (int i = 0; i < kPlacements; ++i) {
        const Sphere sphere(this->Point(1.5), this->Number(0.3, 1));
        this->CheckAgainstSamples(sphere,
                                  [&](auto& p) { return Distance(p, vec3d(sphere.Center())) - sphere.Radius(); });
    }
}

TYPED_TEST(SurfaceIntersection, TorusAgreesWithDenseSampling) {
    for (int i = 0; i < kPlacements; ++i) {
        // The ranges keep the tube thinner than the ring, so there is a hole of radius 0.4 or more
        // that a region can sit in without touching.
        const Torus torus(this->Point(0.5), this->Number(0.8, 1.1), this->Number(0.1, 0.4), this->Point(3));
        this->CheckAgainstSamples(torus, [&](const vec3d& p) {
            const vec2d at = Cylindrical(p, torus.Center(), torus.AxisOfSymmetry());
            return std::hypot(at.x - torus.MajorRadius(), at.y) - torus.MinorRadius();
        });
    }
}

TYPED_TEST(SurfaceIntersection, ConesAndCylindersAgreeWithDenseSampling) {
    // Top radius first: a tip at the top, a cylinder, a cut cone, and a tip at the bottom.
    const vec2<TypeParam> radii[] = {{0, 1}, {0.75, 0.75}, {0.25, 1}, {1, 0}};
    for (const auto& [top, bottom] : radii) {
        const TruncatedCone cone(top, bottom, this->Number(0.7, 2), this->Point(3), this->Point(0.5));
        this->CheckAgainstSamples(cone, [&](const vec3d& p) {
            const vec2d at = Cylindrical(p, cone.BottomCenter(), cone.HeightDir());
            // The radius at the point's height: from 1 at the bottom to 0 at the top of a cone of
            // height 2, it is 0.75 at height 0.5. Past the ends this extrapolates, but there the
            // cap terms below are positive and keep the point outside.
            const double radius = std::lerp(double(cone.Radius()), double(cone.TopRadius()), at.y / cone.Height());
            return std::max({at.x - radius, -at.y, at.y - cone.Height()});
        });
    }
}

TYPED_TEST(SurfaceIntersection, ShearedBoxAgreesWithDenseSampling) {
    for (int i = 0; i < kPlacements; ++i) {
        const auto x = this->Direction();
        // Leans y towards or away from x, so the box's corners are no longer square.
        const auto y = Normalized(Perpendicular(x) + x * this->Number(-0.5, 0.5));
        // Alternates the sign, so both left-handed and right-handed axes are tried.
        const auto z = Normalized(Cross(x, y)) * (i % 2 ? 1 : -1);
        const vec3<TypeParam> lengths(2, this->Number(0.3, 2), this->Number(0.3, 1));
        // The axes are given with lengths 3, 1 and 0.5, which must not change the size: the field
        // below measures along unit axes.
        const Box<TypeParam> box(this->Point(0.5), {x * 3, y, z / 2}, lengths);

        // Turns a point into steps along the three slanted axes, so being inside is a comparison
        // with half the length on each. Outside, the result is no true distance, but its sign is
        // right, and that is what the checks use.
        const mat4d toAxes = Inverse(mat4d::FromAxes(vec3d(x), vec3d(y), vec3d(z), vec3d(box.Center())));
        this->CheckAgainstSamples(box, [&](const vec3d& p) {
            const vec3d beyond = Abs(TransformPoint(p, toAxes)) - vec3d(lengths) / 2;
            return std::max({beyond.x, beyond.y, beyond.z});
        });
    }
}

TYPED_TEST(SurfaceIntersection, BoundedPlaneAgreesWithDenseSampling) {
    for (int i = 0; i < 2 * kPlacements; ++i) {
        const BoundedPlane patch(this->Point(1.2), this->Direction() * 2, this->Direction() * 2);
        // No field: a patch has no inside, so its samples alone decide.
        this->CheckAgainstSamples(patch, nullptr);

        for (int j = 0; j < kRegionsPerPlacement; ++j) {
            // Half of this range lies on the patch, so about a quarter of the targets are hits and
            // the rest pass beside it in its plane.
            const auto u = this->Number(-0.5, 1.5);
            const auto v = this->Number(-0.5, 1.5);
            const auto eye = this->Point(3);
            const auto toTarget = patch.Origin() + patch.UAxis() * u + patch.VAxis() * v - eye;

            TypeParam t = 2;
            // The target is now behind the eye, at t = -1, and must not count.
            EXPECT_FALSE(patch.Intersect(Ray(eye, -toTarget), t));
            // Half the direction doubles the parameter, so the target is at t = 2. An answer in
            // units of distance would fail.
            EXPECT_EQ(patch.Intersect(Ray(eye, toTarget / 2), t), u >= 0 && u <= 1 && v >= 0 && v <= 1);
            // Holds for a miss as well, because t starts at 2.
            EXPECT_NEAR(t, 2, 1e-3);
        }
    }
}

TYPED_TEST(SurfaceIntersection, APlaneMeetsWhatHasSamplesOnBothSides) {
    using T = TypeParam;
    const SBox3 box({0, -1, 0.5}, {1, 1, 2});
    const Sphere<T> sphere({1, 0, 0}, 1);
    const auto boxPoints = Sample(Box<double>(box.Center(), Box<double>().Axes(), box.Size())).Points();
    const auto spherePoints = Sample(sphere).Points();
    // The bottom is at y = -1.5 and the height is 3, so this matches the region of radius 0.5 and
    // height 3 centred on the origin.
    const auto cylinderPoints = Sample(Cylinder<double>(0.5, 3, {0, 1, 0}, {0, -1.5, 0})).Points();

    for (int i = 0; i < 100; ++i) {
        const XPlane plane(Plane<T>::Through(this->Point(2), this->Point(3)));
        // The model gets the plane with a normal of any length. The copy used for judging is
        // normalized, so that the band of 0.02 is a real distance.
        const auto expectAnswer = [unit = Plane<double>(plane.Equation()).Normalized()](bool meets,
                                                                                        const auto& points) {
            const auto [low, high] = std::ranges::minmax(points, {}, [&](const vec3d& p) { return unit.Distance(p); });
            // Negative when the samples lie on both sides. Distances from -0.4 to 0.7 give
            // max(-0.4, -0.7) = -0.4, which meets, and distances from 0.3 to 1.2 give 0.3, which
            // is clear.
            const double clearance = std::max(unit.Distance(low), -unit.Distance(high));
            EXPECT_TRUE(std::abs(clearance) < 0.02 || meets == (clearance < 0));
        };
        expectAnswer(plane.Intersect(box), boxPoints);
        expectAnswer(plane.Intersect(T(0.5), T(3)), cylinderPoints);
        // Asked the other way round, with the surface testing the plane.
        expectAnswer(sphere.Intersect(plane.Equation()), spherePoints);
    }
}

TEST(SurfaceIntersectionCases, NoBoxStandsInForAShape) {
    // The tube comes within 3 - 1 = 2 of the centre, so spheres of radius 1.99 and 2.01 fall on
    // either side of touching.
    const Torus<float> torus({}, 3, 1, {0, 0, 5});
    EXPECT_FALSE(torus.Intersect(Sphere<float>({}, 1.99f)));
    EXPECT_TRUE(torus.Intersect(Sphere<float>({}, 2.01f)));
    // The sphere's centre lies within the cone's bounding box, but (0.6 + 0.9 - 1) / sqrt(2) =
    // 0.354 from its side, which is more than the radius of 0.3.
    EXPECT_FALSE(Cone<float>().Intersect(Sphere<float>({0.6f, 0, 0.9f}, 0.3f)));

    // Off the corner of a box and the rim of a cylinder.
    EXPECT_FALSE(Sphere<float>().Intersect(SBox3({0.6, 0.6, 0.6}, {2, 2, 2})));
    // The corner is 0.55 * sqrt(3) = 0.953 from the centre, while the one above is 1.039 away.
    EXPECT_TRUE(Sphere<float>().Intersect(SBox3({0.55, 0.55, 0.55}, {2, 2, 2})));
    // The rim is at (1, 2), so this centre is 0.75 * sqrt(2) = 1.061 from it, and the next one
    // 0.99.
    EXPECT_FALSE(Sphere<float>({1.75f, 2.75f, 0}, 1).Intersect(1.0f, 4.0f));
    EXPECT_TRUE(Sphere<float>({1.7f, 2.7f, 0}, 1).Intersect(1.0f, 4.0f));

    // Only the cross product of two edges separates these.
    const SBox3 rod({0.85, 0.85, -9}, {2, 2, 9});
    // On the strip x + y is at most 1.6, and on the rod at least 1.7. That direction, (1, 1, 0),
    // is the cross product of the rod's z edge and the strip's first edge.
    const BoundedPlane<float> strip({1.6f, 0, 0}, {-1.6f, 1.6f, 0}, {-1, -1, 1});
    EXPECT_FALSE(strip.Intersect(rod));

    // A thin region through the middle of a patch comes near none of its edges.
    const BoundedPlane<float> floor({-5, 1, -5}, {10, 0, 0}, {0, 0, 10});
    // The region's top is at y = 1, exactly in the plane of the patch, so touching counts as
    // meeting. A height of 1.99 ends at 0.995.
    EXPECT_TRUE(floor.Intersect(0.1f, 2.0f));
    EXPECT_FALSE(floor.Intersect(0.1f, 1.99f));
}

TEST(SurfaceIntersectionCases, RaysAlongTheSpecialDirectionsOfConesAndCylinders) {
    const Cone<double> cone;
    Cylinder<double> cylinder;
    cylinder.Radius(2);
    // Returns (-9, -9) for a miss, a pair that no hit in the table expects. Taking the base type
    // lets the cone and the cylinder share it.
    const auto crossings = [](const TruncatedCone<double>& solid, const vec3d& origin, const vec3d& direction) {
        vec2d t;
        return solid.Intersect(Ray(origin, direction), t.x, t.y) ? t : vec2d(-9, -9);
    };

    // Parallel to the side, the quadratic loses its leading term and leaves one crossing, so the
    // other one comes from the base. From 1e7 away the squares are near 1e14, where doubles are
    // 1/64 apart, so subtracting them directly would spoil the crossings. A zero direction misses
    // even from inside the solid.
    const std::pair<vec2d, vec2d> cases[] = {
        {crossings(cone, {0, 0, 3}, {0, 0, -1}), {2, 3}},     // Down the axis, through the tip.
        {crossings(cone, {0.5, 0, -1}, {0, 0, 1}), {1, 1.5}}, // Parallel to the axis.
        {crossings(cone, {1, 0, -1}, {-1, 0, 1}), {1, 1.5}},  // Parallel to the side.
        {crossings(cone, {-2, 0, 1.5}, {1, 0, 0}), {-9, -9}}, // Through the other half of the double cone.
        {crossings(cone, {-1e7, 0, 0.5}, {1, 0, 0}), {1e7 - 0.5, 1e7 + 0.5}},
        {crossings(cylinder, {1.9, 0, 0.25}, {0, 0, 1}), {-0.25, 0.75}},
        {crossings(cylinder, {1.9, 1.9, -1}, {0, 0, 1}), {-9, -9}},
        {crossings(cylinder, {0, 0, 0.5}, {0, 0, 0}), {-9, -9}},
    };
    for (const auto& entry : cases)
        EXPECT_TRUE(IsNear(entry.first, entry.second, 1e-6)) << "case " << &entry - cases;
}

TEST(SurfaceIntersectionCases, DegenerateShapesMeetNothing) {
    // Large enough to hold any sound shape near the origin, so a refusal can come only from the
    // shape being degenerate.
    const Sphere<float> everything({}, 1e6f);
    const Ray<float> ray({0, 0, -5}, {0, 0, 1});
    float t = 0;

    EXPECT_EQ(Sphere<float>({}, NAN).Intersect(everything), EContainment::Outside);
    EXPECT_FALSE(Cone<float>(1, 1, {}, {}).Intersect(ray, t, t));
    // A degenerate shape is not within anything either, although an empty set of points would pass
    // such a test trivially.
    EXPECT_FALSE(Torus<float>({}, 1, 1, {}).ContainedIn(everything));
    EXPECT_FALSE(BoundedPlane<float>({}, {}, {1, 0, 0}).Intersect(ray, t));
    EXPECT_FALSE(XPlane<float>({0, 0, 0, 0}).Intersect(everything.BoundingBox()));
    // Here the shape is sound and the region is not, and the answer must still be no.
    EXPECT_FALSE(Box<float>().Intersect(Sphere<float>({NAN, 0, 0}, 1)));
    EXPECT_FALSE(Box<float>().Intersect(SBox3()));
}

} // namespace
} // namespace QEL::Testing
