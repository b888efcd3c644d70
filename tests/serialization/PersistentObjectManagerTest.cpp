#include <qel/serialization/scene/PersistentObjectManager.h>

#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/nodes/billboard/Billboard.h>
#include <qel/nodes/points/PointNodes.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/AWorld.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/OrderedWorld.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>
#include <support/FunctionAgent.h>
#include <support/LiveObjects.h>
#include <support/Meshes.h>
#include <support/RoundTrip.h>
#include <support/Shell.h>
#include <support/WorldTest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>

using namespace QEL;
using namespace QEL::Serialization;
using namespace QEL::Testing;
using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

/// Stores nothing but the object's identity.
template <class T>
struct BareSerializer : SerializerOf<BareSerializer<T>, T> {
    std::string_view GetDataStoreID() const override { return "world"; }
    void Fields(T&, Record&) {}
};

struct DashedGraphSerializer : SerializerOf<DashedGraphSerializer, StyleGraph> {
    void Fields(StyleGraph& graph, Record& record) {
        if (record.IsReading()) graph.Inputs().Declare("Dash"_id, 1);
    }
};

struct ItemPlacementSerializer : SerializerOf<ItemPlacementSerializer, RenderItem> {
    ItemPlacementSerializer() { mResourceTracking = false; }

    void Fields(RenderItem& item, Record& record) {
        if (const auto matrix = record.Field("Matrix", SharedMatrix::ValuesOf(item.WorldMatrix())))
            item.WorldMatrix(Make<SharedMatrix>(*matrix).Get());
    }
};

struct CallLog : SerializerCallBack {
    void BeforeSerialize(Serializer*, SerializationContext&) override { calls += '('; }
    void AfterSerialize(Serializer*, SerializationContext&) override { calls += ')'; }
    void BeforeDeSerialize(Serializer*, SerializationContext&) override { calls += '['; }
    void AfterDeSerialize(Serializer*, SerializationContext&) override { calls += ']'; }

    std::string calls;
};

/// A short text as an archive stores it: its count of UTF-16 units, then the units.
std::string ArchivedText(std::string_view characters) {
    std::string bytes{char(characters.size()), 0, 0, 0};
    for (const char character : characters)
        bytes += {character, 0};
    return bytes;
}

AutoPtr<GeometryNode> NodeAt(float x) {
    const auto node = Make<GeometryNode>();
    node->WorldMatrix(MovedBy({x, 0, 0}).Get());
    node->WorldBox(SBox3({x, 0, 0}, {x + 1, 1, 1}));
    return node;
}

mat4f Shift(float x) {
    return *MovedBy({x, 0, 0});
}

float XOf(const ARenderNode& node) {
    return SharedMatrix::ValuesOf(node.WorldMatrix()).Origin().x;
}

void Gather(const IteratorPtr& iterator, std::vector<ARenderNode*>& nodes) {
    if (!iterator) return;

    iterator->MoveFirst({});
    while (ISpatialNode* node = iterator->MoveNext()) {
        if (node->IsCell())
            Gather(node->GetIterator(), nodes);
        else
            nodes.push_back(node->RenderNode());
    }
}

/// From left to right.
std::vector<ARenderNode*> NodesOf(IWorld& world) {
    std::vector<ARenderNode*> nodes;
    Gather(world.GetIterator(ESceneFilter::Raw), nodes);
    std::ranges::sort(nodes, {}, [](ARenderNode* node) { return XOf(*node); });
    return nodes;
}

/// "1 2:BSPWorld{3 }" is a node at x = 1, and a group at 2 that holds one at 3.
std::string Outline(IWorld& world) {
    std::string outline;
    for (ARenderNode* node : NodesOf(world)) {
        outline += std::to_string(int(XOf(*node)));
        if (const auto* group = InterfaceCast<GroupNode>(node); group && group->World())
            outline += ':' + ToUTF8(group->World()->ClassName()) + '{' + Outline(*group->World()) + '}';
        outline += ' ';
    }
    return outline;
}

class Scenes : public testing::TestWithParam<Road> {
protected:
    bool IsArchive() const { return GetParam() == Road::Archive; }
    bool Save(const AutoPtr<IWorld>& world) {
        mSaver.World(world.Get());
        return mSaver.SaveWorld(mFile.Path().c_str(), IsArchive(), RoundTrip::kScene);
    }
    bool Load(const wchar_t* scene = RoundTrip::kScene) {
        return mLoader.LoadWorld(mFile.Path().c_str(), IsArchive(), scene);
    }
    IWorld& Loaded() const { return *mLoader.World(); }

    const LiveObjects<> mLive;
    const StartedToolkit mToolkit;
    CapturedReports mReports;
    RoundTrip mFile{GetParam()};
    PersistentObjectManager mSaver{nullptr, nullptr};
    PersistentObjectManager mLoader{nullptr};
};

using PackageScenes = Scenes;
using ArchiveScenes = Scenes;

} // namespace

/// Every node and group, at every depth, has the matrix of the other.
void ExpectSameMatrices(IWorld& loaded, IWorld& saved) {
    const auto nodes = NodesOf(loaded), expected = NodesOf(saved);
    ASSERT_EQ(nodes.size(), expected.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        EXPECT_EQ(SharedMatrix::ValuesOf(nodes[i]->WorldMatrix()), SharedMatrix::ValuesOf(expected[i]->WorldMatrix()))
            << i;
        const auto* group = InterfaceCast<GroupNode>(nodes[i]);
        const auto* original = InterfaceCast<GroupNode>(expected[i]);
        ASSERT_EQ(!group, !original) << i;
        if (group && group->World() && original->World()) ExpectSameMatrices(*group->World(), *original->World());
    }
}

TEST_P(Scenes, NestedEmptyAndSharedGroupsComeBack) {
    const auto twice = NodeAt(9);
    const auto innermost = GroupOf(ListWorldOf(), {NodeAt(7), twice}, Shift(6));
    mat4f turned = mat4f::Rotation(1, 0.5f);
    turned.Origin({4, 0, 0});
    const auto middle = GroupOf(BSPWorldOf(), {NodeAt(5), innermost}, turned);
    const auto shared = ListWorldOf({NodeAt(8)});
    const auto world = ListWorldOf({GroupOf(ListWorldOf(), {middle}, Shift(1)), GroupOf(BSPWorldOf(), {}, Shift(2)),
                                    GroupOf(shared, {}, Shift(3)), GroupOf(shared, {}, Shift(4)), innermost, twice});
    ASSERT_TRUE(Save(world) && Load());

    EXPECT_EQ(Outline(Loaded()), Outline(*world));
    ExpectSameMatrices(Loaded(), *world);
    EXPECT_TRUE(Near(Loaded().WorldBox(0), world->WorldBox(0)));

    const auto nodes = NodesOf(Loaded());
    ASSERT_EQ(nodes.size(), 6u);
    const auto worldOf = [&](int i) { return InterfaceCast<GroupNode>(nodes[i])->World(); };
    EXPECT_EQ(worldOf(2), worldOf(3));
    EXPECT_EQ(NodesOf(*worldOf(4)).back(), nodes[5]);
}

TEST_P(Scenes, AGroupsWorldKeepsItsClass) {
    const auto world = ListWorldOf({
        GroupOf(Make<SingleNodeWorld>(), {NodeAt(2)}, Shift(1)),
        GroupOf(Make<LODConsolidatedWorld>(), {NodeAt(4), GroupOf(ListWorldOf(), {NodeAt(6)}, Shift(5))}, Shift(3)),
    });
    ASSERT_TRUE(Save(world) && Load());
    EXPECT_EQ(Outline(Loaded()), Outline(*world));
}

/// The x of each node, groups included, in the order in which a serial walk visits them.
std::string WalkOrder(IWorld& world) {
    std::string order;
    APipeline pipeline;
    pipeline.Agents().push_back(
        Observer([&](TraversalState& state) { order += std::to_string(int(XOf(*state.RenderNode()))) + ' '; }));
    ADrawContext context;
    pipeline.Run(context, TraversalState::NewTraversalState(), &world);
    return order;
}

/// A walk visits the nodes of a group after those that share its leaf: as a render list, or with leaves of another
/// size, the world would be walked in another order, and in a drawing other nodes would lie on top.
TEST_P(Scenes, AGroupsOrderedWorldComesBackAsOneWithItsOrderAndItsShape) {
    const auto ordered = Make<OrderedWorld>(3, 2);
    for (const auto& node :
         ListOfNodes{NodeAt(5), GroupOf(BSPWorldOf(), {NodeAt(9)}, Shift(2)), NodeAt(1), NodeAt(7), NodeAt(4)})
        ordered->Add(node.Get());
    ASSERT_EQ(WalkOrder(*ordered), "5 2 1 9 7 4 ");
    ASSERT_TRUE(Save(ListWorldOf({GroupOf(ordered, {}, Shift(3)), GroupOf(ordered, {}, Shift(6))})));
    ASSERT_TRUE(Load());

    const auto groups = NodesOf(Loaded());
    ASSERT_EQ(groups.size(), 2u);
    const auto* loaded = InterfaceCast<OrderedWorld>(InterfaceCast<GroupNode>(groups[0])->World());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(InterfaceCast<GroupNode>(groups[1])->World(), loaded);
    EXPECT_EQ(WalkOrder(*InterfaceCast<GroupNode>(groups[0])->World()), "5 2 1 9 7 4 ");
    EXPECT_EQ(loaded->LeafCapacity(), 3);
    EXPECT_EQ(loaded->FanOut(), 2);
    EXPECT_TRUE(mReports.Errors().empty());
}

/// Holds a node as another thread's walk does while it visits it, as a drawing through a group that shares the world
/// would: until the save has begun to write as many nodes as given, or at most for a while.
struct HeldByAnotherWalk : SerializerCallBack {
    HeldByAnotherWalk(ARenderNode& held, int releasedAt) : releasedAt(releasedAt) {
        thread = std::thread([this, &held] {
            if (!held.TryMarkBusy()) return;
            isHeld = true;
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
                 written < this->releasedAt && std::chrono::steady_clock::now() < until;)
                std::this_thread::yield();
            held.ClearBusy();
        });
        while (!isHeld)
            std::this_thread::yield();
    }
    ~HeldByAnotherWalk() { thread.join(); }

    void BeforeSerialize(Serializer*, SerializationContext&) override { ++written; }
    void AfterSerialize(Serializer*, SerializationContext&) override {}
    void BeforeDeSerialize(Serializer*, SerializationContext&) override {}
    void AfterDeSerialize(Serializer*, SerializationContext&) override {}

    const int releasedAt;
    std::atomic<int> written = 0;
    std::atomic<bool> isHeld = false;
    std::thread thread;
};

/// The save waits for a node that another walk holds, where it would come back to it after its siblings: the order
/// is part of what an ordered world stores.
TEST_P(Scenes, AnOrderedWorldKeepsItsOrderWhenAnotherWalkHoldsANodeAsTheSaveComesToIt) {
    const auto ordered = Make<OrderedWorld>(8, 2);
    const ListOfNodes nodes{NodeAt(5), NodeAt(1), NodeAt(7), NodeAt(4)};
    for (const auto& node : nodes)
        ordered->Add(node.Get());
    ASSERT_EQ(WalkOrder(*ordered), "5 1 7 4 ");

    {
        // The group, the node at 5, and the next: the node held, or the one after it if the save passed it by.
        HeldByAnotherWalk held(*nodes[1], 3);
        mSaver.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(&held);
        ASSERT_TRUE(Save(ListWorldOf({GroupOf(ordered, {}, Shift(3))})));
        mSaver.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(nullptr);
    }
    ASSERT_TRUE(Load());
    const auto groups = NodesOf(Loaded());
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(WalkOrder(*InterfaceCast<GroupNode>(groups[0])->World()), "5 1 7 4 ");
}

/// A host's agent or hook may save the world in the middle of a walk of it, on the walking thread, which holds the
/// node being visited until the save returns: the save writes that node too, in its place.
TEST_P(Scenes, ASaveFromInsideAWalksVisitWritesTheNodeThatTheWalkHolds) {
    const ListOfNodes nodes{NodeAt(5), NodeAt(1), NodeAt(7)};
    const auto ordered = Make<OrderedWorld>(8, 2);
    for (const auto& node : nodes)
        ordered->Add(node.Get());
    const auto world = ListWorldOf({GroupOf(ordered, {}, Shift(3))});

    int saves = 0;
    const auto saveAtTheSecond = Observer([&](TraversalState& state) {
        if (state.mpNode == nodes[1].Get()) saves += Save(world) ? 1 : 0;
    });
    for (const bool multiThreaded : {false, true}) {
        APipeline walk({saveAtTheSecond});
        walk.MultiThreaded(multiThreaded);
        const auto context = Make<ADrawContext>();
        walk.Run(*context, TraversalState::NewTraversalState(), world.Get());
    }
    ASSERT_EQ(saves, 2);
    ASSERT_TRUE(Load());
    EXPECT_EQ(WalkOrder(*InterfaceCast<GroupNode>(NodesOf(Loaded())[0])->World()), "5 1 7 ");
}

/// These hold what a list of nodes cannot: merged meshes, or occurrence worlds that decide what is drawn.
TEST_P(Scenes, AGroupThatWouldHoldTheWorldItStandsInIsRefusedAndTheWorldSavesAsItWas) {
    // A world filled behind its own back, with `AddNode`, refuses such a group as `Add` does; still and moved alike.
    for (const mat4f& matrix : {mat4f(), Shift(3)}) {
        mReports.Clear();
        const auto world = BSPWorldOf({NodeAt(1)});
        const auto group = GroupOf(world, {}, matrix);
        auto& stored = *InterfaceCast<AWorld>(world.Get());
        EXPECT_FALSE(stored.AddNode(group.Get()));
        EXPECT_THAT(mReports.Errors(), testing::SizeIs(1));
        EXPECT_EQ(Outline(*world), "1 ");
        EXPECT_TRUE(Save(world));
    }
}

TEST_P(Scenes, AGroupsWorldOfAKindThatCannotBeStoredFailsTheSaveNamingIt) {
    using Occurrences::ListOfOccurrenceWorld, Occurrences::OccurrenceFilterWorld;
    ASSERT_TRUE(Save(ListWorldOf({NodeAt(1)})));
    const std::vector<std::pair<AutoPtr<IWorld>, std::string>> worlds = {
        {Make<ConsolidatedWorld>(nullptr), "ConsolidatedWorld"},
        {Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{Make<LODConsolidatedWorld>()}), "OccurrenceFilterWorld"},
        {Make<Graphics::Instancing::LODInstancingWorld>(), "LODInstancingWorld"},
    };
    for (const auto& [world, kind] : worlds) {
        mReports.Clear();
        world->Add(NodeAt(4).Get());
        EXPECT_FALSE(Save(ListWorldOf({NodeAt(2), GroupOf(world, {}, Shift(3))}))) << kind;
        EXPECT_THAT(mReports.Errors(), ElementsAre(AllOf(HasSubstr("scene.zip"), HasSubstr(kind)))) << kind;
    }
    ASSERT_TRUE(Load());
    EXPECT_EQ(Outline(Loaded()), "1 ");
}

/// A host's own world is saved with what a render list stores and loads as one does: into the loader's world, or a
/// new render list when the loader has none.
TEST_P(Scenes, AHostsWorldOfAnyClassLoadsIntoTheLoadersWorld) {
    using Occurrences::ListOfOccurrenceWorld, Occurrences::OccurrenceFilterWorld;
    // A filter world stores the nodes that the host added, from which its occurrence worlds are derived.
    const std::vector<AutoPtr<IWorld>> hosts = {
        BSPWorldOf(),
        Make<LODConsolidatedWorld>(),
        Make<ConsolidatedWorld>(nullptr),
        Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{Make<LODConsolidatedWorld>()}),
        Make<OccurrenceFilterWorld>(
            ListOfOccurrenceWorld{Make<Graphics::Instancing::LODInstancingWorld>(), Make<LODConsolidatedWorld>()}),
    };
    for (const auto& world : hosts) {
        world->Add(NodeAt(1).Get());
        world->Add(GroupOf(BSPWorldOf(), {NodeAt(3)}, Shift(2)).Get());
        const std::string saved = ToUTF8(world->ClassName());
        ASSERT_TRUE(Save(world)) << saved;

        for (const AutoPtr<IWorld>& into : {BSPWorldOf(), AutoPtr<IWorld>()}) {
            mLoader.World(into.Get());
            ASSERT_TRUE(Load()) << saved;
            ASSERT_TRUE(mLoader.World()) << saved;
            EXPECT_EQ(Outline(Loaded()), "1 2:BSPWorld{3 } ") << saved;
            if (into)
                EXPECT_EQ(&Loaded(), into.Get()) << saved;
            else
                EXPECT_TRUE(InterfaceCast<ARenderList>(&Loaded())) << saved;
        }
    }
    EXPECT_TRUE(mReports.Errors().empty());
}

/// Only whether a list is accelerated is stored: a loader's list that is accelerated keeps its own kind.
TEST_P(Scenes, AnAcceleratedListAcceleratesTheLoadersListUnlessItIsAlready) {
    using enum ARenderList::AccelerationType;
    const auto saved = Make<ARenderList>(nullptr, Locales);
    saved->Add(NodeAt(1).Get());
    ASSERT_TRUE(Save(saved));
    for (const auto& [into, loaded] : {std::pair{None, BSP}, {BSP, BSP}, {Locales, Locales}}) {
        const auto list = Make<ARenderList>(nullptr, into);
        mLoader.World(list.Get());
        ASSERT_TRUE(Load());
        EXPECT_EQ(list->Acceleration(), loaded) << int(into);
        EXPECT_EQ(Outline(*list), "1 ");
    }
}

/// The occurrences are derived from the host's nodes, which are what is stored.
TEST_P(Scenes, AFilterWorldsNodesFeedTheLoadersOccurrenceWorldsAgain) {
    using Occurrences::ListOfOccurrenceWorld, Occurrences::OccurrenceFilterWorld;
    const auto fedBySaver = Make<LODConsolidatedWorld>();
    const auto saved = Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{fedBySaver});
    saved->Add(BoxNode({-3, 0, 0}).Get());
    saved->Add(GroupOf(BSPWorldOf(), {BoxNode({4, 1, 0})}, Shift(2)).Get());
    ASSERT_TRUE(Save(saved));

    const auto fed = Make<LODConsolidatedWorld>();
    const auto loaded = Make<OccurrenceFilterWorld>(ListOfOccurrenceWorld{fed});
    mLoader.World(loaded.Get());
    ASSERT_TRUE(Load());
    EXPECT_EQ(loaded->Count(), 2);
    LODConsolidationCell &members = fed->ConsolidatedScene(), &savedMembers = fedBySaver->ConsolidatedScene();
    ASSERT_EQ(savedMembers.TotalMemberCount(), 2);
    EXPECT_EQ(members.TotalMemberCount(), 2);
    EXPECT_TRUE(Near(members.WorldBox(), savedMembers.WorldBox()));
}

TEST_P(Scenes, ANodePlacedAtInfinityCostsTheLoadNothing) {
    // Its box is not one that a load takes.
    const auto far = BoxNode();
    far->WorldMatrix(MovedBy({INFINITY, 0, 0}).Get());
    ASSERT_FALSE(far->WorldBox().IsEmpty());
    const auto world = ListWorldOf({NodeAt(1), far, NodeAt(3)});
    ASSERT_TRUE(Save(world));
    ASSERT_TRUE(Load());
    EXPECT_TRUE(mReports.Errors().empty());

    const auto nodes = NodesOf(Loaded());
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0]->WorldBox(), SBox3({1, 0, 0}, {2, 1, 1}));
    EXPECT_EQ(nodes[1]->WorldBox(), SBox3({3, 0, 0}, {4, 1, 1}));
    EXPECT_EQ(XOf(*nodes[2]), INFINITY);
    EXPECT_TRUE(nodes[2]->WorldBox().IsEmpty());
}

TEST_P(Scenes, NodesShareTheirAttachmentsAgainAndCallbacksRunOncePerNode) {
    SerializerFactory::Instance()
        .Add<BareSerializer<Billboard>, BareSerializer<GraphicScheme>, DashedGraphSerializer>();
    const auto billboard = Make<Billboard>();
    const auto scheme = Make<GraphicScheme>();
    const auto graph = Make<StyleGraph>();
    graph->Inputs().Declare("Gone"_id, 4);
    graph->Inputs().Declare("Dash"_id, 5);
    const auto planes = Make<XPlaneSet<float>>();
    planes->Add({0, 0, 2, -4});
    planes->Add({0, 1, 0, 3}, false);

    const ListOfNodes saved{NodeAt(1), GroupOf(ListWorldOf(), {}, Shift(2))};
    for (const auto& node : saved) {
        node->AttachedBillboard(billboard.Get());
        node->AttachedStyleGraph(graph.Get());
        node->ClippingPlanes(planes.Get());
        node->LocalGraphicScheme(scheme.Get());
    }
    CallLog log;
    mSaver.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(&log);
    mLoader.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(&log);
    mLoader.TraitCache().Acquire<WorldTrait>()->SetCallback(&log);
    ASSERT_TRUE(Save(ListWorldOf(saved)) && Load());
    EXPECT_EQ(log.calls, "()()[[][][]]");

    const auto nodes = NodesOf(Loaded());
    const auto attachments = [](const ARenderNode* node) {
        return std::array<void*, 4>{node->AttachedBillboard(), node->AttachedStyleGraph(), node->ClippingPlanes(),
                                    node->LocalGraphicScheme()};
    };
    ASSERT_EQ(nodes.size(), 2u);
    ASSERT_THAT(attachments(nodes[0]), testing::Each(testing::NotNull()));
    EXPECT_EQ(attachments(nodes[0]), attachments(nodes[1]));
    EXPECT_EQ(nodes[0]->AttachedStyleGraph()->Inputs()["Dash"_id]->AsInt(), 5);
    EXPECT_EQ((*nodes[0]->ClippingPlanes())[0], Plane<float>(0, 0, 1, -2));
    EXPECT_FALSE(nodes[0]->ClippingPlanes()->IsEnabled(1));
}

TEST_P(Scenes, NodesOfTheLibraryAndOfUnknownClassesAreLeftOut) {
    const auto internal = GroupOf(ListWorldOf(), {NodeAt(2)});
    internal->SetFlags(NodeFlags::MadeByConsolidation);
    const auto hidden = NodeAt(3);
    hidden->SetFlags(NodeFlags::Hidden);

    mLoader.World(BSPWorldOf({NodeAt(1)}).Get());
    const auto point = [] { return Make<PointNode<float>>(Make<Point<float>>(vec3f(1, 2, 3))); };
    ASSERT_TRUE(Save(ListWorldOf({internal, Make<BaseGroupNode>(), hidden, point(), point()})));
    // One warning for the save, naming each class left out and how many of its nodes.
    EXPECT_THAT(mReports.Warnings(),
                ElementsAre(AllOf(HasSubstr("3 left out of"), HasSubstr("scene.zip"), HasSubstr("BaseGroupNode (1)"),
                                  HasSubstr("PointNode<float> (2)"))));
    ASSERT_TRUE(Load());
    EXPECT_EQ(Outline(Loaded()), "1 3 ");
    mReports.Clear();
    ASSERT_TRUE(Save(ListWorldOf({hidden})));
    EXPECT_THAT(mReports.Warnings(), testing::IsEmpty());
}

TEST_P(Scenes, AFailedSaveSaysWhyAndLeavesTheEarlierFile) {
    ASSERT_TRUE(Save(ListWorldOf({NodeAt(1)})));

    const auto entity = Make<SharedMatrix>();
    const auto node = NodeAt(2);
    node->Entity(entity.Get());
    EXPECT_FALSE(Save(ListWorldOf({node})));
    EXPECT_THAT(mReports.Errors(), ElementsAre(AllOf(HasSubstr("scene.zip"), HasSubstr("SharedMatrix"))));
    EXPECT_FALSE(Save(nullptr));
    EXPECT_FALSE(mLoader.SaveWorld(L"/no/such/folder/a.zip", IsArchive(), L"Scene"));

    ASSERT_TRUE(Load());
    EXPECT_EQ(Outline(Loaded()), "1 ");
}

TEST_P(Scenes, AMissingFileOrAStoreCutAnywhereIsAFailureThatNamesTheFile) {
    EXPECT_FALSE(Load());
    EXPECT_THAT(mReports.Errors(), ElementsAre(HasSubstr("scene.zip")));

    const auto world = ListWorldOf({GroupOf(BSPWorldOf(), {NodeAt(1)})});
    for (std::size_t tenths = 0; tenths < 10; ++tenths) {
        ASSERT_TRUE(Save(world));
        const std::string whole = mFile.Stored("world");
        mFile.Tamper("world", whole, whole.substr(0, whole.size() * tenths / 10));

        mReports.Clear();
        EXPECT_FALSE(Load()) << tenths;
        EXPECT_THAT(mReports.Errors(), ElementsAre(HasSubstr("scene.zip")));
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, Scenes, BothRoads(), testing::PrintToStringParamName());

TEST_P(PackageScenes, APackageTakesFurtherWorldsOfAnyClass) {
    const auto world = Make<OrderedWorld>(2, 2);
    for (int x = 1; x <= 3; ++x)
        world->Add(NodeAt(x).Get());
    ASSERT_TRUE(Save(world));

    const auto package = DataDriver::NewPackage(mFile.Path(), EPackageOperation::Open);
    ASSERT_TRUE(mSaver.SaveWorld(package.Get(), RoundTrip::kScene) && mSaver.SaveWorld(package.Get(), L"Other"));
    ASSERT_TRUE(package->Save());

    ASSERT_TRUE(Load(L"Unknown") && Load());
    EXPECT_EQ(Outline(Loaded()), "1 1 2 2 3 3 ");
    const std::string listing =
        "unzip -tq " + ShellQuoted(ToUTF8(mFile.Path())) + " QEL/Scene/SceneRoot.xml QEL/Other/world.xml";
    EXPECT_EQ(std::system((listing + " >/dev/null").c_str()), 0);
}

TEST_P(PackageScenes, AnEmptyWorldHasNoPartForMeshes) {
    ASSERT_TRUE(Save(ListWorldOf()));
    EXPECT_THAT(mFile.Stored("world"), HasSubstr("ARenderList"));
    EXPECT_THAT(mFile.Stored("SceneRoot"), HasSubstr("<Root"));
    EXPECT_EQ(mFile.Stored("stream_mesh_000"), "");
    const std::string listing = "unzip -Z1 " + ShellQuoted(ToUTF8(mFile.Path()));
    EXPECT_EQ(std::system((listing + " | grep -q QEL/Scene/world.xml").c_str()), 0);
    EXPECT_NE(std::system((listing + " | grep -q stream_mesh").c_str()), 0);
}

TEST_P(PackageScenes, AnUnknownClassIsSkippedAndADamagedNodeCostsOnlyItself) {
    ASSERT_TRUE(Save(ListWorldOf({NodeAt(1), NodeAt(2), NodeAt(3)})));
    mFile.Tamper("world", ">GeometryNode<", '>' + std::string(10000, 'x') + '<');
    ASSERT_TRUE(Load());
    EXPECT_EQ(Outline(Loaded()), "2 3 ");
    // One warning, which names the class without all of it.
    EXPECT_THAT(mReports.Warnings(), ElementsAre(AllOf(HasSubstr("1 left out of"), HasSubstr("scene.zip"),
                                                       HasSubstr(std::string(100, 'x') + " (1)"))));
    EXPECT_LT(mReports.Warnings()[0].size(), 1000u);

    Loaded().Clear();
    mFile.Tamper("world", "2 0 0 3 1 1", "2 0");
    EXPECT_FALSE(Load());
    EXPECT_EQ(Outline(Loaded()), "3 ");
    EXPECT_THAT(mReports.Errors(), ElementsAre(HasSubstr("WorldBox")));
}

TEST_P(PackageScenes, AGroupCannotHoldTheWorldThatItBelongsTo) {
    const auto group = GroupOf(BSPWorldOf(), {});
    const auto world = ListWorldOf({group});
    ASSERT_TRUE(Save(world));
    mFile.Tamper("world", "store://" + Serializer::ResourceID(group->World()),
                 "store://" + Serializer::ResourceID(world.Get()));
    EXPECT_FALSE(Load());
}

TEST_P(PackageScenes, PublishedItemsCarryTheMatricesOfTheirGroups) {
    SerializerFactory::Instance().Add<ItemPlacementSerializer>();
    const auto shared = ListWorldOf({BoxNode({1, 0, 0})});
    const auto box = BoxNode({2, 0, 0});
    mSaver.World(ListWorldOf({box, box, GroupOf(shared, {}, Shift(10)), GroupOf(shared, {}, Shift(20))}).Get());

    const auto package = DataDriver::NewPackage(mFile.Path(), EPackageOperation::Create);
    ASSERT_TRUE(mSaver.PublishRenderItems(package.Get(), L"Items"));
    EXPECT_EQ(mSaver.TraitCache().Find(WorldTrait::Key()), nullptr) << "a trait made for the call goes with it";
    const auto kept = mSaver.TraitCache().Acquire<WorldTrait>();
    ASSERT_TRUE(mSaver.PublishRenderItems(package.Get(), L"Again"));
    EXPECT_EQ(mSaver.TraitCache().Find(WorldTrait::Key()), kept);
    EXPECT_EQ(kept->PublishMode(), ESerializationMode::Nodes);
    // A trait of another class that the host put in its place stays, and the world is published as it says.
    mSaver.TraitCache().Add(WorldTrait::Key(), Make<RenderNodeTrait>());
    EXPECT_TRUE(mSaver.PublishRenderItems(package.Get(), L"Other"));
    EXPECT_TRUE(InterfaceCast<RenderNodeTrait>(mSaver.TraitCache().Find(WorldTrait::Key())));

    mLoader.World(ListWorldOf().Get());
    ASSERT_TRUE(mLoader.LoadRenderItems(package.Get(), L"Items"));
    EXPECT_EQ(Outline(Loaded()), "2 2 11 21 ");
}

/// A manager's world is published with what a render list stores, whatever its class, so an ordered world comes back
/// into the loader's world as a list's does, its nodes included.
TEST_P(PackageScenes, PublishedItemsOfAnOrderedWorldLoadIntoTheLoadersWorld) {
    SerializerFactory::Instance().Add<ItemPlacementSerializer>();
    const auto ordered = Make<OrderedWorld>(2, 2);
    for (const auto& node : ListOfNodes{BoxNode({1, 0, 0}), BoxNode({2, 0, 0}), BoxNode({3, 0, 0})})
        ordered->Add(node.Get());
    mSaver.World(ordered.Get());
    const auto package = DataDriver::NewPackage(mFile.Path(), EPackageOperation::Create);
    ASSERT_TRUE(mSaver.PublishRenderItems(package.Get(), L"Items"));

    for (const AutoPtr<IWorld>& into : {ListWorldOf(), AutoPtr<IWorld>()}) {
        mLoader.World(into.Get());
        EXPECT_TRUE(mLoader.LoadRenderItems(package.Get(), L"Items"));
        ASSERT_TRUE(mLoader.World());
        EXPECT_EQ(Outline(Loaded()), "1 2 3 ");
        EXPECT_TRUE(into ? &Loaded() == into.Get() : InterfaceCast<ARenderList>(&Loaded()) != nullptr)
            << ToUTF8(Loaded().ClassName());
    }
    EXPECT_TRUE(mReports.Errors().empty());
}

/// Geometry nodes enough for the batches in which a large world is written and read, the node at `repeatedAt` being
/// the one at `repeated` again. Each scheme is first met amid a batch, and then shared; the meshes lie in a store of
/// their own and are all met in the first batch; every fifth node shares `billboard`, if one is given.
/// The float inputs of a graph, by name.
std::map<std::string, float> FloatInputsOf(const StyleGraph& graph) {
    std::map<std::string, float> inputs;
    for (const AutoPtr<AParameter>& input : graph.Inputs())
        if (input->Type() == EParameterType::Float) inputs[ToUTF8(input->Name())] = input->AsFloat();
    return inputs;
}

/// Nodes after the first of a world are read on several threads, and those that share a graph meet it there at once.
/// Two graphs of one definition stay apart, each with its own inputs.
TEST_P(PackageScenes, NodesThatShareAStyleGraphShareItAgainWithItsInputs) {
    DefaultStyles::CreateJitterGraph();
    std::array<AutoPtr<StyleGraph>, 2> graphs;
    for (std::size_t g = 0; g < graphs.size(); ++g) {
        graphs[g] = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::JitterGraph());
        ASSERT_TRUE(graphs[g]);
        for (const AutoPtr<AParameter>& input : graphs[g]->Inputs())
            if (input->Type() == EParameterType::Float) input->AsFloat(input->AsFloat() * 2 + 0.5f + float(g));
    }
    constexpr int kNodes = 9, kOfTheFirst = 6;
    ListOfNodes saved;
    for (int i = 0; i < kNodes; ++i) {
        saved.push_back(NodeAt(float(i)));
        saved.back()->AttachedStyleGraph(graphs[i < kOfTheFirst ? 0 : 1].Get());
    }
    ASSERT_TRUE(Save(ListWorldOf(saved)) && Load());

    const auto nodes = NodesOf(Loaded());
    ASSERT_EQ(nodes.size(), std::size_t(kNodes));
    for (int i = 0; i < kNodes; ++i) {
        const StyleGraph* graph = nodes[std::size_t(i)]->AttachedStyleGraph();
        ASSERT_TRUE(graph) << i;
        const StyleGraph* first = nodes[i < kOfTheFirst ? 0 : std::size_t(kOfTheFirst)]->AttachedStyleGraph();
        EXPECT_EQ(graph, first) << i;
        EXPECT_EQ(FloatInputsOf(*graph), FloatInputsOf(*graphs[i < kOfTheFirst ? 0 : 1])) << i;
    }
    EXPECT_NE(nodes[0]->AttachedStyleGraph(), nodes[kNodes - 1]->AttachedStyleGraph());
    EXPECT_NE(FloatInputsOf(*graphs[0]), FloatInputsOf(*graphs[1])) << "the graphs differ in their inputs";
}

struct ManyNodes {
    ListOfNodes nodes;
    std::vector<AutoPtr<GraphicScheme>> schemes;
    std::vector<AutoPtr<Devices::SimpleMesh>> meshes = std::vector<AutoPtr<Devices::SimpleMesh>>(6);

    ManyNodes(int count, int repeated, int repeatedAt, Billboard* billboard = nullptr)
        : schemes(std::size_t(count / 97 + 1)) {
        for (int i = 0; i < count; ++i) {
            nodes.push_back(i == repeatedAt ? nodes[std::size_t(repeated)] : NodeAt(float(i)));
            auto& scheme = schemes[std::size_t(i / 97)];
            if (!scheme) scheme = i % 3 == 0 ? Make<GraphicScheme>() : nullptr;
            if (i % 3 == 0) nodes.back()->LocalGraphicScheme(scheme.Get());
            if (billboard && i % 5 == 0) nodes.back()->AttachedBillboard(billboard);
            auto& mesh = meshes[std::size_t(i / 7) % meshes.size()];
            if (!mesh) mesh = BoxMesh();
            InterfaceCast<GeometryNode>(nodes.back())->RenderGeometry(mesh.Get());
        }
    }
};

/// The nodes of a large world are written on several threads; what is stored must not show it.
TEST_P(PackageScenes, ManyNodesAreStoredAsIfEachWereWrittenInItsTurnOnTheSavingThread) {
    SerializerFactory::Instance().Add<BareSerializer<Billboard>, BareSerializer<GraphicScheme>>();
    constexpr int kNodes = 700, kRepeated = 10, kRepeatedAt = 400, kFailingAt = 300;
    const auto billboard = Make<Billboard>();
    const ManyNodes many(kNodes, kRepeated, kRepeatedAt, billboard.Get());
    const auto& [nodes, schemes, meshes] = many;
    const auto world = ListWorldOf(nodes);
    ASSERT_TRUE(Save(world));
    const std::string stored = mFile.Stored("world"), meshesStored = mFile.Stored("rendergeom");

    // A host's callback is called on the saving thread only, so every node is then written there, one by one.
    struct ThreadLog : CallLog {
        void BeforeSerialize(Serializer* serializer, SerializationContext& context) override {
            if (std::this_thread::get_id() == saver) CallLog::BeforeSerialize(serializer, context);
        }
        std::thread::id saver = std::this_thread::get_id();
    } log;
    mSaver.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(&log);
    ASSERT_TRUE(Save(world));
    std::string once;
    for (int i = 0; i < kNodes - 1; ++i)
        once += "()";
    EXPECT_EQ(log.calls, once) << "the repeated node is written once";
    EXPECT_EQ(mFile.Stored("world"), stored);
    EXPECT_EQ(mFile.Stored("rendergeom"), meshesStored);

    ASSERT_TRUE(Load());
    ExpectSameMatrices(Loaded(), *world);
    std::set<const void*> loadedSchemes;
    for (const ARenderNode* node : NodesOf(Loaded()))
        loadedSchemes.insert(node->LocalGraphicScheme());
    EXPECT_EQ(loadedSchemes.size(), schemes.size() + 1) << "each scheme once, and no scheme";
    std::set<const void*> loadedMeshes;
    for (const ARenderNode* node : NodesOf(Loaded()))
        loadedMeshes.insert(InterfaceCast<GeometryNode>(node)->RenderGeometry());
    EXPECT_EQ(loadedMeshes.size(), meshes.size());

    mSaver.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(nullptr);
    const auto entity = Make<SharedMatrix>();
    nodes[kFailingAt]->Entity(entity.Get());
    EXPECT_FALSE(Save(world));
    EXPECT_THAT(mReports.Errors(), ElementsAre(AllOf(HasSubstr("scene.zip"), HasSubstr("SharedMatrix"))));
}

/// The nodes of a large world are read on several threads; the world loaded must not show it.
TEST_P(PackageScenes, ManyNodesAreLoadedAsIfEachWereReadInItsTurnOnTheLoadingThread) {
    SerializerFactory::Instance().Add<BareSerializer<GraphicScheme>>();
    constexpr int kNodes = 900, kRepeated = 10, kRepeatedAt = 500;
    const ManyNodes many(kNodes, kRepeated, kRepeatedAt);
    const auto& [nodes, schemes, meshes] = many;
    ASSERT_TRUE(Save(ListWorldOf(nodes)));

    // In the order of the store, each object once, the repeated node twice.
    const auto expectAsSaved = [&] {
        std::vector<ARenderNode*> loaded;
        Gather(Loaded().GetIterator(ESceneFilter::Raw), loaded);
        ASSERT_EQ(loaded.size(), nodes.size());
        std::set<const void*> loadedSchemes, loadedMeshes;
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_EQ(SharedMatrix::ValuesOf(loaded[i]->WorldMatrix()), SharedMatrix::ValuesOf(nodes[i]->WorldMatrix()))
                << i;
            loadedSchemes.insert(loaded[i]->LocalGraphicScheme());
            loadedMeshes.insert(InterfaceCast<GeometryNode>(loaded[i])->RenderGeometry());
        }
        EXPECT_EQ(loaded[kRepeatedAt], loaded[kRepeated]);
        EXPECT_EQ(loadedSchemes.size(), schemes.size() + 1) << "each scheme once, and no scheme";
        EXPECT_EQ(loadedMeshes.size(), meshes.size());
    };
    mLoader.World(ListWorldOf().Get());
    ASSERT_TRUE(Load());
    expectAsSaved();

    // A host's callback is called on the loading thread only, so every node is then read there, one by one.
    struct ThreadLog : CallLog {
        void BeforeDeSerialize(Serializer* serializer, SerializationContext& context) override {
            if (std::this_thread::get_id() == loader) CallLog::BeforeDeSerialize(serializer, context);
        }
        std::thread::id loader = std::this_thread::get_id();
    } log;
    mLoader.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(&log);
    mLoader.World(ListWorldOf().Get());
    ASSERT_TRUE(Load());
    EXPECT_EQ(std::ranges::count(log.calls, '['), kNodes - 1) << "the repeated node is read once";
    expectAsSaved();
    mLoader.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(nullptr);

    // A damaged node amid a batch costs only itself, and is named as when read in its turn.
    mFile.Tamper("world", ">300 0 0 301 1 1<", ">300 0<");
    mLoader.World(ListWorldOf().Get());
    EXPECT_FALSE(Load());
    EXPECT_EQ(Loaded().Count(), kNodes - 1);
    EXPECT_THAT(mReports.Errors(), ElementsAre(HasSubstr("scene.zip: the value \"WorldBox\" is damaged")));
}

/// Each node of a world in its order: its number and place, its origin and mesh if it has them, and its scheme,
/// billboard and planes, each object numbered in the order first met; a group's nodes follow it in braces.
std::string Describe(IWorld& world, std::map<const void*, int>& numbers) {
    const auto number = [&](const void* object) {
        return object ? std::to_string(numbers.try_emplace(object, int(numbers.size())).first->second) : "-";
    };
    std::vector<ARenderNode*> nodes;
    Gather(world.GetIterator(ESceneFilter::Raw), nodes);
    std::string text;
    for (ARenderNode* node : nodes) {
        text += number(node) + " at " + std::to_string(XOf(*node));
        if (const auto* geometry = InterfaceCast<GeometryNode>(node))
            text +=
                " from " + std::to_string(geometry->GeometryOrigin().x) + " mesh " + number(geometry->RenderGeometry());
        text += " scheme " + number(node->LocalGraphicScheme()) + " billboard " + number(node->AttachedBillboard()) +
                " planes " + number(node->ClippingPlanes());
        if (const auto* group = InterfaceCast<GroupNode>(node); group && group->World())
            text += " {\n" + Describe(*group->World(), numbers) + "}";
        text += '\n';
    }
    return text;
}

/// Stores with each scheme the bytes of a whole node as an archive stores it, which a reader of an archive that looks
/// for where its nodes start finds too.
struct DecoySchemeSerializer : SerializerOf<DecoySchemeSerializer, GraphicScheme> {
    std::string_view GetDataStoreID() const override { return "world"; }
    void Fields(GraphicScheme&, Record& record) {
        std::vector<std::uint8_t> bytes = sDecoy;
        record.List("Decoy", bytes);
    }
    static inline std::vector<std::uint8_t> sDecoy;
};

/// An archive's stream does not say where its objects start, so the nodes of a large world are read apart from where
/// they seem to start; the world loaded must not show it, nor that a package's are read on several threads.
TEST_P(Scenes, ManyNodesOfMixedKindsLoadAsIfEachWereReadInItsTurnOnTheLoadingThread) {
    SerializerFactory::Instance().Add<BareSerializer<Billboard>, DecoySchemeSerializer>();
    const auto decoy = NodeAt(-5);
    {
        std::string bare;
        mSaver.World(ListWorldOf({decoy}).Get());
        ASSERT_TRUE(mSaver.SaveWorld(Make<TressilDataDriver>(BinaryWriteStream(bare)).Get()));
        const auto first = bare.find(std::string("\x0c\0\0\0G\0e\0o\0", 10)),
                   last = bare.rfind(std::string("\x16\0\0\0W\0o\0r\0", 10));
        ASSERT_TRUE(first != std::string::npos && last != std::string::npos && first < last);
        DecoySchemeSerializer::sDecoy.assign(bare.begin() + std::ptrdiff_t(first), bare.begin() + std::ptrdiff_t(last));
    }
    constexpr int kNodes = 1500, kRepeated = 10, kRepeatedAt = 700;
    const auto billboard = Make<Billboard>();
    const ManyNodes many(kNodes, kRepeated, kRepeatedAt, billboard.Get());
    // Among them groups, whose nodes lie within them in an archive and start as the world's own do; nodes with an
    // origin; and planes, each set first met amid a batch.
    ListOfNodes nodes;
    AutoPtr<XPlaneSet<float>> planes;
    for (int i = 0; i < kNodes; ++i) {
        if (i % 150 == 75)
            nodes.push_back(GroupOf(ListWorldOf(), {NodeAt(float(i) + 0.25f), NodeAt(float(i) + 0.5f)}, Shift(0)));
        if (i % 200 == 100) {
            planes = Make<XPlaneSet<float>>();
            planes->Add({0, 0, 1, float(-i)});
        }
        if (planes && i % 2 == 0 && i != kRepeated && i != kRepeatedAt) many.nodes[i]->ClippingPlanes(planes.Get());
        nodes.push_back(many.nodes[i]);
        // Again within the same batch.
        if (i == 1210) nodes.push_back(many.nodes[1200]);
        if (i % 9 == 4) {
            const auto far = Make<GeometryNodeDouble>();
            far->GeometryOffset({1e7 + i, 0, 0});
            far->RenderGeometry(many.meshes[std::size_t(i) % many.meshes.size()].Get());
            far->WorldMatrix(MovedBy({float(i) + 0.75f, 0, 0}).Get());
            nodes.push_back(far);
        }
    }
    const auto world = ListWorldOf(nodes);
    ASSERT_TRUE(Save(world));
    std::map<const void*, int> numbers;
    const std::string saved = Describe(*world, numbers);

    const auto expectAsSaved = [&] {
        std::map<const void*, int> loadedNumbers;
        EXPECT_EQ(Describe(Loaded(), loadedNumbers), saved);
    };
    mLoader.World(ListWorldOf().Get());
    ASSERT_TRUE(Load());
    expectAsSaved();

    // A host's callback is called on the loading thread only, so every node is then read there, one by one.
    CallLog log;
    mLoader.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(&log);
    mLoader.World(ListWorldOf().Get());
    ASSERT_TRUE(Load());
    expectAsSaved();
    mLoader.TraitCache().Acquire<RenderNodeTrait>()->SetCallback(nullptr);
}

/// A damaged node amid a batch is named as when read in its turn.
TEST_P(ArchiveScenes, ADamagedNodeAmidManyIsNamedAsWhenReadInItsTurn) {
    SerializerFactory::Instance().Add<BareSerializer<GraphicScheme>>();
    const ManyNodes many(900, 10, 500);
    ASSERT_TRUE(Save(ListWorldOf(many.nodes)));

    const auto bytes = [](std::initializer_list<double> values) {
        std::string text;
        for (const double value : values)
            text.append(reinterpret_cast<const char*>(&value), sizeof value);
        return text;
    };
    mFile.Tamper("world", bytes({300, 0, 0, 301}), bytes({std::nan(""), 0, 0, 301}));
    mLoader.World(ListWorldOf().Get());
    EXPECT_FALSE(Load());
    EXPECT_THAT(mReports.Errors(),
                ElementsAre(HasSubstr("scene.zip: the value \"WorldBox\" in \"world\" is not a box")));
}

INSTANTIATE_TEST_SUITE_P(Roads, PackageScenes, testing::Values(Road::Package), testing::PrintToStringParamName());

TEST_P(ArchiveScenes, TheStreamOfAnEmptyListIsAsDocumented) {
    const auto world = Make<ARenderList>(nullptr, true);
    const std::string expected = ArchivedText("ARenderList") + ArchivedText(Serializer::ResourceID(world.Get())) +
                                 std::string("\1\0\0\0", 4) + ArchivedText("WorldSerializerEndMark") + '\1';
    ASSERT_TRUE(Save(world));
    EXPECT_EQ(mFile.Stored("world"), expected);

    std::string bare;
    ASSERT_TRUE(mSaver.SaveWorld(Make<TressilDataDriver>(BinaryWriteStream(bare)).Get()));
    EXPECT_EQ(bare, expected);

    mLoader.World(nullptr);
    ASSERT_TRUE(mLoader.LoadWorld(Make<TressilDataDriver>(BinaryReadStream(bare)).Get()));
    EXPECT_EQ(InterfaceCast<ARenderList>(&Loaded())->Acceleration(), ARenderList::AccelerationType::BSP);
}

/// The stream of a large world is written in pieces of a few megabytes; stored, it is the stream that one text takes,
/// and it loads as saved.
TEST_P(ArchiveScenes, AStreamOfManyMegabytesIsStoredAsWrittenIntoOneText) {
    // Without meshes, whose buffers a bare stream cannot hold.
    ListOfNodes nodes;
    for (int i = 0; i < 40000; ++i)
        nodes.push_back(NodeAt(float(i)));
    const auto world = ListWorldOf(nodes);
    ASSERT_TRUE(Save(world));
    const std::string stored = mFile.Stored("world");
    EXPECT_GT(stored.size(), std::size_t(8) << 20);

    std::string bare;
    ASSERT_TRUE(mSaver.SaveWorld(Make<TressilDataDriver>(BinaryWriteStream(bare)).Get()));
    EXPECT_TRUE(stored == bare);

    std::map<const void*, int> numbers, loadedNumbers;
    mLoader.World(ListWorldOf().Get());
    ASSERT_TRUE(Load());
    EXPECT_EQ(Describe(Loaded(), loadedNumbers), Describe(*world, numbers));
}

/// Two worlds saved by one driver, one after the other, are both in its stream, as a bare stream holds them.
TEST_P(ArchiveScenes, TwoWorldsSavedByOneDriverAreBothStored) {
    const auto first = ListWorldOf({NodeAt(1)}), second = ListWorldOf({NodeAt(2), NodeAt(3)});
    std::string bare;
    const auto bareDriver = Make<TressilDataDriver>(BinaryWriteStream(bare));
    for (const auto& world : {first, second}) {
        mSaver.World(world.Get());
        ASSERT_TRUE(mSaver.SaveWorld(bareDriver.Get()));
    }

    const auto package = DataDriver::NewPackage(mFile.Path(), EPackageOperation::Create);
    const auto driver = Make<TressilDataDriver>(ESerializerOperation::Write, package->Package(), &mSaver, nullptr,
                                                &mSaver.TraitCache(), RoundTrip::kScene);
    driver->FileName(mFile.Path());
    // What the first commit handed over is not copied by the second.
    const auto storedPieces = [&] {
        const auto* scene = package->Package()->Root().RequireAsset("QEL").FindAsset(ToUTF8(RoundTrip::kScene));
        const auto stream = scene ? scene->FindResource("world") : nullptr;
        return stream ? stream->Pieces().value_or(std::vector<std::string_view>()) : std::vector<std::string_view>();
    };
    std::vector<std::string_view> firstPieces;
    for (const auto& world : {first, second}) {
        mSaver.World(world.Get());
        ASSERT_TRUE(mSaver.SaveWorld(driver.Get()));
        if (firstPieces.empty()) firstPieces = storedPieces();
    }
    const std::vector<std::string_view> pieces = storedPieces();
    ASSERT_GE(pieces.size(), firstPieces.size());
    for (std::size_t i = 0; i < firstPieces.size(); ++i)
        EXPECT_EQ(static_cast<const void*>(pieces[i].data()), static_cast<const void*>(firstPieces[i].data())) << i;
    ASSERT_TRUE(package->Save());
    EXPECT_EQ(mFile.Stored("world").size(), bare.size());
    EXPECT_TRUE(mFile.Stored("world") == bare);
}

/// Each was written as a render list, whatever its class, and the first is the loader's world.
TEST_P(ArchiveScenes, FurtherWorldsOfAnyClassLoadAsTheFirstDoes) {
    const auto package = DataDriver::NewPackage(mFile.Path(), EPackageOperation::Create);
    const auto driver = Make<TressilDataDriver>(ESerializerOperation::Write, package->Package(), &mSaver, nullptr,
                                                &mSaver.TraitCache(), RoundTrip::kScene);
    driver->FileName(mFile.Path());
    const auto ordered = Make<OrderedWorld>(2, 2);
    ordered->Add(NodeAt(3).Get());
    for (const auto& world : {ListWorldOf({NodeAt(1)}), BSPWorldOf({NodeAt(2)}), AutoPtr<IWorld>(ordered),
                              AutoPtr<IWorld>(Make<SingleNodeWorld>()), ListWorldOf({NodeAt(4)})}) {
        mSaver.World(world.Get());
        ASSERT_TRUE(mSaver.SaveWorld(driver.Get()));
    }
    ASSERT_TRUE(package->Save());
    ASSERT_TRUE(Load());
    EXPECT_EQ(Outline(Loaded()), "1 2 3 4 ");
}

TEST_P(ArchiveScenes, ATextLongerThanAnArchiveAllowsFailsTheLoad) {
    ASSERT_TRUE(Save(ListWorldOf()));
    mFile.Tamper("world", {"\x0b\0\0\0", 4}, {"\x01\x80\0\0", 4});
    EXPECT_FALSE(Load());
    EXPECT_THAT(mReports.Errors(), ElementsAre(HasSubstr("scene.zip")));
}

/// The stored class of the first world is not what it is read as: without it, the world loads as it would with it.
TEST_P(ArchiveScenes, TheFirstWorldLoadsWhateverItsStoredClass) {
    for (const std::string_view name : {std::string_view(""), std::string_view("\0\0", 2)}) {
        ASSERT_TRUE(Save(ListWorldOf({NodeAt(1), NodeAt(2)})));
        std::string count{char(name.size() / 2), 0, 0, 0};
        mFile.Tamper("world", {"\x0b\0\0\0A\0R\0e\0n\0d\0e\0r\0L\0i\0s\0t\0", 26}, count + std::string(name));
        mLoader.World(ListWorldOf().Get());
        ASSERT_TRUE(Load()) << name.size();
        EXPECT_EQ(Outline(Loaded()), "1 2 ");
    }
}

/// A stream of groups nested as deep as a sound file cannot nest them fails the load saying so, early.
TEST_P(ArchiveScenes, GroupsNestedTooDeeplyFailTheLoadSayingSo) {
    const auto nested = [&](int depth) {
        int objects = 0;
        const auto object = [&](std::string_view id) {
            return ArchivedText(id) + ArchivedText("0x" + std::to_string(++objects));
        };
        // A group's fields ahead of its world are all zero.
        const std::string publish("\1\0\0\0", 4), fields(15, '\0'), end = ArchivedText("WorldSerializerEndMark");
        std::string stream = object("ARenderList") + publish;
        for (int i = 0; i < depth; ++i)
            stream += object("GroupNode") + fields + '\1' + object("ARenderList") + publish;
        for (int i = 0; i < depth; ++i)
            stream += end + '\0';
        return stream + end + '\0';
    };
    for (const int depth : {10, 100000}) {
        mReports.Clear();
        const std::string stream = nested(depth);
        mLoader.World(ListWorldOf().Get());
        const auto start = std::chrono::steady_clock::now();
        const bool loaded = mLoader.LoadWorld(Make<TressilDataDriver>(BinaryReadStream(stream)).Get());
        if (depth == 10) {
            EXPECT_TRUE(loaded);
            IWorld* inner = &Loaded();
            for (int i = 0; i < depth && inner; ++i) {
                const auto nodes = NodesOf(*inner);
                ASSERT_EQ(nodes.size(), 1u) << i;
                inner = InterfaceCast<GroupNode>(nodes[0])->World();
            }
            EXPECT_TRUE(inner && NodesOf(*inner).empty());
        } else {
            EXPECT_FALSE(loaded);
            EXPECT_THAT(mReports.Errors(), ElementsAre(HasSubstr("objects are nested too deeply")));
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        }
    }
}

/// A publish mode that no save writes, or one that does not take the members that follow, would lose them unsaid.
TEST_P(ArchiveScenes, APublishModeThatDropsTheMembersFailsTheLoad) {
    const std::string nodes("\1\0\0\0\x0c\0\0\0G", 9);
    for (const auto& [mode, why] : {std::pair{std::string("\0\0\0\0", 4), "is 0, which does not take a member"},
                                    std::pair{std::string("\0\1\0\0", 4), "is 256, which is no publish mode"}}) {
        mReports.Clear();
        ASSERT_TRUE(Save(ListWorldOf({NodeAt(1)})));
        // The mode ahead of the first member's class.
        mFile.Tamper("world", nodes, mode + nodes.substr(4));
        mLoader.World(ListWorldOf().Get());
        EXPECT_FALSE(Load()) << why;
        EXPECT_THAT(mReports.Errors(),
                    ElementsAre(HasSubstr("the value \"PublishMode\" in \"world\" " + std::string(why))));
    }
}

TEST_P(ArchiveScenes, OnlyAKnownSceneLoads) {
    ASSERT_TRUE(Save(ListWorldOf()));
    EXPECT_FALSE(Load(L"Unknown"));
}

INSTANTIATE_TEST_SUITE_P(Roads, ArchiveScenes, testing::Values(Road::Archive), testing::PrintToStringParamName());
