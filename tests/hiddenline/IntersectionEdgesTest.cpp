/*
 * Checks that crossings between meshes are found, kept as edge nodes, drawn, and dropped once
 * their geometry changes. The scene cases build a small world and run the fragment graph on it,
 * mainly through the fixture's Compute, which fills `mEdges`. They then read the nodes back, or
 * let Display draw a frame with `mRenderer` and ask the validity fragment about that renderer.
 * Compute replaces `mEdges`, so edges have to be examined before the next call. Further cases use
 * the pieces directly: pairing and sorting of occurrences, counting and reading of meshes, the
 * vertex cache, registration with the factory, and the test of two triangles.
 */
#include <qel/hiddenline/intersection/Fragments.h>
#include <qel/hiddenline/intersection/IntersectionEdges.h>
#include <qel/hiddenline/intersection/OccurrenceNode.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptPipeRenderer.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/cache/AttributeLODList.h>

#include <support/BoxedNode.h>
#include <support/FunctionAgent.h>
#include <support/LiveObjects.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/ScriptTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace Graphics::IntersectionEdges;

// Two cubes of side 2, one moved by this, overlap in a box of 0.9 by 0.7 by 1.4. Their surfaces
// cross along a closed line of six box edges, two in each direction, so its length is 2 * (0.9 +
// 0.7 + 1.4) = 6.0. The components differ, so a mix-up of axes moves the points.
constexpr vec3f kShift(1.1f, 1.3f, 0.6f);

AutoPtr<SimpleMesh> Cube() {
    return BoxMesh({}, {2, 2, 2});
}

/// The same cube as one strip.
AutoPtr<SimpleMesh> StripCube() {
    // A strip of n corners makes n - 2 triangles: these 14 give the 12 that six faces of two
    // triangles need.
    std::vector<vec3f> corners;
    for (const int corner : {2, 3, 0, 1, 5, 3, 7, 2, 6, 0, 4, 5, 6, 7})
        corners.emplace_back(SBox3({}, {2, 2, 2})[corner]);
    return MeshOf(EPrimitiveType::TriangleStrip, corners);
}

// Takes the points as a list of segments, two for each, and not as a connected line. The count
// must be even, because the loop reads points[i + 1] without a check.
double LengthOf(const std::vector<vec3d>& points) {
    double length = 0;
    for (std::size_t i = 0; i < points.size(); i += 2)
        length += Distance(points[i], points[i + 1]);
    return length;
}

// GoogleTest makes a new fixture for each test, so edges and renderer parameters set in one do not
// reach the next.
class Intersections : public ScriptTest {
protected:
    Intersections() { UseCamera(OrthoCamera(8, 8)); }

    /// Answers the count of pairs, and leaves the new edge nodes in `mEdges`.
    int Compute(const AutoPtr<IWorld>& world, bool multiThreaded = false) {
        // A new list for each run, so that EdgeNodes yields what this run added and nothing from
        // earlier ones.
        mEdges = ListWorldOf();
        const auto graph = ObjModel::Factory().Create<FragmentGraph>(GraphName());
        graph->Input("intersectionEdgesWorld"_id)->AsObject(mEdges);
        graph->Input("multiThreaded"_id)->AsBool(multiThreaded);
        // EXPECT and not ASSERT, since the fatal macros return without a value and cannot be used
        // in a function that returns an int.
        EXPECT_TRUE(Run(graph, world));
        return graph->Output("intersectionEdgesCount"_id)->AsInt();
    }

    // The pointers are plain ones and hold no reference. A test that needs a node beyond the next
    // Compute must keep it in an AutoPtr.
    std::vector<IERenderNode*> EdgeNodes() const {
        std::vector<IERenderNode*> nodes;
        for (ISpatialNode* node : Yielded(mEdges->GetIterator()))
            nodes.push_back(InterfaceCast<IERenderNode>(node));
        return nodes;
    }

    // Positions are stored in single precision relative to the node's locale. They are widened
    // first and then converted to the null locale, so that points of nodes far from the origin can
    // be compared in double precision.
    std::vector<vec3d> EdgePoints() const {
        std::vector<vec3d> points;
        for (const IERenderNode* node : EdgeNodes())
            for (const vec3f& point : PositionsOf(*SimpleMeshOf(node->RenderGeometry())))
                points.push_back(ALocaleStrategy::ConvertPoint(vec3d(point), node->Locale(), nullptr));
        return points;
    }

    void ExpectCrossedCubes(const vec3d& origin = {}) const {
        EXPECT_NEAR(LengthOf(EdgePoints()), 6.0, 1e-3);
        // A point lies on the surface of a cube of side 2 when its largest distance from the
        // center along an axis is 1. Each point has to pass for both cubes. For example (1.1, 1.3,
        // 2) is (0.1, 0.3, 1) from the first center and (1, 1, 0.4) from the second.
        for (const vec3d& point : EdgePoints()) {
            for (const vec3d& corner : {origin, origin + vec3d(kShift)}) {
                const vec3d fromCenter = Abs(point - corner - vec3d(1, 1, 1));
                EXPECT_NEAR(std::max({fromCenter.x, fromCenter.y, fromCenter.z}), 1, 1e-4);
            }
        }
    }

    /// Draws a frame, and answers whether the edges were valid and how many edge nodes were drawn.
    std::pair<bool, int> Display(const AutoPtr<IWorld>& world, bool multiThreaded = false) {
        // Atomic, because the observer may be called from several threads when the walk is
        // multithreaded.
        std::atomic<int> drawn = 0;
        // A copy of the list, so the observer added below stays out of the renderer's own agents.
        // It goes last and therefore counts the nodes that the agents before it let through.
        ListOfAgents agents = mRenderer->Agents();
        agents.push_back(
            Observer([&](TraversalState& state) { drawn += !!InterfaceCast<IERenderNode>(state.mpNode); }));
        Draw(*world, agents, multiThreaded);

        // Has to run after the drawing, as it reports on the state in which this frame left the
        // renderer.
        const auto validity = ObjModel::Factory().Create<AFragment>(ValidityFragmentName());
        validity->Input("renderer"_id)->AsObject(mRenderer);
        EXPECT_TRUE(Run(validity));
        return {validity->Output("intersectionEdgesValid"_id)->AsBool(), drawn};
    }

    // The picture has 64 by 64 pixels; those that do not differ from a plain image of the color
    // are the ones that have it.
    int CountPixels(const vec4f& color) const {
        return 64 * 64 - CountDifferences(Picture(), FilledImage(64, 64, color));
    }

    // Nodes are given its address, so it must outlive them. Being declared ahead of `mEdges`, it
    // is destroyed after the edge nodes.
    GridLocaleStrategy mStrategy{2};
    AutoPtr<IWorld> mEdges;
    const AutoPtr<ScriptPipeRenderer> mRenderer = Make<ScriptPipeRenderer>(
        "DrawFilterAgent,RealizeBoxAgent,FrustumAgent,LODAgent,SwapAgent,IntersectionEdgesDisplayAgent,DrawAgent"_id);
};

TEST_F(Intersections, TwoCubesCrossAlongSixSides) {
    for (const bool multiThreaded : {false, true}) {
        for (const auto& cube : {Cube(), StripCube()}) {
            // Built anew for each combination, so that no result of an earlier one can be reused.
            // Both nodes share one mesh and differ in their matrix alone.
            const auto world = BSPWorldOf({NodeOf(cube), NodeOf(cube, nullptr, mat4f::Translation(kShift))});
            // Each occurrence is paired with itself as well as with the others, which makes n * (n
            // + 1) / 2 pairs: 3 for two nodes.
            EXPECT_EQ(Compute(world, multiThreaded), 3);
            ExpectCrossedCubes();
            // Nothing has changed since the first run, so no pair is computed again. This must
            // follow the check of the edges, because the call replaces them.
            EXPECT_EQ(Compute(world, multiThreaded), 0);
        }
    }
    // The runs above must not leave their root node behind in the agents that the factory hands
    // out later.
    const auto agent = CreateAgent(CreationFragment::CullingAgent::InterfaceID());
    EXPECT_FALSE(agent->Parameters()["IntersectionEdgesRootNode"_id]->HasValue());
}

TEST_F(Intersections, CrossingsAreFoundAtEverySizeAndSmallTrianglesDoNotTouch) {
    // Millimetre parts in a model of metres; and spheres whose triangles about the poles are small and thin, which
    // cross neither each other nor their neighbours.
    for (const float size : {0.0001f, 0.001f}) {
        SCOPED_TRACE(size);
        // View size, eye distance and clipping planes shrink along with the cubes, so they fill
        // the view just as at full size and are not culled.
        UseCamera(OrthoCamera(8 * size, 8 * size, {.eye{0, 0, -10 * size}}, 0.1f * size, 100 * size));
        // Matrices apply from left to right here: the cube is shifted first and then scaled, so
        // the shift shrinks too and the length of the crossing becomes 6.0 * size.
        const auto world = BSPWorldOf({NodeOf(Cube(), nullptr, mat4f::Scaling(size)),
                                       NodeOf(Cube(), nullptr, mat4f::Translation(kShift) * mat4f::Scaling(size))});
        EXPECT_EQ(Compute(world), 3);
        EXPECT_NEAR(LengthOf(EdgePoints()), 6.0 * size, 1e-3 * size);
    }
    UseCamera(OrthoCamera(8, 8));
    for (const float radius : {0.3f, 0.5f, 2.0f}) {
        SCOPED_TRACE(radius);
        // A single node makes one pair, the sphere with itself. Neighbouring triangles share
        // corners and sides, and that contact must not come out as an edge.
        Compute(BSPWorldOf({NodeOf(SphereMesh({0.5f, 0.25f, 0}, radius, 48))}));
        EXPECT_TRUE(EdgePoints().empty());
    }
}

TEST_F(Intersections, TwoStripsOfOneNodeCrossEachOther) {
    const auto node = NodeOf(StripCube());
    // A second render item at the finest level of the same node, moved by a matrix of its own. The
    // node remains one occurrence, so there is one pair, and the crossing has to be found between
    // the two meshes within it.
    const auto second = Make<RenderItem>(StripCube().Get(), nullptr, MovedBy(kShift).Get());
    node->AttributeList()->AddCache(AttributeLODList::BaseDataID(), nullptr, second.Get(), kFinestLOD);
    const auto world = ListWorldOf({node});

    EXPECT_EQ(Compute(world), 1);
    ExpectCrossedCubes();
    EXPECT_EQ(Display(world), std::pair(true, 1));
}

TEST_F(Intersections, OneNodeUnderTwoGroupsKeepsNeitherAlive) {
    // Declared first and so destroyed last, after the shared node and the groups.
    const LiveObjects<Graphics::GroupNode> live;
    const auto shared = NodeOf(Cube());
    {
        const auto world = ListWorldOf(
            {GroupOf(ListWorldOf(), {shared}), GroupOf(ListWorldOf(), {shared}, mat4f::Translation(kShift))});
        EXPECT_EQ(Compute(world), 3);
        ExpectCrossedCubes();
        EXPECT_EQ(Display(world), std::pair(true, 1));

        // Both sides name the same node, so the node alone cannot tell the two cubes apart. Their
        // paths can, as each leads through a different group.
        ARenderNode* node = nullptr;
        AutoPtr<Occurrence> paths[2];
        ASSERT_TRUE(EdgeNodes().at(0)->GetNodeOccurrence(0, node, paths[0]));
        ASSERT_TRUE(EdgeNodes().at(0)->GetNodeOccurrence(1, node, paths[1]));
        EXPECT_EQ(node, shared.Get());
        EXPECT_NE(paths[0]->Group(), paths[1]->Group());
    }
    // `mEdges` belongs to the fixture and would outlive the test body. The empty run replaces it
    // while `live` still exists.
    Compute(ListWorldOf());
}

TEST_F(Intersections, FarLocalesKeepPrecisionAndPlace) {
    // Single precision has steps of 0.0625 at a million, far coarser than the tolerance of 1e-4.
    // The check can hold only if the edges are computed relative to a nearby locale.
    const vec3d origin(1e6, 0, 0);
    const auto first = NodeOf(Cube());
    const auto second = NodeOf(Cube());
    first->WorldMatrix(mat4d::Translation(origin), &mStrategy);
    second->WorldMatrix(mat4d::Translation(origin + vec3d(kShift)), &mStrategy);
    // The case is about a pair that spans two locales; with a common one it would prove less.
    ASSERT_NE(first->Locale(), second->Locale());
    UseCamera(OrthoCamera(8, 8, {vec3f(origin) - vec3f(0, 0, 10), vec3f(origin)}));
    const auto world = ListWorldOf({first, second});

    EXPECT_EQ(Compute(world), 3);
    ExpectCrossedCubes(origin);
    Display(world);
    EXPECT_GT(CountPixels(kRed), 10);
}

TEST_F(Intersections, EdgesAreDrawnOnceAndFollowEveryChange) {
    const auto moving = NodeOf(Cube(), nullptr, mat4f::Translation(kShift));
    const auto world = ListWorldOf({NodeOf(Cube()), moving});
    // Nothing has been computed yet, so the frame has no edges and they are reported as not valid.
    EXPECT_EQ(Display(world), std::pair(false, 0));
    Compute(world);
    EXPECT_EQ(Display(world), std::pair(true, 1));
    EXPECT_GT(CountPixels(kRed), 10);

    // Hiding a node takes its edges out of the picture but does not outdate them: they stay valid
    // and need no new run. The flag is cleared again for the changes below.
    moving->SetFlags(NodeFlags::Hidden);
    EXPECT_EQ(Display(world), std::pair(true, 0));
    moving->ClearFlags(NodeFlags::Hidden);

    // The changes add up. The first puts the cube at (0.5, 0.3, 0.1), and the other two replace
    // its mesh and its render item in that place, so the expected length is the same for all
    // three.
    const std::function<void()> changes[] = {
        [&] { MovePacket(*moving, mat4f::Translation({0.5f, 0.3f, 0.1f}))->UpdateNode(); },
        [&] { moving->RenderGeometry(StripCube().Get()); },
        [&] { moving->RenderItem(moving->RenderItem()->Clone().Get()); },
    };
    for (const auto& change : changes) {
        // Keeps the outdated node alive over the next run. A count of 1 at the end shows that this
        // is the last reference and that nothing else still holds the old edges.
        const AutoPtr<IERenderNode> old = EdgeNodes().at(0);
        change();
        EXPECT_EQ(Display(world), std::pair(false, 0));
        // The pair of the unmoved cube with itself is still good. Only the moved cube's pair with
        // itself and the pair of both are computed again, hence 2 and not 3.
        EXPECT_EQ(Compute(world), 2);
        EXPECT_NEAR(LengthOf(EdgePoints()), 2 * (1.5 + 1.7 + 1.9), 1e-4);
        EXPECT_EQ(Display(world), std::pair(true, 1));
        EXPECT_EQ(old->RefCount(), 1);
    }
}

// Here the graph gets renderers of its own with occurrence paths switched off, which is why the
// case does not go through Compute.
TEST_F(Intersections, WalksWithoutPathsShareAnEntrySafely) {
    const auto withoutPaths = [](const char* agents) {
        const auto renderer = Make<ScriptPipeRenderer>(InternA(agents));
        renderer->GetParameter("OccurrencePath"_id)->AsBool(false);
        return renderer;
    };
    const auto graph = ObjModel::Factory().Create<FragmentGraph>(GraphName());
    graph->Input("intersectEdgesBoundsRenderer"_id)
        ->AsObject(withoutPaths("DrawFilterAgent,RealizeBoxAgent,FrustumAgent,LODAgent,SwapAgent,"
                                "IntersectionEdges.BoundingBoxFragment.Agent"));
    graph->Input("intersectEdgesRenderer"_id)
        ->AsObject(withoutPaths("DrawFilterAgent,RealizeBoxAgent,IntersectionEdges.CreationFragment.CullingAgent,"
                                "LODAgent,SwapAgent,IntersectionEdges.CreationFragment.GeometryAgent"));
    graph->Input("multiThreaded"_id)->AsBool(true);
    mEdges = ListWorldOf();
    graph->Input("intersectionEdgesWorld"_id)->AsObject(mEdges);

    // The occurrences of the shared cube meet each other and the partner, and all come to one entry.
    const auto shared = NodeOf(Cube());
    const auto partner = NodeOf(Cube(), nullptr, mat4f::Translation(kShift));
    const auto world = BSPWorldOf({partner});
    // Cubes up to 19 steps apart still overlap, as 19 steps move x by 1.9 of the cube's 2. That
    // makes many crossings between occurrences of the one shared node.
    for (int i = 0; i < 24; ++i)
        world->Add(GroupOf(ListWorldOf(), {shared}, mat4f::Translation({0.1f * i, 0.07f * i, 0.05f * i})).Get());
    ASSERT_TRUE(Run(graph, world));

    // Counts the edges that have the partner on either side; these are the ones that its change of
    // geometry must remove later.
    int withPartner = 0;
    for (const IERenderNode* edges : EdgeNodes()) {
        ARenderNode* nodes[2] = {};
        AutoPtr<Occurrence> path;
        for (const int side : {0, 1})
            edges->GetNodeOccurrence(side, nodes[side], path);
        withPartner += nodes[0] == partner.Get() || nodes[1] == partner.Get();
    }
    // Both kinds of edges have to exist. Otherwise the count after the change could not tell a
    // removal of the right ones from a removal of all or none.
    ASSERT_GT(withPartner, 0);
    ASSERT_GT(std::ssize(EdgeNodes()), withPartner);

    const auto display = [&] {
        std::atomic<int> drawn = 0;
        ListOfAgents agents = mRenderer->Agents();
        agents.push_back(
            Observer([&](TraversalState& state) { drawn += !!InterfaceCast<IERenderNode>(state.mpNode); }));
        // Set up by hand and not through Display, because the walk itself must also be
        // multithreaded and without occurrence paths.
        APipeline pipeline(agents);
        pipeline.MultiThreaded(true);
        pipeline.OccurrencePath(false);
        Device().BeginFrame();
        pipeline.Run(Context(), TraversalState::NewTraversalState(), world.Get());
        Device().EndFrame();
        return drawn.load();
    };
    EXPECT_EQ(display(), std::ssize(EdgeNodes()));

    // Its edges with the shared cube leave the shared entry, while the walking threads look it up.
    partner->RenderGeometry(StripCube().Get());
    // Repeated, because the first frame after the change meets the outdated edges and the later
    // ones must arrive at the same count without them.
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(display(), std::ssize(EdgeNodes()) - withPartner);
}

TEST_F(Intersections, GivenAppearanceDisplacesTheNodesOwn) {
    const auto world = ListWorldOf({NodeOf(Cube()), NodeOf(Cube(), nullptr, mat4f::Translation(kShift))});
    mRenderer->GetParameter("intersectionEdgesShowEdges"_id)->AsBool(false);
    // With the edges switched off the frame counts as valid although nothing was computed, unlike
    // a frame that wants edges and lacks them.
    EXPECT_EQ(Display(world), std::pair(true, 0));
    mRenderer->GetParameter("intersectionEdgesShowEdges"_id)->AsBool(true);

    Compute(world);
    IERenderNode& edges = *EdgeNodes().at(0);
    edges.EffectInst(Solid(kGreen).Get());
    // The null entry comes second on purpose: once the given effect is taken away, the node's own
    // green has to return.
    for (const AutoPtr<EffectInstance>& given : {Solid(kBlue), AutoPtr<EffectInstance>()}) {
        mRenderer->GetParameter("intersectionEdgesEffectInstance"_id)->AsObject(given);
        Display(world);
        EXPECT_GT(CountPixels(given ? kBlue : kGreen), 10);
    }

    const auto own = Make<StyleGraph>();
    edges.AttachedStyleGraph(own.Get());
    for (const AutoPtr<StyleGraph>& given : {Make<StyleGraph>(), AutoPtr<StyleGraph>()}) {
        mRenderer->GetParameter("intersectionEdgesStyleGraph"_id)->AsObject(given);
        Display(world);
        // While a style graph is given, the node answers with that one. Its own must not be lost
        // meanwhile, since it has to be back after the parameter is cleared.
        EXPECT_EQ(edges.AttachedStyleGraph(), (given ? given : own).Get());
    }
}

TEST_F(Intersections, ParallelRunAgreesOnManySpheres) {
    std::vector<double> lengths;
    for (const bool multiThreaded : {false, true}) {
        // The node and world are made inside the loop, so the parallel run cannot profit from
        // results of the serial one.
        const auto sphere = NodeOf(SphereMesh({}, 0.3f, 8));
        const auto world = BSPWorldOf();
        for (int i = 0; i < 36; ++i)
            world->Add(
                GroupOf(ListWorldOf(), {sphere}, mat4f::Translation({i % 6 * 0.47f, i / 6 * 0.45f, i * 0.013f})).Get());

        Compute(world, multiThreaded);
        // The spheres form a grid of 6 by 6. Neighbours in a row or column are less than the two
        // radii, 0.6, apart and cross; diagonal ones are at least 0.65 apart and do not. That
        // gives 6 * 5 crossings along the rows and 6 * 5 along the columns, 60 in all.
        EXPECT_EQ(Display(world, multiThreaded), std::pair(true, 60));
        lengths.push_back(LengthOf(EdgePoints()));
    }
    // A tolerance, since threads may add the edges in another order and the sum then rounds
    // differently.
    EXPECT_NEAR(lengths[0], lengths[1], 1e-3);
}

TEST_F(Intersections, GeometryWithChildrenStillNeedsComputing) {
    const auto node = NodeOf(Cube());
    const TraversalStatePtr state = StateAt(Context(), {node});
    state->mRenderItems.emplace_back(node->RenderItem());

    IntersectionEdges::OccurrenceNode root(true);
    root.SetState(*state);
    root.AddChild(true).SetState(*state);
    ListOfOccurrencePairs pairs;
    root.FindIntersectionPairs(pairs);
    // The root has geometry of its own besides its child, so the pairs are root with root, root
    // with child, and child with child.
    EXPECT_EQ(pairs.size(), 3u);
}

TEST_F(Intersections, PairsGoLargestFirstAndEqualOnesByTheirLowerRecord) {
    // Two cubes and two spheres in one place: ties among the cube pairs, among the sphere pairs and among the mixed.
    OccurrenceNode root(true);
    for (const AutoPtr<SimpleMesh>& mesh : {Cube(), SphereMesh({1, 1, 1}), Cube(), SphereMesh({1, 1, 1})}) {
        const auto node = NodeOf(mesh);
        const TraversalStatePtr state = StateAt(Context(), {node});
        state->mRenderItems.emplace_back(node->RenderItem());
        root.AddChild(true).SetState(*state);
    }
    ListOfOccurrencePairs pairs;
    root.FindIntersectionPairs(pairs);
    // The root has no geometry here, so four children give 4 * 5 / 2 = 10 pairs: three of cubes,
    // three of spheres and four mixed. An assertion, as the code below reads the first and last
    // pair.
    ASSERT_EQ(pairs.size(), 10u);
    // Called for its effect on the list: it sorts the pairs in place, and the checks below read
    // them in the new order.
    OccurrenceNode::CalculateIntersections(pairs, false);

    const auto sizeOf = [](const OccurrencePair& pair) {
        return pair.first->Geometry()->triangleCount + pair.second->Geometry()->triangleCount;
    };
    // The records are separate objects, and the built-in comparison does not promise an order for
    // pointers to such; std::less does.
    const auto lowerOf = [](const OccurrencePair& pair) {
        return std::min(pair.first->Geometry(), pair.second->Geometry(), std::less());
    };
    for (std::size_t i = 1; i < pairs.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(sizeOf(pairs[i - 1]), sizeOf(pairs[i]));
        // Pairs may share their lower record, such as the first cube with itself and with the
        // second. The check therefore asks that the later one is not lower, and not that it is
        // higher.
        if (sizeOf(pairs[i - 1]) == sizeOf(pairs[i])) {
            EXPECT_FALSE(std::less()(lowerOf(pairs[i]), lowerOf(pairs[i - 1])));
        }
    }
    // The comparison is negative when its first argument is to come first, that is, when it is the
    // larger pair.
    EXPECT_EQ(OccurrenceNode::CompareSize(pairs[0], pairs[0]), 0);
    EXPECT_LT(OccurrenceNode::CompareSize(pairs[0], pairs.back()), 0);
    EXPECT_GT(OccurrenceNode::CompareSize(pairs.back(), pairs[0]), 0);
}

TEST_F(Intersections, MeshesAreCountedAndReadAsTheirPrimitivesSay) {
    const std::vector<vec3f> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 1}, {3, 0, 1}};
    // The list has ten indices, three whole triangles and one left over. The strip's five make
    // three triangles.
    const std::vector<std::uint32_t> listIndices = {0, 1, 2, 2, 1, 3, 3, 4, 5, 6}, stripIndices = {6, 5, 4, 3, 2};
    const auto list = MeshOf(EPrimitiveType::TriangleList, corners);
    const auto indexedList = MeshOf(EPrimitiveType::TriangleList, corners, listIndices);
    const auto strip = MeshOf(EPrimitiveType::TriangleStrip, corners);
    const auto indexedStrip = MeshOf(EPrimitiveType::TriangleStrip, corners, stripIndices);
    const auto indicesOf = [&](const SimpleMesh& mesh) {
        if (&mesh == indexedList.Get()) return listIndices;
        return &mesh == indexedStrip.Get() ? stripIndices : std::vector<std::uint32_t>();
    };

    // (primitives, mesh, strip) -> vertices and indices, or none.
    struct Count {
        int primitives;
        const SimpleMesh* mesh;
        bool hasIndices;
        int strip;
        std::optional<std::pair<int, int>> counts;
    };
    // A list needs 3 indices for each triangle and a strip n + 2, and a request beyond the data is
    // cut to the whole triangles it holds: 5 of the indexed list come down to 9 indices. The last
    // row reads the five strip indices as a list, where they hold one triangle.
    for (const Count& test : std::initializer_list<Count>{
             {0, list.Get(), false, 0, std::nullopt},
             {2, list.Get(), false, 0, std::pair{7, 6}},
             {3, list.Get(), false, 0, std::pair{7, 6}}, // 7 vertices hold two whole triangles.
             {1, indexedList.Get(), true, 0, std::pair{7, 3}},
             {5, indexedList.Get(), true, 0, std::pair{7, 9}},
             {5, strip.Get(), false, 1, std::pair{7, 7}},
             {2, strip.Get(), false, 1, std::pair{7, 4}},
             {3, indexedStrip.Get(), true, 1, std::pair{7, 5}},
             {3, indexedStrip.Get(), true, 0, std::pair{7, 3}},
         }) {
        SCOPED_TRACE(testing::Message() << test.primitives << " of " << test.mesh->PrimitiveCount() << ", strip "
                                        << test.strip);
        int vertexCount = -1, indexCount = -1;
        const bool counted =
            calculateCounts(test.primitives, test.mesh->VertexBuffer(),
                            test.hasIndices ? test.mesh->IndexBuffer() : nullptr, test.strip, vertexCount, indexCount);
        ASSERT_EQ(counted, test.counts.has_value());
        if (counted) {
            EXPECT_EQ(std::pair(vertexCount, indexCount), *test.counts);
        }
    }
    int vertexCount = -1, indexCount = -1;
    // Two vertices do not make a triangle, so the count fails as it does for zero primitives.
    EXPECT_FALSE(calculateCounts(1, MeshOf(EPrimitiveType::TriangleList, {{0, 0, 0}, {1, 0, 0}})->VertexBuffer(),
                                 nullptr, 0, vertexCount, indexCount));

    // The triangles that pairs are intersected with: a list's in threes, a strip's with every other one turned back,
    // each mesh through its matrix as a row vector, divided by w.
    mat4f perspective = mat4f::Translation({0, 0, 5});
    // The corner (2, 1, 1) becomes (2, 1, 6) with w = 2, and after the division (1, 0.5, 3).
    // Corners with z = 0 have w = 1, so the division leaves them as they are.
    perspective[2][3] = 1; // w = z + 1
    const auto expected = [&](const SimpleMesh& mesh, const mat4f* matrix) {
        const std::vector<std::uint32_t> indices = indicesOf(mesh);
        const auto corner = [&](int position) {
            // An empty list stands for a mesh without indices, whose positions are read in order.
            const vec3f p = corners[indices.empty() ? std::size_t(position) : indices[std::size_t(position)]];
            if (!matrix) return p;
            vec4f row;
            for (int column = 0; column < 4; ++column)
                row[column] = p.x * (*matrix)[0][column] + p.y * (*matrix)[1][column] + p.z * (*matrix)[2][column] +
                              (*matrix)[3][column];
            return row.w != 0 ? vec3f(row.x, row.y, row.z) / row.w : vec3f(row.x, row.y, row.z);
        };
        const bool isStrip = mesh.PrimitiveType() == EPrimitiveType::TriangleStrip;
        std::vector<Triangle> triangles;
        for (int t = 0; t < mesh.PrimitiveCount(); ++t) {
            // In a strip, odd triangles swap their last two corners to keep the winding: triangle
            // 0 is (0, 1, 2) and triangle 1 is (1, 3, 2). In a list, triangle 1 is (3, 4, 5).
            const int p = isStrip ? t : 3 * t, f = isStrip ? t & 1 : 0;
            triangles.push_back({corner(p), corner(p + 1 + f), corner(p + 2 - f)});
        }
        return triangles;
    };
    const auto placed = [](const AutoPtr<SimpleMesh>& mesh, const mat4f* matrix) {
        return PlacedMesh{mesh, matrix ? Make<SharedMatrix>(*matrix) : nullptr};
    };
    for (const auto& meshes : std::initializer_list<std::vector<std::pair<AutoPtr<SimpleMesh>, const mat4f*>>>{
             {{list, nullptr}},
             {{indexedList, &perspective}},
             {{strip, nullptr}},
             {{indexedStrip, &perspective}},
             {{indexedList, nullptr}, {strip, &perspective}, {indexedStrip, nullptr}},
         }) {
        PlacedMeshes geometry;
        std::vector<Triangle> wanted;
        for (const auto& [mesh, matrix] : meshes) {
            geometry.push_back(placed(mesh, matrix));
            std::ranges::copy(expected(*mesh, matrix), std::back_inserter(wanted));
        }
        const WorldVertices vertices(geometry);
        // The triangles of several meshes are numbered on from one mesh to the next, in the order
        // of the list. The assertion also keeps the loop below within `wanted`.
        ASSERT_EQ(vertices.TriangleCount(), int(wanted.size()));
        for (int t = 0; t < vertices.TriangleCount(); ++t) {
            for (int c = 0; c < 3; ++c) {
                for (int axis = 0; axis < 3; ++axis)
                    EXPECT_FLOAT_EQ(vertices.TriangleAt(t)[c][axis], wanted[std::size_t(t)][c][axis]) << t << ", " << c;
            }
        }
    }
}

TEST_F(Intersections, CacheDropsOnlyWhatIsUnused) {
    // Three copies that share one cube mesh, yet the cache keeps an entry for each.
    const std::vector<PlacedMeshes> geometries(3, {{Cube(), nullptr}});
    // The limit is smaller than a single entry, so the cache is over it from the first request on
    // and drops what it may.
    WorldVertexCache cache(1);
    const auto held = cache.GetVerts(geometries[0]);
    cache.GetVerts(geometries[1]);
    cache.GetVerts(geometries[2]);

    // The held vertices and one more set remain, so one of the two that nobody holds has been
    // dropped. The held one must still be found, and as the same object.
    EXPECT_EQ(cache.BytesInUse(), 2 * held->ByteSize());
    EXPECT_EQ(cache.GetVerts(geometries[0]), held);
}

TEST_F(Intersections, GraphFailsWithoutAWorldOrItsAgents) {
    const auto graph = ObjModel::Factory().Create<FragmentGraph>(GraphName());
    EXPECT_FALSE(Run(graph));
    // This renderer draws edges but lacks the agents that create them. The world is given this
    // time, so that its absence cannot be the reason for the failure.
    graph->Input("intersectEdgesRenderer"_id)->AsObject(mRenderer);
    EXPECT_FALSE(Run(graph, ListWorldOf()));
}

TEST_F(Intersections, StartupAddsOnlyWhatIsMissingAndShutdownRemovesAll) {
    const UString* names[] = {GraphName(),
                              ValidityFragmentName(),
                              "IntersectionEdgesDisplayAgent"_id,
                              BoundingBoxFragment::InterfaceID(),
                              BoundingBoxFragment::Agent::InterfaceID(),
                              CreationFragment::InterfaceID(),
                              CreationFragment::CullingAgent::InterfaceID(),
                              CreationFragment::GeometryAgent::InterfaceID(),
                              ClientState::InterfaceID()};
    // Holding references keeps the old prototypes alive, so a replacement cannot turn up at the
    // same address and pass for the original.
    std::vector<AutoPtr<IClone>> prototypes;
    for (const UString* name : names)
        prototypes.push_back(ObjModel::Factory().Find(name));

    Startup();
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(ObjModel::Factory().Find(names[i]), prototypes[i]) << names[i]->Chars();

    Shutdown();
    for (const UString* name : names)
        EXPECT_FALSE(ObjModel::Factory().Contains(name)) << name->Chars();
    // The factory is shared with the other tests, which need the registrations back. The checks
    // before this do not end the test when they fail, so this line is still reached.
    Startup();
    EXPECT_EQ(Compute(ListWorldOf({NodeOf(Cube()), NodeOf(Cube(), nullptr, mat4f::Translation(kShift))})), 3);
}

TEST(TriangleIntersection, CrossingTouchingAndFlat) {
    // At y = 1 the floor reaches from x = 0 to x = 3, and the wall cuts the floor's plane from x =
    // 2 to x = 4. They share the stretch from 2 to 3, and swapping the arguments must not turn it
    // round.
    const IntersectionEdges::Triangle floor{{{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}};
    const IntersectionEdges::Triangle wall{{{2, 1, -1}, {2, 1, 1}, {6, 1, 1}}};
    for (const auto& contact : {tri_tri_intersection_test_3d(floor, wall), tri_tri_intersection_test_3d(wall, floor)})
        EXPECT_EQ(std::pair(contact.start, contact.end), std::pair(vec3f(2, 1, 0), vec3f(3, 1, 0)));

    // One corner rests on the floor and the others are above it, which counts as a contact whose
    // start and end are the same point.
    const auto touching = tri_tri_intersection_test_3d(floor, {{{1, 1, 0}, {1, 2, 1}, {2, 1, 1}}});
    EXPECT_TRUE(touching && touching.start == vec3f(1, 1, 0) && touching.end == touching.start);
    // This one does cross the floor's plane, but from x = 5 on, where the floor has already ended.
    EXPECT_FALSE(tri_tri_intersection_test_3d(floor, {{{5, 1, -1}, {5, 1, 1}, {6, 1, 1}}}));

    const auto inside = tri_tri_intersection_test_3d(floor, {{{1, 1, 0}, {2, 1, 0}, {1, 2, 0}}});
    // All corners have x + y of 6 or more while the floor ends at 4. No contact, yet still
    // coplanar: the two answers are independent of each other.
    const auto beside = tri_tri_intersection_test_3d(floor, {{{3, 3, 0}, {4, 3, 0}, {3, 4, 0}}});
    EXPECT_TRUE(inside && inside.isCoplanar);
    EXPECT_TRUE(!beside && beside.isCoplanar);
    // Two corners coincide, so the triangle has no area and no normal. It is reported as coplanar
    // although it stands upright on the floor's plane.
    EXPECT_TRUE(tri_tri_intersection_test_3d({{{1, 1, -1}, {1, 1, 1}, {1, 1, 1}}}, floor).isCoplanar);

    // The same crossing at sizes where the squares of the normals' lengths leave the range of single precision.
    for (const float size : {1e-6f, 1e-3f, 1e3f, 1e10f, 1e12f}) {
        SCOPED_TRACE(size);
        const auto scaled = [&](IntersectionEdges::Triangle triangle) {
            for (vec3f& corner : triangle)
                corner *= size;
            return triangle;
        };
        // At 1e10 the floor's normal is 1.6e21 long, and its square, 2.56e42, is beyond the 3.4e38
        // that single precision can hold. Such a pair must still count as a crossing and not as
        // coplanar.
        const auto contact = tri_tri_intersection_test_3d(scaled(floor), scaled(wall));
        EXPECT_TRUE(contact && !contact.isCoplanar);
        // The tolerance grows with the size, because rounding errors do so too.
        EXPECT_LT(Distance(contact.start, vec3f(2, 1, 0) * size), 1e-5f * size);
        EXPECT_LT(Distance(contact.end, vec3f(3, 1, 0) * size), 1e-5f * size);
    }
}

} // namespace
} // namespace QEL::Testing
