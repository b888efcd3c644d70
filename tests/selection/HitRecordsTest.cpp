#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/selection/SelectionStage.h>
#include <support/Meshes.h>
#include <support/Scenes.h>
#include <support/StartedToolkit.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;

using HitRecords = ToolkitTest;

TEST_F(HitRecords, EachKindStartsEmptyButForItsOwnFlag) {
    const IIntersectionCreator& creator = SelectionStage::mDefaultCreator;
    const std::tuple<AutoPtr<IIntersection>, const UString*, EHitType, vec2f, float> kinds[] = {
        {creator.NewItemIntersection(), "QEL.Graphics.GFXItemIntersection"_id, EHitType::None, {-1, -1}, -1},
        {creator.NewVertexIntersection(), "QEL.Graphics.GFXVertexIntersection"_id, EHitType::Vertex, {-1, -1}, -1},
        {creator.NewEdgeIntersection(), "QEL.Graphics.GFXEdgeIntersection"_id, EHitType::Edge, {-1, -1}, 0},
        {creator.NewFacetIntersection(), "QEL.Graphics.GFXFacetIntersection"_id, EHitType::Facet, {0, 0}, -1},
    };

    for (const auto& [hit, id, type, uv, lambda] : kinds) {
        SCOPED_TRACE(ToUTF8(TextOf(id)));
        EXPECT_EQ(hit->ClassName(), id);
        EXPECT_EQ(hit->GetInterface(id), hit.Get());
        EXPECT_EQ(hit->GetInterface(IIntersection::InterfaceID()), hit.Get());
        EXPECT_EQ(hit->HitType(), type);
        EXPECT_EQ(hit->Index(), -1);
        EXPECT_EQ(hit->FacetIndex(), -1);
        EXPECT_EQ(hit->IntersectionPoint(), vec3f());
        EXPECT_EQ(hit->UV(), uv);
        EXPECT_EQ(hit->Lambda(), lambda);
        EXPECT_FALSE(hit->HitNode() || hit->HitPath() || hit->WorldMatrix() || hit->HitItem() || hit->HitGeom());
    }
    EXPECT_EQ(InterfaceCast<EdgeIntersection>(std::get<0>(kinds[2]))->Vertices(), vec2i());
    EXPECT_EQ(InterfaceCast<FacetIntersection>(std::get<0>(kinds[3]))->IntersectionNormal(), vec3f());
}

TEST_F(HitRecords, WhatIsGivenAddsItsFlagAndStaysAliveWithTheRecord) {
    const auto hit = SelectionStage::mDefaultCreator.NewEdgeIntersection();
    hit->HitNode(nullptr);
    hit->HitID(nullptr);
    hit->Index(-5);
    EXPECT_EQ(hit->HitType(), EHitType::Edge);
    EXPECT_EQ(hit->Index(), -1);

    const AutoPtr<IRenderGeom> geometry = QuadMesh();
    std::array nodes{NodeOf(geometry), NodeOf(geometry)};
    std::array items{Make<RenderItem>(geometry.Get(), nullptr), Make<RenderItem>(geometry.Get(), nullptr)};
    const auto matrix = Make<SharedMatrix>(mat4f::Translation({1, 2, 3}));
    for (std::size_t i = 0; i < 2; ++i) {
        hit->HitNode(nodes[i].Get());
        hit->HitItem(items[i].Get());
    }
    hit->WorldMatrix(matrix.Get());
    int id = 0;
    hit->HitID(&id);
    hit->Index(7);
    EXPECT_EQ(hit->HitType(), EHitType::Edge | EHitType::Node | EHitType::Item | EHitType::ID);
    EXPECT_EQ(hit->Index(), 7);

    // Only the later node and item are held.
    EXPECT_EQ(nodes[0]->RefCount(), 1);
    EXPECT_EQ(items[0]->RefCount(), 1);
    const ARenderNode* node = std::exchange(nodes[1], nullptr).Get();
    const IRenderItem* item = std::exchange(items[1], nullptr).Get();
    EXPECT_EQ(hit->HitNode(), node);
    EXPECT_EQ(node->RefCount(), 1);
    EXPECT_EQ(hit->HitItem(), item);
    EXPECT_EQ(item->RefCount(), 1);
    EXPECT_EQ(hit->WorldMatrix()->Origin(), vec3f(1, 2, 3));

    // A facet divides by the weights' sum, and other kinds keep no weights.
    const auto facet = SelectionStage::mDefaultCreator.NewFacetIntersection();
    facet->UV({0.25f, 0.5f});
    EXPECT_EQ(facet->UV(), vec2f(0.25f, 0.5f));
    hit->UV({0.25f, 0.5f});
    EXPECT_EQ(hit->UV(), vec2f(-1, -1));
}

} // namespace
} // namespace QEL::Graphics
