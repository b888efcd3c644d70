/*
 * Checks the nodes of planes, spheres, boxes, cones, disks, tori and spline surfaces from realized
 * vertices to drawn pixels. Reference values come from outside the nodes: spline points from a
 * separate de Boor evaluation, distances from the shapes' own formulas, areas from geometry. Many
 * tests first draw or realize a node, then change its camera, model or effect, since what they
 * look for is a mesh, box or cut left over from before. Planes get the closest look, because their
 * mesh is cut to the view and nodes may share one plane, even across threads.
 */
#include "Shapes.h"

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <support/Geometry.h>
#include <support/PickTest.h>
#include <support/Realized.h>
#include <support/RunOnThreads.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

/// A point of a rational spline by de Boor's algorithm, at a knot value within the domain.
vec4d DeBoor(const std::vector<double>& knots, int degree, std::vector<vec4d> controls, double u) {
    // Needs knots that do not decrease and a domain that ends in a span of nonzero length. The
    // search stops at the last control, so the end of the domain falls into the last span instead
    // of past it. With knots 0 0 0 0 1 3 4 4 4 4, degree 3 and 6 controls, u = 2 gives span 4, and
    // u = 4 stops at span 5, which runs from 3 to 4.
    const int count = int(controls.size());
    int span = degree;
    while (span + 1 < count && knots[span + 1] <= u)
        ++span;

    // Just degree + 1 controls have influence within one span, so the work is done on a copy of
    // those.
    std::vector<vec4d> d(controls.begin() + (span - degree), controls.begin() + span + 1);
    for (int level = 1; level <= degree; ++level) {
        // Runs downwards, because d[j - 1] must still hold the value of the level before when d[j]
        // is blended from it.
        for (int j = degree; j >= level; --j) {
            const int k = span - degree + j;
            // The two knots always enclose the span found above, so the divisor is not zero even
            // where knots repeat.
            const double alpha = (u - knots[k]) / (knots[k + degree + 1 - level] - knots[k]);
            d[j] = d[j - 1] * (1 - alpha) + d[j] * alpha;
        }
    }
    return d[degree];
}

/// A tensor-product spline surface written out apart from the models: rows of controls run along u.
struct SplinePatch {
    /// At parameters from 0 to 1 over each domain.
    vec3d At(double s, double t) const {
        // The domain runs from knots[degree] to the knot as far from the end. For -1 -1 -1 0.5 2 2
        // 2 and degree 2 that is -1 to 2, so a share of 0.5 gives 0.5.
        const auto knotAt = [](const std::vector<double>& knots, int degree, double share) {
            return std::lerp(knots[degree], knots[knots.size() - degree - 1], share);
        };
        // A spline has degree + 1 fewer controls than knots: 10 knots of degree 3 make 6 controls
        // in a row.
        const int countU = int(knotsU.size()) - degreeU - 1;
        std::vector<vec4d> column;
        // The number of rows follows from the points, so it must agree with knotsV: 24 points in
        // rows of 6 make the 4 controls that 7 knots of degree 2 ask for.
        for (std::size_t row = 0; row * countU < points.size(); ++row) {
            std::vector<vec4d> controls;
            for (int i = 0; i < countU; ++i) {
                const std::size_t index = row * countU + i;
                const double w = weights.empty() ? 1 : weights[index];
                // Points enter multiplied by their weight, with the weight as fourth coordinate. A
                // rational spline is thereby evaluated as a plain one in four dimensions, and the
                // division by w comes last, after both directions.
                controls.push_back(vec4d(points[index] * w, w));
            }
            column.push_back(DeBoor(knotsU, degreeU, controls, knotAt(knotsU, degreeU, s)));
        }
        // Every row has shrunk to its point at s, and these points are the controls of one curve
        // along v.
        const vec4d point = DeBoor(knotsV, degreeV, column, knotAt(knotsV, degreeV, t));
        return point.XYZ() / point.w;
    }

    // Knots are full vectors with the repeated end knots included. Points are stored with u
    // running fastest, and weights are either empty or one for each point.
    int degreeU;
    std::vector<double> knotsU;
    int degreeV;
    std::vector<double> knotsV;
    std::vector<vec3d> points;
    std::vector<double> weights;
};

// Builds the plainest node that can hold the patch, in precision T: NURBS if there are weights,
// Bezier if both knot vectors are those of a single Bezier segment, otherwise B-spline.
template <class T>
AutoPtr<APrimitiveNode> NodeOf(const SplinePatch& patch) {
    ListOfPoints3D<T> points;
    for (const vec3d& point : patch.points)
        points.push_back(vec3<T>(point));
    const SplineBasis u(patch.degreeU, patch.knotsU);
    const SplineBasis v(patch.degreeV, patch.knotsV);

    if (!patch.weights.empty()) {
        std::vector<T> weights(patch.weights.begin(), patch.weights.end());
        return Make<NurbsSurfaceNode<T>>(Make<NurbsSurface<T>>(u, v, points, weights));
    }
    // SplineBasis::Bezier takes the number of controls, which is one more than the degree. Weights
    // are ruled out before this point, so a weighted patch on Bezier knots still becomes a NURBS
    // node.
    if (patch.knotsU == SplineBasis::Bezier(patch.degreeU + 1).Knots() &&
        patch.knotsV == SplineBasis::Bezier(patch.degreeV + 1).Knots())
        return Make<BezierSurfaceNode<T>>(Make<BezierSurface<T>>(patch.degreeU + 1, patch.degreeV + 1, points));
    return Make<BSplineSurfaceNode<T>>(Make<BSplineSurface<T>>(u, v, points));
}

class SurfaceNodes : public PickTest {
protected:
    static constexpr int kPixelCount = 64 * 64;

    /// A plane through (0, 0, 5) that faces the camera.
    static AutoPtr<XPlane<double>> Wall() { return Make<XPlane<double>>(Plane<double>(0, 0, -1, 5)); }

    // Takes the plane by pointer and does not copy it, so that several nodes can be put on one
    // plane and share its cut.
    AutoPtr<PlaneNode<double>> NodeOn(const AutoPtr<XPlane<double>>& plane, const vec4f& color) const {
        const auto node = Make<PlaneNode<double>>(plane);
        node->EffectInst(Solid(color).Get());
        return node;
    }

    // Looks along +z, straight at the wall, from 10 units before the origin. At the default width
    // of 64 a unit is one pixel, and the view covers x - 32 to x + 32.
    void LookAt(float x, float width = 64) { UseCamera(OrthoCamera(width, width, {{x, 0, -10}, {x, 0, 0}})); }
};

TEST_F(SurfaceNodes, RealizedVerticesLieOnTheShapeAndHaveUnitNormals) {
    RandomGeometry random;
    for (const Shapes::Shape& shape : Shapes::All()) {
        SCOPED_TRACE(shape.Name());
        // The uneven scaling makes sure that the test does not pass by treating the placement as a
        // mere rotation and shift. World positions go back through toModel, where the shape can
        // measure its distance.
        const mat4d toModel = Shapes::Place(shape, mat4d::Scaling({1, 2, 1.5}) * random.Placement(5));
        shape.node->EffectInst(NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()).Get());

        const Realized realized(Context(), *shape.node);
        ASSERT_EQ(realized.ItemCount(), 1);
        ASSERT_GE(realized.Mesh().VertexCount(), 4);

        SBox3 box = shape.node->WorldBox();
        // Vertices may touch the box, and rounding could then put them just outside.
        box.Inflate(1e-4);
        for (const vec3d& point : realized.WorldPositions()) {
            ASSERT_NEAR(shape.Distance(TransformPoint(point, toModel)), 0, 1e-4);
            ASSERT_TRUE(box.Contains(point));
        }

        const ChannelReader<vec3f> normals(realized.Mesh().VertexBuffer(), EVertexFieldUsage::Normal);
        ASSERT_EQ(normals.Size(), realized.Mesh().VertexCount());
        for (const vec3f normal : normals)
            ASSERT_NEAR(Length(normal), 1, 1e-5);
    }
}

TEST_F(SurfaceNodes, SplineSurfacesAreSampledAsDeBoorEvaluatesThem) {
    RandomGeometry random;
    // Lays out points with u running fastest, the order that SplinePatch::At reads, and shifts
    // each one at random so that no symmetry can hide swapped directions.
    const auto net = [&](int countU, int countV) {
        std::vector<vec3d> points;
        for (int v = 0; v < countV; ++v)
            for (int u = 0; u < countU; ++u)
                points.push_back(vec3d(u, v, 0) + random.Point(0.8));
        return points;
    };
    // Weights stay well above zero, so the division by w in the reference is always defined.
    const auto weights = [&](int count) {
        std::vector<double> values;
        for (int i = 0; i < count; ++i)
            values.push_back(random.Between(0.4, 2.5));
        return values;
    };
    const std::vector<double> uneven{0, 0, 0, 0, 1, 3, 4, 4, 4, 4};
    // The domain starts at -1 and not at 0, which shows up code that takes parameters for shares
    // from 0 to 1.
    const std::vector<double> quadratic{-1, -1, -1, 0.5, 2, 2, 2};
    // One patch for each branch of NodeOf: Bezier, B-spline and NURBS. The two directions differ
    // in degree and count.
    const std::vector<SplinePatch> patches{
        {3, SplineBasis::Bezier(4).Knots(), 2, SplineBasis::Bezier(3).Knots(), net(4, 3)},
        {3, uneven, 2, quadratic, net(6, 4)},
        {3, uneven, 2, quadratic, net(6, 4), weights(24)},
    };

    for (const SplinePatch& patch : patches) {
        for (const auto& node : {NodeOf<float>(patch), NodeOf<double>(patch)}) {
            SCOPED_TRACE(ToUTF8(node->ClassName()->View()));
            const mat4d placement = mat4d::Scaling({1, 2, 0.5}) * random.Placement(20);
            node->WorldMatrix(placement, nullptr);
            node->EffectInst(NewEffectInstance(&Device(), StockEffectNames::SolidTex()).Get());

            const Realized realized(Context(), *node);
            const std::vector<vec3d> positions = realized.WorldPositions();
            // The texture coordinates tell at which parameters a vertex was sampled, so the test
            // needs no knowledge of the sampling pattern.
            const ChannelReader<vec2f> parameters(realized.Mesh().VertexBuffer(), EVertexFieldUsage::TexCoord);
            ASSERT_EQ(parameters.Size(), int(positions.size()));
            ASSERT_GE(parameters.Size(), 16);
            for (int i = 0; i < parameters.Size(); ++i) {
                // Texture y runs against v: y = 0 belongs to t = 1.
                const vec3d expected = TransformPoint(patch.At(parameters[i].x, 1 - parameters[i].y), placement);
                ASSERT_TRUE(Near(positions[i], expected, 2e-4)) << i;
            }
        }
    }
}

TEST_F(SurfaceNodes, ASphereCoversItsDisk) {
    const auto sphere = Make<SphereNode<float>>(Make<Sphere<float>>(vec3f(2, -3, 30), 25.0f));
    sphere->EffectInst(Solid(kRed).Get());

    const auto inFullDetail = CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id});
    // At one unit to a pixel the disk has about 1963 pixels, and 2 percent leaves about 39 for the
    // facets and the edge. It spans -23 to 27 by -28 to 22, so the frame does not clip it.
    const double area = kPi<double> * 25 * 25;
    EXPECT_NEAR(CountPixels(Draw(*ListWorldOf({sphere}), inFullDetail), kRed), area, 0.02 * area);
}

TEST_F(SurfaceNodes, VertexCountsAreEstimatedUntilALevelIsRealized) {
    // Sets the samples on the model itself and hands the same pointer back, so it can be used
    // inside a Make call.
    const auto counted = [](auto model) {
        model->SamplingCountU(32);
        model->SamplingCountV(16);
        return model;
    };
    const auto counts = [](const ARenderNode& node) {
        return std::array{node.VertexCountOfLOD(15), node.VertexCountOfLOD(7), node.VertexCountOfLOD(1),
                          node.VertexCountOfLOD(0)};
    };

    const auto cone = Make<ConeNode<float>>(counted(Make<Cone<float>>()));
    // Each direction is scaled by level / 15 and rounded down before multiplying. Level 7 gives 32
    // * 7 / 15 = 14 and 16 * 7 / 15 = 7, so 98; level 1 gives 2 * 1; level 0 gives nothing.
    EXPECT_THAT(counts(*cone), ElementsAre(512, 98, 2, 0));
    // A disk counts its samples along U alone, hence 32 and not 512.
    EXPECT_THAT(counts(*Make<DiskNode<double>>(counted(Make<Disk<double>>()))), ElementsAre(32, 14, 2, 0));
    // Planes and boxes keep their count at every level, even at 0.
    EXPECT_THAT(counts(*Make<PlaneNode<double>>(counted(Wall()))), ElementsAre(512, 512, 512, 512));
    EXPECT_THAT(counts(*Make<Graphics::BoxNode<float>>(Make<Box<float>>())), ElementsAre(8, 8, 8, 8));
    // A node without a model has no vertices to estimate.
    EXPECT_THAT(counts(*Make<TorusNode<float>>()), ElementsAre(0, 0, 0, 0));

    for (const Shapes::Shape& shape : Shapes::All()) {
        const std::string name = shape.Name();
        // The cast gives null for the other precision, so a model is set up by the line that
        // matches its type.
        if (auto* surface = InterfaceCast<Surface<float>>(shape.node->Model())) counted(surface);
        if (auto* surface = InterfaceCast<Surface<double>>(shape.node->Model())) counted(surface);

        const auto rule = name.starts_with("PlaneNode")  ? ElementsAre(512, 512, 512, 512)
                          : name.starts_with("DiskNode") ? ElementsAre(32, 14, 2, 0)
                          : name.starts_with("BoxNode")  ? ElementsAre(8, 8, 8, 8)
                                                         : ElementsAre(512, 98, 2, 0);
        EXPECT_THAT(counts(*shape.node), rule) << name;
    }

    // 2^20 by 2^20 samples are 2^40 vertices, more than an int holds; the estimate must stop at
    // the largest int and not wrap round.
    const auto vast = Wall();
    vast->SamplingCountU(1 << 20);
    vast->SamplingCountV(1 << 20);
    EXPECT_EQ(Make<PlaneNode<double>>(vast)->VertexCountOfLOD(15), std::numeric_limits<int>::max());

    // Once level 7 is realized, its count is that of the real mesh, while the other levels still
    // give their estimates.
    const int realized = Realized(Context(), *cone, 7).Mesh().VertexCount();
    EXPECT_THAT(counts(*cone), ElementsAre(512, realized, 2, 0));
}

TEST_F(SurfaceNodes, NodesOfOneUnitFormShareItsBuffersUnderItsName) {
    const auto torus = [](float thickness, const vec3f& center) {
        return Make<TorusNode<float>>(Make<Torus<float>>(center, 2.0f, thickness, vec3f(0, 0, 1)));
    };
    const auto vertices = [&](ARenderNode& node) { return Realized(Context(), node).Mesh().VertexBuffer(); };

    const auto first = torus(0.25f, {});
    // Holding the buffer keeps its address from being reused, without which the pointer
    // comparisons below would prove nothing.
    const AutoPtr shared = vertices(*first);
    // The center is no part of the unit form, but the ratio of thickness to radius is: 0.25 / 2 =
    // 0.125 here and in the name below, against 0.25 for the torus that must not share.
    EXPECT_EQ(vertices(*torus(0.25f, {5, 0, 0})), shared.Get());
    EXPECT_NE(vertices(*torus(0.5f, {})), shared.Get());

    // Stored scenes and hosts' caches know the forms by these names.
    EXPECT_EQ(TextOf(first->Model()->Name()), L"UnitTorus<float>(0.125)");
    EXPECT_EQ(TextOf(Make<Cone<double>>(1.0, 2.0, vec3d(0, 0, 1), vec3d())->Name()), L"UnitCone<double>(0,1)");
    EXPECT_EQ(TextOf(Make<Sphere<float>>()->Name()), L"UnitSphere<float>()");
    EXPECT_TRUE(TextOf(shared->Name()).starts_with(L"UnitTorus<float>(0.125)."));
    EXPECT_TRUE(TextOf(shared->Name()).ends_with(L".VB"));
}

TEST_F(SurfaceNodes, ADiskNodeKeepsTheDiskItWasBuiltFrom) {
    const auto disk = Make<Disk<float>>();
    auto node = Make<DiskNode<float>>(disk);
    node->Model(Make<Disk<float>>().Get());
    // One reference is the local one, the other the node's, which it keeps although its model has
    // been replaced.
    EXPECT_EQ(disk->RefCount(), 2);

    node.Reset();
    EXPECT_EQ(disk->RefCount(), 1);
}

TEST_F(SurfaceNodes, APlaneIsCutAgainOnlyWhenTheViewLeavesTheLastCut) {
    const auto node = NodeOn(Wall(), kRed);
    const auto world = BSPWorldOf({node});
    // Checks that the plane fills the frame, then returns the node's item as the mark of the
    // current cut. The pointer owns the item, so a new cut cannot turn up at the old address and
    // pass for the same one.
    const auto itemAfterAFullFrame = [&] {
        EXPECT_EQ(CountPixels(Draw(*world), kRed), kPixelCount);
        return AutoPtr(&Realized(Context(), *node).Item());
    };

    const auto first = itemAfterAFullFrame();
    EXPECT_EQ(itemAfterAFullFrame(), first);
    // This view spans x from -1 to 7, well within the -32 to 32 of the first, so the cut still
    // covers it.
    LookAt(3, 8);
    EXPECT_EQ(itemAfterAFullFrame(), first);
    LookAt(5000);
    EXPECT_NE(itemAfterAFullFrame(), first);
}

TEST_F(SurfaceNodes, NodesThatShareAPlaneAllFollowTheView) {
    const auto wall = Wall();
    ListOfNodes nodes;
    ListOfNodes groups;
    for (int i = 0; i < 8; ++i) {
        nodes.push_back(NodeOn(wall, kRed));
        // A group for each node gives the threaded walk separate branches that reach the same
        // plane.
        groups.push_back(GroupOf(ListWorldOf(), {nodes.back()}));
    }

    for (const float x : {0.0f, 5000.0f, -700.0f}) {
        LookAt(x);
        // No agent here draws. The walk just realizes, and each node is then drawn by itself, so
        // one that missed the new cut cannot hide behind another.
        Walk(CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id}), *ListWorldOf(groups), true);
        for (const auto& node : nodes)
            EXPECT_EQ(CountPixels(Draw(*ListWorldOf({node})), kRed), kPixelCount) << x;
    }
}

TEST_F(SurfaceNodes, NodesThatShareAPlaneRealizeOnSeveralThreadsAtOnceAsOnOne) {
    constexpr int kThreads = 4;
    constexpr int kNodes = kThreads * 3;
    const auto nodesOn = [&](const AutoPtr<XPlane<double>>& plane) {
        std::vector<AutoPtr<PlaneNode<double>>> nodes;
        for (int i = 0; i < kNodes; ++i)
            nodes.push_back(NodeOn(plane, kRed));
        return nodes;
    };
    // Two planes, because a shared one would reach the threads already cut by the serial pass.
    const auto onThisThread = nodesOn(Wall());
    const auto onThreads = nodesOn(Wall());

    // The first view cuts each plane for the first time, the second moves the cut: each time, every thread finds the
    // plane's cut wanting.
    for (const float x : {0.0f, 5000.0f}) {
        LookAt(x);
        std::vector<std::vector<vec3d>> serial;
        for (const auto& node : onThisThread)
            serial.push_back(Realized(Context(), *node).WorldPositions());

        // Sized beforehand: the threads write to separate elements, and the vector must not grow
        // meanwhile.
        std::vector<std::vector<vec3d>> parallel(kNodes);
        std::vector<AutoPtr<ADrawContext>> contexts;
        // Each thread gets a context and a device clone of its own, both set up before the threads
        // start.
        for (int i = 0; i < kThreads; ++i)
            contexts.emplace_back(Context().Clone())->VirtualDevice(Device().AcquireClone().Get());
        RunOnThreads(kThreads, [&](int thread) {
            // Nodes are dealt out in turn: thread 1 takes 1, 5 and 9.
            for (int i = thread; i < kNodes; i += kThreads)
                parallel[i] = Realized(*contexts[thread], *onThreads[i]).WorldPositions();
            Device().ReleaseClone(*contexts[thread]->VirtualDevice());
        });
        // Without this, two runs that realized nothing would count as equal.
        EXPECT_THAT(serial, Each(Not(IsEmpty()))) << x;
        EXPECT_EQ(parallel, serial) << x;
    }
}

TEST_F(SurfaceNodes, APlaneShowsChangesWhileTheViewStandsStill) {
    const auto node = NodeOn(Wall(), kRed);
    const auto world = ListWorldOf({node});
    Draw(*world);

    const auto packet = StaticCast<SurfaceChangePacket<double>>(PacketOf(*node, ChangeFlags::ModelEffect));
    packet->NewEffect(Solid(kGreen).Get());
    packet->UpdateNode();
    EXPECT_EQ(CountPixels(Draw(*world), kGreen), kPixelCount);

    // The clipping plane x = 0 passes through the middle of the view and leaves half of the 4096
    // pixels.
    node->ClippingPlanes(new XPlaneSet<float>{{1, 0, 0, 0}});
    EXPECT_EQ(CountPixels(Draw(*world), kGreen), kPixelCount / 2);

    node->Model(nullptr);
    EXPECT_EQ(CountPixels(Draw(*world), kGreen), 0);
}

TEST_F(SurfaceNodes, ASingularViewLeavesAPlaneItsLastCut) {
    const auto wall = Wall();
    const auto node = NodeOn(wall, kRed);
    const AutoPtr item = &Realized(Context(), *node).Item();
    const SBox3 cut = wall->GetWorldBox();

    // A projection scaled to zero has no inverse, so no view region can be found to cut the plane
    // to. The item and the box must then stay as they were.
    Context().ProjMatrix(mat4d::Scaling(0.0));
    EXPECT_EQ(&Realized(Context(), *node).Item(), item.Get());
    EXPECT_EQ(wall->GetWorldBox(), cut);

    // A usable camera afterwards must lead to a new cut; the failed attempt may not leave the
    // plane stuck.
    LookAt(5000);
    EXPECT_EQ(CountPixels(Draw(*ListWorldOf({node})), kRed), kPixelCount);
}

TEST_F(SurfaceNodes, MergedBoxPacketsChangePixelsBoxAndPicks) {
    const auto boxAt = [](const vec3d& center) {
        return Make<Box<double>>(center, Box<double>().Axes(), vec3d(8, 8, 8));
    };
    const vec3d before(-20, 10, 0);
    const vec3d after(15, -12, 3);

    const auto node = Make<Graphics::BoxNode<double>>(boxAt(before));
    node->EffectInst(Solid(kRed).Get());
    const auto world = BSPWorldOf({node});
    Draw(*world);
    EXPECT_THAT(ColorAt(vec3f(before)), IsColor(kRed));

    // The packets change different things on the same node, so the manager can merge them into
    // one, and both changes must survive that.
    const auto newModel = StaticCast<BoxChangePacket<double>>(PacketOf(*node, ChangeFlags::Model));
    newModel->NewMathModel(boxAt(after).Get());
    const auto newEffect = StaticCast<BoxChangePacket<double>>(PacketOf(*node, ChangeFlags::ModelEffect));
    newEffect->NewEffect(Solid(kGreen).Get());

    StandardObjectManager manager(world);
    manager.ChangeNode(newModel);
    manager.ChangeNode(newEffect);
    EXPECT_EQ(manager.ChangePacketCount(), 1);
    manager.SyncChanges();

    Draw(*world);
    EXPECT_THAT(ColorAt(vec3f(before)), IsColor(kBlack));
    EXPECT_THAT(ColorAt(vec3f(after)), IsColor(kGreen));
    // The box has sides of 8, so it reaches 4 to each side of its center: from (11, -16, -1) to
    // (19, -8, 7).
    EXPECT_TRUE(Near(node->WorldBox(), {after - vec3d(4, 4, 4), after + vec3d(4, 4, 4)}));
    // Picking at both places shows that the world's tree has moved the node too, and not just its
    // pixels.
    EXPECT_THAT(PickedNodes(*world, *RegionAt(vec3f(before))), IsEmpty());
    EXPECT_THAT(PickedNodes(*world, *RegionAt(vec3f(after))), ElementsAre(node.Get()));
}

TEST_F(SurfaceNodes, ANewModelMovesTheBoxEvenBeforeTheFirstDraw) {
    const vec3d shift(100, -40, 7);
    const auto boxAt = [](const vec3d& center) {
        return Make<Box<double>>(center, Box<double>().Axes(), vec3d(2, 2, 2));
    };
    const auto box = Make<Graphics::BoxNode<double>>(boxAt({5, 5, 5}));
    const auto packet = StaticCast<BoxChangePacket<double>>(PacketOf(*box, ChangeFlags::Model));
    packet->NewMathModel(boxAt(vec3d(5, 5, 5) + shift).Get());
    // Nothing has been drawn so far, so the new box has to come from the update itself. Its center
    // is (105, -35, 12) and it runs from (104, -36, 11) to (106, -34, 13).
    packet->UpdateNode();
    EXPECT_TRUE(Near(box->WorldBox(), {vec3d(4, 4, 4) + shift, vec3d(6, 6, 6) + shift}));

    // A spline surface, whose box had been asked for.
    const auto patch = [](const vec3d& offset) {
        ListOfPoints3D<float> points;
        for (const vec3d& corner : {vec3d(0, 0, 0), {1, 0, 0}, {0, 1, 1}, {1, 1, 1}})
            points.push_back(vec3f(corner + offset));
        // Two controls each way and equal weights make a bilinear patch, so the corner points
        // alone determine its box.
        return Make<NurbsSurface<float>>(SplineBasis::Bezier(2), SplineBasis::Bezier(2), points,
                                         std::vector<float>(4, 1));
    };
    const auto surface = Make<NurbsSurfaceNode<float>>(patch({}));
    // Asking now gives the node the chance to remember this box, which the packet below must then
    // replace.
    EXPECT_TRUE(Near(surface->WorldBox(), {{0, 0, 0}, {1, 1, 1}}));
    const auto surfacePacket = StaticCast<SurfaceChangePacket<float>>(PacketOf(*surface, ChangeFlags::Model));
    surfacePacket->NewMathModel(patch(shift).Get());
    surfacePacket->UpdateNode();
    EXPECT_TRUE(Near(surface->WorldBox(), {shift, shift + vec3d(1, 1, 1)}));
}

} // namespace
} // namespace QEL::Graphics
