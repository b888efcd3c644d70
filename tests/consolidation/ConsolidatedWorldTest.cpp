/*
 * Merges nodes into shared meshes and checks by primitive counts, draw counts and pictures that
 * the result matches the nodes drawn one by one. The builder tests append meshes by hand and read
 * the indices, while the world tests add and remove nodes and then consolidate or render to bring
 * the merged nodes up to date. Nodes that cannot be merged stay in the world and are drawn as they
 * are. Nodes with levels take a longer way: they wait in a raw scene until a render has realized
 * them and a sweep moves them into buckets, whose merged nodes the host draws itself.
 */
#include "ConsolidationTest.h"

#include <qel/consolidation/ConsolidationFilterAgent.h>
#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/consolidation/buckets/ConsolidationLodNode.h>
#include <qel/nodes/curves/CurveNodes.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/toolkit/cells/NodeListIterator.h>
#include <qel/toolkit/changes/ChangeNotice.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/StyleRun.h>

namespace QEL::Testing {
namespace {

using testing::ElementsAre;

class ConsolidatedWorldTest : public ConsolidationTest {
protected:
    /// Those of the first bucket, whose tree is not split.
    std::vector<ConsolidationNode*> MergedNodes(bool lod = false) {
        // Consolidating first brings the bucket up to date with the latest additions and removals.
        // At least one bucket must exist, and the returned pointers are borrowed from it.
        mWorld->Consolidate(lod);
        std::vector<ConsolidationNode*> nodes;
        for (const auto& member : mWorld->Buckets(lod).All().front()->Cell().Members())
            nodes.push_back(InterfaceCast<ConsolidationNode>(member.Get()));
        return nodes;
    }

    std::vector<int> PrimitiveCounts() {
        std::vector<int> counts;
        for (const ConsolidationNode* node : MergedNodes())
            counts.push_back(node->Mesh()->PrimitiveCount());
        return counts;
    }

    Frame RenderNode(ARenderNode& node, int level) {
        SingleNodeWorld alone;
        alone.AddNode(&node);
        return Render(alone, level);
    }

    AutoPtr<ARenderNode> AddBall(const vec3f& center, const AutoPtr<EffectInstance>& effect) {
        const auto ball = Make<SphereNode<float>>(Make<Sphere<float>>(center, 8.0f));
        ball->EffectInst(effect.Get());
        mWorld->Add(ball.Get());
        return ball;
    }

    AutoPtr<ConsolidatedWorld> mWorld = Make<ConsolidatedWorld>(&Device());
};

TEST(MergedMeshBuilder, TurnsStripsIntoListsAndWidensIndicesOnlyWhenItMust) {
    const auto meshOf = [](EPrimitiveType type, int vertices) { return MeshOf(type, std::vector<vec3f>(vertices)); };
    const auto strip = meshOf(EPrimitiveType::TriangleStrip, 6);

    MergedMeshBuilder builder(*strip->VertexFormat());
    // Ten vertices make three triangles, so nine indices go in but the next mesh starts at vertex
    // 10. The strip's six vertices become four triangles, with every second one reversed to keep
    // the winding: 10 11 12, then 13 12 11, and so on.
    builder.Append(*meshOf(EPrimitiveType::TriangleList, 10), nullptr, false);
    builder.Append(*strip, nullptr, false);
    EXPECT_THAT(builder.mIndices.Indices().subspan(9), ElementsAre(10, 11, 12, 13, 12, 11, 12, 13, 14, 15, 14, 13));

    // Brings the vertices to 65536, so the highest index, 65535, still fits 16 bits. The strip
    // appended next raises it to 65541, and the indices must widen.
    builder.Append(*meshOf(EPrimitiveType::TriangleList, 65536 - 16), nullptr, false);
    EXPECT_TRUE(builder.ConstructMesh(EPrimitiveType::TriangleStrip)->IndexBuffer()->Is16Bit());

    builder.Append(*strip, nullptr, false);
    const auto mesh = builder.ConstructMesh(EPrimitiveType::TriangleStrip);
    EXPECT_FALSE(mesh->IndexBuffer()->Is16Bit());
    EXPECT_EQ(mesh->PrimitiveType(), EPrimitiveType::TriangleList);
}

TEST(MergedMeshBuilder, GivesUnindexedSourcesListIndicesAfterWhatIsThere) {
    using enum EPrimitiveType;
    const struct {
        EPrimitiveType type;
        int vertices;
        std::vector<std::uint32_t> indices;
    } cases[] = {
        {PointList, 3, {10, 11, 12}},
        {LineList, 4, {10, 11, 12, 13}},
        {LineStrip, 4, {10, 11, 11, 12, 12, 13}},
        {TriangleList, 6, {10, 11, 12, 13, 14, 15}},
        {TriangleStrip, 5, {10, 11, 12, 13, 12, 11, 12, 13, 14}},
    };
    for (const auto& [type, vertices, indices] : cases) {
        // Puts in ten vertices and ten indices, so what follows begins at position 10 and counts
        // from vertex 10. A strip of four vertices, for instance, makes the segments 10 11, 11 12
        // and 12 13.
        const auto indexed = MeshOf(PointList, std::vector<vec3f>(10), std::vector<std::uint32_t>(10, 9));
        MergedMeshBuilder builder(*indexed->VertexFormat());
        builder.Append(*indexed, nullptr, false);
        builder.Append(*MeshOf(type, std::vector<vec3f>(vertices)), nullptr, false);

        const auto added = builder.mIndices.Indices().subspan(10);
        EXPECT_EQ(std::vector(added.begin(), added.end()), indices) << int(type);
    }
}

TEST(MergedMeshBuilder, IndicesNeverGoInWithoutTheirVertices) {
    const auto positionsOnly = MeshOf(EPrimitiveType::TriangleList, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}});
    const auto otherFormat = QuadMesh();

    MergedMeshBuilder builder(*positionsOnly->VertexFormat());
    // A mesh with indices but no vertex buffer must add nothing, or its indices would point at
    // vertices of the quad appended next.
    builder.Append(*Make<SimpleMesh>(EPrimitiveType::TriangleList, nullptr, otherFormat->IndexBuffer()), nullptr,
                   false);
    builder.Append(*otherFormat, nullptr, false);
    EXPECT_EQ(CornersOf(*builder.ConstructMesh(EPrimitiveType::TriangleList)), CornersOf(*otherFormat));
}

TEST_F(ConsolidatedWorldTest, FullNodesStayUntilTheyLoseASource) {
    mWorld->PrimitiveLimit(100);
    const ListOfNodes parts{Triangles(60), Triangles(50), Triangles(30)};
    for (const auto& part : parts)
        mWorld->Add(part.Get());
    // 60 + 50 exceeds 100, so the first node is closed and a second begins. The 30 would still fit
    // beside the 60, but a full node takes no more, so it joins the 50.
    ASSERT_THAT(PrimitiveCounts(), ElementsAre(60, 80));

    const AutoPtr<ConsolidationNode> full = MergedNodes()[0];
    EXPECT_TRUE(full->IsFull());
    EXPECT_FALSE(MergedNodes()[1]->IsFull());

    // 80 + 20 reaches the limit exactly and is allowed. The node of 101 exceeds it alone and is
    // drawn unmerged.
    mWorld->Add(Triangles(20).Get());
    mWorld->Add(Triangles(101).Get());
    EXPECT_THAT(PrimitiveCounts(), ElementsAre(60, 100));
    EXPECT_EQ(full, MergedNodes()[0]);

    // Once its source is gone the full node goes too. The 50 and the 20 are left and share one
    // node of 70.
    mWorld->Remove(parts[0].Get());
    mWorld->Remove(parts[2].Get());
    EXPECT_THAT(PrimitiveCounts(), ElementsAre(70));
    EXPECT_EQ(Render(*mWorld).primitives, 70u + 101);
}

TEST_F(ConsolidatedWorldTest, ABucketThatSplitsIsMergedPartByPartAndGoesWithItsLastMember) {
    ListOfNodes parts;
    for (int i = 0; i < 30; ++i)
        parts.push_back(Triangles(120, vec3f(i * 4.0f - 60, (i % 5) * 8.0f, 0), 3));
    // The reference picture is taken before the parts join mWorld, whose merged meshes are drawn
    // in their place afterwards.
    const PixelImage plain = Render(*BSPWorldOf(parts)).picture;

    for (const auto& part : parts)
        mWorld->Add(part.Get());
    const Frame merged = Render(*mWorld);
    ASSERT_FALSE(mWorld->Buckets().All().front()->Cell().IsLeaf());
    EXPECT_EQ(merged.primitives, 30u * 120);
    // More than one draw shows that the tree's parts are merged separately, fewer than 30 that
    // merging took place.
    EXPECT_GT(merged.draws, 1u);
    EXPECT_LT(merged.draws, 30u);
    EXPECT_EQ(CountDifferences(merged.picture, plain), 0);

    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        mWorld->Remove(parts[i].Get());
    EXPECT_EQ(Render(*mWorld).primitives, 120u);
    mWorld->Remove(parts.back().Get());
    EXPECT_EQ(Render(*mWorld).primitives, 0u);
    EXPECT_TRUE(mWorld->Buckets().All().empty());
}

TEST_F(ConsolidatedWorldTest, TheCoarseLevelKeepsTheLargeMembersOrElseTheLargest) {
    for (int i = 0; i < 10; ++i)
        mWorld->Add(Triangles(2, vec3f(i * 4.0f, i * 4.0f, 0)).Get());
    // No member counts as large here, so level 4 falls back on the largest, the one with 3
    // triangles.
    mWorld->Add(Triangles(3, {}, 2).Get());
    EXPECT_EQ(Render(*mWorld, 4).primitives, 3u);

    mWorld->Clear();
    for (int i = 0; i < 10; ++i)
        mWorld->Add(Triangles(2, vec3f(i * 4.0f, i * 4.0f, 0)).Get());
    const auto large = Triangles(5, {}, 30);
    mWorld->Add(large.Get());
    // Now one member is large enough and stands alone at level 4, while level 5 has everything: 10
    // * 2 + 5 = 25.
    EXPECT_EQ(Render(*mWorld, 4).primitives, 5u);
    EXPECT_EQ(Render(*mWorld, 5).primitives, 25u);

    auto* levels = InterfaceCast<LODMesh>(MergedNodes()[0]->RenderItem().RenderGeometry());
    ASSERT_TRUE(levels);
    EXPECT_EQ(CornersOf(*SimpleMeshOf(levels->Mesh(4))),
              CornersOf(*SimpleMeshOf(large->RenderItem()->RenderGeometry())));
    EXPECT_EQ(levels->Mesh(5), levels->Mesh(kFinestLOD));

    // The large members now make up 105 of 125 triangles. A coarse level would leave out little,
    // and the merged node gets a plain mesh.
    mWorld->Add(Triangles(100, {}, 30).Get());
    EXPECT_FALSE(InterfaceCast<LODMesh>(MergedNodes()[0]->RenderItem().RenderGeometry()));
}

// Membership goes by node and not by render item, so removing one of the two must leave the
// other's copy in the merged mesh.
TEST_F(ConsolidatedWorldTest, NodesThatShareAnItemLeaveOneByOneAndTheLastTakesTheBucket) {
    const auto first = Triangles(1);
    const auto second = Make<GeometryNode>();
    second->RenderItem(first->RenderItem());
    mWorld->Add(first.Get());
    mWorld->Add(second.Get());
    EXPECT_EQ(Render(*mWorld).primitives, 2u);

    mWorld->Remove(first.Get());
    EXPECT_EQ(Render(*mWorld).primitives, 1u);
    mWorld->Remove(second.Get());
    EXPECT_EQ(Render(*mWorld).primitives, 0u);
    EXPECT_TRUE(mWorld->Buckets().All().empty());
}

TEST_F(ConsolidatedWorldTest, NodesAreDrawableAgainOnceTheWorldIsGone) {
    const auto node = Triangles(1);
    mWorld->Add(node.Get());
    Render(*mWorld);
    // While the world holds the node, its item refers to the merged geometry. The world has to
    // undo that when it goes, so that the node can be drawn by itself.
    EXPECT_TRUE(node->RenderItem()->ConsolidatedGeom());

    mWorld.Reset();
    EXPECT_FALSE(node->RenderItem()->ConsolidatedGeom());
    EXPECT_EQ(RenderNode(*node, kSomeLevel).primitives, 1u);
}

TEST_F(ConsolidatedWorldTest, WhatCannotBeMergedIsKeptAsItIs) {
    const auto odd = NodeOf(MeshOf(EPrimitiveType(6), {{0, 0, 0}, {1, 1, 1}}), Solid(kRed));
    const auto turning = Triangles(1);
    mWorld->Add(odd.Get());
    mWorld->Add(turning.Get());
    EXPECT_FALSE(odd->HasAny(NodeFlags::DrawnByConsolidation));
    mWorld->Remove(odd.Get());

    {
        // The flag changes within the notice's scope, so the world learns of it and takes the node
        // out of its bucket. The node stays a member and is drawn by itself.
        const ChangeNotice notice(*turning, ChangeFlags::SetHostMark, mWorld.Get());
        turning->SetFlags(NodeFlags::HostKeepsOutside);
    }
    EXPECT_EQ(mWorld->Count(), 1);
    EXPECT_EQ(Render(*mWorld).primitives, 1u);
    EXPECT_TRUE(mWorld->Buckets().All().empty());

    EXPECT_FALSE(mWorld->GetIterator(ESceneFilter::Selection));
    EXPECT_THAT(TakeErrors(), ElementsAre("Invalid scene filter for this world."));
}

TEST_F(ConsolidatedWorldTest, ANodeThatRealizesFurtherNodesIsDrawnWholeAsItIs) {
    // Being static, the host and the further nodes can be reached by the hook's lambda without a
    // capture.
    static const APrimitiveNode* sHost = nullptr;
    static ListOfNodes sFurther;
    // Declared before the hook and so run after the hook is undone. Without it the static list
    // would keep its nodes beyond the test.
    const ScopeGuard forget([] { sFurther.clear(); });
    const ScopedValue hook(APrimitiveNode::mPostRealizationCB, [](ADrawContext&, TraversalState&, IteratorPtr& extra,
                                                                  APrimitiveNode* node, APrimitiveContext&) {
        if (node == sHost) extra = MakeIterator<NodeListIterator>(nullptr, sFurther);
    });
    const auto host = Make<PolylineNode<float>>(
        Make<Polyline<float>>(ListOfPoints3D<float>{{-40, -40, 0}, {-20, -40, 0}, {-20, -20, 0}}));
    host->EffectInst(Solid(kRed).Get());
    sHost = host.Get();
    sFurther = {Triangles(2, {20, 20, 0}, 10)};

    mWorld->Add(host.Get());
    mWorld->Add(Triangles(4).Get());
    EXPECT_FALSE(host->HasAny(NodeFlags::DrawnByConsolidation));
    const Frame frame = Render(*mWorld);
    EXPECT_EQ(frame.primitives, 2u + 2 + 4);
    EXPECT_EQ(frame.draws, 3u) << "the merged node, the host and what it realized";

    mWorld->Remove(host.Get());
    EXPECT_EQ(Render(*mWorld).primitives, 4u);
}

TEST_F(ConsolidatedWorldTest, AStyledNodeIsMergedOnlyWhenWhatItsGraphMakesHoldsForEveryView) {
    // Merging needs a result that is kept and that does not depend on the view. The second case
    // fails the first condition, the third case the other.
    const struct {
        const char* graph;
        bool keepsResult;
        bool isMerged;
    } cases[] = {
        {"ClippingGeometryGraph", true, true},
        {"ClippingGeometryGraph", false, false},
        {"StrokeGraph", true, false}, // drawn to the view's pixels
    };
    for (const auto& [name, keepsResult, isMerged] : cases) {
        const auto graph = DefaultGraph(name);
        ASSERT_TRUE(graph) << name;
        graph->RootOutput()->IsCacheable(keepsResult);
        const auto node = Triangles(1);
        node->AttachedStyleGraph(graph.Get());

        mWorld->Add(node.Get());
        EXPECT_EQ(node->HasAny(NodeFlags::DrawnByConsolidation), isMerged) << name << ", " << keepsResult;
        EXPECT_EQ(mWorld->Buckets().All().empty(), !isMerged) << name << ", " << keepsResult;
        mWorld->Clear();
    }
}

TEST_F(ConsolidatedWorldTest, AKeySubclassRegroupsAndTheFilterAgentWalksTheSources) {
    for (int i = 0; i < 3; ++i)
        mWorld->Add(Triangles(1).Get());
    EXPECT_EQ(Render(*mWorld).draws, 1u) << "the standard key puts them in one bucket";

    // The new key puts each node in a bucket of its own, hence three draws where the standard key
    // gave one.
    mWorld = Make<ConsolidatedWorld>(&Device(), std::make_unique<KeyByNode>());
    for (int i = 0; i < 3; ++i)
        mWorld->Add(Triangles(1).Get());
    EXPECT_EQ(Render(*mWorld).draws, 3u);
    EXPECT_TRUE(MergedNodes()[0]->GetInterface(BaseBucketKey::InterfaceID()));

    // The counts add up over draws, so they are reset first. Three primitives mean that the
    // sources alone were drawn; together with the merged meshes there would be six.
    Sys::Stats().ResetCounts();
    Draw(*mWorld, CreateAgents({"ConsolidationFilterAgent"_id, "RealizeBoxAgent"_id, "SwapAgent"_id, "DrawAgent"_id}));
    EXPECT_EQ(Sys::Stats().PrimitiveCount(), 3u);
}

TEST_F(ConsolidatedWorldTest, TheHostCanHaveNodesWithLevelsMerged) {
    mWorld->ConsolidateLODs(true);
    const auto red = Solid(kRed);
    const ListOfNodes balls{AddBall({-30, 0, 20}, red), AddBall({0, 0, 20}, red), AddBall({30, 0, 20}, red)};
    const auto glass = AddBall({0, 30, 20}, Solid({1, 1, 1, 0.5f}));
    const auto withoutEffect = AddBall({30, 30, 20}, nullptr);
    // Added and removed before the sweep, this ball must not turn up in the merged node.
    mWorld->Remove(AddBall({0, -30, 20}, red).Get());

    // Nodes with levels have to be realized by a render before the sweep can move them on. The
    // empty box afterwards shows that none is left waiting.
    RenderNode(mWorld->RawLODSceneNode(), 3);
    mWorld->SweepRawLODScene();
    EXPECT_TRUE(mWorld->RawLODSceneNode().WorldBox().IsEmpty());
    mWorld->Remove(withoutEffect.Get());
    // The world does not draw the merged balls itself, which is why they are rendered through
    // their node below.
    EXPECT_EQ(Render(*mWorld, 3).draws, 1u) << "the transparent one";

    for (const int level : {3, 9}) {
        const Frame merged = RenderNode(*MergedNodes(true).at(0), level);
        const Frame plain = Render(*BSPWorldOf(balls), level);
        EXPECT_EQ(merged.draws, 1u);
        EXPECT_EQ(merged.primitives, plain.primitives);
        EXPECT_LE(CountDifferences(merged.picture, plain.picture), 4);
    }

    mWorld->Remove(balls[1].Get());
    // The balls share one radius, so the two that remain must have twice the primitives of a
    // single one.
    EXPECT_EQ(RenderNode(*MergedNodes(true).at(0), 9).primitives, 2 * RenderNode(*balls[1], 9).primitives);
}

TEST_F(ConsolidatedWorldTest, AMergedNodeWithLevelsTakesInLaterMembersAtEveryLevel) {
    mWorld->ConsolidateLODs(true);
    const auto red = Solid(kRed);
    ListOfNodes balls{AddBall({-30, 0, 20}, red), AddBall({0, 0, 20}, red)};
    RenderNode(mWorld->RawLODSceneNode(), 3);
    mWorld->SweepRawLODScene();
    ASSERT_EQ(MergedNodes(true).size(), 1u);
    RenderNode(*MergedNodes(true).at(0), 9); // builds a finer level of the two

    balls.push_back(AddBall({30, 0, 20}, red));
    RenderNode(mWorld->RawLODSceneNode(), 3);
    mWorld->SweepRawLODScene();
    const std::vector<ConsolidationNode*> merged = MergedNodes(true);
    ASSERT_EQ(merged.size(), 1u);

    // The third ball has to reach the finer level built before it came as well as the coarse one,
    // so both are compared with the plain balls.
    for (const int level : {3, 9}) {
        const Frame together = RenderNode(*merged[0], level);
        const Frame plain = Render(*BSPWorldOf(balls), level);
        EXPECT_EQ(together.draws, 1u) << level;
        EXPECT_EQ(together.primitives, plain.primitives) << level;
        EXPECT_LE(CountDifferences(together.picture, plain.picture), 4) << level;
    }

    mWorld->Remove(balls[0].Get());
    EXPECT_EQ(RenderNode(*MergedNodes(true).at(0), 9).primitives, 2 * RenderNode(*balls[0], 9).primitives);
}

} // namespace
} // namespace QEL::Testing
