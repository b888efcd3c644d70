/*
 * Feeds render items to agents and checks which items the traversal state holds afterwards, what
 * the agent answers and what it leaves in its results. Many tests go through Pass, which runs one
 * BeginPass, Visit and EndPass on a new state, so whatever lasts from one pass to the next lives
 * in the agent, the node, the context or a style graph. Others walk whole worlds, where the swap
 * has to come first to put the nodes' items into the states. Graphs built from a marking fragment
 * show by object id which of them made an item, and pointer equality shows whether it was made
 * anew.
 */
#include <qel/agents/culling/FilterAgents.h>
#include <qel/agents/drawing/LineIDAgent.h>
#include <qel/agents/drawing/OutputAgent.h>
#include <qel/agents/drawing/SwapAgent.h>
#include <qel/agents/drawing/TransparencyAgent.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/lines/LineConnectivity.h>
#include <qel/toolkit/changes/ItemChangePacket.h>
#include <support/Meshes.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using enum EAgentControl;
using enum EPrimitiveType;
using testing::ElementsAre;

// The node and the context outlive a pass, so flags, attributes or an override effect set for one
// pass still hold in the next.
class RenderItemAgents : public WorldTest {
protected:
    AutoPtr<IRenderItem> Item(EPrimitiveType type, float opacity = 1) const {
        return Make<RenderItem>(MeshOf(type, {{}, {1, 0, 0}, {0, 1, 0}}).Get(), Solid({1, 1, 1, opacity}).Get());
    }

    /// A pass of one visit, to a new `mState` that holds the items.
    EAgentControl Pass(AAgent& agent, const ListOfRenderables& items, const TraversalValues& values = {}) {
        mState = TraversalState::NewTraversalState();
        static_cast<TraversalValues&>(*mState) = values;
        mState->mpNode = mNode.Get();
        mState->mRenderItems = items;

        IteratorPtr extra;
        agent.BeginPass(Context(), nullptr, false);
        const EAgentControl answer = agent.Visit(Context(), *mState, extra);
        agent.EndPass(Context(), nullptr);
        return answer;
    }

    const AutoPtr<GeometryNode> mNode = BoxNode();
    TraversalStatePtr mState;
};

// A dropped item leaves a null in its slot, so the others keep their positions. An item without a
// mesh is dropped too.
TEST_F(RenderItemAgents, FiltersKeepOneKindOfPrimitive) {
    FacesOnlyAgent faces;
    LinesOnlyAgent lines;
    const ListOfRenderables mixed{Item(TriangleStrip), Item(LineList), nullptr, Item(PointList), Make<RenderItem>()};

    EXPECT_EQ(Pass(faces, mixed), Continue);
    EXPECT_THAT(mState->mRenderItems, ElementsAre(mixed[0], nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Pass(lines, mixed), Continue);
    EXPECT_THAT(mState->mRenderItems, ElementsAre(nullptr, mixed[1], nullptr, nullptr, nullptr));

    // When nothing would remain, the answer is SkipAgents and the list stays as it was. An empty
    // list is skipped as well, except in a held-back state, which has no items and must still go
    // on.
    EXPECT_EQ(Pass(lines, {mixed[0]}), SkipAgents);
    EXPECT_THAT(mState->mRenderItems, ElementsAre(mixed[0]));
    EXPECT_EQ(Pass(lines, {}), SkipAgents);
    EXPECT_EQ(Pass(lines, {}, {.mFlags = TraversalFlags::HeldBack}), Continue);
}

// The state that goes on and the listed one split the items between them: both have three slots,
// and where one holds an item the other holds null.
TEST_F(RenderItemAgents, TransparentItemsKeepTheirSlotsInOneListedState) {
    TransparencyAgent agent;
    const ListOfRenderables items{Item(TriangleList, 0.5f), Item(TriangleList), Item(TriangleList, 0.5f)};
    agent.Results()[TransparencyAgent::TransparencyListID()]->AsObject(nullptr);

    EXPECT_EQ(Pass(agent, items), Continue);
    EXPECT_THAT(mState->mRenderItems, ElementsAre(nullptr, items[1], nullptr));
    ASSERT_EQ(agent.List().Count(), 1);
    EXPECT_THAT(agent.List()[0].mRenderItems, ElementsAre(items[0], nullptr, items[2]));

    // With Discard set, the transparent item is dropped instead of listed. The count falls from 1
    // to 0 because a new pass starts with an empty list.
    agent.Parameters()[TransparencyAgent::DiscardID()]->AsBool(true);
    EXPECT_EQ(Pass(agent, {items[0]}), SkipAgents);
    EXPECT_EQ(agent.List().Count(), 0);
}

TEST_F(RenderItemAgents, AnOverrideEffectDecidesTransparencyUnlessOwnEffectsAreAskedFor) {
    TransparencyAgent agent;
    const ListOfRenderables items{Item(TriangleList, 0.5f), Item(TriangleList)};

    Context().OverrideEffect(Solid(kRed).Get());
    EXPECT_EQ(Pass(agent, items), Continue);
    EXPECT_EQ(mState->mRenderItems, items);

    Context().OverrideEffect(Solid({1, 0, 0, 0.5f}).Get());
    EXPECT_EQ(Pass(agent, items), SkipAgents);
    EXPECT_EQ(agent.List().Count(), 2);

    // The translucent override is still in place, but now the items' own effects decide, so the
    // opaque item stays and the visit continues.
    agent.Parameters()[TransparencyAgent::TestOriginalObjectID()]->AsBool(true);
    EXPECT_EQ(Pass(agent, items), Continue);
    EXPECT_EQ(agent.List().Count(), 1);
}

TEST_F(RenderItemAgents, ListedStatesBlendToTheAnalyticColourOnceSortedByDepth) {
    const auto pane = [&](float z, const vec4f& color) { return NodeOf(QuadMesh({-9, -9}, {9, 9}, z), Solid(color)); };
    const auto world = ListWorldOf({pane(0, {1, 0, 0, 0.5f}), pane(2, kBlue), pane(1, {0, 1, 0, 0.5f})});

    const ListOfAgents agents = StdOpaqueAgents();
    // The translucent panes are collected rather than drawn, which leaves the blue one at z 2 in
    // view.
    Draw(*world, agents, true);
    EXPECT_THAT(ColorAt({}), IsColor(kBlue));

    TraversalStateList& list = FindAgent<TransparencyAgent>(agents)->List();
    // The mode has to be set before Sort. Drawn from the back, green over blue gives (0, 0.5,
    // 0.5), and red over that (0.5, 0.25, 0.25). In the wrong order, with red before green, it
    // would be (0.25, 0.5, 0.25).
    list.mSortMode = TraversalStateList::ESortMode::ByDepth;
    list.Sort();
    Device().SetBlendState(Device().States().Acquire<ABlendState>("BlendMultOver"_id));
    list.Draw(Context());
    EXPECT_THAT(vec4f(ColorAt({}).XYZ(), 1), IsColor({0.5f, 0.25f, 0.25f, 1}));
}

TEST_F(RenderItemAgents, TheOutputAgentHandsOverOneStatePerItem) {
    OutputAgent agent;
    const auto own = Make<TraversalStateList>();
    agent.Results()[OutputAgent::OutputID()]->AsObject(own);
    const ListOfRenderables items{Item(LineList), nullptr, Item(LineList)};

    // Two passes leave two states rather than four, as by default a pass clears the list first.
    // The null slot makes no state, so the second one holds items[2].
    Pass(agent, items);
    Pass(agent, items);
    EXPECT_THAT(mState->mRenderItems, ElementsAre());
    ASSERT_EQ(own->Count(), 2);
    EXPECT_THAT((*own)[1].mRenderItems, ElementsAre(items[2]));

    // Clearing is now off, and the agent goes on filling the list it was given though the result
    // no longer refers to it: 2 + 2 = 4.
    agent.Parameters()[OutputAgent::ClearOutputsID()]->AsBool(false);
    agent.Results()[OutputAgent::OutputID()]->AsObject(nullptr);
    Pass(agent, items);
    EXPECT_EQ(own->Count(), 4);
}

TEST_F(RenderItemAgents, TheSwapGivesAStateItsNodesAttributesAndItemsAtItsLevel) {
    SwapAgent agent;
    const auto scheme = Make<GraphicScheme>();
    const auto coarse = Item(LineList);
    mNode->Priority(3);
    mNode->LocalGraphicScheme(scheme.Get());
    mNode->SetFlags(NodeFlags::ReceivesNoShadows);
    // The entry goes in with 4 and the passes ask at level 5. Until HasLODs is set, the node's own
    // item is used; after that, the cached one.
    mNode->AttributeList()->AddCache(AttributeLODList::BaseDataID(), nullptr, coarse.Get(), 4);

    Pass(agent, {}, {.mActiveLOD = 5});
    EXPECT_THAT(mState->mRenderItems, ElementsAre(mNode->RenderItem()));
    EXPECT_EQ(mState->mPriority, 3);
    EXPECT_EQ(mState->LocalGraphicScheme(), scheme.Get());
    EXPECT_FALSE(mState->mReceiveShadows);

    mNode->SetFlags(NodeFlags::HasLODs);
    Pass(agent, {}, {.mActiveLOD = 5});
    EXPECT_THAT(mState->mRenderItems, ElementsAre(coarse));

    Pass(agent, {}, {.mFlags = TraversalFlags::HeldBack});
    EXPECT_THAT(mState->mRenderItems, ElementsAre());
}

TEST_F(RenderItemAgents, TheSwapDerivesTheChannelsThatAnEffectReads) {
    const auto lit = NewEffectInstance(&Device(), StockEffectNames::BasicMaterial());
    // The channel is added to the item's mesh itself, so each call needs a fresh item. When no
    // effect is passed in, the item keeps the one from Solid, which reads no normals.
    const auto gainsNormals = [&](AAgent& agent, EffectInstance* own) {
        const auto item = Item(TriangleList);
        if (own) item->EffectInst(own);
        Pass(agent, {item});
        return item->RenderGeometry()->VertexFormat()->HasField(EVertexFieldUsage::Normal);
    };

    SwapAgent agent;
    EXPECT_TRUE(gainsNormals(agent, lit.Get()));
    EXPECT_FALSE(gainsNormals(agent, nullptr));
    Context().OverrideEffect(lit.Get());
    EXPECT_TRUE(gainsNormals(agent, nullptr));

    // Both the item's effect and the override ask for normals here, so it is the parameter alone
    // that holds them back.
    agent.Parameters()[SwapAgent::ComputeMissingChannelsID()]->AsBool(false);
    EXPECT_FALSE(gainsNormals(*agent.Clone(), lit.Get())) << "a clone keeps the parameters";
}

TEST_F(RenderItemAgents, ASwapAgentWithoutAParameterReportsItAndSwapsAsByDefault) {
    for (const UString* name :
         {SwapAgent::UseStyleGraphID(), SwapAgent::StyleGraphID(), SwapAgent::ComputeMissingChannelsID()}) {
        SCOPED_TRACE(ToUTF8(name));
        SwapAgent agent;
        // Takes one parameter away per round. The swap must report it once, by agent and parameter
        // name, and then act as it would with the default.
        ASSERT_TRUE(agent.Parameters().Remove(name));

        const CapturedReports reports;
        const auto item = Item(TriangleList);
        item->EffectInst(NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()).Get());
        // The node needs a new item each round, as the previous one has gained normals. The pass
        // attaches no items, so the one found in the state afterwards is this one.
        mNode->RenderItem(item.Get());
        Pass(agent, {});
        EXPECT_THAT(reports.Errors(), ElementsAre(testing::AllOf(testing::HasSubstr("SwapAgent"),
                                                                 testing::HasSubstr('"' + ToUTF8(name) + '"'))));
        EXPECT_THAT(mState->mRenderItems, ElementsAre(item));
        EXPECT_TRUE(item->RenderGeometry()->VertexFormat()->HasField(EVertexFieldUsage::Normal));

        // A clone is whole.
        EXPECT_NE(agent.Clone()->Parameters()[name], nullptr);
    }
}

/// Puts out a copy of each item, marked with an id. Named after the mark unless given a name.
class MarkingFragment : public Identified<MarkingFragment, StyleFragment, "MarkingFragment"> {
public:
    // The name enters the keys under which results are kept. Fragments with different marks get
    // different keys by default, while a shared name makes their keys collide.
    explicit MarkingFragment(int mark, const char* name = nullptr) : mMark(mark) {
        Name(InternA(name ? std::string(name) : std::to_string(mark)));
        FirstOutputID(InterfaceID());
    }

    bool IsViewDependent() const override { return false; }

    // Marks a clone, so the node's item keeps its id of 0 and can be told from a graph's output.
    // The element has to be a RenderItem.
    bool ProcessAttribute(StyleGraphContext&, ARefCounted* element, CacheContainer& out) override {
        const auto copy = InterfaceCast<RenderItem>(element)->Clone();
        copy->ObjectID(mMark);
        return out.Add(copy.Get());
    }

private:
    int mMark;
};

AutoPtr<StyleGraph> MarkingGraph(int mark, const char* name = nullptr) {
    const auto graph = Make<StyleGraph>();
    graph->AddGraph(Make<MarkingFragment>(mark, name)->Output(0));
    StyleFragment::BuildCacheDependency(*graph);
    return graph;
}

TEST_F(RenderItemAgents, TheSwapRunsTheAgentsStyleGraphOrElseTheNodes) {
    SwapAgent agent;
    const auto marks = [&](const ListOfRenderables& attached) {
        Pass(agent, attached);
        std::vector<int> ids;
        for (const auto& item : mState->mRenderItems)
            ids.push_back(item->ObjectID());
        return ids;
    };

    mNode->AttachedStyleGraph(MarkingGraph(1).Get());
    // Two outputs: one from the node's own item and one from the attached item. The null makes
    // none.
    EXPECT_THAT(marks({Item(LineList), nullptr}), ElementsAre(1, 1));
    EXPECT_THAT(marks({}), ElementsAre(1)) << "what was attached lasts for one visit";

    // The agent's graph takes precedence over the node's, which is still attached. With
    // UseStyleGraph off neither runs, and the unmarked item comes through.
    agent.Parameters()[SwapAgent::StyleGraphID()]->AsObject(MarkingGraph(2));
    EXPECT_THAT(marks({}), ElementsAre(2));

    agent.Parameters()[SwapAgent::UseStyleGraphID()]->AsBool(false);
    EXPECT_THAT(marks({}), ElementsAre(0));
}

TEST_F(RenderItemAgents, AGraphReplacedWhileTheAgentHoldsItLosesWhatItKept) {
    SwapAgent agent;
    const auto use = [&](const AutoPtr<StyleGraph>& graph) {
        graph->RootOutput()->IsCacheable(true);
        agent.Parameters()[SwapAgent::StyleGraphID()]->AsObject(graph);
    };
    const auto first = MarkingGraph(1);
    use(first);
    Pass(agent, {});
    // Holding a reference keeps the item's address from being used again, which the pointer
    // comparisons below rely on.
    const AutoPtr<IRenderItem> kept = mState->mRenderItems.at(0);

    // The agent lets go of its graph at the end of a pass, and what the graph made stays.
    use(MarkingGraph(2));
    Pass(agent, {});
    EXPECT_EQ(mState->mRenderItems.at(0)->ObjectID(), 2);
    use(first);
    Pass(agent, {});
    EXPECT_EQ(mState->mRenderItems.at(0), kept);

    // Opening a pass makes the agent hold the first graph, so the next call replaces that graph
    // while it is held, and what it kept is dropped. Going back to it yields a new item, again
    // with id 1.
    agent.BeginPass(Context(), nullptr, false);
    use(MarkingGraph(3));
    Pass(agent, {});
    use(first);
    Pass(agent, {});
    EXPECT_NE(mState->mRenderItems.at(0), kept);
    EXPECT_EQ(mState->mRenderItems.at(0)->ObjectID(), 1);
}

TEST_F(RenderItemAgents, TheAgentsGraphTakesNoResultsThatTheLastOneLeftUnderItsKeys) {
    // Graphs of one kind name their fragments alike, and so the keys of their results, which these keep.
    SwapAgent agent;
    const auto first = MarkingGraph(1, "Marking");
    const auto second = MarkingGraph(2, "Marking");
    const auto apart = MarkingGraph(3);
    for (const auto& graph : {first, second, apart})
        graph->RootOutput()->IsCacheable(true);
    const auto markOfPass = [&](const AutoPtr<StyleGraph>& graph) {
        agent.Parameters()[SwapAgent::StyleGraphID()]->AsObject(graph);
        Pass(agent, {});
        return mState->mRenderItems.at(0)->ObjectID();
    };

    // The first two graphs share the name Marking, so a result left behind by the other would show
    // up as the wrong mark. With no graph set, the node's own item with id 0 is used.
    EXPECT_EQ(markOfPass(first), 1);
    EXPECT_EQ(markOfPass(second), 2);
    EXPECT_EQ(markOfPass(first), 1);
    EXPECT_EQ(markOfPass(nullptr), 0);
    EXPECT_EQ(markOfPass(second), 2);

    // The results of a graph whose keys are its own stay while another runs.
    EXPECT_EQ(markOfPass(first), 1);
    const AutoPtr<IRenderItem> kept = mState->mRenderItems.at(0);
    EXPECT_EQ(markOfPass(apart), 3);
    EXPECT_EQ(markOfPass(first), 1);
    EXPECT_EQ(mState->mRenderItems.at(0), kept);
    // Nor do they pass for those of a graph of their kind that comes after the other.
    EXPECT_EQ(markOfPass(apart), 3);
    // The agent has to remember, past the run of the third graph, that the first was the last to
    // fill these keys, or the second would be served a 1.
    EXPECT_EQ(markOfPass(second), 2);
}

// Takes an id from a vertex when both texture components hold the same number; -1 marks a vertex
// where they differ.
std::vector<float> LineIDsOf(const SimpleMesh& mesh) {
    std::vector<float> ids;
    for (const vec2f id : ChannelReader<vec2f>(mesh.VertexBuffer(), EVertexFieldUsage::TexCoord))
        ids.push_back(id.x == id.y ? id.x : -1);
    return ids;
}

TEST_F(RenderItemAgents, StylizedItemsAreKeptUntilTheirSourceChanges) {
    using enum ChangeFlags;
    SwapAgent agent;
    mNode->AttachedStyleGraph(MarkingGraph(1).Get());
    mNode->AttachedStyleGraph()->RootOutput()->IsCacheable(true);
    Pass(agent, {});

    ItemChangePacket packet(*mNode);
    packet.NewRenderGeometry(QuadMesh({0, 0}, {1, 1}).Get());
    packet.NewEffect(Solid(kRed).Get());
    packet.NewMatrix(Make<SharedMatrix>(mat4f::Scaling(2)).Get());
    packet.NewClippingPlanes(Make<XPlaneSet<float>>().Get());

    const auto partsOf = [](const IRenderItem& item) {
        return std::tuple(item.RenderGeometry(), item.EffectInst(), item.WorldMatrix(), item.ClippingPlanes());
    };
    // The flag picks which of the packet's new parts counts in this round. MakeUnselectable
    // concerns none of them, so the kept copy stays; the other four must each lead to a new copy
    // with the node's current parts.
    for (const ChangeFlags change : {MakeUnselectable, Geometry, Effect, Matrix, ClippingPlanes}) {
        const AutoPtr<IRenderItem> before = mState->mRenderItems.at(0);
        packet.Flags(change);
        packet.UpdateNode();
        Pass(agent, {});

        EXPECT_EQ(mState->mRenderItems.at(0) == before, change == MakeUnselectable);
        EXPECT_EQ(partsOf(*mState->mRenderItems[0]), partsOf(*mNode->RenderItem()));
    }
}

TEST_F(RenderItemAgents, LineIDsRunOnThroughAPass) {
    LineIDAgent agent;
    const auto even = MeshOf(LineList, std::vector<vec3f>(6));
    const auto odd = MeshOf(LineList, std::vector<vec3f>(3));
    // Six vertices give three segments, ids 1 to 3. The triangles take no number. Three vertices
    // give one segment, id 4, and the vertex left over gets 0.
    Pass(agent, {Make<RenderItem>(even.Get(), nullptr), Item(TriangleList), Make<RenderItem>(odd.Get(), nullptr)});

    EXPECT_THAT(LineIDsOf(*even), ElementsAre(1, 1, 2, 2, 3, 3));
    EXPECT_THAT(LineIDsOf(*odd), ElementsAre(4, 4, 0));
    EXPECT_EQ(agent.Results()[LineIDAgent::LineCountID()]->AsInt(), 4);
}

TEST_F(RenderItemAgents, LineIDsComeFromTheConnectivityOfTheNode) {
    const auto mesh = MeshOf(LineList, std::vector<vec3f>(6));
    const auto node = NodeOf(mesh);
    const auto connectivity = Make<LineConnectivity>();
    connectivity->mpRenderItem = node->RenderItem();
    connectivity->AddPolyline(0, 3, false);
    connectivity->AddPolyline(4, 5, false);
    const auto container = Make<LineConnectivityContainer>();
    container->AddConnectivity(connectivity);
    node->SetRefCountedAttachment(container->LineConnectivityContainerID(), container);

    const auto agent = Make<LineIDAgent>();
    Walk({Make<SwapAgent>(), agent}, *ListWorldOf({node}));
    EXPECT_THAT(LineIDsOf(*mesh), ElementsAre(1, 1, 1, 1, 2, 2));
    // The count goes by the mesh's three segments, 6 / 2, though its two polylines use just the
    // ids 1 and 2.
    EXPECT_EQ(agent->Results()[LineIDAgent::LineCountID()]->AsInt(), 3);

    // Without connectivity each segment is a line of its own.
    const auto plain = MeshOf(LineList, std::vector<vec3f>(6));
    const auto plainAgent = Make<LineIDAgent>();
    Walk({Make<SwapAgent>(), plainAgent}, *ListWorldOf({NodeOf(plain)}));
    EXPECT_THAT(LineIDsOf(*plain), ElementsAre(1, 1, 2, 2, 3, 3));
    EXPECT_EQ(plainAgent->Results()[LineIDAgent::LineCountID()]->AsInt(), 3);
}

TEST_F(RenderItemAgents, LineIDsStayUniqueWhenManyThreadsNumber) {
    std::vector<AutoPtr<SimpleMesh>> meshes;
    ListOfNodes groups;
    for (int i = 0; i < 200; ++i) {
        meshes.push_back(MeshOf(LineList, std::vector<vec3f>(6)));
        groups.push_back(GroupOf(ListWorldOf(), {NodeOf(meshes.back())}));
    }
    const auto agent = Make<LineIDAgent>();
    Walk({Make<SwapAgent>(), agent}, *ListWorldOf(groups), true);

    std::vector<float> ids;
    for (const auto& mesh : meshes) {
        const std::vector<float> own = LineIDsOf(*mesh);
        ASSERT_EQ(own.size(), 6u);
        for (int segment = 0; segment < 3; ++segment) {
            EXPECT_EQ(own[2 * segment], own[2 * segment + 1]);
            ids.push_back(own[2 * segment]);
        }
    }
    // Which mesh gets which ids depends on the threads, so they are sorted first. 200 meshes of 3
    // segments must then give 1 to 600 with neither gap nor repeat.
    std::ranges::sort(ids);
    for (int i = 0; i < std::ssize(ids); ++i)
        ASSERT_EQ(ids[i], static_cast<float>(i + 1));
    EXPECT_EQ(agent->Results()[LineIDAgent::LineCountID()]->AsInt(), 600);
}

TEST_F(RenderItemAgents, LineIDsFollowPolylinesAndStayWithinTheMesh) {
    // Open, closed, and with an empty record and two that reach beyond the mesh.
    const std::pair<std::vector<int>, std::vector<float>> cases[] = {
        {{0, 3, 4, 5}, {1, 1, 1, 1, 2, 2}},
        {{0, 2, 4, 5}, {1, 1, 1, 1, 2, 2}},
        {{-8, 3, 4, 3, 4, 999}, {1, 1, 1, 1, 3, 3}},
    };
    for (const auto& [polylines, ids] : cases) {
        LineIDAgent agent;
        const auto mesh = MeshOf(LineList, std::vector<vec3f>(6));
        agent.AddPolylineIDField(*mesh, polylines);
        agent.EndPass(Context(), nullptr);

        EXPECT_EQ(LineIDsOf(*mesh), ids);
        EXPECT_EQ(agent.Results()[LineIDAgent::LineCountID()]->AsInt(), 3);
    }
}

class AdjacencyEffect : public ARenderEffect {
public:
    explicit AdjacencyEffect(AVirtualDevice& device) : ARenderEffect(device) {}

    AVertexFormat* RequiredVertexFormat(const EffectInstance*) const override { return nullptr; }
    EPrimitiveType RequiredPrimitiveType(EPrimitiveType) const override { return LineListAdjacency; }
    AutoPtr<ARenderEffect> CloneEffect(AVirtualDevice&) const override { return nullptr; }
};

TEST_F(RenderItemAgents, TheSwapChangesAPrimitiveTypeOnlyToItsCounterpart) {
    SwapAgent agent;
    const ListOfRenderables items{Item(LineList), Item(TriangleList)};
    for (const auto& item : items)
        item->EffectInst(Make<AdjacencyEffect>(Device())->NewInstance().Get());

    // A line list has the adjacency form that the effect asks for and is turned into it. A
    // triangle list has no such form among lines, so it stays as it is.
    Pass(agent, items);
    EXPECT_EQ(items[0]->RenderGeometry()->PrimitiveType(), LineListAdjacency);
    EXPECT_EQ(items[1]->RenderGeometry()->PrimitiveType(), TriangleList);
}

} // namespace
} // namespace QEL::Testing
