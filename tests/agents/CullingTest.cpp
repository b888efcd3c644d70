/*
 * Checks which nodes a walk passes on once the view's planes, clipping planes, node flags and the
 * reach of strokes or symbols have had their say. A test sets the camera and planes on the shared
 * context, fills a world with boxes of known place, then walks it with a chain of agents whose
 * last member records what arrives. The recorded set is compared with a corner-by-corner reference
 * or with nodes placed just inside and just outside the expected reach. Context state must be set
 * before the walk, and InitStyleGraphs runs before a test creates a style graph. Where nodes
 * change after they were filed, the world or its manager is told before the next walk.
 */
#include <qel/agents/culling/FrustumAgent.h>
#include <qel/nodes/billboard/Billboard.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/effects/stock/SymbolSetEffectInstance.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <qel/toolkit/worlds/OrderedWorld.h>
#include <support/BoxedNode.h>
#include <support/FunctionAgent.h>
#include <support/Geometry.h>
#include <support/Scenes.h>
#include <support/WorldTest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

class Culling : public WorldTest {
protected:
    // The result is a set of pointers: it drops the order of the walk and any repeat visit, and
    // its own order is that of addresses. Compare several nodes as sets or with
    // UnorderedElementsAre; ElementsAre fits one node or none.
    std::set<ISpatialNode*> Survivors(IWorld& world, std::initializer_list<const UString*> names = {
                                                         "RealizeBoxAgent"_id, "FrustumAgent"_id}) {
        std::set<ISpatialNode*> survivors;
        ListOfAgents agents = CreateAgents(names);
        // The observer has to come last, since it records just the nodes that the agents before it
        // pass on.
        agents.push_back(Observer([&](TraversalState& state) { survivors.insert(state.mpNode); }));
        Walk(agents, world);
        return survivors;
    }

    // Asks the frustum agent about one box without a walk. The box is written into the state by
    // hand, where a walk has RealizeBoxAgent ahead of the frustum agent, and the inherited flags
    // play the part of what a parent would have passed down.
    TraversalFlags Compare(const SBox3& box, ISpatialNode& node, TraversalFlags inherited = TraversalFlags::Untested) {
        const auto state = TraversalState::NewTraversalState();
        state->mWorldBox = box;
        state->mFlags = inherited;
        return FrustumAgent::CompareViewBox(Context(), *state, node);
    }
};

// The final comparison is an equality, so it fails both on a node that was culled though the
// reference keeps it and on one that was walked though the reference culls it.
TEST_F(Culling, EqualsATestOfAllEightCorners) {
    UseCamera(PerspectiveCamera(1.3f, {.eye = {10, 20, -40}}));
    const auto clipping = Make<XPlaneSet<float>>();
    // The normal has unit length, 0.36 + 0.64 = 1, so the 5 is a true distance from the origin.
    clipping->Add({0.6f, -0.8f, 0, 5});
    // Added with false, this plane must have no effect: the reference ignores it. A box counts as
    // beyond it unless it reaches z = 1000, far past this scene, so if it took part the walk would
    // come back empty.
    clipping->Add({0, 0, 1, -1000}, false);
    Context().ClippingPlanes(clipping.Get());

    const mat4d toClip(*Context().ViewProjMatrix());
    // A box is culled when one single plane has all eight corners outside. A box whose corners are
    // outside by different planes is kept, even if none of it shows, because the agent is expected
    // to make that same choice.
    const auto isCulled = [&](const SBox3& box) {
        std::array<int, 7> cornersOutside{};
        for (int corner = 0; corner < 8; ++corner) {
            const vec4d c = vec4d(box[corner], 1) * toClip;
            // Each entry is negative outside its plane and zero on it, so a corner that touches
            // counts as inside. Vectors multiply from the left, and depth runs from 0 to w: near
            // is z, far is w - z, then left, right, bottom and top, and last the first clipping
            // plane, measured in world coordinates.
            const double sides[] = {c.z,
                                    c.w - c.z,
                                    c.w + c.x,
                                    c.w - c.x,
                                    c.w + c.y,
                                    c.w - c.y,
                                    (*clipping)[0].Distance(vec3f(box[corner]))};
            for (int side = 0; side < 7; ++side)
                cornersOutside[side] += sides[side] < 0;
        }
        return std::ranges::max(cornersOutside) == 8;
    };

    RandomGeometry random;
    const auto world = BSPWorldOf();
    std::set<ISpatialNode*> expected;
    for (int i = 0; i < 10'000; ++i) {
        const vec3d corner = random.Point(60);
        const auto node = BoxedNode::At(corner, random.Between(0.1, 6));
        world->Add(node.Get());
        if (!isCulled(node->WorldBox())) expected.insert(node.Get());
    }

    // Guards against an empty success: a camera that saw next to nothing would let two nearly
    // empty sets agree.
    EXPECT_GT(expected.size(), 500u);
    EXPECT_EQ(Survivors(*world), expected);
}

// The check runs one way. A node that shows must not be lost, while extra survivors near the edges
// are accepted, as a margin for rounding has to let some through.
TEST_F(Culling, AViewFarFromTheOriginCullsNoNodeThatItShows) {
    // A view given in double without a locale: its planes come from its float rounding, whose translation is off by
    // units this far out, and the boxes' corners round as much. Nodes about the view's edges, a few units across.
    RandomGeometry random;
    UseCamera(PerspectiveCamera(1.3f));
    for (const double distance : {1e6, 3e7, 1e8}) {
        SCOPED_TRACE(distance);
        // At 1e8 the eye's x is about 7e7, where neighbouring floats are 8 apart, more than the
        // whole size of a box here, 0.5 to 4.
        const vec3d eye = vec3d(0.7, -0.3, 0.5) * distance + random.Point(4);
        const vec3d direction = random.Direction();
        mat4d view;
        ADevMatrix::ComputeViewMatrix<double>(view, eye, direction, random.Direction());
        Context().ViewMatrix(view);
        // The reference multiplies the double view itself and not a matrix read back from the
        // context, so it does not share the rounding that is under test.
        const mat4d toClip = view * mat4d(*Context().ProjMatrix());
        const auto isCulled = [&](const SBox3& box) {
            std::array<int, 6> cornersOutside{};
            for (int corner = 0; corner < 8; ++corner) {
                const vec4d c = vec4d(box[corner], 1) * toClip;
                const std::array sides = {c.z, c.w - c.z, c.w + c.x, c.w - c.x, c.w + c.y, c.w - c.y};
                for (std::size_t side = 0; side < sides.size(); ++side)
                    cornersOutside[side] += sides[side] < 0;
            }
            return std::ranges::max(cornersOutside) == 8;
        };

        const auto world = ListWorldOf();
        std::set<ISpatialNode*> shown;
        for (int i = 0; i < 4000; ++i) {
            const auto node =
                BoxedNode::At(eye + direction * random.Between(1, 60) + random.Point(40), random.Between(0.5, 4));
            world->Add(node.Get());
            if (!isCulled(node->WorldBox())) shown.insert(node.Get());
        }
        // A node 200 units behind the eye must still go. Without it, an agent that widened its
        // margin until it kept everything would pass.
        const auto behind = BoxedNode::At(eye - direction * 200.0);
        world->Add(behind.Get());
        const std::set<ISpatialNode*> survivors = Survivors(*world);
        EXPECT_GT(shown.size(), 1000u);
        EXPECT_FALSE(survivors.contains(behind.Get()));
        std::vector<ISpatialNode*> lost;
        // set_difference needs both ranges sorted alike; the two sets order their pointers the
        // same way. What remains are the shown nodes that the walk lost.
        std::ranges::set_difference(shown, survivors, std::back_inserter(lost));
        EXPECT_THAT(lost, testing::IsEmpty());
    }
}

TEST_F(Culling, AGroupPassesOnOnlyThePlanesThatItStraddles) {
    const auto leaf = BoxNode();
    const auto group = GroupOf(ListWorldOf(), {leaf});
    const SBox3 acrossFarAndBottom({0, -40, 80}, {1, 0, 120});
    const SBox3 farToTheLeft({-99, 0, 0}, {-98, 1, 1});

    // Two bits are set, one for each of the two planes that the box crosses. The children need
    // testing against these alone, since the group lies wholly inside the others.
    EXPECT_EQ(Compare(acrossFarAndBottom, *group), TraversalFlags(0x12));
    // The same box on a leaf gives Inside: a leaf has no children to hand planes to, so what
    // counts is that it is not outside.
    EXPECT_EQ(Compare(acrossFarAndBottom, *leaf), TraversalFlags::Inside);
    EXPECT_EQ(Compare(farToTheLeft, *leaf), TraversalFlags::Outside);
    // The inherited flags name two planes, and the left one is not among them, so it is not tested
    // and the box passes though it lies far to the left. Flags must therefore come from an
    // ancestor whose box holds the node's.
    EXPECT_EQ(Compare(farToTheLeft, *leaf, TraversalFlags(0x12)), TraversalFlags::Inside);
    EXPECT_EQ(Compare({{-40, 0, 0}, {-32, 1, 1}}, *leaf), TraversalFlags::Inside) << "it touches the left plane";

    // Planes attached to the group itself are tested even when nothing is inherited from above.
    // The box runs from x = -1 to 1 and so crosses the plane x = 0.
    group->ClippingPlanes(Make<XPlaneSet<float>>(std::initializer_list<Plane<float>>{{1, 0, 0, 0}}).Get());
    EXPECT_EQ(Compare({{-1, 0, 0}, {1, 1, 1}}, *group, TraversalFlags::None), TraversalFlags::StraddlesClippingPlanes);
}

// The kept node's corner is at x = 100005, 5 units inside the plane. Measured from the center
// instead, the same corner would give 5 - 100000 and be clipped, so mixing up the two coordinate
// systems empties the result.
TEST_F(Culling, ClippingPlanesStayInWorldCoordinatesUnderAViewLocale) {
    GridLocaleStrategy locales;
    const vec3d center(1e5, 0, 0);
    // The translation takes the center away and adds 10 along z, so the center lands 10 units in
    // front of the eye.
    Context().ViewMatrix(mat4d::Translation(vec3d(0, 0, 10) - center), locales.GetLocale(center));
    Context().ClippingPlanes(Make<XPlaneSet<float>>(std::initializer_list<Plane<float>>{{1, 0, 0, -1e5f}}).Get());

    const auto kept = BoxedNode::At(center + vec3d(5, 0, 0));
    const auto clipped = BoxedNode::At(center - vec3d(5, 0, 0));
    // On the kept side of the clipping plane, but too far to the side for the view: this shows
    // that the frustum is tested under a locale as well.
    const auto outOfView = BoxedNode::At(center + vec3d(50, 0, 0));
    EXPECT_THAT(Survivors(*ListWorldOf({kept, clipped, outOfView})), ElementsAre(kept.Get()));
}

TEST_F(Culling, FlagsFilterNodesOrExemptThem) {
    const auto flagged = [](NodeFlags flags, const vec3f& corner = {}) {
        const auto node = BoxNode(corner);
        node->SetFlags(flags);
        return node;
    };
    const auto shadowless = flagged(NodeFlags::CastsNoShadow);
    // At x = 500 this node is out of view, so nothing but its flag can bring it through the
    // frustum agent.
    const auto exempt = flagged(NodeFlags::NotCulled, {500, 0, 0});
    const auto world = ListWorldOf({shadowless, exempt, flagged(NodeFlags::DrawnByConsolidation)});

    // The node drawn by consolidation has no name here and is expected in neither walk. The one
    // that casts no shadow stays in this walk, since its flag matters only to the shadow agent
    // below.
    EXPECT_THAT(Survivors(*world, {"DrawFilterAgent"_id, "RealizeBoxAgent"_id, "FrustumAgent"_id, "NoSuchAgent"_id}),
                UnorderedElementsAre(shadowless.Get(), exempt.Get()));
    EXPECT_THAT(TakeErrors(), ElementsAre(testing::HasSubstr("NoSuchAgent"))) << "an unknown name is left out";
    EXPECT_EQ(Context().SceneFilter(), ESceneFilter::Drawing);
    // This chain has no frustum agent; the shadow agent is what removes the shadowless node.
    EXPECT_THAT(Survivors(*world, {"DrawFilterAgent"_id, "ShadowCastingFilterAgent"_id}), ElementsAre(exempt.Get()));
}

TEST_F(Culling, AStyledNodeKeepsWhatItsStrokeReachesInPixelsOrModelUnits) {
    // One unit to the pixel, y downward. A stroke 20 wide reaches 10 pixels, and one more as rasterized, or 10 units.
    UseCamera(PixelCamera(64, 64));
    InitStyleGraphs();
    // The third parameter is how far the box's upper edge lies below the view's lower edge at y =
    // 64, so it can be compared directly with the stroke's reach.
    const auto styled = [](const UString* name, double weight, double below) {
        const auto graph = ObjModel::Factory().Create<StyleGraph>(name);
        EXPECT_TRUE(graph->Initialize());
        const auto stroke = Make<LineStroke>();
        stroke->LineWeightInDeviceUnits(weight);
        graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
        const auto node = BoxedNode::At({20, 64 + below, 0});
        node->AttachedStyleGraph(graph.Get());
        return node;
    };
    const auto inPixels = [&](double below) { return styled(StyleGraphs::ScreenSymbolizationGraph(), 20, below); };
    const auto inUnits = [&](double below) { return styled(StyleGraphs::ModelSymbolizationGraph(), 20, below); };
    // The pairs close in on the limit from both sides: in pixels 10.5 is kept and 11.5 culled,
    // around 10 + 1 = 11; in units 9.5 is kept and 10.5 culled, around 10 with no pixel added.
    const std::array kept = {inPixels(0.5), inPixels(10.5), inUnits(0.5), inUnits(9.5)};
    // At -80 the box starts at y = 64 - 80 = -16, so the margin above the view is bounded too. The
    // last node has a graph but a stroke of weight 0, and half a pixel outside is enough to cull
    // it.
    const std::array culled = {inPixels(11.5), inPixels(-80), inUnits(10.5), styled(StyleGraphs::Symbolize(), 0, 0.5)};

    const auto world = ListWorldOf();
    for (const auto& nodes : {kept, culled})
        for (const auto& node : nodes)
            world->Add(node.Get());
    EXPECT_EQ(Survivors(*world), std::set<ISpatialNode*>({kept[0].Get(), kept[1].Get(), kept[2].Get(), kept[3].Get()}));
}

TEST_F(Culling, AStrokeThatReachesIntoViewIsWalkedInWorldsOfEveryKind) {
    // As above. The far grid gives the trees cells of their own to cull by their members' boxes, one of them below the
    // view; a node that gets its graph after it was filed is moved out of that cell. A plain node there is culled.
    UseCamera(PixelCamera(64, 64));
    InitStyleGraphs();
    const auto graph = [](const UString* name) {
        const auto made = ObjModel::Factory().Create<StyleGraph>(name);
        EXPECT_TRUE(made->Initialize());
        const auto stroke = Make<LineStroke>();
        stroke->LineWeightInDeviceUnits(20);
        made->Input(StyleParameters::LineStroke())->AsObject(stroke);
        return made;
    };
    const auto inPixels = graph(StyleGraphs::ScreenSymbolizationGraph());
    const auto inUnits = graph(StyleGraphs::ModelSymbolizationGraph());
    const auto worlds = [] {
        return std::vector<AutoPtr<IWorld>>{Make<BSPWorld>(),
                                            Make<ARenderList>(nullptr, ARenderList::AccelerationType::BSP),
                                            Make<ARenderList>(nullptr, ARenderList::AccelerationType::Locales)};
    };
    for (const AutoPtr<IWorld>& world : worlds()) {
        SCOPED_TRACE(world->GetInterface(ARenderList::InterfaceID()) ? "accelerated list" : "BSP world");
        // All boxes lie 2 below the view, well within a reach of 10. The third has no graph yet,
        // so it is first filed as a plain box.
        const std::array styled = {BoxedNode::At({20, 66, 0}), BoxedNode::At({30, 66, 0}), BoxedNode::At({40, 66, 0})};
        const auto plain = BoxedNode::At({50, 66, 0});
        styled[0]->AttachedStyleGraph(inPixels.Get());
        styled[1]->AttachedStyleGraph(inUnits.Get());
        // An 8 by 8 grid 10 units apart: i = 10 gives x = 1020 and y = 1010.
        for (int i = 0; i < 64; ++i)
            world->Add(BoxedNode::At({1000 + 10.0 * (i % 8), 1000 + 10.0 * (i / 8), 0}).Get());
        for (const auto& node : {styled[0], styled[1], styled[2], plain})
            world->Add(node.Get());
        // The result is dropped. The walk makes sure that whatever a world sets up when walked is
        // set up while the third node still has no stroke.
        Survivors(*world);
        // The world is told on both sides of the change, with the same flag: first while the node
        // still has its old reach, then once it has the new one. The graph must be attached
        // between the two calls.
        world->NodeAboutToChange(styled[2].Get(), ChangeFlags::StyleGraph);
        styled[2]->AttachedStyleGraph(inPixels.Get());
        world->NodeChanged(styled[2].Get(), ChangeFlags::StyleGraph);

        const auto survivors = Survivors(*world);
        for (const auto& node : styled)
            EXPECT_TRUE(survivors.contains(node.Get()));
        EXPECT_FALSE(survivors.contains(plain.Get()));
    }

    // A world that keeps the order of its nodes files them all, and does not follow their changes.
    const auto ordered = Make<OrderedWorld>(2, 2);
    const std::array styled = {BoxedNode::At({20, 66, 0}), BoxedNode::At({30, 66, 0})};
    const std::array plain = {BoxedNode::At({40, 66, 0}), BoxedNode::At({50, 66, 0}), BoxedNode::At({60, 66, 0})};
    styled[0]->AttachedStyleGraph(inPixels.Get());
    styled[1]->AttachedStyleGraph(inUnits.Get());
    // Styled and plain nodes alternate in the world's order, so that a styled node does not depend
    // on a styled neighbour to be walked. Graphs are attached before this, as the world does not
    // follow later changes.
    for (const auto& node : {plain[0], styled[0], plain[1], plain[2], styled[1]})
        ordered->Add(node.Get());
    for (int i = 0; i < 8; ++i)
        ordered->Add(BoxedNode::At({1000 + 10.0 * i, 1000, 0}).Get());
    const auto survivors = Survivors(*ordered);
    EXPECT_TRUE(survivors.contains(styled[0].Get()) && survivors.contains(styled[1].Get()));
    EXPECT_FALSE(survivors.contains(plain[2].Get()));
}

// A cell may store a rounded reach, but rounded up only: too little would cull strokes that show,
// too much would walk nodes for nothing. The margin of one pixel for rasterizing is not part of
// the stored value, as a width of 20 must give exactly 10.
TEST_F(Culling, ATreesCellKeepsAtLeastTheReachOfItsStrokesAndLittleMore) {
    InitStyleGraphs();
    // An eighth of an octave, about 1.09: the most by which a reach in model units may exceed the
    // true one.
    const double step = std::exp2(1.0 / 8);
    // Stands for a reach too large to store, with which no distance is far enough to cull.
    const double endless = std::numeric_limits<double>::infinity();
    // One stroke and the bounds for what the root cell keeps of it. The lower bound is half the
    // weight, except where the reach falls below the smallest stored value or above the largest.
    struct Case {
        const UString* graph;
        double weight;
        double least;
        double most;
    };
    // In pixels 507 / 2 = 253.5 may be kept as 254, while 600 / 2 = 300 has to become endless. In
    // units 20 / 2 = 10 may grow to about 10.9, a reach of 5e-8 is raised to the smallest value
    // 2^-15.75, about 1.8e-5, and 5e5 becomes endless.
    const Case cases[] = {
        {StyleGraphs::ScreenSymbolizationGraph(), 1, 0.5, 1},
        {StyleGraphs::ScreenSymbolizationGraph(), 20, 10, 10},
        {StyleGraphs::ScreenSymbolizationGraph(), 507, 253.5, 254},
        {StyleGraphs::ScreenSymbolizationGraph(), 600, endless, endless},
        {StyleGraphs::ModelSymbolizationGraph(), 1e-7, std::exp2(-15.75), std::exp2(-15.75)},
        {StyleGraphs::ModelSymbolizationGraph(), 0.05, 0.025, 0.025 * step},
        {StyleGraphs::ModelSymbolizationGraph(), 20, 10, 10 * step},
        {StyleGraphs::ModelSymbolizationGraph(), 1e6, endless, endless},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.weight);
        const auto graph = ObjModel::Factory().Create<StyleGraph>(test.graph);
        EXPECT_TRUE(graph->Initialize());
        const auto stroke = Make<LineStroke>();
        stroke->LineWeightInDeviceUnits(test.weight);
        graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
        const auto node = BoxedNode::At({});
        node->AttachedStyleGraph(graph.Get());
        const auto world = Make<BSPWorld>();
        // The node joins with its graph already attached, and it is the world's sole node, so the
        // root's reach is that of this one stroke.
        world->Add(node.Get());

        const ISpatialCell::StrokeReach reach = world->Root().ReachOfStrokes();
        // The two kinds of reach are stored apart, and the graph's name, compared by pointer,
        // tells which one this case is about.
        const double kept = test.graph == StyleGraphs::ScreenSymbolizationGraph() ? reach.pixels : reach.modelUnits;
        EXPECT_GE(kept, test.least);
        EXPECT_LE(kept, test.most);
    }
}

TEST_F(Culling, AGroupIsWalkedWhereTheStrokesOfNodesBelowItReachIntoView) {
    // As above, strokes of 20 pixels from boxes 2 pixels below the view. A group's box holds its children's alone:
    // whether alone in a group, two groups deep, given its graph after the groups were filed (also two groups deep, or
    // in a world that two groups share), or under a group's stretching matrix, a styled node is walked. A group of
    // plain nodes there is culled.
    UseCamera(PixelCamera(64, 64));
    InitStyleGraphs();
    const auto inPixels = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ScreenSymbolizationGraph());
    const auto inUnits = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ModelSymbolizationGraph());
    for (const auto& graph : {inPixels, inUnits}) {
        ASSERT_TRUE(graph->Initialize());
        const auto stroke = Make<LineStroke>();
        stroke->LineWeightInDeviceUnits(20);
        graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
    }
    // Some far nodes, so that the trees have cells to cull.
    ListOfNodes far;
    for (int i = 0; i < 64; ++i)
        far.push_back(BoxedNode::At({1000 + 10.0 * (i % 8), 1000 + 10.0 * (i / 8), 0}));

    int kind = 0;
    for (const AutoPtr<IWorld>& world : WorldsOfEveryKindOf(far)) {
        SCOPED_TRACE(kind++);
        // By index: 0 is alone in a group, 1 is two groups deep, 2, 4 and 5 get their graphs
        // later, and 3 is under a matrix. The box of 3 is a quarter unit wide at (10, 20), which
        // scaling by 4 turns into one unit at (40, 80).
        const std::array styled = {BoxedNode::At({10, 66, 0}), BoxedNode::At({20, 66, 0}),
                                   BoxedNode::At({30, 66, 0}), BoxedNode::At({10, 20, 0}, 0.25),
                                   BoxedNode::At({40, 66, 0}), BoxedNode::At({58, 66, 0})};
        const auto plain = BoxedNode::At({50, 66, 0});
        styled[0]->AttachedStyleGraph(inPixels.Get());
        styled[1]->AttachedStyleGraph(inUnits.Get());
        styled[3]->AttachedStyleGraph(inUnits.Get());
        StandardObjectManager manager(world);
        manager.AddNode(GroupOf(ListWorldOf(), {styled[0]}));
        manager.AddNode(GroupOf(ListWorldOf(), {GroupOf(BSPWorldOf(), {styled[1]})}));
        manager.AddNode(GroupOf(BSPWorldOf(), {styled[2]}));
        // Its stroke reaches 10 model units, which the group's matrix makes 40 pixels: into view from a box at 80.
        manager.AddNode(GroupOf(ListWorldOf(), {styled[3]}, mat4f::Scaling({4, 4, 1})));
        manager.AddNode(GroupOf(ListWorldOf(), {plain}));
        manager.AddNode(GroupOf(ListWorldOf(), {GroupOf(BSPWorldOf(), {styled[4]})}));
        // One world under two groups, the second moved by 1 along z and adding no nodes of its
        // own. A change to the node inside has to widen the reach above it although it has more
        // than one group as parent.
        const auto shared = ListWorldOf();
        manager.AddNode(GroupOf(shared, {styled[5]}));
        manager.AddNode(GroupOf(shared, {}, mat4f::Translation({0, 0, 1})));
        manager.SyncChanges();
        const std::array restyled = {styled[2], styled[4], styled[5]};
        // Proves that these nodes are culled while they are plain; otherwise their presence after
        // the change would say nothing about the refiling.
        const auto before = Survivors(*world);
        for (const auto& node : restyled)
            EXPECT_FALSE(before.contains(node.Get()));

        for (const auto& node : restyled) {
            // Here the change travels as a packet through the manager, not by calls on the world.
            // It names the leaf alone, so the groups and cells above must learn of the new reach
            // from it, and SyncChanges has to run before the next walk.
            const auto packet = PacketOf(*node, ChangeFlags::StyleGraph);
            packet->NewStyleGraph(inPixels.Get());
            manager.ChangeNode(packet);
        }
        manager.SyncChanges();

        const auto survivors = Survivors(*world);
        for (const auto& node : styled)
            EXPECT_TRUE(survivors.contains(node.Get()));
        EXPECT_FALSE(survivors.contains(plain.Get()));
    }
}

// Both nodes use the same kind of graph and stroke and lie equally far below the view, at 65
// against 64. The line style is the one difference, so it must be what keeps the first.
TEST_F(Culling, ANodeIsWalkedWhereTheSymbolsOfItsLineStyleReachIntoView) {
    // Symbols in model units of a style at a large scale, drawn by a hairline: they stand off the line farther than any
    // stroke, and some reach into view from a box just below it. Without a style the node is culled.
    UseCamera(PixelCamera(64, 64));
    InitStyleGraphs();
    const auto symbolized = [](bool withStyle) {
        const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::Symbolize());
        EXPECT_TRUE(graph->Initialize());
        graph->Input(StyleParameters::LineStroke())->AsObject(Make<LineStroke>());
        if (withStyle)
            graph->Input(StyleParameters::LineStyle())
                ->AsObject(LineStyleCache::Current()->Acquire(L":/symbols/Fence.xml", 30, 30,
                                                              ESymbolWrapMode::AsDefined, false, false));
        return graph;
    };
    const auto fenced = BoxedNode::At({20, 65, 0});
    const auto bare = BoxedNode::At({40, 65, 0});
    fenced->AttachedStyleGraph(symbolized(true).Get());
    bare->AttachedStyleGraph(symbolized(false).Get());
    const auto world = ListWorldOf({fenced, bare});
    EXPECT_EQ(Survivors(*world), std::set<ISpatialNode*>({fenced.Get()}));
}

TEST_F(Culling, ASymbolIsWalkedWhereItsQuadReachesIntoView) {
    // Quads of 16 by 14 pixels, boxed by their points: one 7 pixels outside an edge or a corner shows a strip of its
    // quad, in worlds of every kind, alone in a group, and two groups deep, where the trees' cells that hold them lie
    // below the view. Points 10 pixels out, beyond half the larger side and the rasterizer's pixel, are culled.
    UseCamera(PixelCamera(64, 64));
    const auto effect = NewEffectInstance<SymbolSetEffectInstance>(&Device(), StockEffectNames::SymbolSet());
    effect->SymbolSize({16, 14});
    // Half of 24 is 12, enough to bring a point 10 pixels out into reach, where the 16 wide quad
    // gets to 8 and one pixel more.
    const auto larger = NewEffectInstance<SymbolSetEffectInstance>(&Device(), StockEffectNames::SymbolSet());
    larger->SymbolSize({24, 14});
    const auto symbolsAt = [&](std::initializer_list<vec3f> points) {
        ListOfNodes symbols;
        for (const vec3f& point : points)
            symbols.push_back(Make<SymbolNode>(ASymbol{.mPosition = point}, effect.Get()));
        return symbols;
    };
    // Three points around the lower edge: one off the lower left corner, outside by two edges at
    // once, and two straight below. The reach is taken from the larger side, so 7 is within 8 + 1
    // and 10 is not.
    const auto below = [&](float out) {
        return symbolsAt({{-out, 64 + out, 0}, {20, 64 + out, 0}, {50, 64 + out, 0}});
    };
    const auto expectWalked = [](const std::set<ISpatialNode*>& survivors, const ListOfNodes& nodes, bool walked) {
        for (const auto& node : nodes)
            EXPECT_EQ(survivors.contains(node.Get()), walked)
                << node->WorldBox().mMin.x << ", " << node->WorldBox().mMin.y;
    };

    // The left, right and upper edges; the lower one is covered by the points from the lambda
    // above.
    const auto edges = [&](float out) { return symbolsAt({{-out, 20, 0}, {64 + out, 30, 0}, {40, -out, 0}}); };
    const ListOfNodes near = edges(7);
    const ListOfNodes beyond = edges(10);
    const auto list = ListWorldOf(near);
    for (const auto& node : beyond)
        list->Add(node.Get());
    const auto survivors = Survivors(*list);
    expectWalked(survivors, near, true);
    expectWalked(survivors, beyond, false);

    ListOfNodes far;
    for (int i = 0; i < 64; ++i)
        far.push_back(BoxedNode::At({1000 + 10.0 * (i % 8), 1000 + 10.0 * (i / 8), 0}));
    std::vector<AutoPtr<IWorld>> worlds = WorldsOfEveryKindOf(far);
    // Appended last, since the loop recognizes it as worlds.back(). It starts empty, whereas the
    // other worlds already hold the far nodes, so it alone is given them through the manager.
    worlds.push_back(Make<OrderedWorld>(2, 2));
    for (const AutoPtr<IWorld>& world : worlds) {
        SCOPED_TRACE(std::ranges::find(worlds, world) - worlds.begin());
        // Fresh nodes for each world, so that no node carries over what another world or group
        // filed about it.
        const ListOfNodes near = below(7);
        const ListOfNodes grouped = below(7);
        const ListOfNodes nested = below(7);
        const ListOfNodes beyond = below(10);
        StandardObjectManager manager(world);
        if (world == worlds.back())
            for (const auto& node : far)
                manager.AddNode(node);
        for (const auto& node : near)
            manager.AddNode(node);
        manager.AddNode(GroupOf(ListWorldOf(), grouped));
        manager.AddNode(GroupOf(BSPWorldOf(), {GroupOf(ListWorldOf(), nested)}));
        for (const auto& node : beyond)
            manager.AddNode(node);
        manager.SyncChanges();

        const auto survivors = Survivors(*world);
        for (const ListOfNodes* kept : {&near, &grouped, &nested})
            expectWalked(survivors, *kept, true);
        expectWalked(survivors, beyond, false);
    }

    // Alone in a tree's cell or in a group, one 10 pixels out is culled by the reach it was filed with, until a packet
    // that brings an effect of quads 24 pixels wide files it again.
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "in a group" : "in a tree");
        // The middle point, at (20, 74). The pointer is held by value because the list it comes
        // from ends with this statement.
        const AutoPtr<ARenderNode> symbol = below(10)[1];
        ListOfNodes others;
        for (int i = 0; i < 64; ++i)
            others.push_back(BoxedNode::At({1000 + 10.0 * (i % 8), 1000 + 10.0 * (i / 8), 0}));
        const auto world = BSPWorldOf(others);
        StandardObjectManager manager(world);
        // Both branches need one type for the conditional, so the group is converted to a pointer
        // to the common base.
        manager.AddNode(grouped ? AutoPtr<ARenderNode>(GroupOf(ListWorldOf(), {symbol})) : symbol);
        manager.SyncChanges();
        expectWalked(Survivors(*world), {symbol}, false);
        const auto packet = PacketOf(*symbol, ChangeFlags::Effect);
        // The cast is unchecked: it relies on a symbol node's packet being a SymbolChangePacket.
        static_cast<SymbolChangePacket&>(*packet).NewEffect(larger.Get());
        manager.ChangeNode(packet);
        manager.SyncChanges();
        expectWalked(Survivors(*world), {symbol}, true);
    }
}

/// A box in world coordinates whose node is placed by a matrix that it gives the walk.
class PlacedBoxNode : public BoxedNode {
public:
    // The box goes to the base as it is, already in world coordinates, and the matrix does not
    // move it. The matrix serves to tell the walk how far the model's units stretch.
    PlacedBoxNode(const SBox3& box, const mat4f& placement) : BoxedNode(box), mMatrix(Make<SharedMatrix>(placement)) {}
    // The node keeps ownership; the pointer holds as long as the node does.
    SharedMatrix* WorldMatrix() const override { return mMatrix.Get(); }

private:
    AutoPtr<SharedMatrix> mMatrix;
};

TEST_F(Culling, AStrokeInModelUnitsReachesAsFarAsTheMatrixStretchesItAlongEachAxis) {
    // Turned by 45 degrees and then stretched four times along x: a unit across the model reaches up to 4 along x,
    // while each row of the matrix is only 2.9 long. A stroke 20 wide reaches 10 units, so 40 along x.
    UseCamera(PixelCamera(64, 64));
    InitStyleGraphs();
    // Vectors multiply from the left, so the turn comes first. In the other order the stretch
    // along x would be just 2.9, and a stroke's reach 29, short of the node that has to be kept.
    const mat4f placement = mat4f::Rotation(2, float(std::numbers::pi / 4)) * mat4f::Scaling({4, 1, 1});
    const auto styled = [&](double right) {
        const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ModelSymbolizationGraph());
        EXPECT_TRUE(graph->Initialize());
        const auto stroke = Make<LineStroke>();
        stroke->LineWeightInDeviceUnits(20);
        graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
        // The box's height at y = 20 is within the view, so the distance to the right edge at x =
        // 64 alone decides. At 35 it is within 40 but beyond the 29 that a row's length would
        // give; at 45 it is beyond both.
        const vec3d corner(64 + right, 20, 0);
        const auto node = Make<PlacedBoxNode>(SBox3(corner, corner + vec3d(1, 1, 1)), placement);
        node->AttachedStyleGraph(graph.Get());
        return node;
    };
    const auto kept = styled(35);
    const auto culled = styled(45);

    const auto world = ListWorldOf();
    world->Add(kept.Get());
    world->Add(culled.Get());
    EXPECT_EQ(Survivors(*world), std::set<ISpatialNode*>({kept.Get()}));
}

// The second node, 500 units away, gives the tree something out of view next to the group. The
// plain list at the end of the worlds sets the same scene without a tree.
TEST_F(Culling, AGroupOfTurnedNodesInATreeIsWalkedWhereTheRestOfItsCellIsOutOfView) {
    const auto cube = BoxNode();
    cube->AttachedBillboard(Make<Billboard>().Get());
    const AutoPtr<IWorld> worlds[] = {Make<ARenderList>(nullptr, ARenderList::AccelerationType::BSP), Make<BSPWorld>(),
                                      ListWorldOf()};
    for (const AutoPtr<IWorld>& world : worlds) {
        world->Add(GroupOf(ListWorldOf(), {cube}).Get());
        world->Add(BoxNode({500, 0, 0}).Get());
        EXPECT_TRUE(Survivors(*world).contains(cube.Get()));
    }
}

TEST_F(Culling, TheStatusOfABoxDecidesWhatBecomesOfItsNode) {
    const auto child = BoxNode();
    const auto group = GroupOf(ListWorldOf(), {child});
    const auto world = ListWorldOf({group});

    // Static, so that the callback can read it without a capture.
    static int sStatus;
    // The chosen status goes to the group alone; the child, having no children, gets 0 and passes
    // in its own right whenever the walk gets to it.
    const ScopedValue hook(ARenderNode::mRealizeBoxCB, [](ADrawContext&, TraversalState&, ARenderNode* node) {
        return static_cast<EBoxStatus>(node->HasChildren() ? sStatus : 0);
    });
    const auto survivorsFor = [&](int status) {
        sStatus = status;
        return Survivors(*world, {"RealizeBoxAgent"_id});
    };

    // Status 1 drops the group itself but still walks its children, 2 passes both, and the unknown
    // 7 stops at the group, so the child is not reached either.
    EXPECT_THAT(survivorsFor(1), ElementsAre(child.Get()));
    EXPECT_THAT(survivorsFor(2), UnorderedElementsAre(child.Get(), group.Get()));
    EXPECT_THAT(survivorsFor(7), ElementsAre());
    // Exactly one error for all three walks: the first two statuses are accepted silently, and the
    // unknown one is reported once.
    EXPECT_THAT(TakeErrors(), ElementsAre("Error world box status."));
}

} // namespace
} // namespace QEL::Testing
