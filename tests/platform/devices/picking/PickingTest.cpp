/*
 * Tests picking from the region to the record: a camera fills the draw context, a region is set up
 * from it, a mesh is tested against the region, and the hits land in a list. The Picking fixture
 * keeps these parts together, and its steps have an order, since a region takes the view and its
 * depth range at set-up. The tests on every region kind check fast paths against brute force or
 * plain matrix products. Others pin how the nearest hit is ranked, how repeated positions are
 * reused, who owns a record, and how composite meshes, far locales and line mappings are picked.
 */
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/picking/IIntersectionList.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/platform/devices/picking/SelectionRegions.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/system/Processor.h>

#include <support/Cameras.h>
#include <support/CapturedReports.h>
#include <support/Meshes.h>
#include <support/RunOnThreads.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>

namespace QEL::Devices {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;

// The middle of the picture is (100, 50), which the tests with a pixel camera use as the cursor.
constexpr vec2i kPicture{200, 100};

class Picking : public testing::Test {
protected:
    // The context has to hold the camera's matrices before any region is set up from it. Member
    // initialisers have already made both objects when this body runs.
    Picking() { mCamera->Activate(*mContext); }

    // Call this again after a change to the camera, the locale or the depth range, because the
    // region computes its shape from them here. Tests often pass a temporary, so afterwards the
    // region lives on through the context.
    void Use(const AutoPtr<ISelectionRegion>& region) {
        region->Setup(*mContext, mSelection);
        mContext->SelectionRegion(region.Get());
    }

    AutoPtr<PointRegion> PointAt(const vec3f& world, float aperture = PointRegion::kDefaultAperture) const {
        // The world point is projected first, so the region sits on the pixel where the camera
        // shows the point, and the aperture is a width in pixels about it.
        return Make<PointRegion>(PixelOf(*mCamera, world, kPicture).XY(), vec2f(kPicture), aperture);
    }

    /// The indices of the records that a test adds to an emptied list.
    std::vector<int> Pick(IRenderGeom& geometry, ESelectionType type, const Placement& placement = {}) {
        // The list is emptied first, so the indices returned belong to this pick alone. The node
        // is not reset: flags and line lists left in it by an earlier pick still apply.
        mHits.Clear();
        mSelection.mSelectionType = type;
        geometry.SelectTest(*mContext, mSelection, mNode, placement, nullptr, mHits);

        std::vector<int> indices;
        // An unset index is -1. Vertices and edges give their own index; facets and items, which
        // leave it unset, give the number of their facet.
        for (const auto& hit : mHits)
            indices.push_back(hit->Index() >= 0 ? hit->Index() : hit->FacetIndex());
        return indices;
    }

    AutoPtr<ARenderCamera> mCamera = PerspectiveCamera(2.0f);
    AutoPtr<ADrawContext> mContext = Make<ADrawContext>();
    SelectionContext mSelection;
    NodeState mNode;
    IIntersectionList mHits;
};

/// A region, and how far outside it a world point lies: 1 on its surface, growing in proportion.
struct Gauged {
    AutoPtr<ISelectionRegion> region;
    // With a half width of 10, a point 25 pixels to the side has the value 2.5 and one 5 pixels
    // away has 0.5. Less than 1 therefore means inside.
    std::function<float(const vec3f&)> gauge;
};

class EveryRegion : public Picking, public testing::WithParamInterface<ERegionKind> {
protected:
    Gauged MakeRegion() const {
        // Points are row vectors, so the factors apply from left to right: stretch, then turn,
        // then move. The uneven stretch makes a forgotten inverse or a swapped order show in the
        // results.
        const mat4f frame = mat4f::Scaling({1, 0.7f, 1.2f}) * mat4f::Rotation({1, 2, 3}, 0.8f) *
                            mat4f::Translation({0.3f, -0.2f, 0.1f});
        // Takes a world point back into the shape's own space. The absolute value folds the
        // symmetric halves together, so each gauge needs to compare with half an extent only.
        const auto local = [inverse = Inverse(frame)](const vec3f& p) { return Abs(TransformPoint(p, inverse)); };
        const auto framed = [](const AutoPtr<AVolumeRegion>& region, const mat4f& matrix) {
            region->Matrix(Make<SharedMatrix>(matrix).Get());
            return region;
        };

        switch (GetParam()) {
        case ERegionKind::Cube:
            // The cube reaches 1, 2 and 1 from its centre, so y is halved before the three are
            // compared.
            return {framed(Make<CubeRegion>(vec3f(-1, -2, -1), vec3f(1, 2, 1)), frame),
                    [=](const vec3f& p) { return std::max({local(p).x, local(p).y / 2, local(p).z}); }};
        case ERegionKind::Sphere:
            return {
                framed(Make<SphereRegion>(vec3f(0.5f, 0, 0), 0.7f), mat4f::Scaling(2) * mat4f::Translation({0, 1, 0})),
                [](const vec3f& p) { return Distance(p, vec3f(0.5f, 1, 0)) / 1.4f; }};
        case ERegionKind::Cylinder:
            // The region takes the full height and the diameter: half of 2.6 is the 1.3 that
            // divides the radius, and half of the height 2 is the 1 that y is compared with as it
            // stands.
            return {framed(Make<CylinderRegion>(2.0f, 2.6f), frame),
                    [=](const vec3f& p) { return std::max(std::hypot(local(p).x, local(p).z) / 1.3f, local(p).y); }};
        // Covers the point kind. The aperture of 20 pixels is a square reaching 10 to each side,
        // hence the larger of the two offsets and not their length.
        default:
            return {Make<PointRegion>(vec2f(106, 45), vec2f(kPicture), 20.0f), [this](const vec3f& p) {
                        const vec2f offset = Abs(PixelOf(*mCamera, p, kPicture).XY() - vec2f(106, 45));
                        return std::max(offset.x, offset.y) / 10;
                    }};
        }
    }

    /// Triangles of all sizes, each with vertices of its own.
    static std::vector<vec3f> RandomCorners() {
        // The fixed seed gives the same triangles for each region kind, so results can be compared
        // between runs.
        std::mt19937 random(7);
        const auto within = [&](float bound) {
            std::uniform_real_distribution<float> value(-bound, bound);
            // Braces make the three draws happen from left to right; as arguments in parentheses
            // their order would be left to the compiler.
            return vec3f{value(random), value(random), value(random)};
        };

        std::vector<vec3f> corners;
        for (int triangle = 0; triangle < 120; ++triangle) {
            // Every fourth triangle spreads its corners up to 4 away from the centre and the
            // others 0.5, so some triangles pass through a region with all corners outside it and
            // some fit within.
            const vec3f center = within(1.6f);
            for (int corner = 0; corner < 3; ++corner)
                corners.push_back(center + within(triangle % 4 == 0 ? 4.0f : 0.5f));
        }
        return corners;
    }
};

INSTANTIATE_TEST_SUITE_P(Picking, EveryRegion,
                         testing::Values(ERegionKind::Point, ERegionKind::Cube, ERegionKind::Sphere,
                                         ERegionKind::Cylinder));

/// The gauge is convex, or has convex level sets, so nested searches find its least value over a simplex.
float Least(const std::function<float(float)>& function) {
    float low = 0, high = 1;
    // Each step drops 45 percent of the interval, so 16 steps leave about 0.55^16, or 0.00007 of
    // it. When both probes are equal the lower part is dropped.
    for (int step = 0; step < 16; ++step) {
        const float a = std::lerp(low, high, 0.45f), b = std::lerp(low, high, 0.55f);
        if (function(a) < function(b))
            high = b;
        else
            low = a;
    }
    return function(low);
}

TEST_P(EveryRegion, AgreesWithBruteForceOnARandomMesh) {
    const Gauged gauged = MakeRegion();
    const auto& gauge = gauged.gauge;
    const mat4f matrix = mat4f::Rotation(1, 0.4f) * mat4f::Translation({0.1f, 0.2f, 0});
    const auto corners = RandomCorners();
    const auto mesh = MeshOf(EPrimitiveType::TriangleList, corners);
    // The gauge measures in the world, so model corners go through the same matrix that the pick
    // gets as its placement.
    const auto at = [&](int vertex) { return TransformPoint(corners[vertex], matrix); };
    const auto leastOn = [&](vec3f a, vec3f b) { return Least([&](float t) { return gauge(Lerp(a, b, t)); }); };

    // Reported points must be in world space, as each is handed to the gauge below.
    mSelection.mHitPointDetail = EHitPointDetail::World;
    Use(gauged.region);

    const auto pick = [&](ESelectionMode mode, ESelectionType type) {
        // Mode and type are changed here without setting the region up again, so they must take
        // effect when the mesh is tested.
        mSelection.mMode = mode;
        Pick(*mesh, type, {&matrix});

        // Vertices and facets are filed as a pair of equal numbers, edges as their two vertices,
        // so one set type serves all four picks.
        std::set<std::pair<int, int>> found;
        for (const auto& hit : mHits) {
            // Each hit must report a point in the region; the small excess over 1 allows for float
            // rounding on the surface.
            EXPECT_LE(gauge(hit->IntersectionPoint()), 1.001f);
            const auto* edge = InterfaceCast<EdgeIntersection>(hit.Get());
            // Whichever of the two is unset is -1, so the larger one is the index that was
            // reported.
            const int index = std::max(hit->Index(), hit->FacetIndex());
            found.emplace(edge ? edge->Vertices().x : index, edge ? edge->Vertices().y : index);
        }
        // Had anything been reported twice, the set would be smaller than the list.
        EXPECT_EQ(std::ssize(found), mHits.Count());
        EXPECT_FALSE(found.empty());
        return found;
    };
    const auto vertices = pick(ESelectionMode::Crossing, ESelectionType::Vertex);
    const auto edges = pick(ESelectionMode::Crossing, ESelectionType::Edge);
    const auto crossed = pick(ESelectionMode::Crossing, ESelectionType::Facet);
    const auto enclosed = pick(ESelectionMode::Inside, ESelectionType::Facet);

    const auto expect = [](bool picked, float gaugeValue, const char* what) {
        // Close to the surface neither float rounding nor the limited search can settle the
        // answer, so values from 0.99 to 1.01 are not judged.
        if (std::abs(gaugeValue - 1) < 0.01f) return;
        EXPECT_EQ(picked, gaugeValue < 1) << what << " at " << gaugeValue;
    };
    for (int facet = 0; facet < mesh->PrimitiveCount(); ++facet) {
        const int first = 3 * facet;
        const vec3f a = at(first), b = at(first + 1), c = at(first + 2);
        // The outer search moves from side ab (t = 0) to corner c (t = 1), the inner one along the
        // line between ac and bc at that t. Together they cover the whole triangle.
        const float least = Least([&](float t) { return leastOn(Lerp(a, c, t), Lerp(b, c, t)); });
        // The gauge cannot peak between the corners, so the largest corner value tells whether the
        // entire triangle is inside.
        const float most = std::max({gauge(a), gauge(b), gauge(c)});

        expect(vertices.contains({first, first}), gauge(a), "vertex");
        // An edge names its lower vertex first, so the side from the third corner back to the
        // first is looked up as {first, first + 2}.
        expect(edges.contains({first, first + 2}), leastOn(a, c), "edge");
        expect(crossed.contains({facet, facet}), least, "crossed");
        // Where the region has depth, the Inside mode is expected to accept a facet that it merely
        // touches; for the other regions all of it must lie within.
        expect(enclosed.contains({facet, facet}), gauged.region->HasDepth() ? least : most, "enclosed");

        SBox3 box;
        for (const vec3f& corner : {a, b, c})
            box.IncludePoint(corner);
        const EBoxContainment containment = gauged.region->TestBox(box);
        // The box may hold more than the triangle, so only the firm answers bind: Outside means
        // that no part of the triangle is met, Inside that all of it is enclosed. Partly is
        // allowed for any triangle.
        EXPECT_FALSE(containment == EBoxContainment::Outside && least < 0.99f);
        EXPECT_FALSE(containment == EBoxContainment::Inside && most > 1.01f);
    }
}

TEST_P(EveryRegion, MeetsATriangleWhoseSidesAllLieOutside) {
    Use(MakeRegion().region);
    // The triangle lies in the plane z = 0 and spans the origin widely. The region cuts its
    // interior, while the sides and corners pass far outside.
    const std::vector<vec3f> corners{{-90, -90, 0}, {0, 90, 0}, {90, -90, 0}};
    const auto mesh = MeshOf(EPrimitiveType::TriangleList, corners);
    EXPECT_THAT(Pick(*mesh, ESelectionType::Item), ElementsAre(0));
    EXPECT_THAT(Pick(*mesh, ESelectionType::Edge | ESelectionType::Vertex), IsEmpty());

    float depth = IIntersectionList::kNoDepthLimit;
    int index = -1;
    const ISelectionRegion& region = *mContext->SelectionRegion();
    // Three corners outside the region do not prove a miss. The points are reported as lying
    // around it, and the test of the triangle itself then finds the hit.
    EXPECT_EQ(region.ClassifyPoints(corners, {}, depth, index), EPointSetContainment::Around);
    EXPECT_TRUE(region.TestTriangles(corners, std::array{0, 1, 2}, {}, depth));
}

TEST_F(Picking, MeetsATriangleWhoseCornersLieBeyondTheRoundSurfaceOnly) {
    // Within the faces of the box about the ball, but each outside the ball, which the triangle cuts.
    Use(Make<SphereRegion>(vec3f(0.5f, 0, 0), 1.0f));
    // Each corner is 0.9 from the centre along both x and y, which keeps it within the box's reach
    // of 1, but about 1.27 away in a straight line. The long side passes through the centre, so
    // rejecting the triangle by its corners would lose a real hit.
    const auto mesh = MeshOf(EPrimitiveType::TriangleList, {{-0.4f, -0.9f, 0}, {1.4f, -0.9f, 0}, {-0.4f, 0.9f, 0}});
    EXPECT_THAT(Pick(*mesh, ESelectionType::Item), ElementsAre(0));
}

/// Values that sit on a face, beyond it by the least amount, or are no numbers at all.
std::vector<double> EdgeValues(const RegionShape& shape) {
    std::vector<double> values{0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()};
    // Together with the seven fixed values this makes 25: each of the six bounds, and the nearest
    // double below and above it.
    for (const double bound : {shape.min.x, shape.max.x, shape.min.y, shape.max.y, shape.min.z, shape.max.z})
        for (const double value : {bound, std::nextafter(bound, -1e300), std::nextafter(bound, 1e300)})
            values.push_back(value);
    return values;
}

TEST_P(EveryRegion, CarriesPointsAsTheProductAndTheClassificationDo) {
    const Gauged gauged = MakeRegion();
    Use(gauged.region);
    const mat4f matrix = mat4f::Rotation(1, 0.4f) * mat4f::Translation({0.1f, 0.2f, 0});
    // The shape's own space, where the values above sit on its faces; and one that gives w of 0 and below.
    mat4d flat;
    // With the point on the left of the matrix, this makes w equal to x. A point with x = 0 gets w
    // = 0 and one with x = -2 gets w = -2.
    flat[3][3] = 0;
    flat[0][3] = 1;

    std::mt19937 random(3);
    std::uniform_real_distribution<double> anywhere(-3, 3);
    RegionShape empty = gauged.region->Shape();
    // The same bounds with no form at all, so that the carrier is also checked against the
    // classification of a region that holds nothing.
    empty.form = RegionShape::EForm::Nothing;
    for (const RegionShape* shape : {&gauged.region->Shape(), static_cast<const RegionShape*>(&empty)}) {
        const auto values = EdgeValues(*shape);
        std::uniform_int_distribution<std::size_t> anyValue(0, values.size() - 1);
        // As doubles, and as floats that a buffer keeps with other fields between them.
        std::vector<vec3d> points(4000);
        // Even trials take all three coordinates from the edge values. Of the odd ones, trial 5
        // replaces only x and trial 1 only y, while trial 3 stays an ordinary random point.
        for (std::size_t trial = 0; trial < points.size(); ++trial) {
            vec3d point{anywhere(random), anywhere(random), anywhere(random)};
            for (int axis = 0; axis < 3; ++axis)
                if (trial % 2 == 0 || trial % 5 == std::size_t(axis)) point[axis] = values[anyValue(random)];
            points[trial] = point;
        }
        // Twelve bytes of position are followed by eight that belong to none, so a carrier that
        // assumed packed points would read the wrong bytes from the second point on.
        constexpr std::size_t kStride = 20;
        std::vector<std::byte> keptFloats(points.size() * kStride);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const vec3f point(points[i]);
            std::memcpy(keptFloats.data() + i * kStride, &point, sizeof point);
        }

        for (const mat4d& toShape : {gauged.region->ToShape({&matrix}), mat4d(), flat}) {
            // Point by point, and in runs two and four coordinates at a time.
            ShapeCarrier carrier(*shape, toShape);
            std::vector<ShapeCarrier::Carried> inPairs(points.size()), floatsInPairs(points.size());
            carrier.UseWideLanes(false);
            carrier.CarryAll(points, inPairs.data());
            carrier.CarryAll({keptFloats.data(), kStride, points.size()}, floatsInPairs.data());
            std::vector<ShapeCarrier::Carried> wide(points.size()), floatsWide(points.size());
            carrier.UseWideLanes(true);
            carrier.CarryAll(points, wide.data());
            carrier.CarryAll({keptFloats.data(), kStride, points.size()}, floatsWide.data());

            const auto expect = [&](const vec3d& point, const ShapeCarrier::Carried& carried, const char* how) {
                // The reference is the plain product of the point and the matrix, and the code is
                // the shape's own answer for that product. The carrier has to match both.
                const vec4d expected = vec4d(point, 1) * toShape;
                // To the bit, but for which NaN: the compiler may turn the operands of a sum, and with them the NaN
                // that it hands on, and no classification tells one NaN from another.
                for (int i = 0; i < 4; ++i) {
                    if (std::isnan(expected[i])) {
                        ASSERT_TRUE(std::isnan(carried.point[i])) << how << " " << i << ": " << point.x;
                    } else {
                        ASSERT_EQ(std::memcmp(&carried.point[i], &expected[i], sizeof expected[i]), 0)
                            << how << " " << i << ": " << point.x << " " << point.y << " " << point.z;
                    }
                }
                ASSERT_EQ(carried.code, shape->Classify(expected))
                    << how << ": " << point.x << " " << point.y << " " << point.z;
            };
            for (std::size_t i = 0; i < points.size(); ++i) {
                expect(points[i], carrier.Carry(points[i]), "one");
                expect(points[i], inPairs[i], "pairs");
                expect(points[i], wide[i], "wide");
                vec3f kept;
                std::memcpy(&kept, keptFloats.data() + i * kStride, sizeof kept);
                // The reference starts from the narrowed float, not from the double it came from:
                // a value one step beyond a face as a double usually falls back onto the face as a
                // float.
                const vec3d asFloat(kept);
                expect(asFloat, floatsInPairs[i], "floats in pairs");
                expect(asFloat, floatsWide[i], "floats wide");
            }
            // Short runs, each point's floats right after the last's and the last at the very end of the buffer.
            for (std::size_t count = 1; count <= 9; ++count) {
                std::vector<std::byte> packed(count * sizeof(vec3f));
                for (std::size_t i = 0; i < count; ++i)
                    std::memcpy(packed.data() + i * sizeof(vec3f), keptFloats.data() + i * kStride, sizeof(vec3f));
                std::vector<ShapeCarrier::Carried> run(count);
                carrier.CarryAll({packed.data(), sizeof(vec3f), count}, run.data());
                for (std::size_t i = 0; i < count; ++i) {
                    vec3f kept;
                    std::memcpy(&kept, packed.data() + i * sizeof(vec3f), sizeof kept);
                    expect(vec3d(kept), run[i], "short run wide");
                }
            }
            // The corners of boxes spanned by two of the points, as a box numbers them.
            for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
                const SBox3 box(points[i], points[i + 1]);
                std::array<ShapeCarrier::Carried, SBox3::kCornerCount> cornersInPairs, cornersWide;
                carrier.UseWideLanes(false);
                carrier.CarryCorners(box.mMin, box.mMax, cornersInPairs.data());
                carrier.UseWideLanes(true);
                carrier.CarryCorners(box.mMin, box.mMax, cornersWide.data());
                for (int corner = 0; corner < SBox3::kCornerCount; ++corner) {
                    expect(box[corner], cornersInPairs[corner], "corner in pairs");
                    expect(box[corner], cornersWide[corner], "corner wide");
                }
            }
        }
    }
}

#if defined(__x86_64__)
/// The faces' test as a walk built for wide lanes takes it in line.
__attribute__((target("avx2"))) bool IsBeyondAFaceOf(const RegionFaceQuads& faces, const SBox3& box) {
    // This body is built for AVX2, so the processor must have it. The test below calls it only
    // after the region has handed out its faces for wide lanes.
    return IsBeyondAFaceInWideLanes(faces, box);
}
#endif

TEST_P(EveryRegion, TestsBoxesFaceByFace) {
    const Gauged gauged = MakeRegion();
    ISelectionRegion& region = *gauged.region;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // In the world's own coordinates, then in those of a locale away from its origin.
    GridLocaleStrategy strategy(4);
    const mat4d view(mCamera->ViewMatrix()->Values());
    // Null stands for the world itself. The other locale has an origin of its own, so a region
    // that left the offset out would misjudge the boxes there.
    for (ALocale* viewLocale : {static_cast<ALocale*>(nullptr), strategy.GetLocale(vec3d(3, -2, 1))}) {
        // The view must be in the context before the region is set up, since the faces are taken
        // from it.
        mContext->ViewMatrix(view, viewLocale);
        Use(gauged.region);
        const mat4d viewToShape = region.ToShape({nullptr, mContext->ViewLocale()});
        const auto faces = region.Shape().Faces(viewToShape);
        // One face at a time, the farthest corner inward of each.
        const auto expected = [&](const SBox3& box) {
            if (box.IsEmpty()) return EBoxContainment::Outside;
            for (const Plane<double>& face : faces) {
                // The bits pick the corner: bit 0 takes the maximum in x, bit 1 in y and bit 2 in
                // z, so 5 means maximum x, minimum y and maximum z.
                const int corner = face.FarthestCorner();
                const vec3d at((corner & 1 ? box.mMax : box.mMin).x, (corner & 2 ? box.mMax : box.mMin).y,
                               (corner & 4 ? box.mMax : box.mMin).z);
                // If even the corner farthest inward is beyond the face, the whole box is. An
                // infinity times 0 gives NaN, which compares as false, so such a face never
                // rejects a box.
                if (Dot(face.normal, at) + face.d < 0) return EBoxContainment::Outside;
            }
            // A box that no face rejects is only known to be possibly met. A region with depth
            // leaves it at that; the others go on to the test of the corners.
            return region.HasDepth() ? EBoxContainment::Partly : region.TestBox(box, viewToShape);
        };

        // Four faces at a time where the processor can, and two, on the same boxes.
        for (const bool wide : {true, false}) {
            region.UseWideLanes(wide);
            // The generator is made anew for each width, so that both judge exactly the same
            // boxes.
            std::mt19937 random(5);
            std::uniform_real_distribution<double> anywhere(-4, 4), size(0, 1.5);
            int outside = 0;
            for (int trial = 0; trial < 4000; ++trial) {
                SBox3 box;
                // About the same place of the world in either.
                const vec3d corner = vec3d{anywhere(random), anywhere(random), anywhere(random)} -
                                     (viewLocale ? viewLocale->Origin() : vec3d());
                box.IncludePoint(corner);
                box.IncludePoint(corner + vec3d{size(random), size(random), size(random)});
                // Some reach to an infinity in one coordinate, where a face parallel to it gives NaN.
                if (trial % 13 == 0) box.mMin[trial % 3] = -kInfinity;
                // Trials divisible by both 13 and 17 get both infinities on one axis: 221 gives
                // 221 % 3 = 2, a box without end in both directions along z.
                if (trial % 17 == 0) box.mMax[trial % 3] = kInfinity;
                const EBoxContainment expect = expected(box);
                outside += expect == EBoxContainment::Outside;
                ASSERT_EQ(region.TestBox(box), expect)
                    << wide << ": " << corner.x << " " << corner.y << " " << corner.z;
#if defined(__x86_64__)
                // The faces that the region hands a walk judge the box as the region does.
                if (const RegionFaceQuads* quads = region.FaceQuadsInWideLanes()) {
                    // The answer by faces must agree with the region's before the second question
                    // is asked, because the shorter test assumes a box that no face has rejected.
                    const bool beyond = IsBeyondAFaceOf(*quads, box);
                    ASSERT_EQ(beyond, expect == EBoxContainment::Outside) << trial;
                    if (!beyond) {
                        ASSERT_EQ(region.TestBoxWithinFaces(box), expect) << trial;
                    }
                }
#endif
            }
            // Handed only where the test runs four faces at a time.
            EXPECT_EQ(region.FaceQuadsInWideLanes() != nullptr, wide && Objects::HasWideLanes());
            // Both answers were given often enough to tell.
            EXPECT_GT(outside, 100) << wide << (viewLocale ? " in the locale" : " in the world");
            // With 4000 boxes for each width and place, both limits keep out a run in which nearly
            // all boxes fell on one side and the comparison proved little.
            EXPECT_LT(outside, 3900) << wide << (viewLocale ? " in the locale" : " in the world");
        }
    }
}

TEST_P(EveryRegion, CarriesModelsToTheShapeByThePlainProduct) {
    const Gauged gauged = MakeRegion();
    Use(gauged.region);
    ISelectionRegion& region = *gauged.region;
    std::mt19937 random(13);
    std::uniform_real_distribution<float> anywhere(-3, 3);
    const float odd[] = {0.0f,
                         -0.0f,
                         std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::denorm_min(),
                         3e38f};
    for (int trial = 0; trial < 200; ++trial) {
        // The trials fall into groups by their remainder of 4: 1 replaces all sixteen entries, 2
        // places one odd value, and 0 and 3 keep an ordinary turn and move.
        mat4f matrix = mat4f::Rotation({1, 2, 3}, anywhere(random)) * mat4f::Translation({anywhere(random), 0, 1});
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                if (trial % 4 == 1) matrix[row][column] = anywhere(random);
        // The column is 2 for each trial that gets here, while the row and the value change: trial
        // 6 puts the value at index 1, a negative zero, into row 0.
        if (trial % 4 == 2) matrix[trial % 3][trial % 4] = odd[static_cast<std::size_t>(trial / 4) % std::size(odd)];

        // The float matrix is widened before the product, so even 3e38 is multiplied without
        // overflow. The model comes first and the region's own matrix second.
        const mat4d expected = mat4d(matrix) * region.Shape().fromWorld;
        for (const bool wide : {true, false}) {
            region.UseWideLanes(wide);
            const mat4d toShape = region.ToShape({&matrix});
            for (int row = 0; row < 4; ++row) {
                for (int column = 0; column < 4; ++column) {
                    // As in the carrier's test, any NaN is as good as another.
                    const double& made = toShape[row][column];
                    const double& plain = expected[row][column];
                    if (std::isnan(plain))
                        ASSERT_TRUE(std::isnan(made)) << wide << " " << trial;
                    else
                        ASSERT_EQ(std::memcmp(&made, &plain, sizeof plain), 0)
                            << wide << " " << trial << ": " << row << " " << column;
                }
            }
        }
    }
    region.UseWideLanes(true);
}

TEST_P(EveryRegion, TestsCarriedBoxesCornerByCorner) {
    const Gauged gauged = MakeRegion();
    Use(gauged.region);
    ISelectionRegion& region = *gauged.region;
    const RegionShape& shape = region.Shape();
    const mat4f matrix = mat4f::Rotation(1, 0.4f) * mat4f::Translation({0.1f, 0.2f, 0});
    // As in the carrier's test: the shape's own space, and one that gives w of 0 and below.
    mat4d flat;
    flat[3][3] = 0;
    flat[0][3] = 1;
    // Each corner by the plain product, classified on its own.
    const auto expected = [&](const SBox3& box, const mat4d& toShape) {
        // The order of the two early answers matters: emptiness is settled before the size is
        // looked at, and a box with a size that is not finite is left as Partly without carrying
        // its corners.
        if (box.IsEmpty()) return EBoxContainment::Outside;
        if (!IsFinite(box.Size())) return EBoxContainment::Partly;
        // A bit that stays in the common set means that all eight corners are beyond the same
        // face. Codes 01 and 11 share 01, so the box is outside; 01 and 10 share nothing, and it
        // may still reach in. Starting from the face bits keeps any other bit from rejecting a
        // box.
        RegionShape::Outcode any = 0, all = RegionShape::kFaceBits;
        for (int corner = 0; corner < SBox3::kCornerCount; ++corner) {
            const RegionShape::Outcode code = shape.Classify(vec4d(box[corner], 1) * toShape);
            any |= code;
            all &= code;
        }
        if (all != 0) return EBoxContainment::Outside;
        // With no bit set all corners are within, but a region with depth still answers Partly.
        return any == 0 && !region.HasDepth() ? EBoxContainment::Inside : EBoxContainment::Partly;
    };

    std::mt19937 random(11);
    std::uniform_real_distribution<double> anywhere(-3, 3);
    const auto values = EdgeValues(shape);
    std::uniform_int_distribution<std::size_t> anyValue(0, values.size() - 1);
    const auto point = [&](int trial) {
        vec3d at{anywhere(random), anywhere(random), anywhere(random)};
        for (int axis = 0; axis < 3; ++axis)
            if (trial % 3 == 0 || trial % 7 == axis) at[axis] = values[anyValue(random)];
        return at;
    };
    // A corner that the matrix carries to within rounding of a face, where the order of the sums tells.
    std::uniform_int_distribution<int> anyFace(0, RegionShape::kFaceCount - 1);
    const auto nearFace = [&](const mat4d& fromShape) {
        vec3d at{anywhere(random), anywhere(random), anywhere(random)};
        const int face = anyFace(random);
        // Faces come in pairs for each axis, the minimum first: face 3 is the maximum in y.
        at[face / 2] = (face % 2 == 0 ? shape.min : shape.max)[face / 2];
        const vec4d carried = vec4d(at, 1) * fromShape;
        // Carried back out of the shape's space and divided by w, the point returns to the face
        // only up to rounding, so sums taken in a different order could give it a different code.
        return vec3d(carried.x, carried.y, carried.z) / carried.w;
    };
    for (const mat4d& toShape : {region.ToShape({&matrix}), mat4d(), flat}) {
        // The flat one has no inverse.
        const bool isFlat = toShape[3][3] == 0;
        const mat4d fromShape = isFlat ? mat4d() : Inverse(toShape);
        std::array<int, 3> answers{};
        for (int trial = 0; trial < 4000; ++trial) {
            SBox3 box;
            // A box of one point, on which the rounding alone decides.
            const bool onFace = trial % 2 == 0 && !isFlat;
            box.IncludePoint(onFace ? nearFace(fromShape) : point(trial));
            // Including the same point again keeps the box at a single point, whose eight corners
            // all lie on the face. Other trials include a second, independent point.
            box.IncludePoint(onFace ? box.mMin : point(trial));
            const EBoxContainment expect = expected(box, toShape);
            ++answers[static_cast<std::size_t>(expect)];
            // Four corners at a time where the processor can, and two coordinates.
            for (const bool wide : {true, false}) {
                region.UseWideLanes(wide);
                ASSERT_EQ(region.TestBox(box, toShape), expect)
                    << wide << ": " << box.mMin.x << " " << box.mMin.y << " " << box.mMin.z << " " << box.mMax.x << " "
                    << box.mMax.y << " " << box.mMax.z;
            }
        }
        // Boxes apart and boxes across a face were met often enough to tell.
        EXPECT_GT(answers[0], 200);
        EXPECT_GT(answers[1], 200);
    }
    region.UseWideLanes(true);
}

TEST_F(Picking, APointRegionSetUpAgainFollowsItsPositionTheViewAndTheProjection) {
    // This one region goes through all the steps below, so anything that it wrongly keeps from an
    // earlier set-up shows as a difference in a later one.
    const auto region = Make<PointRegion>(vec2f(106, 45), vec2f(kPicture), 3.0f);
    // The beam's matrix as one product after another, with nothing kept from an earlier set-up.
    const auto expected = [&] {
        const vec3d offset = ALocaleStrategy::Offset(nullptr, mContext->ViewLocale());
        mat4d toClip = mat4d(mContext->ViewLocaleMatrix()->Values()) * mat4d(mContext->ProjMatrix()->Values());
        // The product is left out for a zero offset because even an identity can turn a negative
        // zero into a positive one, and the matrices are compared to the bit.
        if (offset != vec3d()) toClip = mat4d::Translation(offset) * toClip;
        const vec2d half = vec2d(region->TargetSize()) / 2;
        // Clip space becomes pixels with y turned downward and the cursor at the origin. For 200
        // by 100 pixels and a cursor at (106, 45), the middle of the picture lands at (100 - 106,
        // 50 - 45) = (-6, 5).
        mat4d toPixels = mat4d::Scaling({half.x, -half.y, 1});
        toPixels.Origin({half - vec2d(region->Position()), 0});
        return toClip * toPixels;
    };
    const auto setUp = [&](const std::string& step) {
        region->Setup(*mContext, mSelection);
        const RegionShape& shape = region->Shape();
        const mat4d matrix = expected();
        EXPECT_EQ(shape.form, RegionShape::EForm::Beam) << step;
        EXPECT_EQ(std::memcmp(&shape.fromWorld, &matrix, sizeof matrix), 0) << step;
        // The beam is centred on the cursor: an aperture of 3 reaches from -1.5 to 1.5 in x and y,
        // and the selection's depth range bounds it in z.
        const double half = region->Aperture() / 2.0;
        EXPECT_EQ(shape.min, vec3d(-half, -half, mSelection.mNearDepth)) << step;
        EXPECT_EQ(shape.max, vec3d(half, half, mSelection.mFarDepth)) << step;
        // The faces that the walk judges boxes by are those of a region set up once from the same values.
        const auto once = Make<PointRegion>(region->Position(), region->TargetSize(), region->Aperture());
        once->Setup(*mContext, mSelection);
        const RegionFaceQuads* faces = region->FaceQuadsInWideLanes();
        const RegionFaceQuads* facesOnce = once->FaceQuadsInWideLanes();
        // Both regions hand out faces or neither does, depending on the processor; only then can
        // the contents be compared.
        ASSERT_EQ(faces != nullptr, facesOnce != nullptr) << step;
        if (faces) {
            EXPECT_EQ(std::memcmp(faces, facesOnce, sizeof *faces), 0) << step;
        }
        // The three boxes are a large one about the origin, a tiny one, and one well aside.
        for (const SBox3& box : {SBox3({-1, -1, -1}, {1, 1, 1}), SBox3({0.3f, 0.6f, -2}, {0.31f, 0.61f, -1.9f}),
                                 SBox3({-40, 2, -30}, {-39, 3, 5})}) {
            for (const bool wide : {false, true}) {
                region->UseWideLanes(wide);
                once->UseWideLanes(wide);
                EXPECT_EQ(region->TestBox(box), once->TestBox(box)) << step << " " << wide;
            }
        }
    };

    setUp("first");
    // Positions outside the picture are valid too. The last one returns to the start, so going
    // back must give the first beam again.
    for (const vec2f& position : {vec2f(0, 0), vec2f(199.5f, 0.25f), vec2f(-3, 1e6f), vec2f(106, 45)}) {
        region->Position(position);
        setUp("at " + std::to_string(position.x) + ", " + std::to_string(position.y));
    }
    region->Aperture(7);
    setUp("a wider aperture");
    // The depth range is a field of the selection and not of the region, so the region must notice
    // the change at its next set-up.
    mSelection.mNearDepth = 0.25f;
    setUp("a nearer depth");
    mSelection.mFarDepth = 0.75f;
    setUp("a farther depth");
    region->Position(vec2f(20, 30));
    setUp("moved between the depths");
    region->TargetSize(vec2f(640, 480));
    setUp("another target size");
    // Changed in place, through the very matrices that the context holds.
    SharedMatrix& view = *mContext->ViewLocaleMatrix();
    // The matrix object stays the same and only its values change, so recognising it by address
    // would keep the old beam.
    view = view.Values() * mat4f::Translation({0.25f, 0, -1});
    setUp("the view moved");
    // Zero and negative zero compare as equal, so a check of the values with == would miss this
    // change, although it may alter bits of the product.
    view[0][1] = view[0][1] == 0 ? -0.0f : 0.0f;
    setUp("a zero of the view of the other sign");
    (*mContext->ProjMatrix())[2][2] *= 1.5f;
    setUp("the projection changed");
    GridLocaleStrategy strategy;
    const vec3d far(1e9, -2e9, 0);
    mContext->ViewMatrix(mat4d::Translation(-far) * mat4d::Translation({0, 0, 10}), strategy.GetLocale(far));
    setUp("in a far locale");
    region->Position(vec2f(3, 4));
    setUp("in a far locale, moved");

    // A target without width leaves nothing to pick, so the form becomes Nothing. The region must
    // recover by itself once the size is valid again.
    region->TargetSize(vec2f(0, 480));
    region->Setup(*mContext, mSelection);
    EXPECT_EQ(region->Shape().form, RegionShape::EForm::Nothing);
    region->TargetSize(vec2f(640, 480));
    setUp("a target again");
}

TEST_F(Picking, TheNearestHitIsThePointUnderTheCursor) {
    // The point lies on the face z = -1, which is the side of the box turned toward the eye.
    const vec3f target(0.3f, 0.6f, -1);
    const auto box = BoxMesh({-1, -1, -1}, {1, 1, 1});
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;

    // With an aperture of 0 the beam is just a line, with 9 it covers an area; both must name the
    // point under the cursor itself.
    for (const float aperture : {0.0f, 9.0f}) {
        const auto region = PointAt(target, aperture);
        Use(region);
        mSelection.mHitPointDetail = EHitPointDetail::Model;
        ASSERT_EQ(Pick(*box, ESelectionType::Facet).size(), 1u);
        // The list holds the nearest alone, with room for it alone, as a host that reads its room sees.
        EXPECT_EQ(mHits.Capacity(), 1);

        const auto& facet = *InterfaceCast<FacetIntersection>(mHits[0]);
        const auto corners = CornersOf(*box);
        const vec3f* corner = &corners[3 * facet.FacetIndex()];
        // The two weights belong to the triangle's second and third corners, and the first takes
        // the rest, so (0, 0) is the first corner itself.
        const vec3f fromUV =
            corner[0] + (corner[1] - corner[0]) * facet.UV().x + (corner[2] - corner[0]) * facet.UV().y;
        EXPECT_TRUE(IsNear(facet.IntersectionPoint(), target, 1e-4f) && IsNear(fromUV, target, 1e-4f));
        EXPECT_NEAR(std::abs(facet.IntersectionNormal().z), 1, 1e-6);
        EXPECT_NEAR(facet.Depth(), PixelOf(*mCamera, target, kPicture).z, 1e-6);
        EXPECT_EQ(facet.HitType(), EHitType::Facet | EHitType::Geometry);

        const PickRay ray = region->GetRay(*mContext);
        // The cross product vanishes when the target lies on the ray, whatever its distance from
        // the origin of the ray.
        EXPECT_LT(Length(Cross(target - ray.origin, ray.direction)), 1e-4f);
        EXPECT_GT(ray.direction.z, 0);
    }

    vec3f projected;
    EXPECT_TRUE(PointAt(target)->IntersectPoint(target, *mContext, mSelection, projected, 1));
    // The limit is an upper bound on depth: the first call found the point and gave its depth, and
    // a limit 0.001 nearer must refuse the same point.
    EXPECT_FALSE(PointAt(target)->IntersectPoint(target, *mContext, mSelection, projected, projected.z - 1e-3f));

    mSelection.mHitPointDetail = EHitPointDetail::Device;
    Pick(*box, ESelectionType::Item);
    EXPECT_TRUE(IsNear(mHits[0]->IntersectionPoint(), projected, 1e-5f));
}

TEST_F(Picking, ALineThroughTheNearPlaneIsPickedWhereItIsSeen) {
    // The line runs from in front of the eye to behind it. Projecting both ends without clipping
    // would mirror the rear one into the picture and bend the line away from where it is seen.
    const auto line = MeshOf(EPrimitiveType::LineList, {{1, -1, 30}, {1, -1, -30}}, {1, 0});
    Use(PointAt({1, -1, 0}));
    ASSERT_THAT(Pick(*line, ESelectionType::Edge), ElementsAre(0));
    // The point z = 0 is halfway along the line in space. Halfway in the picture would be
    // elsewhere, so the value must be measured along the line itself.
    EXPECT_NEAR(mHits[0]->Lambda(), 0.5f, 1e-4f);

    Use(PointAt({1, -1, -20})); // Behind the eye, mirrored into the picture.
    EXPECT_THAT(Pick(*line, ESelectionType::Edge), IsEmpty());
}

/// The corners of two triangles for each rectangle, in a list.
std::vector<vec3f> Rectangles(std::initializer_list<std::array<vec3f, 4>> rectangles) {
    std::vector<vec3f> corners;
    // Each rectangle is cut along its diagonal from a to c, so it gives six corners and two facet
    // numbers.
    for (const auto& [a, b, c, d] : rectangles)
        corners.insert(corners.end(), {a, b, c, a, c, d});
    return corners;
}

/// Which of the meshes the list of the nearest holds after each has been tested in turn, in either order.
std::vector<const IRenderGeom*> NearestInEitherOrder(const std::vector<AutoPtr<SimpleMesh>>& meshes,
                                                     const ADrawContext& context, const SelectionContext& selection,
                                                     IIntersectionList& hits) {
    std::vector<const IRenderGeom*> found;
    // Both orders use the same meshes with a cleared list and a fresh node, so a result that hung
    // on which mesh came first would give two different entries. The selection must already ask
    // for the nearest only; with more than one record the entry is null.
    for (const bool reversed : {false, true}) {
        hits.Clear();
        NodeState node;
        for (std::size_t i = 0; i < meshes.size(); ++i)
            meshes[reversed ? meshes.size() - 1 - i : i]->SelectTest(context, selection, node, {}, nullptr, hits);
        found.push_back(hits.Count() == 1 ? hits[0]->HitGeom() : nullptr);
    }
    return found;
}

TEST_F(Picking, ATriangleUnderTheCursorStandsForItsMeshAlsoBehindTheNearestHitSoFar) {
    // Pixels and depth. The cursor is at (100, 50); the aperture reaches 2.5 pixels about it.
    const auto camera = PixelCamera(kPicture.x, kPicture.y);
    camera->Activate(*mContext);
    // With its default aperture the region takes in the sliver below, which begins 1.5 pixels from
    // the cursor.
    Use(Make<PointRegion>(vec2f(100, 50), vec2f(kPicture)));
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;

    const auto square = [](float x0, float y0, float x1, float y1, float z) {
        return std::array<vec3f, 4>{vec3f(x0, y0, z), vec3f(x1, y0, z), vec3f(x1, y1, z), vec3f(x0, y1, z)};
    };
    const auto near = MeshOf(EPrimitiveType::TriangleList, Rectangles({square(90, 40, 110, 60, 0.5f)}));
    // Under the cursor at 0.6, and nearer still a sliver that lies only within the aperture.
    std::vector<vec3f> corners = Rectangles({square(90, 40, 110, 60, 0.6f), square(101.5f, 40, 103, 60, 0.3f)});
    // The first round has 4 triangles and the second 24, one count on each side of the 16 up to
    // which a mesh is settled as a whole. The added ones are nearer than anything else but far
    // from the cursor, so they must not matter.
    for (const int padding : {0, 20}) {
        SCOPED_TRACE(testing::Message() << padding << " triangles more, far from the cursor");
        for (int i = 0; i < padding; ++i)
            corners.insert(corners.end(), {vec3f(5, 5, 0.1f), vec3f(6, 5, 0.1f), vec3f(5, 6, 0.1f)});
        const auto behind = MeshOf(EPrimitiveType::TriangleList, corners);

        for (const ESelectionType type : {ESelectionType::Item, ESelectionType::Facet}) {
            mSelection.mSelectionType = type;
            EXPECT_THAT(NearestInEitherOrder({near, behind}, *mContext, mSelection, mHits),
                        ElementsAre(near.Get(), near.Get()));
            // The list still holds the result of the second, reversed order.
            EXPECT_EQ(mHits[0]->Depth(), 0.5f);
        }
    }
}

TEST_F(Picking, OfAMeshsContactsAsNearTheOneNearerTheAxisStandsForIt) {
    const auto camera = PixelCamera(kPicture.x, kPicture.y);
    camera->Activate(*mContext);
    Use(Make<PointRegion>(vec2f(100, 50), vec2f(kPicture), 9.0f));
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    mSelection.mHitPointDetail = EHitPointDetail::Model;

    // Beside the cursor at the same depth: a side seen edge on, 3 pixels away, whose nearest end is as near as the face
    // beyond it, half a pixel away; and another mesh's face one pixel away on the other side.
    const auto corner = MeshOf(
        EPrimitiveType::TriangleList,
        Rectangles({{vec3f(103, 40, 0.5f), vec3f(103, 60, 0.5f), vec3f(103, 60, 0.7f), vec3f(103, 40, 0.7f)},
                    {vec3f(100.5f, 40, 0.5f), vec3f(110, 40, 0.5f), vec3f(110, 60, 0.5f), vec3f(100.5f, 60, 0.5f)}}));
    const auto other =
        MeshOf(EPrimitiveType::TriangleList,
               Rectangles({{vec3f(90, 40, 0.5f), vec3f(99, 40, 0.5f), vec3f(99, 60, 0.5f), vec3f(90, 60, 0.5f)}}));
    for (const ESelectionType type : {ESelectionType::Item, ESelectionType::Facet}) {
        mSelection.mSelectionType = type;
        EXPECT_THAT(NearestInEitherOrder({corner, other}, *mContext, mSelection, mHits),
                    ElementsAre(corner.Get(), corner.Get()));
        // The offset is the squared distance from the axis in pixels: half a pixel gives 0.25. The
        // side 3 pixels away would give 9 and the other mesh 1, so at equal depth this face comes
        // first.
        EXPECT_NEAR(mHits[0]->AxisOffset(), 0.25f, 1e-4f);
        EXPECT_NEAR(mHits[0]->IntersectionPoint().x, 100.5f, 1e-4f);
    }
}

TEST_F(Picking, AFaceSeenEdgeOnIsPickedAtItsNearestDepthWithinTheRange) {
    const auto camera = PixelCamera(kPicture.x, kPicture.y);
    camera->Activate(*mContext);
    // The depth range must be in place before the region is set up, which copies it into the
    // shape's bounds.
    mSelection.mNearDepth = 0.4f;
    mSelection.mFarDepth = 0.6f;
    Use(Make<PointRegion>(vec2f(100, 50), vec2f(kPicture), 9.0f));

    // Two pixels beside the cursor, from in front of the range to behind it: every depth of the range is as near the
    // axis, and the nearest of them is the one seen.
    const std::array<vec3f, 4> side{vec3f(102, 40, 0.2f), vec3f(102, 60, 0.2f), vec3f(102, 60, 0.9f),
                                    vec3f(102, 40, 0.9f)};
    // Reversing the corners turns the face around, so the result may not depend on which corner
    // comes first or which way the triangle winds.
    for (const bool reversed : {false, true}) {
        const auto face = MeshOf(EPrimitiveType::TriangleList,
                                 Rectangles({reversed ? std::array{side[3], side[2], side[1], side[0]} : side}));
        for (const ESelectionFlags flags : {ESelectionFlags::None, ESelectionFlags::NearestOnly}) {
            mSelection.mRegionFlags = flags;
            Pick(*face, ESelectionType::Item);
            ASSERT_EQ(mHits.Count(), 1);
            // The face starts at 0.2, in front of the range, so the nearest depth allowed is where
            // the range begins. The offset of two pixels gives 4 when squared.
            EXPECT_NEAR(mHits[0]->Depth(), 0.4f, 1e-6f);
            EXPECT_NEAR(mHits[0]->AxisOffset(), 4, 1e-3f);
        }
    }
}

TEST_F(Picking, ThreadsLeaveTheNearestOfAllInTheList) {
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    Use(PointAt({}));

    RunOnThreads(4, [&](int thread) {
        NodeState node;
        // Going from the farthest layer to the nearest lets nearly each test of a thread replace
        // the record held, which makes the threads compete for the shared list.
        for (int layer = 40; layer >= 0; --layer)
            QuadMesh({-1, -1}, {1, 1}, float(layer) + 0.2f * float(thread))
                ->SelectTest(*mContext, mSelection, node, {}, nullptr, mHits);
    });

    ASSERT_EQ(mHits.Count(), 1);
    // Thread 0 puts its last layer at z = 0; the next candidate is thread 1 at 0.2, so a lost
    // update would leave a different depth here.
    EXPECT_EQ(mHits[0]->IntersectionPoint().z, 0);
}

/// Random triangles about the view's axis at many depths, with two that only the ranking tells apart: one nearest
/// of all that the cursor misses, and a copy of the one under it.
std::vector<vec3f> LayeredCorners(int triangles, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> near(-0.3f, 0.3f), spread(-0.4f, 0.4f), depth(-2, 2);
    // The first triangle lies at z = -3, nearer than all others, but starts at y = 0.25 and so
    // misses a cursor near the axis.
    std::vector<vec3f> corners{{-0.1f, 0.25f, -3}, {0.1f, 0.25f, -3}, {0, 0.4f, -3}};
    for (int triangle = 2; triangle < triangles; ++triangle) {
        const vec3f center(near(random), near(random), depth(random));
        for (int corner = 0; corner < 3; ++corner)
            corners.push_back(center + vec3f(spread(random), spread(random), 0.3f * spread(random)));
    }
    const vec3f under[] = {{-1, -1, -2.5f}, {1, -1, -2.5f}, {0, 1, -2.5f}};
    // Inserted before the triangle with that number, this one takes the facet number triangles /
    // 2, by which the test finds it. The result holds one triangle more than asked for, since its
    // copy is added at the end.
    corners.insert(corners.begin() + 3 * (triangles / 2), std::begin(under), std::end(under));
    corners.insert(corners.end(), std::begin(under), std::end(under));
    return corners;
}

/// The same triangles from vertices kept in the reverse order, by indices of that width.
AutoPtr<SimpleMesh> ReversedMesh(const std::vector<vec3f>& corners, EIndexWidth width) {
    VertexBufferBuilder vertices;
    vertices.AddVertices(std::vector(corners.rbegin(), corners.rend()));
    IndexBufferBuilder indices;
    // The first corner takes the last vertex and so on, which undoes the reversal: the triangles
    // keep their order, their facet numbers and their winding.
    for (std::size_t corner = 0; corner < corners.size(); ++corner)
        indices.AddIndex(std::uint32_t(corners.size() - 1 - corner));
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer(width));
}

TEST_F(Picking, TheNearestOnlyAndTheItemKeepWhatTheFullListRanksFirst) {
    mSelection.mHitPointDetail = EHitPointDetail::Device;
    // Up to 16 triangles a mesh settles first which of them can still come first; more are tested one by one.
    for (const int triangles : {11, 15, 40}) {
        for (const vec3f aim : {vec3f(0, 0, 0), vec3f(0.05f, -0.1f, 0), vec3f(-0.2f, 0.15f, 0), vec3f(0, 0.3f, 0)}) {
            SCOPED_TRACE(testing::Message() << triangles << " triangles, aim " << aim.x << ", " << aim.y);
            const auto corners = LayeredCorners(triangles, 11 + triangles);
            const auto mesh = MeshOf(EPrimitiveType::TriangleList, corners);
            Use(PointAt(aim, 9.0f));

            // The full list's records, ranked as a pick ranks them: under the cursor itself first, then by depth,
            // the first of equals. The large triangle in the middle lies under the cursor.
            mSelection.mRegionFlags = ESelectionFlags::None;
            Pick(*mesh, ESelectionType::Facet);
            ASSERT_GT(mHits.Count(), 2);
            const auto under =
                std::ranges::find_if(mHits, [&](const auto& hit) { return hit->FacetIndex() == triangles / 2; });
            ASSERT_NE(under, mHits.end());
            // The triangle under the cursor reports its point on the axis itself, so this is the
            // cursor in the coordinates that the other points are given in.
            const vec2f cursor = (*under)->IntersectionPoint().XY();

            const IIntersection* first = nullptr;
            const auto rank = [&](const IIntersection& hit) {
                const bool isCentral = Length(hit.IntersectionPoint().XY() - cursor) < 1e-6f;
                // False sorts before true, so hits on the axis come first whatever their depth;
                // the facet number settles equal depths, as between the large triangle and its
                // copy.
                return std::tuple(!isCentral, hit.Depth(), hit.FacetIndex());
            };
            for (const auto& hit : mHits)
                if (!first || rank(*hit) < rank(*first)) first = hit.Get();
            // The values are copied out because the next pick clears the list, and the pointer to
            // its first record could not be used after that.
            const auto [expectedFacet, expectedDepth, expectedPoint] =
                std::tuple(first->FacetIndex(), first->Depth(), first->IntersectionPoint());

            mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
            EXPECT_THAT(Pick(*mesh, ESelectionType::Facet), ElementsAre(expectedFacet));
            EXPECT_EQ(mHits[0]->Depth(), expectedDepth);

            // An item is one record for the entire mesh, so it has to choose among the triangles
            // by the same ranking, whether or not the list keeps only the nearest.
            for (const ESelectionFlags flags : {ESelectionFlags::None, ESelectionFlags::NearestOnly}) {
                mSelection.mRegionFlags = flags;
                Pick(*mesh, ESelectionType::Item);
                ASSERT_EQ(mHits.Count(), 1);
                EXPECT_EQ(mHits[0]->Depth(), expectedDepth);
                EXPECT_EQ(mHits[0]->IntersectionPoint(), expectedPoint);
            }

            // Read through indices of either width, the same triangles give the same records to the bit.
            for (const EIndexWidth width : {EIndexWidth::Bits16, EIndexWidth::Bits32}) {
                const auto indexed = ReversedMesh(corners, width);
                ASSERT_EQ(indexed->IndexBuffer()->IndexWidth(), width);
                mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
                EXPECT_THAT(Pick(*indexed, ESelectionType::Facet), ElementsAre(expectedFacet));
                EXPECT_EQ(mHits[0]->Depth(), expectedDepth);
                EXPECT_EQ(mHits[0]->IntersectionPoint(), expectedPoint);

                mSelection.mRegionFlags = ESelectionFlags::None;
                Pick(*indexed, ESelectionType::Item);
                ASSERT_EQ(mHits.Count(), 1);
                EXPECT_EQ(mHits[0]->Depth(), expectedDepth);
                EXPECT_EQ(mHits[0]->IntersectionPoint(), expectedPoint);
            }
        }
    }
}

/// A solid of `positions` with a vertex of its own for each corner of each face, as meshes with a normal for each
/// face have: each position repeats in several vertices.
AutoPtr<SimpleMesh> FacetedMesh(const std::vector<vec3f>& positions, const std::vector<std::array<int, 3>>& faces) {
    VertexBufferBuilder vertices(EVertexFormat::Position | EVertexFormat::Normal);
    IndexBufferBuilder indices;
    for (const auto& face : faces) {
        // The face must have an area, as the normal comes from the cross product of two of its
        // sides.
        const vec3f normal =
            Normalized(Cross(positions[face[1]] - positions[face[0]], positions[face[2]] - positions[face[0]]));
        for (const int corner : face) {
            // The index is taken before the vertex is added, so it is the number that the new
            // vertex will get. Eight faces give 24 vertices even if they share only six positions.
            indices.AddIndex(std::uint32_t(vertices.VertexCount()));
            const std::array<vec3f, 2> record{positions[corner], normal};
            vertices.AddVertices(1, record.data());
        }
    }
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

/// The same triangles from a buffer with more vertices after them, far aside, than a mesh whose vertices repeat
/// their positions carries once for each position; with `triangles`, as many triangles of those far vertices after
/// the mesh's own, more than a pick of the nearest settles ahead.
AutoPtr<SimpleMesh> PaddedMesh(const SimpleMesh& mesh, bool triangles) {
    const int count = mesh.VertexCount();
    VertexBufferBuilder vertices(*mesh.VertexFormat());
    vertices.AddVertexBuffer(*mesh.VertexBuffer());
    const mat4f aside = mat4f::Translation({4000, 0, 0});
    // The mesh must have vertices for this loop to end. Whole copies are added until the count
    // passes the limit, so the repeats of this buffer are no longer used.
    while (vertices.VertexCount() <= int(RepeatedRecords::kMostRecords))
        vertices.AddVertexBuffer(*mesh.VertexBuffer(), &aside);

    IndexBufferBuilder indices;
    indices.AddIndices(*mesh.IndexBuffer(), 0, EPrimitiveType::TriangleList);
    // The first shifted copy starts right after the mesh's own vertices, so adding their count to
    // each index gives the same triangles far aside.
    if (triangles) indices.AddIndices(*mesh.IndexBuffer(), count, EPrimitiveType::TriangleList);
    return Make<SimpleMesh>(EPrimitiveType::TriangleList, vertices.ToVertexBuffer(), indices.ToIndexBuffer());
}

TEST_F(Picking, APickOfTheNearestCarriesARepeatedPositionOnceToTheSameRecords) {
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::vector<vec3f> octahedron;
    for (const vec3f axis : {vec3f(1, 0, 0), vec3f(0, 1, 0), vec3f(0, 0, 1)})
        for (const float side : {-1.0f, 1.0f})
            octahedron.push_back(axis * side * (0.8f + 0.3f * unit(random)) +
                                 vec3f(unit(random), unit(random), 0) * 0.1f);
    // The positions were added axis by axis with the negative side first, so 0 and 1 are the ends
    // on x, 2 and 3 on y, 4 and 5 on z. Each face joins one end of each axis.
    const std::vector<std::array<int, 3>> faces{{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                                {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    const std::vector<AutoPtr<SimpleMesh>> meshes{BoxMesh({-0.7f, -0.5f, -0.6f}, {0.6f, 0.5f, 0.4f}),
                                                  FacetedMesh(octahedron, faces)};
    // Placements that stretch, shear and mirror, so that the carried corners and the triangles' turns all change.
    mat4f shear;
    // For row vectors this adds 0.6 y to x, and the entry below adds -0.4 z to y.
    shear[1][0] = 0.6f;
    shear[2][1] = -0.4f;
    // One negative factor mirrors the solid and reverses how its triangles turn; the last
    // placement has two, which keeps the turn.
    const std::vector<mat4f> placements{mat4f(), mat4f::Scaling({1.7f, 0.4f, 1.1f}), shear,
                                        mat4f::Scaling({-1, 1, 1}) * mat4f::Rotation({1, 2, 0.5f}, 0.9f),
                                        mat4f::Scaling({0.8f, -1.3f, -0.9f}) * mat4f::Translation({0.2f, -0.1f, 0.3f})};
    mSelection.mHitPointDetail = EHitPointDetail::World;
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;

    // What a test names: the facet's number, the kind, depth and point, which must be the same to the bit.
    using Record = std::tuple<int, EHitType, float, vec3f>;
    const auto records = [&](IRenderGeom& geometry, ESelectionType type, const mat4f& placement) {
        Pick(geometry, type, {&placement});
        std::vector<Record> found;
        for (const auto& hit : mHits)
            found.emplace_back(hit->FacetIndex(), hit->HitType(), hit->Depth(), hit->IntersectionPoint());
        return found;
    };

    // Two meshes, five placements, 150 aims and three types make 4500 picks, and the final check
    // asks that more than half of them hit, so that equal but empty results cannot pass for
    // agreement.
    int hits = 0;
    for (const auto& mesh : meshes) {
        // Here the mesh is alone in having triangles, though its buffer holds too many vertices
        // for the repeats to be used. The second padded mesh has further triangles as well.
        const auto alone = PaddedMesh(*mesh, false);
        const auto oneByOne = PaddedMesh(*mesh, true);
        // The same buffers with a box of its own that is not the corners' box, which the region then tests as it is.
        const auto boxed = Make<SimpleMesh>(mesh->PrimitiveType(), mesh->VertexBuffer(), mesh->IndexBuffer());
        const SBox3 corners = mesh->ModelBox();
        // The box is raised by 0.001 in y, so the carried corner positions no longer answer for it
        // and it needs a test of its own.
        boxed->ModelBox({corners.mMin, corners.mMax + vec3d(0, 1e-3, 0)});
        for (const mat4f& placement : placements) {
            for (int aim = 0; aim < 150; ++aim) {
                const vec3f target = TransformPoint(vec3f(unit(random), unit(random), unit(random)) * 0.8f, placement);
                // The apertures take turns from one aim to the next, beginning with the bare line
                // of width 0.
                const float aperture = std::array{0.0f, 0.25f, 2.0f, 9.0f}[aim % 4];
                Use(PointAt(target, aperture));
                for (const ESelectionType type :
                     {ESelectionType::Item, ESelectionType::Facet, ESelectionType::Item | ESelectionType::Facet}) {
                    SCOPED_TRACE(testing::Message() << "aim " << aim << ", type " << int(type));
                    const auto found = records(*mesh, type, placement);
                    EXPECT_EQ(found, records(*alone, type, placement));
                    EXPECT_EQ(found, records(*oneByOne, type, placement));
                    EXPECT_EQ(found, records(*boxed, type, placement));
                    hits += !found.empty();
                }
            }
        }

        // Each position was carried once.
        const PositionReader positions(mesh->VertexBuffer());
        const RepeatedRecords* repeats = positions.Data()->Repeats(positions.Offset(), positions.Stride(),
                                                                   sizeof(vec3f), std::size_t(positions.Size()));
        ASSERT_NE(repeats, nullptr);
        const bool isBox = mesh.Get() == meshes[0].Get();
        // A box has 8 distinct corners and the octahedron 6, however many vertices repeat them.
        EXPECT_EQ(repeats->distinctCount, isBox ? 8u : 6u);
        // The box's positions are its corners, whose codes then answer its test.
        EXPECT_EQ(repeats->areBoxCorners, isBox);
        if (isBox) {
            EXPECT_EQ(repeats->boxCorners, (std::array{-0.7f, -0.5f, -0.6f, 0.6f, 0.5f, 0.4f}));
        }
    }
    // Most aims meet the solids.
    EXPECT_GT(hits, 2 * 3 * 150 * 5 / 2);
}

TEST_F(Picking, TheNearestOfTheTrianglesMetIsFoundWhereAFartherOneHasTheNearestCorner) {
    // The axis at (0.5, 0) meets the first triangle near z = -0.86, though its corner at z = -6 is the nearest of
    // all, and the second, which reaches back to z = 0.5, nearer, at z = -1.6. The third, aside, shares a position
    // with the first, so that the mesh's positions repeat.
    const std::vector<vec3f> positions{{-4, -2, -6}, {-4, 2, -6},        {3, 0, 2}, {0, -1, -3},
                                       {2, -1, -3},  {0.5f, 1.5f, 0.5f}, {-9, 5, 0}};
    // Two facets share the first two positions, so the mesh has repeats. The winner is facet 1,
    // although facet 0 owns the corner nearest of all: the depth on the axis decides.
    const auto mesh = FacetedMesh(positions, {{0, 1, 2}, {3, 4, 5}, {0, 1, 6}});
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    Use(PointAt({0.5f, 0, -1.6f}, 0));
    const auto padded = PaddedMesh(*mesh, false);
    // The padded copy has too many vertices for the repeats, so the same question is asked of both
    // ways to carry the corners.
    for (IRenderGeom* geometry : {mesh.Get(), padded.Get()}) {
        EXPECT_THAT(Pick(*geometry, ESelectionType::Facet), ElementsAre(1));
        ASSERT_EQ(mHits.Count(), 1);
        EXPECT_NEAR(mHits[0]->IntersectionPoint().z, -1.6f, 1e-4f);
    }
}

TEST(RepeatedPositions, AreKnownAsTheCornersOfTheirBoxOnlyWhenEachCornerIsThereToTheBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<vec3f> corners;
    // The bits of the number choose the coordinates: corner 5 has the larger x and z and the
    // smaller y, which is (2, -1, 3).
    for (int corner = 0; corner < 8; ++corner)
        corners.emplace_back(corner & 1 ? 2.0f : 0.0f, corner & 2 ? 1.5f : -1.0f, corner & 4 ? 3.0f : 0.5f);
    const auto with = [&](int corner, const vec3f& point) {
        auto points = corners;
        points[std::size_t(corner)] = point;
        return points;
    };
    // The negative zero equals the corner's zero by value but not by bits, which is enough to say
    // no. Order and repetition, on the other hand, do not matter as long as all eight are there.
    const struct {
        const char* what;
        std::vector<vec3f> points;
        bool areCorners;
    } cases[]{
        {"each corner, in another order and repeated",
         {corners[5], corners[0], corners[5], corners[3], corners[7], corners[1], corners[2], corners[6], corners[4],
          corners[0]},
         true},
        {"one corner moved inside", with(6, {1, 0, 1}), false},
        {"a zero of the other sign", with(0, {-0.0f, -1, 0.5f}), false},
        {"one coordinate not a number", with(7, {2, 1.5f, nan}), false},
        {"seven corners", std::vector(corners.begin(), corners.end() - 1), false},
    };
    for (const auto& [what, points, areCorners] : cases) {
        SCOPED_TRACE(what);
        std::vector<std::byte> bytes(points.size() * sizeof(vec3f));
        std::memcpy(bytes.data(), points.data(), bytes.size());
        const BufferData data(std::move(bytes));
        const RepeatedRecords* repeats = data.Repeats(0, sizeof(vec3f), sizeof(vec3f), points.size());
        // A table is expected for each case, also for the seven corners, where no position
        // repeats.
        ASSERT_NE(repeats, nullptr);
        EXPECT_EQ(repeats->areBoxCorners, areCorners);
        if (!areCorners) continue;
        // The bounds are kept as the three minimums followed by the three maximums.
        EXPECT_EQ(repeats->boxCorners, (std::array{0.0f, -1.0f, 0.5f, 2.0f, 1.5f, 3.0f}));
        // Each record is at the corner that it is numbered by, and each corner names the first record at it.
        for (std::size_t record = 0; record < points.size(); ++record) {
            // In the first case records 0 and 2 both hold corner 5, so both are numbered 5, and
            // the first record named for that corner is 0.
            const int corner = repeats->cornerOf[record];
            EXPECT_EQ(points[record], corners[std::size_t(corner)]) << "record " << record;
            const auto first = std::ranges::find(points, corners[std::size_t(corner)]) - points.begin();
            EXPECT_EQ(repeats->firstAtCorner[std::size_t(corner)], first) << "record " << record;
        }
    }
}

TEST(RepeatedPositions, TrianglesAreNamedByThePlacesOfTheirCornersForTheRepeatsFirstAskedFor) {
    const auto dataOf = [](const auto& values) {
        std::vector<std::byte> bytes(values.size() * sizeof values[0]);
        std::memcpy(bytes.data(), values.data(), bytes.size());
        return BufferData(std::move(bytes));
    };
    // Records 0 and 3 repeat one position, as do 1 and 4; no box.
    const std::vector<vec3f> points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const BufferData positions = dataOf(points);
    const RepeatedRecords* repeats = positions.Repeats(0, sizeof(vec3f), sizeof(vec3f), points.size());
    ASSERT_NE(repeats, nullptr);
    ASSERT_FALSE(repeats->areBoxCorners);

    // The second triangle begins with record 3, which repeats the position of record 0, so both
    // triangles must name the same place for their first corner.
    const std::vector<std::uint16_t> shortIndices{0, 1, 2, 3, 4, 5, 5, 2, 4};
    const std::vector<std::uint32_t> longIndices(shortIndices.begin(), shortIndices.end());
    for (const bool isShort : {true, false}) {
        SCOPED_TRACE(isShort ? "16 bits" : "32 bits");
        const BufferData indices = isShort ? dataOf(shortIndices) : dataOf(longIndices);
        const EIndexWidth width = isShort ? EIndexWidth::Bits16 : EIndexWidth::Bits32;
        // Asked for the first two triangles: the third is not read.
        const PlacedTriangles* placed = indices.TrianglesPlaced(*repeats, width, 2);
        ASSERT_NE(placed, nullptr);
        for (std::size_t triangle = 0; triangle < PlacedTriangles::kMostTriangles; ++triangle) {
            for (std::size_t corner = 0; corner < 3; ++corner) {
                const std::size_t element = 3 * triangle + corner;
                // The table has a fixed size, and places past the triangles asked for must read as
                // 0. The indices are read only for the first two.
                const int expected = triangle < 2 ? repeats->distinctOf[shortIndices[element]] : 0;
                EXPECT_EQ(placed->places[corner][triangle], expected) << triangle << ", " << corner;
            }
        }
        EXPECT_EQ(placed->places[0][1], placed->places[0][0]);
        // The answer is kept for those repeats and that run alone.
        EXPECT_EQ(indices.TrianglesPlaced(*repeats, width, 2), placed);
        // A run of another length gets no answer; the table made for two triangles stays and is
        // not replaced.
        EXPECT_EQ(indices.TrianglesPlaced(*repeats, width, 3), nullptr);
        const BufferData others = dataOf(points);
        const RepeatedRecords* otherRepeats = others.Repeats(0, sizeof(vec3f), sizeof(vec3f), points.size());
        ASSERT_NE(otherRepeats, nullptr);
        // The bytes are the same, but the repeats belong to another buffer and carry a stamp of
        // their own, by which the kept table is refused.
        EXPECT_NE(otherRepeats->stamp, repeats->stamp);
        EXPECT_EQ(indices.TrianglesPlaced(*otherRepeats, width, 2), nullptr);
    }

    // None for an index beyond the repeated records, nor for more triangles than the table holds.
    const BufferData beyond = dataOf(std::vector<std::uint16_t>{0, 1, 6});
    EXPECT_EQ(beyond.TrianglesPlaced(*repeats, EIndexWidth::Bits16, 1), nullptr);
    const BufferData many = dataOf(std::vector<std::uint16_t>(3 * (PlacedTriangles::kMostTriangles + 1), 0));
    EXPECT_EQ(many.TrianglesPlaced(*repeats, EIndexWidth::Bits16, PlacedTriangles::kMostTriangles + 1), nullptr);
    EXPECT_NE(many.TrianglesPlaced(*repeats, EIndexWidth::Bits16, PlacedTriangles::kMostTriangles), nullptr);
}

/// A mesh whose own class makes its model box, one that reaches along x to 4.
class FarReachingMesh : public SimpleMesh {
public:
    using SimpleMesh::SimpleMesh;

private:
    SBox3 ComputeBox() const override { return {{-0.5, -0.5, -0.5}, {4, 0.5, 0.5}}; }
};

TEST_F(Picking, ABoxsOwnMeshIsTestedAsItsBoxAndReportsABadIndexOnlyWhereItsBoxIsMet) {
    // The box's own triangles and one more whose last index lies beyond the vertices: with the box that its positions
    // span, with a box given that reaches on along x, and with such a box made by the mesh's own class.
    const auto box = BoxMesh({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    IndexBufferBuilder indices;
    indices.AddIndices(*box->IndexBuffer(), 0, EPrimitiveType::TriangleList);
    // The vertex count itself is one more than the last valid index, so the added triangle cannot
    // be read.
    for (const std::uint32_t index : {0u, 1u, std::uint32_t(box->VertexCount())})
        indices.AddIndex(index);
    const auto badIndices = indices.ToIndexBuffer();
    const SBox3 farBox{{-0.5, -0.5, -0.5}, {4, 0.5, 0.5}};
    const auto broken = Make<SimpleMesh>(EPrimitiveType::TriangleList, box->VertexBuffer(), badIndices);
    // The given box reaches to x = 4 although the vertices end at 0.5, so an aim at x = 3 meets
    // the box and none of the triangles.
    const auto givenFar = Make<SimpleMesh>(EPrimitiveType::TriangleList, box->VertexBuffer(), badIndices, &farBox);
    const auto makesFar = Make<FarReachingMesh>(EPrimitiveType::TriangleList, box->VertexBuffer(), badIndices);
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;

    const struct {
        vec3f aim;
        bool meets;
        bool meetsFarBox;
    } cases[]{{{0, 0, 0}, true, true},
              {{0.45f, -0.4f, 0.2f}, true, true},
              {{3, 0, 0}, false, true},
              {{0, -2, 0}, false, false}};
    for (const auto& [aim, meets, meetsFarBox] : cases) {
        SCOPED_TRACE(testing::Message() << aim.x << ", " << aim.y << ", " << aim.z);
        Use(PointAt(aim, 2.0f));
        EXPECT_EQ(Pick(*box, ESelectionType::Item).size(), meets ? 1u : 0u);

        const std::pair<const char*, SimpleMesh*> meshes[]{
            {"its own box", broken.Get()}, {"a box given", givenFar.Get()}, {"a box of its class", makesFar.Get()}};
        for (const auto& [what, mesh] : meshes) {
            SCOPED_TRACE(what);
            const bool meetsItsBox = mesh == broken.Get() ? meets : meetsFarBox;
            // Made anew for each mesh, so the count covers this one pick.
            const CapturedReports reports;
            // Even where good triangles are met, the mesh gives no record, because one of its
            // indices is bad. The error is expected only when the box is met, so the box has to be
            // tested before the indices are read.
            EXPECT_THAT(Pick(*mesh, ESelectionType::Item), IsEmpty());
            EXPECT_EQ(reports.Errors().size(), meetsItsBox ? 1u : 0u);
        }
    }
}

TEST_F(Picking, ThreadsThatFirstPickAMeshAtOnceFindTheSameRecords) {
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    mSelection.mSelectionType = ESelectionType::Facet;
    Use(PointAt({0.2f, 0.1f, -0.4f}, 2.0f));
    for (int round = 0; round < 20; ++round) {
        // A new version of the bytes each round, whose repeats no pick has found yet.
        const auto box = BoxMesh({-0.5f, -0.5f, -0.5f}, {0.5f + 0.01f * float(round), 0.5f, 0.5f});
        // The expected record comes from a padded copy, so the box's own buffer is still untouched
        // when the threads start, and finding its repeats is left to them.
        Pick(*PaddedMesh(*box, false), ESelectionType::Facet);
        ASSERT_EQ(mHits.Count(), 1);
        const auto expected = std::tuple(mHits[0]->FacetIndex(), mHits[0]->Depth(), mHits[0]->IntersectionPoint());

        std::array<std::tuple<int, float, vec3f>, 4> found;
        // Each thread has its own node, list and result slot; they share only the mesh, the
        // context and the selection. A thread without exactly one hit leaves its slot at the
        // defaults, and the comparison fails.
        RunOnThreads(int(found.size()), [&](int thread) {
            NodeState node;
            IIntersectionList hits;
            box->SelectTest(*mContext, mSelection, node, {}, nullptr, hits);
            if (hits.Count() == 1)
                found[thread] = {hits[0]->FacetIndex(), hits[0]->Depth(), hits[0]->IntersectionPoint()};
        });
        for (const auto& each : found)
            EXPECT_EQ(each, expected);
    }
}

TEST_F(Picking, AFullListGrowsToTwiceItsCountAndTwoMore) {
    // A negative room is refused, and so, further down, is one smaller than the number of records
    // held.
    EXPECT_FALSE(mHits.SetCapacity(-1));
    for (int hit = 0; hit < 3; ++hit)
        ASSERT_TRUE(mHits.Append(mHits.Creator().NewItemIntersection()));
    // From no room the first record makes 2 x 0 + 2 = 2, and the third, which finds the list full,
    // makes 2 x 2 + 2 = 6.
    EXPECT_EQ(mHits.Capacity(), 6);

    EXPECT_FALSE(mHits.SetCapacity(2));
    EXPECT_TRUE(mHits.SetCapacity(40));
    EXPECT_EQ(mHits.Capacity(), 40);
    EXPECT_EQ(mHits.Count(), 3);
}

TEST_F(Picking, AClearedListHoldsNoRecordAndNoRoom) {
    // The nearest hit kept and let go again, as picks one after another do.
    for (const float depth : {0.5f, 0.25f, 0.75f}) {
        const auto hit = mHits.Creator().NewItemIntersection();
        hit->Depth(depth);
        ASSERT_TRUE(mHits.KeepNearest(hit));
        EXPECT_EQ(mHits.Count(), 1);
        EXPECT_EQ(mHits.Capacity(), 1);
        EXPECT_EQ(mHits[0], hit.Get());

        mHits.Clear();
        EXPECT_EQ(mHits.Count(), 0);
        EXPECT_EQ(mHits.Capacity(), 0);
        EXPECT_EQ(hit->RefCount(), 1) << "the list still holds the record";
    }
}

TEST_F(Picking, OnlyTheNearestRecordIsKeptAndAReplacedOneIsLetGo) {
    struct Step {
        float depth;
        bool kept;
    };
    // A farther record is refused, a nearer or equally near one replaces the record held.
    constexpr Step kSteps[] = {{0.5f, true}, {0.75f, false}, {0.25f, true}, {0.25f, true}, {0.3f, false}};

    // The second run takes the room that the first one's list kept.
    for (int run = 0; run < 2; ++run) {
        AutoPtr<IIntersection> held;
        for (const auto& [depth, kept] : kSteps) {
            const auto hit = mHits.Creator().NewItemIntersection();
            hit->Depth(depth);
            ASSERT_EQ(mHits.KeepNearest(hit), kept) << depth;
            // One reference is the test's own; a second means that the list holds the record too.
            // A refused record must not gain one.
            EXPECT_EQ(hit->RefCount(), kept ? 2 : 1) << depth;
            // The record held so far was counted by the list and by this test, so after its
            // replacement only the test's reference may be left.
            if (held && kept) {
                EXPECT_EQ(held->RefCount(), 1) << "the replaced record is still held";
            }
            if (kept) held = hit;

            ASSERT_EQ(mHits.Count(), 1);
            EXPECT_EQ(mHits.Capacity(), 1);
            EXPECT_EQ(mHits[0], held.Get());
        }
        mHits.Clear();
        EXPECT_EQ(mHits.Count(), 0);
        EXPECT_EQ(held->RefCount(), 1) << "the list still holds the record";
    }
}

/// A host's own record, and a creator that makes it.
class HostItem final : public Identified<HostItem, ItemIntersection, "Testing.HostItem"> {};

class HostCreator final : public IIntersectionCreator {
public:
    AutoPtr<ItemIntersection> NewItemIntersection() const override { return Make<HostItem>(); }
};

TEST_F(Picking, AClearedListsOnlyRecordServesTheNextHitAsNew) {
    const AutoPtr<IRenderGeom> geometry = QuadMesh();
    // Only the address serves as an identity; the value is not used.
    static int sId;
    const auto filled = [&] {
        auto hit = mHits.NewItemIntersection();
        hit->HitGeom(geometry.Get());
        hit->HitID(&sId);
        hit->FacetIndex(3);
        hit->Index(4);
        hit->Depth(0.5f);
        hit->IntersectionPoint({1, 2, 3});
        return hit;
    };

    const ItemIntersection* kept = nullptr;
    for (int pick = 0; pick < 3; ++pick) {
        auto hit = filled();
        if (kept) {
            // Only the address is compared here, which works because the test keeps no reference
            // of its own from one round to the next.
            EXPECT_EQ(hit.Get(), kept) << "the record that the clearing kept";
        }
        kept = hit.Get();
        // Moving the record in leaves the list as its only owner, which is the condition for
        // keeping it at the clearing; the case of a record held by the host below shows the
        // opposite.
        ASSERT_TRUE(mHits.KeepNearest(std::move(hit)));
        EXPECT_EQ(geometry->RefCount(), 2);
        mHits.Clear();
        // The kept record must not hold on to the geometry, or a cleared list would keep a mesh
        // alive.
        EXPECT_EQ(geometry->RefCount(), 1) << "let go at the clearing";
        EXPECT_EQ(mHits.Count(), 0);
    }
    // Each field that was filled must be back at its initial value, because the caller is given
    // the used record as if it were a new one.
    const auto renewed = mHits.NewItemIntersection();
    ASSERT_EQ(renewed.Get(), kept);
    EXPECT_EQ(renewed->RefCount(), 1);
    EXPECT_EQ(renewed->HitType(), EHitType::None);
    EXPECT_FALSE(renewed->HitGeom() || renewed->HitItem() || renewed->HitID());
    EXPECT_EQ(renewed->FacetIndex(), -1);
    EXPECT_EQ(renewed->Index(), -1);
    EXPECT_EQ(renewed->Depth(), IIntersection::kNoDepth);
    EXPECT_EQ(renewed->IntersectionPoint(), vec3f());

    // What serves no next hit: a record that the host still holds, one of two, a host's class, and a record kept for
    // the library's creator where the list has a host's creator by then.
    const HostCreator host;
    // The two flags say whether the clearing keeps a record and whether the next one must come
    // from the host's creator.
    const std::tuple<const char*, std::function<AutoPtr<IIntersection>()>, bool, bool> kCases[] = {
        {"held by the host",
         [&] {
             auto hit = filled();
             mHits.Append(hit);
             return AutoPtr<IIntersection>(hit);
         },
         false, false},
        {"one of two",
         [&] {
             mHits.Append(filled());
             mHits.Append(filled());
             return AutoPtr<IIntersection>();
         },
         false, false},
        {"a host's class",
         [&] {
             mHits.Creator(host);
             mHits.Append(filled());
             return AutoPtr<IIntersection>();
         },
         false, true},
        {"kept, for a host's creator",
         [&] {
             mHits.Append(filled());
             mHits.Creator(host);
             return AutoPtr<IIntersection>();
         },
         true, true},
    };
    for (const auto& [name, fill, keeps, isHost] : kCases) {
        SCOPED_TRACE(name);
        // Counting the living records tells a kept one from a destroyed one without touching
        // either. The record renewed above is still held and so is part of this number in each
        // case.
        const int before = ItemIntersection::CurObjectCount();
        const AutoPtr<IIntersection> held = fill();
        mHits.Clear();
        // One record may survive the clearing: the one the host holds, or the one the list keeps
        // for reuse.
        EXPECT_EQ(ItemIntersection::CurObjectCount(), before + (held || keeps ? 1 : 0))
            << "what was not kept is destroyed";
        EXPECT_EQ(geometry->RefCount(), held ? 2 : 1);

        const auto next = mHits.NewItemIntersection();
        EXPECT_NE(next.Get(), held.Get());
        const ItemIntersection& record = *next;
        EXPECT_EQ(typeid(record) == typeid(HostItem), isHost);
        // Now the new record counts as well. In the last case the total stays at one more than
        // before, because the kept record goes when the host's creator makes its own.
        EXPECT_EQ(ItemIntersection::CurObjectCount(), before + (held ? 2 : 1))
            << "a kept record that did not serve is let go";
        if (held) {
            EXPECT_EQ(held->Depth(), 0.5f) << "the host's record is left as it was";
        }
        // The host's creator is a local of this test while the list belongs to the fixture and
        // outlives it, so the default has to be put back.
        mHits.Creator(IIntersectionList::mDefaultCreator);
    }
}

TEST_F(Picking, ACallbackOrTheFirstHitEndsTheTest) {
    // The ball takes in the whole box, so each facet is a hit and only the stopping rules shorten
    // the list.
    Use(Make<SphereRegion>(vec3f(), 9.0f));
    const auto box = BoxMesh();
    mSelection.mStopAtFirstHit = true;
    EXPECT_THAT(Pick(*box, ESelectionType::Facet), ElementsAre(0));

    mSelection.mStopAtFirstHit = false;
    // Returning true ends the test, but the record that the callback saw stays in the list, hence
    // facet 2 as the last one.
    mSelection.mHitCallback = [](SelectionCBData* data) { return data->mpHit->FacetIndex() == 2; };
    EXPECT_THAT(Pick(*box, ESelectionType::Facet), ElementsAre(0, 1, 2));
    // The flag stays in the node, and since the fixture does not reset the node, a later pick in
    // this test would start with it set.
    EXPECT_TRUE(mNode.HasAny(ENodeStateFlags::Stop));
}

TEST_F(Picking, CompositeMeshesArePickedAsTheyAreDrawn) {
    Use(Make<CubeRegion>(vec3f(0.2f, -2, -2), vec3f(2, 2, 2)));
    const auto sphere = SphereMesh();
    const auto split =
        Make<CoherentSplitMesh>(sphere->PrimitiveType(), *sphere->VertexBuffer(), sphere->IndexBuffer(), 20);
    // The parts must number their facets onward from one to the next, or the indices would start
    // again from 0 in each part.
    EXPECT_EQ(Pick(*split, ESelectionType::Facet), Pick(*sphere, ESelectionType::Facet));

    mSelection.mMode = ESelectionMode::Inside;
    // The sphere reaches past x = 0.2, so it is not enclosed, and none of its parts may report it
    // as if the part were the whole.
    EXPECT_THAT(Pick(*split, ESelectionType::Item), IsEmpty());

    const auto levels = Make<LODMesh>();
    levels->AddMesh(3, BoxMesh({0.5f, 0, 0}, {1, 1, 1}));
    levels->AddMesh(15, sphere);
    EXPECT_THAT(Pick(*levels, ESelectionType::Item), IsEmpty());
    // Without a current level the sphere is tested, which is not enclosed. Level 2 is served by
    // the mesh at 3, the small box, which lies fully within the region.
    mContext->CurrentLOD(2);
    EXPECT_EQ(Pick(*levels, ESelectionType::Item).size(), 1u);

    VertexFormat rows;
    // The four rows of an instance's matrix take texture channels 2 to 5, each four floats long,
    // so row 2 starts at float 8.
    for (int row = 0; row < 4; ++row)
        rows.AddField({TexCoordUsage(row + 2), EVertexFieldType::Float4, 4 * row});
    VertexBufferBuilder records(rows);
    for (const float x : {-5.0f, 1.0f, 5.0f})
        records.AddVertices(1, mat4f::Translation({x, 0, 0}).Data());

    const auto point = MeshOf(EPrimitiveType::PointList, {{0, 1, 0}});
    const auto instanced =
        Make<InstancedMesh>(point->PrimitiveType(), point->VertexBuffer(), nullptr, records.ToVertexBuffer());
    // Each instance has one vertex, and the index counts on through the instances, so 1 is the
    // second one. Moved by -5 and 5, the others lie outside the region's range of 0.2 to 2.
    ASSERT_THAT(Pick(*instanced, ESelectionType::Vertex), ElementsAre(1));
    EXPECT_EQ(mHits[0]->IntersectionPoint(), vec3f(1, 1, 0));
}

TEST_F(Picking, LocalesKeepFarGeometryExact) {
    GridLocaleStrategy strategy;
    // Floats near 1e9 are 64 apart, so an offset of 0.5 would vanish if the world position were
    // ever kept in floats.
    const vec3d far(1e9, -2e9, 0);
    ALocale* viewLocale = strategy.GetLocale(far);
    const mat4d view = mat4d::Translation(-far) * mat4d::Translation({0, 0, 10});
    // The view must be set with its locale before the region is set up, and the placement below
    // carries a locale too, so that only the small difference between the two enters the product.
    mContext->ViewMatrix(view, viewLocale);

    const LocalizedMatrix placed = strategy.Localize(mat4d::Translation(far));
    const auto points = MeshOf(EPrimitiveType::PointList, {{0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 1}}, {0, 1});
    Use(PointAt({0.5f, 0, 0}, 2));
    EXPECT_THAT(Pick(*points, ESelectionType::Vertex, {&placed.matrix, placed.locale}), ElementsAre(1, 2));
    // Vertex 2 is also under the cursor, but the indices name only 0 and 1, so the pick of used
    // vertices leaves it out.
    EXPECT_THAT(Pick(*points, ESelectionType::UsedVertex, {&placed.matrix, placed.locale}), ElementsAre(1));
}

TEST_F(Picking, StylizedDashesStandForTheirSourceLines) {
    const auto dashes =
        MeshOf(EPrimitiveType::LineList,
               {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 9, 0}, {1, 9, 0}});
    const auto mappings = Make<LineMappings>();
    mappings->mRecords = {{0, 1, 5, 4, 10}, {2, 3, 5, 4, 10}, {4, 5, 6, 7, 11}, {6, 7, 8, 9, 12}};
    dashes->SetRefCountedAttachment(LineMappings::AttachmentID(), mappings);
    Use(Make<CubeRegion>(vec3f(-1, -1, -1), vec3f(2.5f, 2, 1)));
    // Without the node's flag the dashes are plain edges and answer by their own numbers. The last
    // one, at y = 9, lies outside the region.
    EXPECT_THAT(Pick(*dashes, ESelectionType::Edge), ElementsAre(0, 1, 2));

    std::vector<int> reported, excluded;
    mNode.mFlags |= ENodeStateFlags::LineMappings;
    mNode.mpReportedLines = &reported;
    mNode.mpExcludedLines = &excluded;
    // Lines are now reported by their source number and only once: dashes 0 and 1 both stand for
    // 10. The vertices come out as 4 and 5, lower first, although the record has them the other
    // way around.
    ASSERT_THAT(Pick(*dashes, ESelectionType::Edge), ElementsAre(10, 11));
    EXPECT_EQ(InterfaceCast<EdgeIntersection>(mHits[0])->Vertices(), vec2i(4, 5));
    // Both lines are already in the node's list of reported lines, which lives on between picks,
    // so the same pick finds nothing new.
    EXPECT_THAT(Pick(*dashes, ESelectionType::Edge), IsEmpty());

    mSelection.mMode = ESelectionMode::Inside;
    EXPECT_TRUE(dashes->SelectTest(*mContext, mSelection, mNode, {}, nullptr, mHits));
    EXPECT_THAT(excluded, ElementsAre(10, 12));
}

TEST_F(Picking, PointSetsGiveTheirNearestPointWithinTheLimit) {
    const std::vector<vec3f> points{{0, 0, 5}, {3, 0, 0}, {0, 0, 1}};
    const auto region = PointAt({});
    Use(region);

    float depth = IIntersectionList::kNoDepthLimit;
    int index = -1;
    EXPECT_EQ(region->ClassifyPoints(points, {}, depth, index), EPointSetContainment::Some);
    // Points 0 and 2 are both on the axis; the one at z = 1 is nearer to the eye than the one at z
    // = 5. The call also lowers the depth to that of the point found.
    EXPECT_EQ(index, 2);
    // The limit now lies just in front of the nearest point, so no point may count as a hit any
    // more.
    depth -= 1e-4f;
    EXPECT_FALSE(region->TestPoints(points, {}, depth, index));

    EXPECT_TRUE(region->CollectVertices(points, {}, *mContext, mSelection, mNode, mHits));
    // Collecting vertices ignores the limit used above and takes both points on the axis; the one
    // at x = 3 is outside the aperture.
    EXPECT_EQ(mHits.Count(), 2);
}

} // namespace
} // namespace QEL::Devices
