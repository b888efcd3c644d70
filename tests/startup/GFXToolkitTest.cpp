/*
 * Starts and stops the toolkit and checks what it registers, in which order it lets go, and that
 * nothing stays behind. Starts are counted: each needs its own shut-down, and only the last one
 * takes the library down, so the tests keep them in pairs. The factory of prototypes is shared by
 * the whole process, and a test that leaves names in it would disturb the ones after it. Further
 * tests start under failing memory, beside prototypes that a host registered first, and with nodes
 * kept over several sessions.
 */
#include <qel/startup/GFXToolkit.h>

#include <qel/agents/debug/CellAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/consolidation/instancing/InstanceBufferBuilders.h>
#include <qel/effects/NamedFactoryObjects.h>
#include <qel/effects/itembuffer/ItemBufferAgents.h>
#include <qel/hiddenline/intersection/DisplayAgent.h>
#include <qel/hiddenline/intersection/IntersectionEdges.h>
#include <qel/pipeline/AAgent.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/serialization/SerializerFactory.h>
#include <qel/stages/renderers/StageRenderer.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/startup/Prototypes.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/fragments/SpaceFragments.h>
#include <qel/stylization/graph/StyleFragment.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/graph/StyleNames.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/toolkit/cache/AttributeCache.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/AllocationFaults.h>
#include <support/CapturedReports.h>
#include <support/DeviceTest.h>
#include <support/LiveObjects.h>
#include <support/Pictures.h>
#include <support/Scenes.h>
#include <support/StartedToolkit.h>

#include <gmock/gmock.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;

using Type = EParameterType;

// Copies the names, because the registry's own list is empty after the last shut-down and the
// tests still compare against it then.
std::vector<const UString*> RegisteredNames() {
    return {RegisteredPrototypeNames().begin(), RegisteredPrototypeNames().end()};
}

/// Leaves matrices and client states in the pool of traversal states.
void WalkASmallScene() {
    const auto leaf = BoxNode({1, 0, 0});
    const auto group = GroupOf(Make<SingleNodeWorld>(), {leaf}, mat4f::Scaling(2));
    EXPECT_TRUE(StateAt(*Make<ADrawContext>(), {group, leaf})->Attach(SelectionState::InterfaceID()));
}

TEST(GFXToolkit, PrototypesExistFromTheFirstStartToTheLastStop) {
    // A shut-down without a start answers false, as does one too many further down.
    EXPECT_FALSE(GFXToolkit::Shutdown());

    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(GFXToolkit::Initialize());
        const auto names = RegisteredNames();
        EXPECT_THAT(names, testing::IsSupersetOf({"TraversalStateList"_id, "QEL::Graphics::SelectionState"_id}));

        // A second start registers nothing anew. It only raises the count, so the first of the two
        // shut-downs must leave every prototype usable.
        ASSERT_TRUE(GFXToolkit::Initialize());
        EXPECT_EQ(RegisteredNames(), names);
        EXPECT_TRUE(GFXToolkit::Reset());
        EXPECT_TRUE(GFXToolkit::Shutdown());

        for (const UString* name : names) {
            const auto prototype = ObjModel::Factory().Find(name);
            const auto clone = ObjModel::Factory().Create(name);
            ASSERT_TRUE(clone) << name->Chars();
            // Asking the factory for an object gives a copy of the prototype. These two names are
            // the exception and give the registered object itself, so everyone who asks shares it.
            EXPECT_EQ(clone == prototype, name == "StylizationEngine"_id || name == "SystemFragmentManager"_id)
                << name->Chars();
            EXPECT_EQ(clone->ClassName(), prototype->ClassName());
        }

        EXPECT_TRUE(GFXToolkit::Shutdown());
        EXPECT_FALSE(GFXToolkit::Shutdown());
        // The names themselves are still readable after the library is down; only their entries in
        // the factory are gone.
        for (const UString* name : names)
            EXPECT_FALSE(ObjModel::Factory().Contains(name)) << name->Chars();
    }
}

/// A parameter that an agent's prototype carries from the start: in its parameter set, or, with a leading '>', in
/// its results.
struct Carried {
    const char* name;
    EParameterType type;
};

/// The names hosts and scripts know, in the order of their registration, with what agents carry. Keys of a class's
/// own id are also the prototype's class name.
const struct {
    const char* name;
    // Left empty, this means that the row does not check parameters, not that the agent has none.
    std::vector<Carried> parameters = {};
    // Left false, the class name is simply not compared; it may still be the same as the key.
    bool isClassID = false;
} kPrototypes[] = {
    {"CellAgent"},
    {"ConsolidationAgent"},
    {"ConsolidationFilterAgent", {}, true},
    {"DebugRangeAgent",
     {{"First Object Drawn", Type::Int}, {"Last Object Drawn", Type::Int}, {"Count Cells in Range", Type::Bool}}},
    {"DepthMapAgent", {{"DepthMapHiddenLine", Type::Object}}},
    {"DrawAgent"},
    {"DrawFilterAgent"},
    {"DrawOrderZAgent"},
    {"EntityAgent"},
    {"FrustumAgent"},
    {"HiddenLineAgent", {{"DepthMapHiddenLine", Type::Object}}},
    {"HWPickAgent",
     {{"RenderItems List", Type::Object}, {"RenderNodes List", Type::Object}, {"Effect", Type::CountedObject}}},
    {"ImageInstanceAgent"},
    {"ImposterAgent"},
    {"Instancing.OccurrenceAgent"},
    {"Instancing.OccurrenceCreationFilterAgent"},
    {"LightFrustumAgent"},
    {"LightOcclusionAgent"},
    {"LineStyleCache"},
    {"LODAgent", {{"LOD Strategy", Type::CountedObject}}},
    {"LODConsolidation.OccurrenceAgent"},
    {"LODConsolidation.OccurrenceCreationFilterAgent"},
    {"LODConsolidation.PreConsolidationAgent", {}, true},
    {"LODConsolidation.LODConsoildationAgent", {}, true},
    {"OcclusionAgent"},
    {"OutputAgent"},
    {"RealizeBoxAgent"},
    {"RegionCullingAgent", {{"Selection Context", Type::Object}}},
    {"RenderList"},
    {"ScriptPipeRenderer"},
    {"SelectionFilterAgent"},
    {"SelectionLODAgent", {{"LOD Strategy", Type::CountedObject}}},
    {"ShadowCastingFilterAgent"},
    {"SwapAgent"},
    {"SWPickAgent", {{"Selection Context", Type::Object}, {"Intersection List", Type::Object}}},
    {"StylizationEngine"},
    {"SymbolOcclusionAgent", {}, true},
    {"TextureAgent"},
    {"TransparencyAgent"},
    {"LinesOnlyAgent"},
    {"FacesOnlyAgent"},
    {"LineIDAgent", {{">LineCount", Type::Int}}},
    {"VectorSerializationAgent", {{"VectorOutput", Type::CountedObject}, {"HLRParameters", Type::CountedObject}}},
    {"TraversalStateList", {}, true},
    {"QEL::Graphics::SelectionState", {}, true},
    {"SystemFragmentManager"},
    {"LuaInterpreter"},
    {"LuaFragment"},
};

TEST(GFXToolkit, RegistersEveryPrototypeInTheKnownOrder) {
    const StartedToolkit toolkit;
    // The default style fragments follow them.
    const auto names = RegisteredNames();
    // Must hold before the loop indexes `names` by row. There are more names than rows, as the
    // style fragments come after them.
    ASSERT_GE(names.size(), std::size(kPrototypes));

    for (std::size_t i = 0; i < std::size(kPrototypes); ++i) {
        const auto& expected = kPrototypes[i];
        // Compares interned names by pointer and stops at the first mismatch: one name missing or
        // out of place would shift every row after it.
        ASSERT_EQ(names[i], InternA(expected.name)) << "row " << i + 1 << ", " << expected.name;

        const auto prototype = ObjModel::Factory().Find(names[i]);
        if (expected.isClassID) {
            EXPECT_EQ(prototype->ClassName(), names[i]);
        }
        if (expected.parameters.empty()) continue;

        // Only rows with parameters have to be agents. Others, such as the list of traversal
        // states, are registered too but are not cast.
        const auto* agent = InterfaceCast<AAgent>(prototype.Get());
        ASSERT_NE(agent, nullptr) << expected.name;
        for (const auto& [parameter, type] : expected.parameters) {
            const bool isResult = parameter[0] == '>';
            const AParameterSet& set = isResult ? agent->Results() : agent->Parameters();
            // Skips the marker by moving the pointer one character on: ">LineCount" is looked up
            // as "LineCount" in the results.
            const AParameter* carried = set[InternA(parameter + (isResult ? 1 : 0))];
            ASSERT_NE(carried, nullptr) << expected.name << " " << parameter;
            EXPECT_EQ(carried->Type(), type) << expected.name << " " << parameter;
        }
    }

    // Follows what it finds without checking, so it is meant for parameters that the loop above
    // has already found; a missing one ends the test there.
    const auto parameterOf = [](const char* prototype, const char* name) {
        return (
            *InterfaceCast<AAgent>(ObjModel::Factory().Find(InternA(prototype)).Get())->Parameters()[InternA(name)]);
    };
    EXPECT_EQ(parameterOf("DebugRangeAgent", "First Object Drawn").AsInt(), 0);
    EXPECT_EQ(parameterOf("DebugRangeAgent", "Last Object Drawn").AsInt(), 999999999);
    EXPECT_FALSE(parameterOf("DebugRangeAgent", "Count Cells in Range").AsBool());
    for (const char* agent : {"LODAgent", "SelectionLODAgent"})
        EXPECT_TRUE(parameterOf(agent, "LOD Strategy").AsObject<PixelBasedLODStrategy>()) << agent;
}

TEST(GFXToolkit, StartsTheOtherPartsAfterThePrototypesInTheirOrder) {
    const StartedToolkit toolkit;
    const auto names = RegisteredNames();
    ASSERT_GT(names.size(), std::size(kPrototypes));
    // The first name after the table shows where the next part of the start-up begins.
    EXPECT_EQ(names[std::size(kPrototypes)], ToStylizationDataTypeFragment::InterfaceID());

    // The visual effects, the margin procedures, the viewport fragments and the compose-region fragment.
    const char* const effects[] = {
        "VE_LineBufferAgent",     "VE_ItemBufferAgent",   "VE_ItemBufferSwapAgent",   "VE_ConnectivityTestAgent",
        "VE_RawSceneFilterAgent", "VE_SortRenderListByZ", "SetDrawCallback",          "OITCallback",
        "VE_PhysicalSkyQuad",     "VE_ReflectCamera",     "VE_GroundPlane",           "VE_BackgroundGradient",
        "VE_BackgroundImage",     "VE_SkyBackground",     "IBLImageGeneratorFragment"};
    // The margin procedures are checked by their number, their ending and the first name. One
    // added or removed changes this count and must be entered here.
    constexpr std::size_t kMargins = 71;
    const char* const viewport[] = {"FrameRatePressure",
                                    "LODSelector",
                                    "LODAdjustor",
                                    "SceneEffectScheme",
                                    "LightingScheme",
                                    "ShadowScheme",
                                    "ShadowMapRendererFragment",
                                    "ViewportFragment",
                                    "LightCullingFragment",
                                    "VE_BackingStore",
                                    "VE_EvaluateFragment",
                                    "ViewportRenderGraph",
                                    "VE_CopyRegion"};
    std::vector<std::string> named;
    for (const UString* name : NamedFactoryObjects())
        named.push_back(ToUTF8(name));
    // Gives 15 + 71 + 13 = 99 names. It has to stop the test on a mismatch, because the slices
    // below rely on the length: effects at 0 to 14, margins at 15 to 85, viewport at 86 to 98.
    ASSERT_EQ(named.size(), std::size(effects) + kMargins + std::size(viewport));

    const auto margins = std::span(named).subspan(std::size(effects), kMargins);
    EXPECT_THAT(std::span(named).first(std::size(effects)), testing::ElementsAreArray(effects));
    EXPECT_THAT(margins, testing::Each(testing::EndsWith("_TileMargin")));
    EXPECT_EQ(margins.front(), "VE_Blur_TileMargin");
    EXPECT_THAT(std::span(named).last(std::size(viewport)), testing::ElementsAreArray(viewport));

    // The graph does not show up in the list of named objects compared above, so the factory is
    // asked for it directly.
    EXPECT_TRUE(ObjModel::Factory().Contains("IntersectionEdgesFragmentGraph"_id));
}

/// What the library let go of, in order.
std::vector<std::string> gReleased;

/// Notes its label in `gReleased` when it dies.
template <class Base, ClassId Id>
class Witness : public Identified<Witness<Base, Id>, Base, Id> {
public:
    explicit Witness(std::string label) : mLabel(std::move(label)) {}
    // The label is written at the moment of destruction, so the list gives the order in which the
    // last references went.
    ~Witness() override { gReleased.push_back(mLabel); }

private:
    std::string mLabel;
};

using PrototypeWitness = Witness<ARefCounted, "ShutDownWitness">;

/// A client state whose copies in the pool of traversal states are witnesses; the prototype itself is none.
class PooledWitness : public Identified<PooledWitness, ClientTraversalState, "ShutDownPooledWitness"> {
public:
    explicit PooledWitness(bool isPrototype = false) : mIsPrototype(isPrototype) {}
    // The prototype is removed from the factory before the shut-down, and it would write its label
    // then, too early.
    ~PooledWitness() override {
        if (!mIsPrototype) gReleased.emplace_back("traversal states");
    }

    // Copies are made with the flag off, so each of them is a witness.
    AutoPtr<ClientTraversalState> Acquire() const override { return Make<PooledWitness>(); }
    void Reset(const ClientTraversalState&) override {}
    void CopyFrom(const ClientTraversalState&) override {}
    void Activate(ADrawContext&) override {}
    void Clear() override {}

private:
    bool mIsPrototype;
};

/// Puts a witness wherever the last shut-down must let go of something, the style engine among them.
void PlantWitnesses() {
    Instancing::InstanceBufferBuilderCache::Instance().Add(
        "ShutDown.Builder"_id,
        Make<Witness<Instancing::SolidInstanceBufferBuilder, "ShutDownBuilderWitness">>("instance builders"));
    AddFactoryObject("ShutDown.Prototype"_id, Make<PrototypeWitness>("prototypes"));

    // The engine that `Sys` holds goes first, then the factory's is replaced, and only then is
    // `Sys` asked for one again. In another order it could go on holding the real engine, and the
    // witness would go with the prototypes.
    Sys::ClearStyleEngine();
    ObjModel::Factory().ReplaceObject("StylizationEngine"_id, Make<PrototypeWitness>("style engine"));
    ASSERT_NE(Sys::StyleEngine(), nullptr);

    AddNamedFactoryObject("ShutDown.Effect"_id, Make<PrototypeWitness>("visual effects"));
    // Makes sure that there is a real graph to replace, so the witness stands in the place that
    // the shut-down clears.
    ASSERT_TRUE(ObjModel::Factory().Contains("IntersectionEdgesFragmentGraph"_id));
    ObjModel::Factory().ReplaceObject("IntersectionEdgesFragmentGraph"_id,
                                      Make<PrototypeWitness>("intersection edges"));

    ObjModel::Factory().AddObject("ShutDown.ClientState"_id, Make<PooledWitness>(true));
    // The state is dropped at once and goes back to the pool with its copy of the witness. The
    // prototype can then leave the factory, and the copy in the pool is what remains to be
    // released.
    ASSERT_TRUE(TraversalState::NewTraversalState(std::array{"ShutDown.ClientState"_id}));
    ObjModel::Factory().RemoveObject("ShutDown.ClientState"_id);

    Serialization::SerializerFactory::Instance().AddSerializer(
        "ShutDown.Serializer"_id, Make<Witness<Serialization::Serializer, "ShutDownSerializerWitness">>("serializers"));
    // The plus sign turns the lambda, which captures nothing, into a plain function pointer.
    Sys::AddShutdownCallback(+[] { gReleased.emplace_back("device library"); });
}

TEST(GFXToolkit, TheLastShutdownTakesTheLibraryDownInItsOrder) {
    ASSERT_TRUE(GFXToolkit::Initialize());
    // Planted after the first start, since some witnesses replace objects that only a started
    // library has.
    PlantWitnesses();
    ASSERT_TRUE(GFXToolkit::Initialize());

    ASSERT_TRUE(GFXToolkit::Shutdown());
    // One start is still open, so this shut-down releases nothing. It also shows that planting the
    // witnesses has not written a label by itself.
    EXPECT_THAT(gReleased, testing::IsEmpty());

    ASSERT_TRUE(GFXToolkit::Shutdown());
    // Each label must appear once and in this place: a witness held too long, or released twice,
    // fails the comparison just as a changed order does.
    EXPECT_THAT(gReleased,
                testing::ElementsAre("instance builders", "prototypes", "style engine", "visual effects",
                                     "intersection edges", "traversal states", "serializers", "device library"));
}

/// Memory that runs out at any step of the start-up: it answers false with a report rather than throwing, and takes
/// down what it had started, its objects and the names that it had put into the factory, so that the next start-up
/// starts the library whole and the last shut-down takes it down.
TEST(GFXToolkit, AStartUpThatRunsOutOfMemoryAnswersFalseAndLeavesTheNextWhole) {
    // Some of the device library's own, which are no prototypes of the toolkit's.
    const UString* const deviceNames[] = {"shadowerOmni"_id, "environmentReflectionsLatLong"_id,
                                          "environmentAmbientLatLong"_id};
    // Lists the toolkit's prototypes and adds those of the device library that the factory holds,
    // so an empty result means that both parts are gone.
    const auto registered = [&] {
        std::vector<const UString*> found = RegisteredNames();
        for (const UString* name : deviceNames)
            if (ObjModel::Factory().Contains(name)) found.push_back(name);
        return found;
    };
    // The first session also makes what the process keeps for good.
    ASSERT_TRUE(GFXToolkit::Initialize());
    // The measure for each recovered session: the same names in the same order as in a start that
    // nothing disturbed.
    const std::vector<const UString*> whole = registered();
    ASSERT_TRUE(GFXToolkit::Shutdown());

    int refused = 0;
    // Lets one more allocation succeed in each round: none at 0, then one, and so on, so the
    // failure moves through the start-up step by step. The loop ends when memory suffices for the
    // whole start.
    for (std::size_t count = 0;; ++count) {
        SCOPED_TRACE(count);
        const CapturedReports reports;
        // Spans the refused start and the whole session after it, so objects left over from either
        // are noticed in the round that left them.
        const LiveObjects<> counted;
        bool started = false;
        bool thrown = false;
        {
            // Gathers the report while memory is gone, and tells it once there is some again.
            const FoldedErrors fold;
            // Declared after `fold` and so destroyed before it: memory is back by the time the
            // gathered report is told.
            const auto out = MemoryRunsOut::AfterAllocations(count);
            // Only notes the outcome. The checks wait until after this block, because they may
            // need memory themselves.
            thrown = HasThrown([&] { started = GFXToolkit::Initialize(); });
        }
        EXPECT_FALSE(thrown) << count;
        if (started) {
            EXPECT_TRUE(GFXToolkit::Shutdown());
            break;
        }
        ++refused;
        EXPECT_THAT(reports.Errors(), testing::ElementsAre(testing::HasSubstr("out of memory"))) << count;
        // A refused start is not counted, so there is nothing to shut down, and the names it had
        // already put into the factory must be gone too.
        EXPECT_FALSE(GFXToolkit::Shutdown()) << count;
        EXPECT_THAT(registered(), testing::IsEmpty()) << count;

        ASSERT_TRUE(GFXToolkit::Initialize()) << count;
        EXPECT_EQ(registered(), whole) << count;
        ASSERT_TRUE(GFXToolkit::Shutdown()) << count;
        EXPECT_THAT(registered(), testing::IsEmpty()) << count;
        // One leftover spoils every later step.
        if (testing::Test::HasFailure()) break;
    }
    // Keeps the test from passing on nothing: if the shortage did not reach the start-up, the
    // first round would succeed and end the loop at once.
    EXPECT_GT(refused, 3);
}

TEST(GFXToolkit, ASessionLeavesNothingAlive) {
    // The toolkit is shut down at the end of the lambda, so a session is complete before anything
    // is counted.
    const auto session = [] {
        const StartedToolkit toolkit;
        WalkASmallScene();
    };
    // The first one also makes what the process keeps for good, such as the shared identity.
    session();

    // Counting begins after the first session, as that one's lasting objects would otherwise look
    // like leaks.
    const LiveObjects<> counted;
    const LiveObjects<AttributeCache> caches;
    session();
}

TEST(GFXToolkit, NodesAndStatesMayOutliveIt) {
    const LiveObjects<SelectionState> selectionStates;
    AutoPtr<GeometryNode> node;
    TraversalStatePtr state;

    // Declared last, so it is shut down first, while `node` and `state` are still alive. They go
    // next, and the count of selection states, declared first, ends after all of them.
    const StartedToolkit toolkit;
    node = BoxNode();
    state = TraversalState::NewTraversalState();
    state->Attach(SelectionState::InterfaceID());
}

/// The library's start-up finds these names taken, so its shut-down must leave them to the host, and a second session
/// must find them as the first did.
TEST(GFXToolkit, LeavesAHostsPrototypesUnderItsOwnNamesToTheHost) {
    // One host object for each of several parts of the start-up: an ordinary prototype, the shared
    // engine, a visual effect, and the graph and agent for intersection edges. The vector of pairs
    // keeps its own references for the comparisons.
    const std::pair<const UString*, AutoPtr<IClone>> hosts[] = {
        {"CellAgent"_id, Make<CellAgent>()},
        {"StylizationEngine"_id, Make<StylizationEngine>()},
        {"VE_ItemBufferAgent"_id, Make<ItemBufferAgent>()},
        {IntersectionEdges::GraphName(), Make<FragmentGraph>()},
        {IntersectionEdges::DisplayAgent::InterfaceID(), Make<IntersectionEdges::DisplayAgent>()},
    };
    for (const auto& [name, prototype] : hosts)
        ASSERT_TRUE(ObjModel::Factory().AddObject(name, prototype));

    for (int session = 0; session < 2; ++session) {
        ASSERT_TRUE(GFXToolkit::Initialize());
        for (const auto& [name, prototype] : hosts)
            EXPECT_EQ(ObjModel::Factory().Find(name), prototype) << name->Chars() << " in session " << session;
        // A name the host already holds must not enter the toolkit's own list, since that list
        // tells the shut-down what to remove.
        EXPECT_EQ(std::ranges::count(RegisteredPrototypeNames(), "CellAgent"_id), 0);
        ASSERT_TRUE(GFXToolkit::Shutdown());
        for (const auto& [name, prototype] : hosts)
            EXPECT_EQ(ObjModel::Factory().Find(name), prototype) << name->Chars() << " after session " << session;
    }
    // Success shows that the entries were still there after two sessions, and it leaves the
    // factory as the next test expects it.
    for (const auto& [name, prototype] : hosts)
        EXPECT_TRUE(ObjModel::Factory().RemoveObject(name));
}

/// A node kept from one session to the next keeps its style graph, whose engine input the first draw filled. The
/// shut-down frees that session's engine, so the next session's draws must give the graph its own.
TEST(GFXToolkit, AStyleGraphKeptForTheNextSessionDrawsWithThatSessionsEngine) {
    // World and line are made outside the loop and so outlive each session's toolkit and device.
    const auto world = Make<BSPWorld>();
    const auto line = Make<GeometryNode>();
    const std::vector<vec3f> points{{-0.5f, 0, 0.5f}, {0.5f, 0.2f, 0.5f}};
    line->RenderGeometry(LineStripOf<float>(points).Get());
    world->Add(line.Get());

    for (int session = 0; session < 2; ++session) {
        // Shut down at the end of each round. The device and the stage are declared after it and
        // are gone by then.
        const StartedToolkit toolkit;
        InitStyleGraphs();
        // Attached in the first round only. The second has to draw with the same graph, whose
        // engine input still comes from the session that has ended.
        if (session == 0)
            line->AttachedStyleGraph(ObjModel::Factory().Create<StyleGraph>(StyleGraphs::JitterGraph()).Get());
        const TestDevice device;
        // Renewed in each round, unlike the graph, because the effect instance is acquired for
        // that round's device.
        line->EffectInst(StyleFragment::AcquireEffectInst(ADrawContext(&device.Device()), 0xFFFFFFFF).Get());

        const auto stage = Make<Draw3dStage>(&device.Device());
        ASSERT_TRUE(stage->Initialize(true));
        stage->SetArgument("World"_id, AutoPtr<IWorld>(world));
        stage->SetArgument("Camera"_id, Make<ARenderCamera>());
        stage->SetArgument("Target"_id, device.ColorTarget());
        stage->SetArgument("DepthStencil"_id, device.DepthTarget());
        stage->Arguments()["BackgroundColor"_id]->AsFloat4(kBlack);
        EXPECT_TRUE(Make<StageRenderer>(&device.Device(), stage)->RenderFrame()) << "session " << session;

        // Some pixels must differ from black: a frame that succeeds without drawing the line would
        // not show that the graph works with the new engine.
        EXPECT_GT(CountDifferences(device.Picture(), FilledImage(64, 64, kBlack)), 20) << "session " << session;
        const AParameter& engine = *line->AttachedStyleGraph()->Inputs()[StyleParameters::SymbolEngine()];
        // The input is filled while drawing, so it is read after the frame and compared with the
        // engine of the running session.
        EXPECT_EQ(engine.AsObject<StylizationEngine>(), StylizationEngine::Current()) << "session " << session;
    }
}

} // namespace
} // namespace QEL::Graphics
