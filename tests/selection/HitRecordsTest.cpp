/*
 * Checks the hit records that the selection stage's creator makes: what they hold when new, which
 * flags their setters add, and how long they keep the objects given to them. Reference counts show
 * when a record takes hold of a node, item, path, matrix or geometry and when it lets go. The last
 * test follows a record through a hit list, which keeps a cleared record and hands it out again
 * while the creator stays the same.
 */
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/selection/SelectionStage.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <support/Meshes.h>
#include <support/Scenes.h>
#include <support/StartedToolkit.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;

using HitRecords = ToolkitTest;

TEST_F(HitRecords, EachKindStartsEmptyButForItsOwnFlag) {
    const IIntersectionCreator& creator = SelectionStage::mDefaultCreator;
    // Each row gives a record, its class name, and its flag, UV and lambda before anything is set.
    // The defaults differ by kind: an edge starts with lambda 0 and a facet with UV (0, 0), where
    // the others have -1.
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
    // Null pointers and a negative index count as nothing given: no flag is added, and the index
    // reads -1, not -5.
    hit->HitNode(nullptr);
    hit->HitID(nullptr);
    hit->Index(-5);
    EXPECT_EQ(hit->HitType(), EHitType::Edge);
    EXPECT_EQ(hit->Index(), -1);

    const AutoPtr<IRenderGeom> geometry = QuadMesh();
    std::array nodes{NodeOf(geometry), NodeOf(geometry)};
    std::array items{Make<RenderItem>(geometry.Get(), nullptr), Make<RenderItem>(geometry.Get(), nullptr)};
    const auto matrix = Make<SharedMatrix>(mat4f::Translation({1, 2, 3}));
    // The second round replaces what the first one set, so the record must release the first node
    // and item.
    for (std::size_t i = 0; i < 2; ++i) {
        hit->HitNode(nodes[i].Get());
        hit->HitItem(items[i].Get());
    }
    hit->WorldMatrix(matrix.Get());
    int id = 0;
    hit->HitID(&id);
    hit->Index(7);
    // The matrix and the index add no flag of their own.
    EXPECT_EQ(hit->HitType(), EHitType::Edge | EHitType::Node | EHitType::Item | EHitType::ID);
    EXPECT_EQ(hit->Index(), 7);

    // Only the later node and item are held.
    EXPECT_EQ(nodes[0]->RefCount(), 1);
    EXPECT_EQ(items[0]->RefCount(), 1);
    // The exchange empties the array's slot, and the pointer it returns is dropped at the end of
    // the statement. From here the record's reference alone keeps the node alive, which the count
    // of 1 below confirms.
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

TEST_F(HitRecords, AListsClearedRecordLetsGoOfTheSceneAndServesTheStagesCreatorAsNew) {
    const AutoPtr<IRenderGeom> geometry = QuadMesh();
    const AutoPtr<ARenderNode> node = NodeOf(geometry);
    const auto item = Make<RenderItem>(geometry.Get(), nullptr);
    const auto matrix = Make<SharedMatrix>(mat4f::Translation({1, 2, 3}));
    const auto path = Make<Occurrence>(nullptr, *node);
    IIntersectionList hits;
    hits.Creator(SelectionStage::mDefaultCreator);

    auto hit = hits.NewItemIntersection();
    // Kept as a bare address for the comparison below, so it adds no reference.
    const ItemIntersection* made = hit.Get();
    hit->HitNode(node.Get());
    hit->HitPath(path.Get());
    hit->WorldMatrix(matrix.Get());
    hit->HitItem(item.Get());
    hit->HitGeom(geometry.Get());
    hits.Append(std::move(hit));
    // These references keep the objects alive past the clearing. The counts are read while the
    // record still holds its own, so each must fall by exactly one.
    const AutoPtr<ARefCounted> given[] = {node, path, matrix, item, geometry};
    std::vector<int> counts;
    for (const auto& object : given)
        counts.push_back(object->RefCount());
    hits.Clear();
    for (std::size_t i = 0; i < std::size(given); ++i)
        EXPECT_EQ(given[i]->RefCount(), counts[i] - 1) << i << ": let go at the clearing";

    // The device library's own creator makes another class, and the kept record does not serve it.
    auto again = hits.NewItemIntersection();
    // The same address shows that the list reuses the cleared record instead of making another.
    EXPECT_EQ(again.Get(), made);
    hits.Append(std::move(again));
    hits.Clear();
    hits.Creator(IIntersectionList::mDefaultCreator);
    EXPECT_EQ(hits.NewItemIntersection()->ClassName(), ItemIntersection::InterfaceID());

    hits.Creator(SelectionStage::mDefaultCreator);
    hits.Append(hits.NewItemIntersection());
    hits.Clear();
    const auto next = hits.NewItemIntersection();
    EXPECT_EQ(next->ClassName(), "QEL.Graphics.GFXItemIntersection"_id);
    EXPECT_EQ(next->HitType(), EHitType::None);
    // The reused record carries nothing over from its earlier hit.
    EXPECT_FALSE(next->HitNode() || next->HitPath() || next->WorldMatrix() || next->HitItem() || next->HitGeom());
}

} // namespace
} // namespace QEL::Graphics
