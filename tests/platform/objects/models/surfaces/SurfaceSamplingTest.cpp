/*
 * Samples analytic and spline surfaces into triangle meshes and checks them against exact
 * descriptions of the same shapes. A table pairs each model with an implicit equation and, for a
 * solid, its volume, all stated in a tilted frame, so sampled points and normals are mapped back
 * into that frame before they are compared. The table is run in single and double precision, and
 * area, volume and closedness are measured from the triangles' cross products and edges. Further
 * tests cover winding, shared names, partial intervals, extreme sizes and counts, a plane cut to
 * the view, and degenerate shapes.
 */
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/platform/objects/models/surfaces/Box.h>
#include <qel/platform/objects/models/surfaces/Disk.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <qel/platform/objects/models/surfaces/SplineSurface.h>
#include <qel/platform/objects/models/surfaces/Torus.h>
#include <qel/platform/objects/models/surfaces/TruncatedCone.h>
#include <qel/platform/objects/models/surfaces/XPlane.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <support/ModelSampling.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

namespace QEL::Testing {
namespace {

constexpr double kPiD = kPi<double>;

// An oblique right-handed frame, whose axes are 3 long so that they are exact in single precision.
constexpr vec3d kCenter(5, -3, 2);
constexpr vec3d kX(2, 1, -2);
constexpr vec3d kY(-2, 2, -1);
constexpr vec3d kZ(1, 2, 2);

// Divides by the axis length, so lengths survive and a unit normal stays unit. It does not
// subtract kCenter: callers do so for points and must not for normals.
vec3d ToFrame(const vec3d& direction) {
    return vec3d(Dot(direction, kX), Dot(direction, kY), Dot(direction, kZ)) / 3;
}

struct Shape {
    AutoPtr<APrimitive> model;
    /// Of a point in the oblique frame: zero on the surface, and rising outward.
    std::function<double(const vec3d&)> equation;
    /// Zero for an open surface.
    double volume = 0;
};

// The largest of three signed terms, so a point is inside only when all are negative. The first is
// measured horizontally, not square to a slanted side: for radii 2 to 0 over height 3 it grows by
// about 1.2 per unit along the side's normal, and never by less than 1.
double Frustum(const vec3d& p, double bottom, double top, double height) {
    return std::max({Length(p.XY()) - std::lerp(bottom, top, p.z / height), -p.z, p.z - height});
}

template <class T>
vec3<T> Place(double x, double y, double z) {
    return vec3<T>(kCenter + (kX * x + kY * y + kZ * z) / 3);
}

/// z = x y over the unit square, which evenly spaced control points give exactly at degree 1 or in one piece.
template <class T>
ListOfPoints3D<T> Saddle(int countU, int countV) {
    ListOfPoints3D<T> points;
    // The counters are double so that the divisions give fractions: four points across lie at 0,
    // 1/3, 2/3 and 1. A count of 1 would divide 0 by 0.
    for (double j = 0; j < countV; ++j)
        for (double i = 0; i < countU; ++i)
            points.push_back(Place<T>(i / (countU - 1), j / (countV - 1), i / (countU - 1) * j / (countV - 1)));
    return points;
}

/// Half a turn of a rational profile of (radius, height, weight) about the z axis.
template <class T>
AutoPtr<APrimitive> Revolved(std::initializer_list<vec3d> profile) {
    const double corner = std::sqrt(0.5);
    ListOfPoints3D<T> points;
    std::vector<T> weights;
    for (const vec3d& row : profile) {
        // Two quadratic quarter arcs that share (0, 1). Weighting the corner points by the cosine
        // of 45 degrees makes them exact circles.
        for (const vec3d& arc : {vec3d(1, 0, 1), {1, 1, corner}, {0, 1, 1}, {-1, 1, corner}, {-1, 0, 1}}) {
            points.push_back(Place<T>(arc.x * row.x, arc.y * row.x, row.y));
            weights.push_back(T(arc.z * row.z));
        }
    }
    // Five points of degree 2 need 5 + 2 + 1 = 8 knots, and the double knot at 1 is where the
    // quarters meet.
    return Make<NurbsSurface<T>>(SplineBasis(2, {0, 0, 0, 1, 1, 2, 2, 2}), SplineBasis::Bezier(int(profile.size())),
                                 points, weights);
}

template <class T>
std::vector<Shape> Shapes() {
    using V = vec3<T>;
    // The axes are passed at length 3 while the equations count on unit directions, so a model
    // that fails to normalise its axis shows up.
    const V c(kCenter), x(kX), y(kY), z(kZ);
    const auto flat = [](const vec3d& p) { return p.z; };
    const auto saddle = [](const vec3d& p) { return p.z - p.x * p.y; };
    const auto box = [](const vec3d& p) { return std::max({std::abs(p.x) - 1, std::abs(p.y) - 2, std::abs(p.z) - 3}); };
    const auto torus = [](const vec3d& p) { return std::hypot(Length(p.XY()) - 3, p.z) - 1; };

    // Negative radii and heights are paired with the equations of their absolute values. The
    // truncated cone takes its far radius first, and its volume is 2 pi / 3 * (9 + 3 + 1) = 26 pi
    // / 3. The second box swaps two axes along with their sizes, which describes the same solid in
    // a left-handed frame. The last profile ends at radius 0, so five control points meet at the
    // pole.
    return {
        {Make<Sphere<T>>(c, T(-2)), [](const vec3d& p) { return Length(p) - 2; }, kPiD * 32 / 3},
        {Make<Torus<T>>(c, T(3), T(-1), z), torus, 6 * kPiD * kPiD},
        {Make<Cylinder<T>>(T(2), T(5), z, c), [](const vec3d& p) { return Frustum(p, 2, 2, 5); }, 20 * kPiD},
        {Make<Cone<T>>(T(-2), T(-3), z, c), [](const vec3d& p) { return Frustum(p, 2, 0, 3); }, 4 * kPiD},
        {Make<TruncatedCone<T>>(T(3), T(1), T(2), z, c), [](const vec3d& p) { return Frustum(p, 1, 3, 2); },
         kPiD * 26 / 3},
        {Make<Box<T>>(c, std::array{x, y, z}, V(2, 4, 6)), box, 48},
        {Make<Box<T>>(c, std::array{y, x, z}, V(4, 2, 6)), box, 48},
        {Make<Disk<T>>(c, T(2), z), flat},
        {Make<BoundedPlane<T>>(c, x * 2, x + y), flat},
        {Make<BezierSurface<T>>(4, 3, Saddle<T>(4, 3)), saddle},
        {Make<BSplineSurface<T>>(SplineBasis::Clamped(1, 5), SplineBasis::Clamped(2, 3), Saddle<T>(5, 3)), saddle},
        {Revolved<T>({{2, 0, 1}, {2, 4, 1}}), [](const vec3d& p) { return Length(p.XY()) - 2; }},
        {Revolved<T>({{2, 0, 1}, {2, 2, std::sqrt(0.5)}, {0, 2, 1}}), [](const vec3d& p) { return Length(p) - 2; }},
    };
}

// A fatal assertion or a return inside the check leaves only that call, so the remaining shapes
// are still tried.
template <class Check>
void ForEachShape(const Check& check) {
    for (const auto& shapes : {Shapes<float>(), Shapes<double>()}) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(ToUTF8(shape.model->ClassName()));
            check(shape);
        }
    }
}

/// The corners of a triangle, and the cross product of its edges.
struct Triangle {
    Triangle(const SampledModel& mesh, int first) {
        for (int i = 0; i < 3; ++i) {
            vertices[i] = mesh.Index(first + i);
            corners[i] = vec3d(mesh.Position(vertices[i]));
        }
        cross = Cross(corners[1] - corners[0], corners[2] - corners[0]);
    }

    std::array<int, 3> vertices;
    std::array<vec3d, 3> corners;
    vec3d cross;
};

std::vector<Triangle> Triangles(const SampledModel& mesh) {
    std::vector<Triangle> triangles;
    for (int first = 0; first < mesh.IndexCount(); first += 3)
        triangles.emplace_back(mesh, first);
    return triangles;
}

double Area(const SampledModel& mesh) {
    double area = 0;
    for (const Triangle& triangle : Triangles(mesh))
        area += Length(triangle.cross) / 2;
    return area;
}

/// Positive when the cross products point outward.
double Volume(const SampledModel& mesh) {
    double volume = 0;
    // Adds signed tetrahedra between the origin and each triangle. What lies outside the solid
    // cancels, so the origin may be anywhere, but only if the mesh is closed.
    for (const Triangle& triangle : Triangles(mesh))
        volume += Dot(triangle.corners[0], triangle.cross) / 6;
    return volume;
}

/// Whether every edge is run through once each way, going by exact positions.
bool IsWatertight(const SampledModel& mesh) {
    std::map<std::array<double, 6>, int> edges;
    for (const Triangle& triangle : Triangles(mesh)) {
        for (int i = 0; i < 3; ++i) {
            const vec3d a = triangle.corners[i];
            const vec3d b = triangle.corners[(i + 1) % 3];
            // A neighbour that runs the edge from b to a undoes both counts, while a border edge
            // leaves 1 and -1 behind. An edge between equal corners cancels itself, so a triangle
            // collapsed at a pole does not count as a gap.
            ++edges[{a.x, a.y, a.z, b.x, b.y, b.z}];
            --edges[{b.x, b.y, b.z, a.x, a.y, a.z}];
        }
    }
    return std::ranges::all_of(edges, [](const auto& edge) { return edge.second == 0; });
}

TEST(Surfaces, SamplesLieOnTheShapeWithItsOutwardUnitNormal) {
    ForEachShape([](const Shape& shape) {
        ExpectSoundSampling(*shape.model);

        const SampledModel mesh = Sample(*shape.model);
        const std::vector<vec3d> points = mesh.Points();
        for (int i = 0; i < mesh.VertexCount(); ++i) {
            const vec3d point = ToFrame(points[i] - kCenter);
            const vec3d normal = ToFrame(vec3d(mesh.normals[i]));
            ASSERT_NEAR(shape.equation(point), 0, 1e-5);
            ASSERT_NEAR(Length(normal), 1, 1e-6);
            // A step of 0.01 outward must raise the equation by nearly as much, while an inward
            // normal would lower it.
            ASSERT_GT(shape.equation(point + normal * 0.01), 0.009);
        }
    });
}

TEST(Surfaces, NormalsFollowTheTriangles) {
    ForEachShape([](const Shape& shape) {
        const SampledModel mesh = Sample(*shape.model);
        ASSERT_EQ(mesh.type, EPrimitiveType::TriangleList);
        // A cosine of 0.97 allows about 14 degrees between a vertex normal and its flat facet.
        for (const Triangle& triangle : Triangles(mesh))
            for (const int vertex : triangle.vertices)
                ASSERT_GT(Dot(vec3d(mesh.normals[vertex]), Normalized(triangle.cross)), 0.97);
    });
}

TEST(Surfaces, SolidsAreClosedAtEveryLevelAndFillTheirVolume) {
    ForEachShape([](const Shape& shape) {
        if (shape.volume == 0) return;

        // Flat facets cut inside a convex surface, so some loss is allowed, and more of it at the
        // explicit levels below. A positive result also shows that the triangles wind outward.
        EXPECT_NEAR(Volume(Sample(*shape.model)) / shape.volume, 1, 0.04);
        for (const int lod : {0, 8}) {
            const SampledModel mesh = Sample(*shape.model, lod);
            EXPECT_TRUE(IsWatertight(mesh));
            EXPECT_GT(Volume(mesh), shape.volume / 2);
        }
    });
}

TEST(Surfaces, TheBoxOfASolidIsTight) {
    ForEachShape([](const Shape& shape) {
        SBox3 sampled;
        for (const vec3d& point : Sample(*shape.model).Points())
            sampled.IncludePoint(point);
        // Samples fall a little short of a curved surface's extremes, hence the margin. Open
        // shapes pass by the first operand below.
        sampled.Inflate(0.05);
        EXPECT_TRUE(shape.volume == 0 || sampled.Contains(shape.model->BoundingBox()));
    });
}

TEST(Surfaces, WindingFollowsHandednessAndTheFrontFaceSetting) {
    for (const bool frontIsCCW : {false, true}) {
        for (const bool leftHanded : {false, true}) {
            const ScopedValue setting(ObjModel::mFrontIsCCW, frontIsCCW);
            SampledModel mesh;
            Sphere<float>().GetSamplePoints(mesh, mesh, 1.0f, {}, leftHanded);
            // The cross products point outward when exactly one flag is set: left-handed with
            // clockwise fronts, or right-handed with counter-clockwise ones.
            EXPECT_EQ(Volume(mesh) > 0, leftHanded != frontIsCCW);
        }
    }
}

TEST(Surfaces, SharedFormsHaveOneNameExactlyWhenTheyAreEqual) {
    const vec3f z(0, 0, 1);
    // Position, size and direction do not enter a name. A torus keeps the ratio of its radii, so 4
    // to 2 equals 2 to 1.
    EXPECT_EQ(Sphere<float>({1, 2, 3}, 4).Name(), Sphere<float>().Name());
    EXPECT_EQ(Cone<float>(2, 7, {1, 1, 0}, z).Name(), Cone<float>().Name());
    EXPECT_EQ(Torus<float>(z, 4, 2, z).Name(), Torus<float>({}, 2, 1, -z).Name());

    Sphere<float> half;
    half.IntervalV().Set(0.5f, 1);
    EXPECT_FALSE(half.IsSharable());

    // A set drops repeats, so eight entries mean that no two names agree. The tori differ in
    // ratio, 2 against 4, and the truncated cones in which end is wider.
    const std::set names{half.Name(),
                         Sphere<float>().Name(),
                         Cone<float>().Name(),
                         Cylinder<float>().Name(),
                         Torus<float>(z, 4, 2, z).Name(),
                         Torus<float>(z, 4, 1, z).Name(),
                         TruncatedCone<float>(1, 2, 1, z, z).Name(),
                         TruncatedCone<float>(2, 1, 1, z, z).Name()};
    EXPECT_EQ(names.size(), 8u);
}

TEST(Surfaces, IntervalsChooseThePartThatIsSampled) {
    Disk<double> disk({}, 2, {0, 0, 1});
    // Reversed bounds are put in order and excess is cut off: the first interval is a quarter
    // turn, the second runs from 0.5 to 1, or radius 1 to 2. The area is pi * (4 - 1) / 4.
    disk.IntervalU().Set(0.25, 0);
    disk.IntervalV().Set(0.5, 7);

    const SampledModel mesh = Sample(disk);
    EXPECT_NEAR(Area(mesh), kPiD * 3 / 4, 1e-3);
    for (const Triangle& triangle : Triangles(mesh))
        ASSERT_TRUE(triangle.cross.z > 0 && triangle.corners[0].x >= 0 && triangle.corners[0].y >= 0);

    disk.IntervalU().Set(0.5, 0.5);
    EXPECT_EQ(Sample(disk).VertexCount(), 0);
}

TEST(Surfaces, ASmallShapeKeepsItsFormFarFromTheOrigin) {
    const SampledModel mesh = Sample(Sphere<double>({1e9 + 0.25, 0, -1e9}, 0.001));
    // Near 1e9 single precision moves in steps of 64 and double precision in steps of about
    // 1.2e-7, so the tolerance can be met only if offsets from the centre are formed without
    // adding it first.
    for (const vec3f& position : mesh.positions)
        ASSERT_NEAR(Length(position), 0.001, 1e-9);
}

TEST(Surfaces, SamplesAreAppendedAndAbsurdCountsAreBounded) {
    SampledModel mesh;
    // Counts of -5 and 0, and then a NaN, still yield a plane's four corners. The second call must
    // shift its indices by 4, or the total area would not come to 1 + 2 * 3.
    BoundedPlane<float>().GetSamplePoints(mesh, mesh, -5, 0, {}, true);
    BoundedPlane<float>({}, {2, 0, 0}, {0, 3, 0}).GetSamplePoints(mesh, mesh, NAN, {0, 0, 1}, true);

    EXPECT_EQ(mesh.VertexCount(), 8);
    EXPECT_DOUBLE_EQ(Area(mesh), 1 + 6);
    // Vertex 6 is the third of the second plane: its corner (0, 3, 0) less the (0, 0, 1) passed to
    // the call.
    EXPECT_EQ(mesh.positions[6], vec3f(0, 3, -1));
    EXPECT_EQ(mesh.texCoords[6], vec2f(0, 0)) << "an image's first row is at the top";

    Sphere<float> sphere;
    sphere.SamplingCountU(std::numeric_limits<int>::max());
    sphere.SamplingCountV(3);
    const SampledModel band = Sample(sphere);
    EXPECT_EQ(band.VertexCount(), APrimitiveContext::kMaxSamplingCount * 3);
}

TEST(XPlane, IsAGridOverTheSphereOfItsWorldBox) {
    XPlane<float> plane(Plane<float>::Through(vec3f(kCenter), vec3f(kZ)));
    plane.SamplingCountU(12);
    plane.SamplingCountV(5);
    ExpectNothingToDraw(plane);

    // The centre (110, 25.05, -67.5) lies about 7.4 from the plane and the radius is about 13.5,
    // so the sphere and the plane do meet.
    const SBox3 view({100, 20, -75}, {120, 30.1, -60});
    plane.SetWorldBox(view);
    EXPECT_FALSE(plane.IsSharable());
    EXPECT_GE(plane.CoveredRadius(), view.Radius()) << "or the same view would cut it again";

    const SampledModel grid = Sample(plane, 0, EPrimitiveMode::Lines);
    EXPECT_EQ(grid.type, EPrimitiveType::LineList);
    // Five rows of 11 segments and twelve columns of 4 make 103 lines, with two indices apiece.
    EXPECT_EQ(grid.IndexCount(), 2 * (11 * 5 + 12 * 4));

    const std::vector<vec3d> points = grid.Points();
    ASSERT_EQ(points.size(), 60u);
    for (const vec3d& point : points)
        EXPECT_NEAR(ToFrame(point - kCenter).z, 0, 1e-4);
    // The first and last points are opposite corners, so their mean is the grid's centre. It lies
    // on the normal through the view's centre, hence z is dropped.
    EXPECT_NEAR(Length(ToFrame((points.front() + points.back()) / 2 - view.Center()).XY()), 0, 1e-4);
    EXPECT_NEAR(Area(Sample(plane)), 4 * view.Radius() * view.Radius(), 1e-2);
}

TEST(Surfaces, DegenerateShapesHaveNothingToDraw) {
    const vec3f o, x(1, 0, 0), z(0, 0, 1), nan(0, NAN, 0);
    const SplineBasis line = SplineBasis::Bezier(2);
    const ListOfPoints3D<float> quad = Saddle<float>(2, 2);

    // The spline entries break one precondition each: no points, four points where 3 by 2 are
    // needed, a NaN coordinate, knots that fall from 1 to 0.5, a zero weight, or two weights for
    // four points. The others have a zero or non-finite size or direction, or parallel edges.
    const AutoPtr<APrimitive> models[] = {
        Make<Sphere<float>>(o, 0.0f),
        Make<Sphere<float>>(nan, 1.0f),
        Make<Sphere<float>>(o, INFINITY),
        Make<Disk<float>>(o, 1.0f, o),
        Make<Torus<float>>(o, 1.0f, 0.0f, z),
        Make<Torus<float>>(o, 0.0f, 1.0f, z),
        Make<Torus<float>>(o, 1.0f, NAN, z),
        Make<Cone<float>>(0.0f, 1.0f, z, o),
        Make<Cylinder<float>>(1.0f, 0.0f, z, o),
        Make<Cylinder<float>>(1.0f, 1.0f, nan, o),
        Make<TruncatedCone<float>>(1.0f, NAN, 1.0f, z, o),
        Make<BoundedPlane<float>>(o, x, x * 2),
        Make<Box<float>>(o, std::array{x, x, z}, vec3f(1, 1, 1)),
        Make<BezierSurface<float>>(0, 0, ListOfPoints3D<float>()),
        Make<BezierSurface<float>>(3, 2, quad),
        Make<BezierSurface<float>>(2, 2, ListOfPoints3D<float>{o, x, z, nan}),
        Make<BSplineSurface<float>>(SplineBasis(1, {0, 1, 0.5, 2}), line, quad),
        Make<NurbsSurface<float>>(line, line, quad, std::vector<float>{1, 1, 0, 1}),
        Make<NurbsSurface<float>>(line, line, quad, std::vector<float>{1, 1}),
    };
    for (const auto& model : models) {
        // The index tells entries of one class apart. It needs model to be a reference into the
        // array.
        SCOPED_TRACE(&model - models);
        ExpectNothingToDraw(*model);
    }
}

} // namespace
} // namespace QEL::Testing
