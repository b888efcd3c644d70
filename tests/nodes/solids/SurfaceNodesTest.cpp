#include "Shapes.h"

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <support/Geometry.h>
#include <support/PickTest.h>
#include <support/Realized.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;

class SurfaceNodes : public PickTest {
protected:
    static constexpr int kPixelCount = 64 * 64;

    /// A plane through (0, 0, 5) that faces the camera.
    static AutoPtr<XPlane<double>> Wall() { return Make<XPlane<double>>(Plane<double>(0, 0, -1, 5)); }

    AutoPtr<PlaneNode<double>> NodeOn(const AutoPtr<XPlane<double>>& plane, const vec4f& color) const {
        const auto node = Make<PlaneNode<double>>(plane);
        node->EffectInst(Solid(color).Get());
        return node;
    }

    void LookAt(float x, float width = 64) { UseCamera(OrthoCamera(width, width, {{x, 0, -10}, {x, 0, 0}})); }
};

TEST_F(SurfaceNodes, RealizedVerticesLieOnTheShapeAndHaveUnitNormals) {
    RandomGeometry random;
    for (const Shapes::Shape& shape : Shapes::All()) {
        SCOPED_TRACE(shape.Name());
        const mat4d toModel = Shapes::Place(shape, mat4d::Scaling({1, 2, 1.5}) * random.Placement(5));
        shape.node->EffectInst(NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()).Get());

        const Realized realized(Context(), *shape.node);
        ASSERT_EQ(realized.ItemCount(), 1);
        ASSERT_GE(realized.Mesh().VertexCount(), 4);

        SBox3 box = shape.node->WorldBox();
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

TEST_F(SurfaceNodes, ASphereCoversItsDisk) {
    const auto sphere = Make<SphereNode<float>>(Make<Sphere<float>>(vec3f(2, -3, 30), 25.0f));
    sphere->EffectInst(Solid(kRed).Get());

    const auto inFullDetail = CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id});
    const double area = kPi<double> * 25 * 25;
    EXPECT_NEAR(CountPixels(Draw(*ListWorldOf({sphere}), inFullDetail), kRed), area, 0.02 * area);
}

TEST_F(SurfaceNodes, VertexCountsAreEstimatedUntilALevelIsRealized) {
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
    EXPECT_THAT(counts(*cone), ElementsAre(512, 98, 2, 0));
    EXPECT_THAT(counts(*Make<DiskNode<double>>(counted(Make<Disk<double>>()))), ElementsAre(32, 14, 2, 0));
    EXPECT_THAT(counts(*Make<PlaneNode<double>>(counted(Wall()))), ElementsAre(512, 512, 512, 512));
    EXPECT_THAT(counts(*Make<Graphics::BoxNode<float>>(Make<Box<float>>())), ElementsAre(8, 8, 8, 8));
    EXPECT_THAT(counts(*Make<TorusNode<float>>()), ElementsAre(0, 0, 0, 0));

    const auto vast = Wall();
    vast->SamplingCountU(1 << 20);
    vast->SamplingCountV(1 << 20);
    EXPECT_EQ(Make<PlaneNode<double>>(vast)->VertexCountOfLOD(15), std::numeric_limits<int>::max());

    const int realized = Realized(Context(), *cone, 7).Mesh().VertexCount();
    EXPECT_THAT(counts(*cone), ElementsAre(512, realized, 2, 0));
}

TEST_F(SurfaceNodes, APlaneIsCutAgainOnlyWhenTheViewLeavesTheLastCut) {
    const auto node = NodeOn(Wall(), kRed);
    const auto world = BSPWorldOf({node});
    const auto itemAfterAFullFrame = [&] {
        EXPECT_EQ(CountPixels(Draw(*world), kRed), kPixelCount);
        return AutoPtr(&Realized(Context(), *node).Item());
    };

    const auto first = itemAfterAFullFrame();
    EXPECT_EQ(itemAfterAFullFrame(), first);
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
        groups.push_back(GroupOf(ListWorldOf(), {nodes.back()}));
    }

    for (const float x : {0.0f, 5000.0f, -700.0f}) {
        LookAt(x);
        Walk(CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id}), *ListWorldOf(groups), true);
        for (const auto& node : nodes)
            EXPECT_EQ(CountPixels(Draw(*ListWorldOf({node})), kRed), kPixelCount) << x;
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

    Context().ProjMatrix(mat4d::Scaling(0.0));
    EXPECT_EQ(&Realized(Context(), *node).Item(), item.Get());
    EXPECT_EQ(wall->GetWorldBox(), cut);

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
    EXPECT_TRUE(Near(node->WorldBox(), {after - vec3d(4, 4, 4), after + vec3d(4, 4, 4)}));
    EXPECT_THAT(PickedNodes(*world, *RegionAt(vec3f(before))), IsEmpty());
    EXPECT_THAT(PickedNodes(*world, *RegionAt(vec3f(after))), ElementsAre(node.Get()));
}

} // namespace
} // namespace QEL::Graphics
