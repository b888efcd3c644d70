/*
 * Checks that outlines are cut into triangles by their x and y alone, in both precisions, and that
 * curves are filled with the result. The first tests call Process directly and compare the summed
 * area of its corners with the outline's. The later ones go through Tessellate, which samples a
 * circle by the context's level of detail and either returns a mesh or replaces the items of a
 * node that has been drawn.
 */
#include <qel/nodes/surfaces/Triangulate.h>

#include <qel/nodes/curves/CircleNodes.h>
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>
#include <qel/platform/objects/models/surfaces/Sphere.h>
#include <support/Realized.h>
#include <support/WorldTest.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;

template <class T>
class EarClipping : public testing::Test {};
using Precisions = testing::Types<float, double>;
TYPED_TEST_SUITE(EarClipping, Precisions);

TYPED_TEST(EarClipping, FillsAConcaveOutlineOfEitherWindingAnywhere) {
    using T = TypeParam;

    // At 100000 neighbouring floats lie 1/128 apart, and products of two coordinates, near 1e10,
    // lie 1024 apart. An area summed from raw products would miss the tolerance of 0.1.
    for (const T offset : {T(0), T(100000)}) {
        // A star of six points, whose area is that of twelve triangles with sides 4 and 1 about 30 degrees.
        ListOfPoints3D<T> star;
        // Radii alternate between 4 and 1, which makes every second corner concave. Height grows
        // with i and must have no effect on the area.
        for (int i = 0; i < 12; ++i) {
            const T angle = kTwoPi<T> * i / 12;
            star.push_back(vec3<T>(std::cos(angle), std::sin(angle), 0) * T(i % 2 ? 1 : 4) +
                           vec3<T>(offset, offset, T(i)));
        }

        for (const int winding : {1, -1}) {
            EXPECT_NEAR(Triangulate<T>::Area(star), 12 * winding, 0.1);

            ListOfPoints3D<T> corners;
            ASSERT_TRUE(Triangulate<T>::Process(star, corners));
            // An outline of n points gives n - 2 triangles, here 10, with three corners each.
            ASSERT_EQ(corners.size(), 3u * 10);

            double sum = 0;
            for (std::size_t i = 0; i < corners.size(); i += 3) {
                const T area = Cross(corners[i + 1] - corners[i], corners[i + 2] - corners[i]).z / 2;
                // Triangles come out counterclockwise for either winding; only Area carries the
                // sign of the outline, which turns negative after the reversal below.
                EXPECT_GT(area, 0);
                sum += area;
            }
            EXPECT_NEAR(sum, winding * Triangulate<T>::Area(star), 1e-4);
            std::ranges::reverse(star);
        }
    }
}

TYPED_TEST(EarClipping, AppendsAndFailsWithoutAnEar) {
    using Points = ListOfPoints3D<TypeParam>;
    const Points triangle{{0, 0, 1}, {1, 0, 2}, {0, 1, 3}};

    Points corners{{9, 9, 9}};
    EXPECT_FALSE(Triangulate<TypeParam>::Process({{0, 0, 0}, {1, 1, 0}}, corners));
    // In space these points are not on a line, since one has height 5, but in x and y they are, so
    // there is no ear.
    EXPECT_FALSE(Triangulate<TypeParam>::Process({{0, 0, 0}, {1, 1, 0}, {2, 2, 5}, {3, 3, 0}}, corners));
    EXPECT_TRUE(Triangulate<TypeParam>::Process(triangle, corners));
    // The point that was there stays first, and the failed calls have added nothing. The triangle
    // starts at the last point of the outline, and the heights are carried through.
    EXPECT_EQ(corners, (Points{{9, 9, 9}, triangle[2], triangle[0], triangle[1]}));
}

TEST(EarClippingCases, BothPrecisionsRejectEarsBelowTheSameSingleEpsilon) {
    // Twice its area is exactly 1e-10 in double, which lies below the single-precision 1e-10.
    ListOfPoints3D<double> corners;
    EXPECT_FALSE(Triangulate<double>::Process({{0, 0, 0}, {1, 0, 0}, {0, 1e-10, 0}}, corners));
    EXPECT_TRUE(Triangulate<double>::Process({{0, 0, 0}, {1, 0, 0}, {0, 1.00000002e-10, 0}}, corners));
    ListOfPoints3D<float> single;
    // Twice this area equals the single-precision epsilon exactly, and that is enough: an ear is
    // refused below it, not at it.
    EXPECT_TRUE(Triangulate<float>::Process({{0, 0, 0}, {1, 0, 0}, {0, 1e-10f, 0}}, single));
}

TYPED_TEST(EarClipping, FillsAnOutlineOfAnySizeWithRepeatedPoints) {
    using T = TypeParam;
    using Points = ListOfPoints3D<T>;

    // An L of area 3, with a point repeated, one on an edge, and the first repeated last.
    const Points shape{{0, 0, 0},    {2, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0},
                       {1, 1.5f, 0}, {1, 2, 0}, {0, 2, 0}, {0, 0, 0}};
    // At 1e-6 twice the area of a triangle is about 1e-12, far under the 1e-10 of the test above,
    // so the limit has to go with the size of the outline.
    for (const T scale : {T(1), T(1e-6), T(1e6)}) {
        Points outline;
        for (const vec3<T>& point : shape)
            outline.push_back(point * scale);

        Points corners;
        ASSERT_TRUE(Triangulate<T>::Process(outline, corners)) << scale;
        T sum = 0;
        for (std::size_t i = 0; i < corners.size(); i += 3) {
            const T area = Cross(corners[i + 1] - corners[i], corners[i + 2] - corners[i]).z / 2;
            EXPECT_GT(area, 0) << scale;
            sum += area;
        }
        // Area grows with the square of the scale. The L is a square of 4 less a corner of 1.
        EXPECT_NEAR(sum / (scale * scale), 3, 1e-4) << scale;
    }

    Points none;
    EXPECT_FALSE(Triangulate<T>::Process({{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, none));
    EXPECT_TRUE(none.empty());
}

class CurveFilling : public WorldTest {
protected:
    /// A node of the circle, drawn once as an outline, with both faces of a filling drawn.
    AutoPtr<CircleNode<double>> DrawnNode(IWorld& world) {
        // The filling is a flat face that may be turned away from the camera, so culling is
        // switched off.
        RenderStates states;
        states.rasterizer.cullMode = ECull::None;
        Device().CurrentStates(states);

        const auto node = Make<CircleNode<double>>(mCircle);
        node->EffectInst(Solid(kRed).Get());
        world.Add(node.Get());
        // The node must have been drawn once, so that it has items for Tessellate to replace.
        Draw(world, mAgents);
        return node;
    }

    const AutoPtr<Circle<double>> mCircle = Make<Circle<double>>(vec3d(8, -5, 0), 20.0, vec3d(0, 0, 1));
    const ListOfAgents mAgents = CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id});
};

TEST_F(CurveFilling, SamplesByTheLevelOfDetail) {
    // The counts are 3 less than 16, 32 and 64, as for outlines of 15, 31 and 63 distinct points.
    // Levels 5 and 9 share a step, and -1 is filled as finely as 10.
    for (const auto& [lod, triangles] : {std::pair{4, 13}, {5, 29}, {9, 29}, {10, 61}, {-1, 61}}) {
        Context().CurrentLOD(lod);
        EXPECT_EQ(Triangulate<double>::Tessellate(Context(), mCircle.Get(), {})->PrimitiveCount(), triangles) << lod;
    }

    // Comes last, since it changes the circle used above. A circle without extent and a missing
    // curve both give a null mesh.
    mCircle->Radius(0);
    EXPECT_FALSE(Triangulate<double>::Tessellate(Context(), mCircle.Get(), {}));
    EXPECT_FALSE(Triangulate<double>::Tessellate(Context(), nullptr, {}));
}

TEST_F(CurveFilling, SplitsAMeshThatReachesTheDeviceLimit) {
    // 61 triangles need exactly 183 vertices, so reaching the limit is already enough for a split.
    const_cast<ADeviceCaps&>(Device().Caps()).maxVertexCount = 3 * 61;

    // The cast gives null for any other mesh, so it is also the check that a split took place.
    const auto mesh = InterfaceCast<CoherentSplitMesh>(Triangulate<double>::Tessellate(Context(), mCircle.Get(), {}));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->PrimitiveCount(), 61);

    const auto world = ListWorldOf();
    const auto node = DrawnNode(*world);
    ASSERT_TRUE(Triangulate<double>::Tessellate(Context(), *TraversalState::NewTraversalState(), node.Get()));
    EXPECT_NEAR(CountPixels(Draw(*world, mAgents), kRed), kPi<double> * 20 * 20, 15);
}

TEST_F(CurveFilling, ReplacesTheItemsOfANode) {
    const auto world = ListWorldOf();
    const auto node = DrawnNode(*world);

    const TraversalStatePtr state = TraversalState::NewTraversalState();
    ASSERT_TRUE(Triangulate<double>::Tessellate(Context(), *state, node.Get()));
    // The circle's center moves from x = 8 to -8. The point at x = -26 tested below is 18 from the
    // new center but outside the old circle, so it is red only if the filling follows the matrix.
    node->WorldMatrix(MovedBy({-16, 0, 0}).Get());
    EXPECT_NEAR(CountPixels(Draw(*world, mAgents), kRed), kPi<double> * 20 * 20, 15);
    EXPECT_THAT(ColorAt({-26, -5, 0}), IsColor(kRed));

    // A node with no circle, and then one whose model is a sphere, offer no curve to fill.
    EXPECT_FALSE(Triangulate<double>::Tessellate(Context(), *state, Make<CircleNode<double>>().Get()));
    node->Model(Make<Sphere<double>>().Get());
    EXPECT_FALSE(Triangulate<double>::Tessellate(Context(), *state, node.Get()));
}

} // namespace
} // namespace QEL::Graphics
