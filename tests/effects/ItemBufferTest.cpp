/*
 * Runs the item buffer stage over small line scenes and checks which parts of each polyline it
 * finds visible. A scene consists of line nodes with connectivity records and of quads that hide
 * them. Search draws the world and then runs the stage, which leaves its results on the nodes:
 * meshes in the "ItemBuffer" cache and an added connectivity. Other tests call the stage's steps,
 * its agents and its size helpers directly. The stage keeps its arguments between searches, so a
 * test that changes the camera sets it again.
 */
#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/effects/itembuffer/ItemBufferAgents.h>
#include <qel/effects/itembuffer/ItemBufferStage.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/fragments/FragmentManager.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <support/Meshes.h>
#include <support/ScriptTest.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;
using Record = LineConnectivity::Record;

LineConnectivityContainer& ConnectivitiesOf(const ARenderNode& node) {
    return *node.GetAttachment<LineConnectivityContainer>(LineConnectivityContainer::InterfaceID());
}

/// The view shows x and y from -32 to 32.
class ItemBuffer : public ScriptTest {
public:
    ItemBuffer() {
        stage->Initialize(true);
        stage->SetArgument("Camera"_id, &Camera());
        stage->SetArgument("Target"_id, ColorTarget());
        stage->SetArgument("DepthStencil"_id, DepthTarget());
    }

    // Each record names the first and last entry of one polyline in the mesh's index list, both
    // included: {0, 3} spans two segments of a line list.
    AutoPtr<GeometryNode> LineNode(const AutoPtr<SimpleMesh>& mesh, std::initializer_list<Record> records) const {
        const auto node = NodeOf(mesh, Solid(kWhite));
        const auto connectivity = Make<LineConnectivity>();
        connectivity->mpRenderItem = node->RenderItem();
        for (const auto [first, last] : records)
            connectivity->AddPolyline(first, last, false);

        node->SetRefCountedAttachment(LineConnectivityContainer::InterfaceID(), Make<LineConnectivityContainer>());
        ConnectivitiesOf(*node).AddConnectivity(connectivity);
        return node;
    }

    /// Hides the lines behind it, from x = left to x = right.
    AutoPtr<GeometryNode> Wall(float left, float right) const {
        // At z = -1 the wall is nearer than lines at z = 0. It covers y from -20 to 20, so a line
        // at y = 25 passes above it.
        return NodeOf(QuadMesh({left, -20}, {right, 20}, -1), Solid(kRed));
    }

    bool Search(const AutoPtr<IWorld>& world) {
        Draw(*world);
        stage->SetArgument("World"_id, world);
        return stage->RunInternal(0, nullptr, true);
    }

    /// The vertices of a node's visible lines, with x and y in world units.
    static std::vector<vec3f> VisibleLines(const ARenderNode& node) {
        // The result meshes hold x and y from -1 to 1 across the picture; times 32 they match the
        // world units of the default view, so -0.3125 becomes -10. The z is left as stored, and a
        // node without results gives an empty list.
        std::vector<vec3f> points;
        for (const auto& slot : node.AttributeList()->GetCacheContainer("ItemBuffer"_id, nullptr, kFinestLOD).Slots())
            for (const vec3f& point :
                 PositionsOf(*SimpleMeshOf(InterfaceCast<IRenderItem>(slot.object.Get())->RenderGeometry())))
                points.push_back(point * vec3f(32, 32, 1));
        return points;
    }

    // x and y may be off by 2 units, but z must match: in the expected results 0.9 stands at a
    // visible true end of a polyline, 0.1 at corners and cuts.
    static testing::Matcher<vec3f> At(float x, float y, float z = 0.1f) {
        return testing::FieldsAre(testing::FloatNear(x, 2), testing::FloatNear(y, 2), testing::FloatEq(z));
    }

    const AutoPtr<ItemBufferStage> stage = Make<ItemBufferStage>(&Device(), Interpreter());
};

TEST_F(ItemBuffer, ALineBehindAWallBecomesTwoRuns) {
    const auto outside = LineNode(MeshOf(EPrimitiveType::LineList, {{100, 0, 0}, {110, 0, 0}}), {{0, 1}});
    const auto strip =
        NodeOf(MeshOf(EPrimitiveType::LineStrip, {{-30, 30, 0}, {0, 28, 0}, {30, 30, 0}}), Solid(kWhite));
    const auto crossing = NodeOf(MeshOf(EPrimitiveType::LineList, {{16, -30, -2}, {16, 30, -2}}), Solid(kWhite));
    // The indices put the corners in the order (-25, -25), (-25, 5), (25, 5), so only the second
    // segment, at y = 5, meets the wall.
    const auto bent = MeshOf(EPrimitiveType::LineList, {{25, 5, 0}, {-25, -25, 0}, {-25, 5, 0}}, {1, 2, 2, 0});
    const auto line = LineNode(bent, {{0, 3}});
    const auto world = ListWorldOf({outside, strip, Wall(-10, 10), line, crossing});

    for (int run = 0; run < 3; ++run) {
        ASSERT_TRUE(Search(world));
        EXPECT_THAT(VisibleLines(*line),
                    ElementsAre(At(-25, -25, 0.9f), At(-25, 5), At(-25, 5), At(-10, 5), At(10, 5), At(25, 5, 0.9f)));
        ASSERT_EQ(ConnectivitiesOf(*line).Connectivities().size(), 2u);
        // Entry 0 is the host's own connectivity, entry 1 the result. Its records are pairs:
        // vertices 0 to 3 are the bent run left of the wall, 4 to 5 the run right of it.
        EXPECT_THAT(ConnectivitiesOf(*line).Connectivities()[1]->Records(), ElementsAre(0, 3, 4, 5));
        EXPECT_EQ(
            crossing->GetAttachment<ItemBufferAgentContainer>("ItemBufferAgentContainer"_id)->mBuilder.VertexCount(),
            0);
    }

    Clear();
    auto state = TraversalState::NewTraversalState();
    // With this attribute the traversal draws the results in place of the nodes' own geometry; the
    // wall is not drawn either, so x = 0 stays black.
    state->mAttributeID = "ItemBuffer"_id;
    APipeline(StdDrawAgents()).Run(Context(), std::move(state), world.Get());
    // The line at y = 5 lies on the border of two pixel rows and either may hold it, so the
    // colours of both are added.
    const auto isDrawnAt = [&](float x) { return Length((ColorAt({x, 4.5f, 0}) + ColorAt({x, 5.5f, 0})).XYZ()) > 0; };
    EXPECT_TRUE(isDrawnAt(-18) && isDrawnAt(18));
    EXPECT_FALSE(isDrawnAt(0));

    world->Add(Wall(-30, 30).Get());
    // The wall before ends at y = -20 and leaves the line's lower end, at y = -25, in view; this
    // quad hides the rest.
    world->Add(NodeOf(QuadMesh({-30, -30}, {30, -19}, -1), Solid(kRed)).Get());
    ASSERT_TRUE(Search(world));
    EXPECT_THAT(VisibleLines(*line), testing::IsEmpty());
    EXPECT_EQ(ConnectivitiesOf(*line).Connectivities().size(), 1u);
}

TEST_F(ItemBuffer, WorldsThatMergeTheirNodesGiveEachNodeItsLines) {
    // The connectivities and the results belong to the nodes as the host added them; a merged mesh has neither.
    const std::pair<const char*, std::function<AutoPtr<IWorld>()>> worlds[] = {
        {"merged in buckets", [&] { return Make<ConsolidatedWorld>(&Device()); }},
        {"merged by cells", [] { return Make<LODConsolidatedWorld>(); }}};
    for (const auto& [name, makeWorld] : worlds) {
        SCOPED_TRACE(name);
        const auto bent = LineNode(
            MeshOf(EPrimitiveType::LineList, {{25, 5, 0}, {-25, -25, 0}, {-25, 5, 0}}, {1, 2, 2, 0}), {{0, 3}});
        const auto above = LineNode(MeshOf(EPrimitiveType::LineList, {{-30, 25, 0}, {30, 25, 0}}), {{0, 1}});
        const AutoPtr<IWorld> world = makeWorld();
        for (const AutoPtr<GeometryNode>& node : {bent, above, Wall(-10, 10)})
            world->Add(node.Get());

        ASSERT_TRUE(Search(world));
        EXPECT_THAT(VisibleLines(*bent),
                    ElementsAre(At(-25, -25, 0.9f), At(-25, 5), At(-25, 5), At(-10, 5), At(10, 5), At(25, 5, 0.9f)));
        EXPECT_THAT(VisibleLines(*above), ElementsAre(At(-30, 25, 0.9f), At(30, 25, 0.9f)));
        EXPECT_EQ(Context().SceneFilter(), ESceneFilter::Drawing);
    }
}

TEST_F(ItemBuffer, ANodeThatIsNotDrawnHidesNoLineAndHasNone) {
    // In front of the line, and drawn after it into the picture of the lines, where it would take its pixels.
    for (const NodeFlags flag : {NodeFlags::Hidden, NodeFlags::Excluded}) {
        SCOPED_TRACE(int(flag));
        const auto line = LineNode(MeshOf(EPrimitiveType::LineList, {{-25, 5, 0}, {25, 5, 0}}), {{0, 1}});
        const auto left = LineNode(MeshOf(EPrimitiveType::LineList, {{-25, 5, -0.5f}, {25, 5, -0.5f}}), {{0, 1}});
        left->SetFlags(flag);
        ASSERT_TRUE(Search(ListWorldOf({line, left})));
        EXPECT_THAT(VisibleLines(*line), ElementsAre(At(-25, 5, 0.9f), At(25, 5, 0.9f)));
        EXPECT_THAT(VisibleLines(*left), testing::IsEmpty());
    }
}

TEST_F(ItemBuffer, AFilterWorldsNodeThatNoOccurrenceWorldDrawsHidesNoLineAndHasNone) {
    // The instancing world takes only the line behind.
    const auto line = LineNode(MeshOf(EPrimitiveType::LineList, {{-25, 5, 0}, {25, 5, 0}}), {{0, 1}});
    const auto left = LineNode(MeshOf(EPrimitiveType::LineList, {{-25, 5, -0.5f}, {25, 5, -0.5f}}), {{0, 1}});
    // The instancing world takes a node with this flag; the other line has none and so stays
    // undrawn.
    line->SetFlags(NodeFlags::InstancingCandidate);
    const auto world = Make<Occurrences::OccurrenceFilterWorld>(
        Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
    world->Add(line.Get());
    world->Add(left.Get());
    ASSERT_TRUE(Search(world));
    EXPECT_THAT(VisibleLines(*line), ElementsAre(At(-25, 5, 0.9f), At(25, 5, 0.9f)));
    EXPECT_THAT(VisibleLines(*left), testing::IsEmpty());
}

TEST_F(ItemBuffer, AnUndrawnNodeOfAFilterWorldThatAGroupHoldsHidesNoLineAndHasNone) {
    // As above, with the filter world as the child world of a group in a tree.
    const auto line = LineNode(MeshOf(EPrimitiveType::LineList, {{-25, 5, 0}, {25, 5, 0}}), {{0, 1}});
    const auto left = LineNode(MeshOf(EPrimitiveType::LineList, {{-25, 5, -0.5f}, {25, 5, -0.5f}}), {{0, 1}});
    line->SetFlags(NodeFlags::InstancingCandidate);
    const AutoPtr<IWorld> filter = Make<Occurrences::OccurrenceFilterWorld>(
        Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
    ASSERT_TRUE(Search(BSPWorldOf({GroupOf(filter, {line, left})})));
    EXPECT_THAT(VisibleLines(*line), ElementsAre(At(-25, 5, 0.9f), At(25, 5, 0.9f)));
    EXPECT_THAT(VisibleLines(*left), testing::IsEmpty());
}

TEST_F(ItemBuffer, AHostMayTakeTheStepsOfARunAndNoneKeepsATarget) {
    // Sizes grow to the next power of two, powers of two stay as they are, and 0 stays 0.
    const std::pair<unsigned, unsigned> sizes[] = {{0, 0}, {1, 1}, {2, 2}, {3, 4}, {1023, 1024}, {1025, 2048}};
    for (const auto& [value, resized] : sizes)
        EXPECT_EQ(ResizeValue(value), resized) << value;

    const auto line = LineNode(MeshOf(EPrimitiveType::LineList, {{-25, 5, 0}, {25, 5, 0}}), {{0, 1}});
    const auto world = ListWorldOf({Wall(-10, 10), line});
    EXPECT_FALSE(stage->ProcessPass(world.Get(), 0)) << "before a run, no targets";

    ASSERT_TRUE(Search(world));
    EXPECT_TRUE(stage->IsDone()) << "two runs take fewer passes than there are";
    EXPECT_FALSE(stage->ProcessPass(world.Get(), 0)) << "after a run, none either";

    // Between runs the segments can be gathered, but there is no item buffer to walk them across.
    const int targets = ATarget::CurObjectCount();
    ASSERT_TRUE(stage->GenerateSegmentTexture(world.Get(), 1));
    stage->SetIBGeomParameters();
    EXPECT_FALSE(stage->ProcessPass(world.Get(), 1));
    // Gives back the targets that the steps above took; otherwise they could add to the count
    // compared after the next run.
    stage->ReleaseTargets();
    ASSERT_TRUE(Search(world));
    EXPECT_EQ(ATarget::CurObjectCount(), targets) << "the cache hands the same targets out again";
    EXPECT_THAT(VisibleLines(*line), ElementsAre(At(-25, 5, 0.9f), At(-10, 5), At(10, 5), At(25, 5, 0.9f)));
}

TEST_F(ItemBuffer, EveryOccurrenceIsCutToThePictureAndToItsGaps) {
    const auto line = LineNode(MeshOf(EPrimitiveType::LineList, {{-500, 0, 0}, {500, 0, 0}}), {{0, 1}});
    const auto above = GroupOf(ListWorldOf(), {line}, mat4f::Translation({0, 25, 0}));
    // The same node occurs twice, at y = 0 and through the group at y = 25, and its one result
    // holds both: the higher occurrence uncut, the lower in three parts. The line's true ends at x
    // = -500 and 500 are out of view, so each point has the z of a cut.
    ASSERT_TRUE(Search(ListWorldOf({Wall(-20, -10), Wall(5, 15), line, above})));

    EXPECT_THAT(VisibleLines(*line), ElementsAre(At(-32, 25), At(32, 25), At(-32, 0), At(-20, 0), At(-10, 0), At(5, 0),
                                                 At(15, 0), At(32, 0)));
}

TEST_F(ItemBuffer, APolylineThatPassesBehindTheEyeShowsWhatLiesBeforeIt) {
    // At 90 degrees the view reaches as far to each side as it is deep: the corner (-2, -2, 8)
    // falls at -2 / 8 * 32 = -8, and the first segment leaves the picture at depth 2, at -32. The
    // middle segment is wholly behind the eye and gives nothing.
    UseCamera(PerspectiveCamera(1, {.eye = {0, 0, 0}, .target = {0, 0, 1}}, kPi<float> / 2));
    stage->SetArgument("Camera"_id, &Camera());

    // Mirrored, the middle segment would cross the other two.
    const std::vector<vec3f> corners{{-2, -2, 8}, {-2, -2, -4}, {2, 2, -4}, {2, 2, 8}};
    const auto line = LineNode(MeshOf(EPrimitiveType::LineList, corners, {0, 1, 1, 2, 2, 3}), {{0, 5}});
    ASSERT_TRUE(Search(ListWorldOf({line})));

    EXPECT_THAT(VisibleLines(*line), ElementsAre(At(-8, -8, 0.9f), At(-32, -32), At(32, 32), At(8, 8, 0.9f)));
    EXPECT_THAT(ConnectivitiesOf(*line).Connectivities()[1]->Records(), ElementsAre(0, 1, 2, 3));
}

TEST_F(ItemBuffer, AFragmentMayComeFromTheLibraryAndItsFailureFailsTheRun) {
    const UString* name = "VE_ItemBufferGeomRender"_id;
    const auto script = ScriptOf({"Call|::ran", "SetTarget|0|@missing"});
    script->Name(name);
    const std::wstring library = Files().Path("library.zip");
    ASSERT_TRUE(Make<FragmentManager>(EOperation::Write, library.c_str())->SaveFragments(ListOfFragments{script}));
    InterfaceCast<FragmentManager>(Sys::DefaultFragmentManager())->FilePath(library.c_str());
    // With the factory's object gone, the lookup has to turn to the library file named above.
    ObjModel::Factory().RemoveObject(name);

    int passes = 0;
    OnCall("::ran", [&] { ++passes; });
    const auto failing = Make<ItemBufferStage>(&Device(), Interpreter());
    failing->Initialize(true);
    failing->SetArgument("Camera"_id, &Camera());
    failing->SetArgument("Target"_id, ColorTarget());
    failing->SetArgument("World"_id, ListWorldOf());

    EXPECT_FALSE(failing->RunInternal(0, nullptr, true));
    // The script's first command has run once, its second fails, and no further pass is tried.
    EXPECT_EQ(passes, 1);
}

TEST_F(ItemBuffer, ManySegmentsFillASquareTexture) {
    // The sizes hold one texel more than there are segments. 1024 texels still fit one row; 1025
    // take a square whose side is a power of two above 32, so 64.
    EXPECT_EQ(SegmentTextureSize(0, 4096), vec2i(1, 1));
    EXPECT_EQ(SegmentTextureSize(1023, 4096), vec2i(1024, 1));
    EXPECT_EQ(SegmentTextureSize(1024, 4096), vec2i(64, 64));

    std::vector<vec3f> zigzag;
    for (int segment = 0; segment < 1100; ++segment) {
        // The segments stand 1 / 25 apart, from x = -22 to 21.96. The wall hides the 550 with x
        // below 0; the other 550 give two vertices each, about 1100.
        const float x = -22 + static_cast<float>(segment) / 25;
        zigzag.insert(zigzag.end(), {{x, -5, 0}, {x, 5, 0}});
    }
    // The record ends far beyond the mesh's 2200 vertices, and the search must still succeed.
    const auto line = LineNode(MeshOf(EPrimitiveType::LineList, zigzag), {{0, 5001}});
    ASSERT_TRUE(Search(ListWorldOf({Wall(-30, 0), line})));

    const auto visible = VisibleLines(*line);
    EXPECT_NEAR(static_cast<double>(visible.size()), 1100, 60);
    EXPECT_THAT(visible.back(), At(22, 5, 0.9f));

    stage->SetArgument("Target"_id, nullptr);
    EXPECT_FALSE(stage->RunInternal(0, nullptr, true));
}

TEST_F(ItemBuffer, RunsOfAHostsFragmentExtendOneAnother) {
    const auto line = LineNode(MeshOf(EPrimitiveType::LineList, {{0, 0, 0}, {1, 0, 0}}), {{0, 1}});
    const auto agent = Make<ItemBufferAgent>();
    // One segment needs one texel in each picture: the start goes into the first channel of one,
    // the end and the flags into the first and third of the other.
    auto starts = Picture(Device().Targets().AcquireTarget(1, 1, EFormat::R32G32B32A32Float).Get());
    auto ends = starts;
    VisibleParts parts(1);

    const struct {
        float start, end;
        int flags;
    } passes[] = {{0, 0, 0x13}, {0.25f, 0.5f, 0xB}, {0.5f, 0.75f, 0x7}, {0.75f, 1, 0x6}};
    for (int number = 0; const auto& [start, end, flags] : passes) {
        WritePixel(starts, 0, 0, 0, {start, 0, 0, 0});
        WritePixel(ends, 0, 0, 0, {end, 0, static_cast<float>(flags), 0});
        // The number goes up after use, so the check below sees 4 after the last pass; up to then
        // the agent must not be done.
        agent->Pass({&starts, &ends, &parts, number++, 0.125f});
        WalkLines(Context(), *ListWorldOf({line}), {}, {agent});
        EXPECT_EQ(agent->IsDone(), number == 4);
    }

    // The swap walk comes before the results are read. 8, 24 and 32 are the fractions 0.25, 0.75
    // and 1 times 32. The second and third passes meet at 0.5 and give one run, from 8 to 20,
    // without a vertex at 16; the fourth gives its own, from 24 to 32.
    Walk(CreateAgents({"RealizeBoxAgent"_id, "VE_ItemBufferSwapAgent"_id}), *ListWorldOf({line}));
    EXPECT_THAT(VisibleLines(*line),
                ElementsAre(At(0, 0, 0.9f), At(0, 0), At(8, 0), At(20, 0), At(24, 0), At(32, 0, 0.9f)));
}

// Each mark is two segments of length 0.05 in a line list, so its corner appears twice. The end
// mark is the start mark turned by half a circle.
TEST(ItemBufferMarks, AStartMarkGoesUpThenRightAndAnEndMarkDownThenLeft) {
    const vec3f p(1, 2, 3);
    const struct {
        void (*add)(VertexBufferBuilder&, const vec3f&);
        std::vector<vec3f> positions;
    } cases[] = {
        {ItemBufferAgent::AddPolyStartMark,
         {p, p + vec3f(0, 0.05f, 0), p + vec3f(0, 0.05f, 0), p + vec3f(0.05f, 0.05f, 0)}},
        {ItemBufferAgent::AddPolyEndMark,
         {p, p - vec3f(0, 0.05f, 0), p - vec3f(0, 0.05f, 0), p - vec3f(0.05f, 0.05f, 0)}},
    };
    for (const auto& [add, positions] : cases) {
        VertexBufferBuilder builder;
        add(builder, p);
        ASSERT_EQ(builder.VertexCount(), 4);
        for (int vertex = 0; vertex < 4; ++vertex)
            EXPECT_LT(Length(builder.Position(vertex) - positions[vertex]), 1e-6f) << vertex;
    }
}

TEST_F(ItemBuffer, TheTestAgentPrintsAndTicksPolylines) {
    const auto mesh = MeshOf(EPrimitiveType::LineList, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 1, 2});
    const auto line = LineNode(mesh, {{0, 3}});

    testing::internal::CaptureStdout();
    WalkLines(Context(), *ListWorldOf({line}), {}, {CreateAgent("VE_ConnectivityTestAgent"_id)});
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::StartsWith("\nStart Connectivity 3\nCI: s: 0 e: 3 ri "));

    // The ticks are 0.02 long and continue the outer segments: the first segment runs along x, so
    // its tick starts at x = -0.02; the last runs along y, so its tick ends at y = 1.02.
    const std::vector<vec3f> ticked{{-0.02f, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0},
                                    {1, 0, 0},      {1, 1, 0}, {1, 1, 0}, {1, 1 + 0.02f, 0}};
    EXPECT_EQ(CornersOf(*mesh), ticked);
}

} // namespace
} // namespace QEL::Graphics
