#include <qel/agents/drawing/SwapAgent.h>
#include <qel/nodes/billboard/Billboard.h>
#include <qel/nodes/points/PointNodes.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/picking/LineMappings.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/selection/SelectionAgents.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleFragment.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/toolkit/changes/StandardObjectManager.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <support/CapturedReports.h>
#include <support/FunctionAgent.h>
#include <support/Geometry.h>
#include <support/Meshes.h>
#include <support/PickTest.h>

#include <functional>

#include <map>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;

constexpr EHitType kWholeItem = EHitType::Node | EHitType::Item | EHitType::Geometry;

/// Three source lines along x, each drawn as two strokes, in two items that come from the same source, or from sources
/// without a name.
class StylizedNode : public GeometryNode {
public:
    explicit StylizedNode(bool isNamed = true) : mIsNamed(isNamed) { RenderGeometry(Strokes().Get()); }

    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override {
        GeometryNode::RealizeNode(context, state, extra);
        state.mRenderItems.push_back(Make<Devices::RenderItem>(Strokes().Get(), nullptr));
        state.FindClientState<SelectionState>()->mFlags |= ENodeStateFlags::LineMappings;
    }

private:
    AutoPtr<SimpleMesh> Strokes() const {
        const auto mappings = Make<LineMappings>();
        mappings->mpSource = mIsNamed ? this : nullptr;

        std::vector<vec3f> ends;
        for (std::uint32_t stroke = 0; stroke < 6; ++stroke) {
            const std::uint32_t line = stroke / 2;
            ends.insert(ends.end(), {vec3f(2 * stroke, 0, 0), vec3f(2 * stroke + 1, 0, 0)});
            mappings->mRecords.push_back({2 * stroke, 2 * stroke + 1, line + 1, line, 10 + line});
        }

        const auto mesh = MeshOf(EPrimitiveType::LineList, ends);
        mesh->SetRefCountedAttachment(LineMappings::AttachmentID(), mappings);
        return mesh;
    }

    const bool mIsNamed;
};

/// A region and a camera of a host's classes that answer for their interfaces as the host says, at any time.
class ShyRegion : public CubeRegion {
public:
    using CubeRegion::CubeRegion;
    void* GetInterface(const UString* id) override {
        return mHidden && id == ISelectionRegion::InterfaceID() ? nullptr : CubeRegion::GetInterface(id);
    }
    bool mHidden = false;
};

class ShyCamera : public ARenderCamera {
public:
    using ARenderCamera::ARenderCamera;
    void* GetInterface(const UString* id) override {
        return mHidden && id == IRenderCamera::InterfaceID() ? nullptr : ARenderCamera::GetInterface(id);
    }
    bool mHidden = false;
};

class SoftwarePick : public PickTest {
protected:
    /// From x = -20 to `right`, and far out along the other axes.
    static AutoPtr<CubeRegion> Slab(float right) {
        return Make<CubeRegion>(vec3f(-20, -20, -20), vec3f(right, 20, 20));
    }

    std::map<ARenderNode*, IIntersection*> HitsByNode(ISelectionRegion& region) {
        std::map<ARenderNode*, IIntersection*> hits;
        for (const auto& hit : Pick(*mWorld, region))
            EXPECT_TRUE(hits.emplace(hit->HitNode(), hit.Get()).second);
        return hits;
    }

    // Unit cubes from x = 0, 2, 4 and 6.
    const AutoPtr<GeometryNode> mFirst = BoxNode({0, 1, 0});
    const AutoPtr<GeometryNode> mSecond = BoxNode({2, 0, 0});
    const AutoPtr<GeometryNode> mNearChild = BoxNode({1, 0, 0});
    const AutoPtr<GeometryNode> mFarChild = BoxNode({3, 0, 0});
    const AutoPtr<GroupNode> mGroup = GroupOf(ListWorldOf(), {mNearChild, mFarChild}, mat4f::Translation({3, 5, 0}));
    const AutoPtr<IWorld> mWorld = ListWorldOf({mFirst, mSecond, mGroup});
};

TEST_F(SoftwarePick, ReportsWhatLiesInsideWholeAndTestsWhatCrosses) {
    auto hits = HitsByNode(*Slab(6.5f));
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[mFirst.Get()]->HitType(), EHitType::Node);
    EXPECT_EQ(hits[mNearChild.Get()]->HitType(), EHitType::Node);
    EXPECT_EQ(hits[mNearChild.Get()]->HitPath()->RenderNode(), mGroup.Get());
    EXPECT_EQ(hits[mNearChild.Get()]->WorldMatrix()->Origin(), vec3f(4, 5, 0));
    EXPECT_EQ(hits[mFarChild.Get()]->HitType(), kWholeItem);

    mSelection.mMode = ESelectionMode::Inside;
    EXPECT_EQ(Pick(*mWorld, *Slab(6.5f)).Count(), 3);
    EXPECT_THAT(PickedNodes(*mWorld, *Slab(9)), UnorderedElementsAre(mFirst.Get(), mSecond.Get(), mGroup.Get()));
    EXPECT_EQ(&mHits.Creator(), &IIntersectionList::mDefaultCreator);
}

TEST_F(SoftwarePick, EachItemHitCarriesItsOwnMatrixPathAndPoint) {
    const std::map<ARenderNode*, vec3f> corners{{mFirst.Get(), {0, 1, 0}},
                                                {mSecond.Get(), {2, 0, 0}},
                                                {mNearChild.Get(), {4, 5, 0}},
                                                {mFarChild.Get(), {6, 5, 0}}};
    const vec3f middle(0.5f, 0.5f, 0.5f);

    for (const EHitPointDetail detail : {EHitPointDetail::Model, EHitPointDetail::World, EHitPointDetail::Device}) {
        mSelection.mHitPointDetail = detail;
        const auto hits = HitsByNode(*Slab(9));
        ASSERT_EQ(hits.size(), corners.size());

        for (const auto& [node, hit] : hits) {
            const vec3f corner = corners.at(node);
            EXPECT_EQ(hit->HitType(), kWholeItem);
            EXPECT_EQ(hit->WorldMatrix()->Origin(), corner);
            EXPECT_EQ(hit->HitPath() != nullptr, corner.y == 5);

            vec3f point = detail == EHitPointDetail::Model ? middle : corner + middle;
            if (detail == EHitPointDetail::Device) point = ProjectPoint(point, Context().ViewProjMatrix()->Values());
            EXPECT_TRUE(Near(hit->IntersectionPoint(), point));
        }
    }
}

TEST_F(SoftwarePick, FacetsEdgesAndVerticesAreRecordsOfTheScene) {
    const auto world = ListWorldOf({NodeOf(QuadMesh())});
    const std::tuple<ESelectionType, int, const UString*> cases[] = {
        {ESelectionType::Facet, 2, "QEL.Graphics.GFXFacetIntersection"_id},
        {ESelectionType::Edge, 5, "QEL.Graphics.GFXEdgeIntersection"_id},
        {ESelectionType::Vertex, 4, "QEL.Graphics.GFXVertexIntersection"_id}};

    for (const auto& [type, count, className] : cases) {
        mSelection.mSelectionType = type;
        ASSERT_EQ(Pick(*world, *Slab(9)).Count(), count);
        EXPECT_EQ(mHits[0]->ClassName(), className);
        EXPECT_TRUE(HasAll(mHits[0]->HitType(), kWholeItem));
    }
}

TEST_F(SoftwarePick, MappedLinesAreReportedOnceEach) {
    auto world = ListWorldOf({Make<StylizedNode>()});
    const auto linesUpTo = [&](float right) {
        std::vector<int> ids;
        for (const auto& hit : Pick(*world, *Slab(right))) {
            EXPECT_EQ(hit->HitType(), kWholeItem | EHitType::Edge);
            EXPECT_EQ(InterfaceCast<EdgeIntersection>(hit)->Vertices(), vec2i(hit->Index() - 10, hit->Index() - 9));
            ids.push_back(hit->Index());
        }
        return ids;
    };

    mSelection.mSelectionType = ESelectionType::Edge;
    EXPECT_THAT(linesUpTo(5.5f), ElementsAre(10, 11));

    mSelection.mMode = ESelectionMode::Inside;
    EXPECT_THAT(linesUpTo(5.5f), ElementsAre(10));
    EXPECT_THAT(linesUpTo(15), ElementsAre(10, 11, 12));

    mSelection.mStopAtFirstHit = true;
    EXPECT_THAT(linesUpTo(15), ElementsAre(10));

    // Items whose source has no name are not known to share it.
    mSelection.mStopAtFirstHit = false;
    world = ListWorldOf({Make<StylizedNode>(false)});
    EXPECT_THAT(linesUpTo(15), ElementsAre(10, 11, 12, 10, 11, 12));
}

/// A host may pick from an agent or a hook in the middle of another walk of the world, on the walking thread, which
/// holds the node being visited until the pick returns: the pick finds that node as well.
TEST_F(SoftwarePick, APickFromInsideAWalksVisitFindsTheNodeThatTheWalkHolds) {
    const auto pickedAlone = HitsByNode(*Slab(6.5f));
    ASSERT_EQ(pickedAlone.size(), 4u);
    std::vector<std::size_t> picked;
    const auto pickAtEachBox = Observer([&](TraversalState& state) {
        if (!state.mpNode->HasChildren()) picked.push_back(HitsByNode(*Slab(6.5f)).size());
    });
    Walk({pickAtEachBox}, *mWorld);

    EXPECT_THAT(picked, testing::ElementsAre(4, 4, 4, 4));
}

TEST_F(SoftwarePick, TheHostEndsTheWalk) {
    const SelectionCallback stop = [](SelectionCBData*) { return true; };
    for (const bool forced : {false, true}) {
        mSelection = {.mForceGeometryTest = forced, .mStopAtFirstHit = true};
        EXPECT_EQ(Pick(*mWorld, *Slab(9)).Count(), 1);
        mSelection = {.mForceGeometryTest = forced, .mHitCallback = stop};
        EXPECT_EQ(Pick(*mWorld, *Slab(9)).Count(), 1);
    }

    // One miss for each agent that can find one: of a box, of a node's own test, and of a geometry.
    const auto ball = Make<SphereRegion>(vec3f(0.9f, 0.9f, 0.9f), 0.2f);
    const ListOfNodes misses{BoxNode({9, 9, 9}), Make<SphereNode<float>>(Make<Sphere<float>>()), NodeOf(SphereMesh())};
    for (const auto& missed : misses) {
        const auto world = ListWorldOf({missed, BoxNode()});
        mSelection = {.mMissCallback = [](SelectionCBData* data) { return data->mpHit != nullptr; }};
        EXPECT_EQ(Pick(*world, *ball).Count(), 1);
        mSelection.mMissCallback = stop;
        EXPECT_EQ(Pick(*world, *ball).Count(), 0);
    }

    mSelection = {};
    Stage().SetIsAborted(true);
    EXPECT_EQ(Pick(*mWorld, *Slab(9)).Count(), 0);
}

TEST_F(SoftwarePick, OfBoxesAsNearTheNearestIsTheOneUnderTheCursor) {
    // Three unit cubes in a column two units apart, seen from above at a unit a pixel: the tops lie at one depth, and
    // the default square of a click on the middle one, anywhere on it, reaches the others too.
    mat4f view, projection;
    ADevMatrix::ComputeViewMatrix<float>(view, {0.5f, 2.5f, 50}, {0, 0, -1}, {0, 1, 0});
    ADevMatrix::ComputeOrthoProjection<float>(projection, 64, 64, 1, 100, true);
    UseCamera(Make<ARenderCamera>(view, projection));
    const ListOfNodes column{BoxNode({0, 0, 0}), BoxNode({0, 2, 0}), BoxNode({0, 4, 0})};
    const ListOfNodes backwards(column.rbegin(), column.rend());

    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    for (const auto& world : {ListWorldOf(column), ListWorldOf(backwards), BSPWorldOf(column)})
        for (const float y : {2.1f, 2.5f, 2.9f})
            EXPECT_THAT(PickedNodes(*world, *RegionAt({0.5f, y, 1}, PointRegion::kDefaultAperture)),
                        ElementsAre(column[1].Get()))
                << y;
}

TEST_F(SoftwarePick, APickThatStopsAtItsFirstHitTestsNothingForAListThatHoldsOne) {
    // The slab crosses the first box, whose items are then tested, and holds nothing else.
    const auto slab = Slab(0.5f);
    mSelection = {.mStopAtFirstHit = true};
    ASSERT_EQ(Pick(*mWorld, *slab).Count(), 1);

    EXPECT_TRUE(Stage().RunInternal());
    EXPECT_EQ(mHits.Count(), 1);
}

TEST_F(SoftwarePick, FlagsAndTheAttributeHookDecideWhatIsSelectable) {
    mFirst->SetFlags(NodeFlags::NotSelectable);
    mGroup->SetFlags(NodeFlags::Excluded);
    EXPECT_THAT(PickedNodes(*mWorld, *Slab(6.5f)), ElementsAre(mSecond.Get()));

    const ScopeGuard unhook([] { ARenderNode::mRealizeAttributesCB = nullptr; });
    ARenderNode::mRealizeAttributesCB = [](ADrawContext&, TraversalState& state, ARenderNode* node) {
        SetFlags(state.FindClientState<SelectionState>()->mFlags, ENodeStateFlags::Selectable,
                 node->HasAny(NodeFlags::NotSelectable));
    };
    EXPECT_THAT(PickedNodes(*mWorld, *Slab(6.5f)), ElementsAre(mFirst.Get()));
}

TEST_F(SoftwarePick, WhatTheNodesOwnClippingPlanesCutAwayWhollyIsNotPicked) {
    // Planes in world coordinates: the first cube lies from x = 0 to 1, the group's children from x = 4 to 7. The slab
    // holds the group whole.
    const auto beyondFirst = Make<XPlaneSet<float>>(std::initializer_list{Plane<float>(vec3f(1, 0, 0), -1.5f)});
    const auto throughFirst = Make<XPlaneSet<float>>(std::initializer_list{Plane<float>(vec3f(1, 0, 0), -0.5f)});
    const auto beyondGroup = Make<XPlaneSet<float>>(std::initializer_list{Plane<float>(vec3f(-1, 0, 0), 3.5f)});

    mFirst->ClippingPlanes(beyondFirst.Get());
    mGroup->ClippingPlanes(beyondGroup.Get());
    EXPECT_THAT(PickedNodes(*mWorld, *Slab(9)), ElementsAre(mSecond.Get()));
    EXPECT_THAT(PickedNodes(*mWorld, *RegionAt({0.7f, 1.5f, 0})), IsEmpty());

    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    mSelection.mHardwarePick = true;
    EXPECT_THAT(PickedNodes(*mWorld, *RegionAt({0.7f, 1.5f, 0})), IsEmpty()) << "as the picture shows it";

    mSelection = {};
    mFirst->ClippingPlanes(throughFirst.Get());
    mGroup->ClippingPlanes(nullptr);
    EXPECT_THAT(PickedNodes(*mWorld, *Slab(9)), UnorderedElementsAre(mFirst.Get(), mSecond.Get(), mGroup.Get()));
    EXPECT_THAT(PickedNodes(*mWorld, *RegionAt({0.7f, 1.5f, 0})), ElementsAre(mFirst.Get()));
}

TEST_F(SoftwarePick, OnlyWhatTheNodesOwnClippingPlanesKeepIsPicked) {
    // Seen from above, eight pixels a unit: a unit cube cut at x = 0.5, whose box crosses the plane, over another that
    // shows where the first is cut away. Picks through the first's kept and cut halves, and slabs over either.
    mat4f view, projection;
    ADevMatrix::ComputeViewMatrix<float>(view, {0.5f, 0.5f, 50}, {0, 0, -1}, {0, 1, 0});
    ADevMatrix::ComputeOrthoProjection<float>(projection, 8, 8, 1, 100, true);
    UseCamera(Make<ARenderCamera>(view, projection));
    const auto cut = BoxNode({0, 0, 0});
    const auto below = BoxNode({0, 0, -3});
    const auto world = ListWorldOf({cut, below});
    const auto keepsRight = Make<XPlaneSet<float>>(std::initializer_list{Plane<float>(vec3f(1, 0, 0), -0.5f)});
    const auto keepsLeft = Make<XPlaneSet<float>>(std::initializer_list{Plane<float>(vec3f(-1, 0, 0), 0.5f)});

    struct Case {
        XPlaneSet<float>* planes;
        float x;
        ARenderNode* nearest;
        std::vector<ARenderNode*> all;
    };
    const Case cases[] = {
        {keepsRight.Get(), 0.25f, below.Get(), {below.Get()}},
        {keepsRight.Get(), 0.75f, cut.Get(), {cut.Get(), below.Get()}},
        {keepsLeft.Get(), 0.25f, cut.Get(), {cut.Get(), below.Get()}},
        {keepsLeft.Get(), 0.75f, below.Get(), {below.Get()}},
    };
    for (const auto& [planes, x, nearest, all] : cases) {
        cut->ClippingPlanes(planes);
        const auto region = RegionAt({x, 0.5f, 1});
        mSelection = {};
        EXPECT_THAT(PickedNodes(*world, *region), testing::UnorderedElementsAreArray(all)) << x;
        mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
        EXPECT_THAT(PickedNodes(*world, *region), ElementsAre(nearest)) << x;
        mSelection.mHardwarePick = true;
        mSelection.mRerenderPickBuffer = true;
        EXPECT_THAT(PickedNodes(*world, *region), ElementsAre(nearest)) << x << ", as the picture shows it";
    }

    // Slabs from x = -20: what the planes cut away neither crosses one nor keeps the rest from lying inside it.
    mSelection = {};
    cut->ClippingPlanes(keepsRight.Get());
    EXPECT_THAT(PickedNodes(*world, *Slab(0.4f)), ElementsAre(below.Get()));
    cut->ClippingPlanes(keepsLeft.Get());
    mSelection.mMode = ESelectionMode::Inside;
    EXPECT_THAT(PickedNodes(*world, *Slab(0.6f)), ElementsAre(cut.Get()));
    mSelection.mSelectionType = ESelectionType::Vertex;
    mSelection.mMode = ESelectionMode::Crossing;
    cut->ClippingPlanes(keepsRight.Get());
    EXPECT_THAT(PickedNodes(*world, *Slab(0.4f)), testing::AllOf(testing::Not(IsEmpty()), testing::Each(below.Get())))
        << "no vertex that the plane cuts away";
}

TEST_F(SoftwarePick, ANodeWhoseBoxIsNotANumberIsNotTakenAsLyingInsideWithItsCell) {
    const auto lost = BoxNode();
    lost->WorldMatrix(MovedBy({1, 2, NAN}).Get());
    const auto world = BSPWorldOf({BoxNode({3, 0, 0}), lost, BoxNode({-3, 1, 0})});
    const auto everything = Make<CubeRegion>(vec3f(-1e4f, -1e4f, -1e4f), vec3f(1e4f, 1e4f, 1e4f));

    for (const ESelectionMode mode : {ESelectionMode::Crossing, ESelectionMode::Inside}) {
        mSelection.mMode = mode;
        EXPECT_EQ(Pick(*world, *everything).Count(), 2);
        for (const auto& hit : mHits)
            EXPECT_NE(hit->HitNode(), lost.Get()) << int(mode);
    }
}

TEST_F(SoftwarePick, ANodeThatAnInfiniteProjectiveColumnSendsNowhereIsInNoRegion) {
    mat4f nowhere = mat4f::Translation({1, 2, 0});
    nowhere[0][3] = INFINITY;
    const auto lost = BoxNode();
    lost->WorldMatrix(Make<SharedMatrix>(nowhere).Get());
    const AutoPtr<ISelectionRegion> regions[] = {Make<CubeRegion>(vec3f(-1, -1, -1), vec3f(1, 1, 1)),
                                                 Make<SphereRegion>(vec3f(0, 0, 0), 1)};

    for (const AutoPtr<IWorld>& world :
         {BSPWorldOf({BoxNode({3, 0, 0}), lost}), ListWorldOf({BoxNode({3, 0, 0}), lost})})
        for (const AutoPtr<ISelectionRegion>& region : regions)
            for (const ESelectionMode mode : {ESelectionMode::Crossing, ESelectionMode::Inside}) {
                mSelection.mMode = mode;
                EXPECT_EQ(Pick(*world, *region).Count(), 0) << int(region->Kind()) << " " << int(mode);
            }
}

TEST_F(SoftwarePick, ANodeWhoseBoxIsNotANumberIsFoundInEveryKindOfWorld) {
    // The tree's nodes lie far from the one whose box has faces that are no number, so that no cell of theirs holds it.
    const auto lost = BoxNode();
    lost->WorldBox(SBox3({0, 0, 0}, {1, NAN, 1}));
    ListOfNodes nodes = {lost};
    for (int i = 0; i < 40; ++i)
        nodes.push_back(BoxNode({100.0f + float(i % 8) * 2, float(i / 8) * 2, 0}));

    const auto worlds = WorldsOfEveryKindOf(nodes);
    for (std::size_t i = 0; i < worlds.size(); ++i)
        EXPECT_THAT(PickedNodes(*worlds[i], *RegionAt({0.5f, 0.5f, 0})), ElementsAre(lost.Get())) << i;
}

TEST_F(SoftwarePick, PointsAndVisibleSymbolsTestThemselves) {
    const AutoPtr<ARenderNode> points[] = {
        Make<PointNode<float>>(Make<Point<float>>(vec3f(1, 2, 3))),
        Make<PointNode<double>>(Make<Point<double>>(vec3d(1, 2, 3))),
        Make<PointArrayNode<float>>(Make<PointArray<float>>(ListOfPoints3D<float>{{1, 2, 3}})),
        Make<PointArrayNode<double>>(Make<PointArray<double>>(ListOfPoints3D<double>{{1, 2, 3}})),
    };
    const auto symbol = Make<SymbolNode>(ASymbol{.mPosition = {2, 2, 2}});
    const auto world = ListWorldOf({points[0], points[1], points[2], points[3], symbol});
    mSelection.mForceGeometryTest = true;

    symbol->IsVisibleIn(1, false);
    AParameter& viewport = *FindAgent<EntityAgent>(*Stage().Agents())->Parameters()[EntityAgent::ViewportIndexID()];
    for (const auto& [index, count] : {std::pair{0, 5}, {1, 4}, {2, 5}, {32, 4}, {-1, 4}}) {
        viewport.AsInt(index);
        EXPECT_EQ(Pick(*world, *Slab(9)).Count(), count) << index;
    }
    for (const AutoPtr<ARenderNode>& point : points)
        EXPECT_FALSE(point->HasAny(NodeFlags::GeometryRealized)) << ToUTF8(point->ClassName());
}

TEST_F(SoftwarePick, SerialAndThreadedWalksFindWhatBruteForceDoes) {
    // The tree of the world itself, and that of a group which moves it: the boxes of its cells and members are placed.
    const auto region = Make<CubeRegion>(vec3f(-9, -12, -7), vec3f(11, 8, 13));
    for (const vec3f& shift : {vec3f(), vec3f(6, -5, 4)}) {
        RandomGeometry random;
        ListOfNodes nodes;
        std::vector<ARenderNode*> expected;
        for (int i = 0; i < 1500; ++i) {
            nodes.push_back(BoxNode(vec3f(random.Point(20))));
            const SBox3 box = nodes.back()->WorldBox();
            const SBox3 placed(box.mMin + vec3d(shift), box.mMax + vec3d(shift));
            if (placed.Intersects({vec3d(region->Min()), vec3d(region->Max())})) expected.push_back(nodes.back().Get());
        }
        std::ranges::sort(expected);

        const auto world = shift == vec3f() ? BSPWorldOf(nodes)
                                            : ListWorldOf({GroupOf(BSPWorldOf(), nodes, mat4f::Translation(shift))});
        for (const bool threaded : {true, false}) {
            Stage().MultiThreaded(threaded);
            std::vector<ARenderNode*> found = PickedNodes(*world, *region);
            std::ranges::sort(found);
            EXPECT_EQ(found, expected);
        }
    }
}

TEST_F(SoftwarePick, TheWalkThatSettlesTreeNodesByTheirBoxesFindsWhatTheAgentsDoWhenTheySeeEveryNode) {
    // A hook that changes nothing leaves every node to the agents; without it, the members and cells of a tree are
    // judged by the boxes they keep, in place where nothing places them and placed where a group moves the tree.
    RandomGeometry random;
    ListOfNodes nodes;
    for (int i = 0; i < 1500; ++i)
        nodes.push_back(BoxNode(vec3f(random.Point(8))));
    const auto world = BSPWorldOf(nodes);
    const auto moved = ListWorldOf({GroupOf(BSPWorldOf(), nodes, mat4f::Translation({1.5f, -0.25f, 0.5f}))});
    // The same nodes in groups of 50, every other one moved, in a list and as members of a tree: a group is judged by
    // the box that it keeps once it keeps one. The first claims a box far away, and is not culled: its children are.
    ListOfNodes groups;
    for (std::size_t first = 0; first < nodes.size(); first += 50) {
        const ListOfNodes children(nodes.begin() + std::ptrdiff_t(first), nodes.begin() + std::ptrdiff_t(first + 50));
        groups.push_back(GroupOf(BSPWorldOf(), children, mat4f::Translation({first % 100 == 0 ? 0.0f : 0.5f, 0, 0})));
    }
    groups.front()->WorldBox(SBox3(vec3d(100, 100, 100), vec3d(101, 101, 101)));
    groups.front()->SetFlags(NodeFlags::NotCulled);
    const auto grouped = ListWorldOf(groups);
    const auto treeOfGroups = BSPWorldOf(ListOfNodes(groups.begin() + 1, groups.end()));

    constexpr std::size_t kPointRegions = 8;
    std::vector<AutoPtr<ISelectionRegion>> regions;
    for (std::size_t aim = 0; aim < kPointRegions; ++aim)
        regions.push_back(RegionAt(vec3f(nodes[aim * 97]->WorldBox().Center()), static_cast<float>(1 + aim % 3)));
    regions.push_back(Make<CubeRegion>(vec3f(-3, -2, -8), vec3f(1, 4, 8)));
    regions.push_back(Make<SphereRegion>(vec3f(2, 1, 0), 2.5f));
    regions.push_back(Make<CylinderRegion>(16.0f, 3.0f));

    struct Hit {
        ARenderNode* node;
        EHitType type;
        float depth;
        vec3f point;
        int facet;
        bool operator==(const Hit&) const = default;
    };
    const auto hits = [&](IWorld& picked, ISelectionRegion& region) {
        std::vector<Hit> found;
        for (const auto& hit : Pick(picked, region))
            found.push_back(
                {hit->HitNode(), hit->HitType(), hit->Depth(), hit->IntersectionPoint(), hit->FacetIndex()});
        return found;
    };
    const ScopeGuard uninstall([] { ARenderNode::mRealizeBoxCB = nullptr; });
    for (const ESelectionFlags flags : {ESelectionFlags::None, ESelectionFlags::NearestOnly}) {
        mSelection.mRegionFlags = flags;
        // Only a point region keeps the nearest alone.
        const std::size_t count = flags == ESelectionFlags::None ? regions.size() : kPointRegions;
        for (IWorld* picked : {world.Get(), moved.Get(), grouped.Get(), treeOfGroups.Get()}) {
            for (std::size_t index = 0; index < count; ++index) {
                ISelectionRegion& region = *regions[index];
                // Once before the groups keep their boxes and once after.
                const std::vector<Hit> first = hits(*picked, region);
                const std::vector<Hit> screened = hits(*picked, region);
                EXPECT_EQ(first, screened);
                ARenderNode::mRealizeBoxCB = [](ADrawContext&, TraversalState&, ARenderNode*) {
                    return EBoxStatus::Realized;
                };
                const std::vector<Hit> shown = hits(*picked, region);
                ARenderNode::mRealizeBoxCB = nullptr;
                EXPECT_EQ(screened, shown) << "region " << index << (picked == moved.Get() ? ", moved" : "");
                // Not a vacuous comparison: every point region aims at a box.
                if (index < kPointRegions) {
                    EXPECT_FALSE(shown.empty()) << index;
                }
            }
        }
    }
}

/// Counts the times that its attributes are realized.
class AttributedNode : public GeometryNode {
public:
    AttributedNode() { RenderGeometry(BoxMesh().Get()); }

    void RealizeAttributes(ADrawContext& context, TraversalState& state) override {
        ++msRealized;
        GeometryNode::RealizeAttributes(context, state);
    }

    static inline std::atomic<int> msRealized = 0;
};

TEST_F(SoftwarePick, WhatAHostInstalledSeesEveryMemberThatTheCellShows) {
    // Too few to split the tree's one cell, which therefore shows each of them on the way to the hit.
    constexpr int kCount = 12;
    ListOfNodes row;
    for (int i = 0; i < kCount; ++i)
        row.push_back(i == 0 ? AutoPtr<GeometryNode>(Make<AttributedNode>()) : BoxNode({2.0f * i, 0, 0}));
    const auto world = BSPWorldOf(row);
    const auto region = RegionAt({4.5f, 0.5f, 0});
    ASSERT_THAT(PickedNodes(*world, *region), ElementsAre(row[2].Get()));

    static std::atomic<int> seen;
    const ListOfAgents agents = *Stage().Agents();
    const auto uninstall = [&] {
        ARenderNode::mRealizeAttributesCB = nullptr;
        ARenderNode::mRealizeBoxCB = nullptr;
        mSelection = {};
        *Stage().Agents() = agents;
    };
    const ScopeGuard uninstallAtLast(uninstall);
    const auto insertAt = [&](std::ptrdiff_t place, AutoPtr<AAgent> agent) {
        Stage().Agents()->insert(Stage().Agents()->begin() + place, std::move(agent));
    };
    struct Host {
        const char* name;
        std::function<void()> install;
        int seen = kCount;
    };
    const Host hosts[] = {
        {"attribute hook",
         [] { ARenderNode::mRealizeAttributesCB = [](ADrawContext&, TraversalState&, ARenderNode*) { ++seen; }; }},
        {"box hook",
         [] {
             ARenderNode::mRealizeBoxCB = [](ADrawContext&, TraversalState&, ARenderNode*) {
                 ++seen;
                 return EBoxStatus::Realized;
             };
         }},
        // Called for every member but the one hit.
        {"miss callback",
         [&] {
             ++seen;
             mSelection.mMissCallback = [](SelectionCBData*) {
                 ++seen;
                 return false;
             };
         }},
        {"agent ahead", [&] { insertAt(0, Observer([](auto&) { ++seen; })); }},
        // Right behind the culling agent it sees what that passes on: the cell, which straddles the region's border,
        // and the box that is hit.
        {"agent behind",
         [&] {
             insertAt(3, Make<FunctionAgent>(
                             [](ADrawContext&, TraversalState&) {
                                 ++seen;
                                 return EAgentControl::Continue;
                             },
                             true));
         },
         2},
    };
    for (const auto& [host, install, expected] : hosts) {
        seen = 0;
        install();
        EXPECT_THAT(PickedNodes(*world, *region), ElementsAre(row[2].Get())) << host;
        EXPECT_EQ(seen, expected) << host;
        uninstall();
    }

    // A class of the host's own overrides a step, without any hook.
    AttributedNode::msRealized = 0;
    EXPECT_THAT(PickedNodes(*world, *region), ElementsAre(row[2].Get()));
    EXPECT_EQ(AttributedNode::msRealized, 1);
}

TEST_F(SoftwarePick, ABoxMovedInATreeIsHitWhereItNowLiesWithItsNewMatrix) {
    // Each move gives the node's item a new matrix and lets the one before go; a pick finds the node where the last
    // move put it, with that matrix, and nothing where it lay.
    ListOfNodes nodes;
    for (int i = 0; i < 300; ++i)
        nodes.push_back(BoxNode(vec3f(float(2 * (i % 20) - 20), float(2 * (i / 20) - 15), 0)));
    StandardObjectManager manager(BSPWorldOf(nodes));
    mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    ARenderNode& moved = *nodes[47];
    vec3f before = vec3f(moved.WorldBox().Center());
    const std::vector<vec3f> places{{-21.5f, 16.5f, 0}, {20.5f, -16.5f, 0}, {0.5f, 15.5f, 0}};
    for (std::size_t move = 0; move < places.size(); ++move) {
        const vec3f& place = places[move];
        manager.ChangeNode(MovePacket(moved, mat4f::Translation(place)));
        manager.SyncChanges();

        const IIntersectionList& hits = Pick(*manager.World(), *RegionAt(place + vec3f(0.5f, 0.5f, 0.5f), 0.5f));
        ASSERT_EQ(hits.Count(), 1) << move;
        EXPECT_EQ(hits[0]->HitNode(), &moved);
        EXPECT_EQ(hits[0]->WorldMatrix(), moved.WorldMatrix());
        EXPECT_EQ(hits[0]->WorldMatrix()->Origin(), place);
        EXPECT_THAT(PickedNodes(*manager.World(), *RegionAt(before, 0.5f)), testing::IsEmpty()) << move;
        before = place + vec3f(0.5f, 0.5f, 0.5f);
    }
}

TEST_F(SoftwarePick, TestsTheLevelThatIsDrawnAlsoWithNoTargetBound) {
    const auto torus = Make<TorusNode<float>>(Make<Torus<float>>(vec3f(0, 0, 20), 20.0f, 2.0f, vec3f(0, 0, 1)));
    const auto speck = Make<TorusNode<float>>(Make<Torus<float>>(vec3f(), 0.01f, 0.005f, vec3f(0, 0, 1)));
    const auto world = ListWorldOf({torus, speck});
    const auto pickedGeometry = [&] {
        EXPECT_EQ(Pick(*world, *RegionAt({14, 14, 0})).Count(), 1);
        return AutoPtr(mHits.Count() > 0 ? mHits[0]->HitGeom() : nullptr);
    };

    const auto withTarget = pickedGeometry();
    Device().SetTarget(nullptr);
    EXPECT_EQ(pickedGeometry(), withTarget);
    EXPECT_THAT(PickedNodes(*world, *RegionAt({})), ElementsAre(speck.Get()));
    EXPECT_THAT(PickedNodes(*world, *Make<CubeRegion>(vec3f(13, 13, 0), vec3f(15, 15, 40))), ElementsAre(torus.Get()));
}

TEST_F(SoftwarePick, AGeometryNodeDrawingAMeshWithLevelsIsTestedAtTheLevelThatThePictureGivesIt) {
    // Coarsest, the whole square; finer, its left half, which alone a geometry node's finest level would show. A speck
    // under a pixel is drawn at the coarsest level, a square across most of the picture at a finer one: only the
    // coarsest covers the right half.
    for (const float size : {0.02f, 40.0f}) {
        const auto levels = Make<LODMesh>();
        levels->AddMesh(kCoarsestDrawnLOD, BoxMesh({0, 0, 0}, {size, size, size / 10}));
        levels->AddMesh(15, BoxMesh({0, 0, 0}, {size / 2, size, size / 10}));
        const auto world = ListWorldOf({NodeOf(levels)});
        const bool isCoarse = size < 1;

        const auto rightHalf =
            Make<CubeRegion>(vec3f(0.6f * size, 0.4f * size, -size), vec3f(0.9f * size, 0.6f * size, size));
        EXPECT_EQ(Pick(*world, *rightHalf).Count(), isCoarse ? 1 : 0) << size;
        const auto leftHalf =
            Make<CubeRegion>(vec3f(0.1f * size, 0.4f * size, -size), vec3f(0.4f * size, 0.6f * size, size));
        EXPECT_EQ(Pick(*world, *leftHalf).Count(), 1) << size;
    }
}

TEST_F(SoftwarePick, AFixedSizeBillboardIsPickedAtItsSizeInTheRegionsPictureAlsoWithNoTargetBound) {
    // One unit is a pixel of the camera's picture: the unit box is held 8 pixels wide.
    const auto box = BoxNode({});
    const auto billboard = Make<Billboard>();
    billboard->Alignment = Billboard::EAlignment::Screen;
    billboard->FixedScaleFactors = {8, 8};
    box->AttachedBillboard(billboard.Get());
    const auto world = ListWorldOf({box});

    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "with a target" : "without a target");
        if (!bound) Device().SetTarget(nullptr);
        EXPECT_THAT(PickedNodes(*world, *RegionAt({6, 6, 0})), ElementsAre(box.Get()));
        EXPECT_THAT(PickedNodes(*world, *RegionAt({10, 10, 0})), IsEmpty());
        EXPECT_THAT(PickedNodes(*world, *RegionAt({-6, 6, 0})), IsEmpty());
    }
}

TEST_F(SoftwarePick, ALineStyledInPixelsIsPickedAsDrawnAlsoWithNoTargetBound) {
    InitStyleGraphs();
    const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ScreenSymbolizationGraph());
    const auto stroke = Make<LineStroke>();
    stroke->LineWeightInDeviceUnits(4);
    graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
    graph->Input(StyleParameters::LineStyle())
        ->AsObject(LineStyleCache::Current()->Acquire(L":/symbols/Dashed.xml", 0.7, 0.7, ESymbolWrapMode::AsDefined,
                                                      false, true));
    const std::vector<vec3f> points{{-30, -18, 0}, {6, 3.6f, 0}, {30, -15, 0}};
    const auto line = Make<GeometryNode>();
    line->RenderGeometry(LineStripOf<float>(points).Get());
    line->EffectInst(StyleFragment::AcquireEffectInst(Context(), 0xFF000000u).Get());
    line->AttachedStyleGraph(graph.Get());
    const auto world = ListWorldOf({line});

    // On the first segment, and four pixels off it at right angles: four pixels wide, the line ends two pixels from it,
    // and the pixel of the region reaches half a pixel.
    const vec3f on(0, 0, 0);
    const vec3f off = on + vec3f(-0.6f, 1, 0) * (4 / std::sqrt(1.36f));
    for (const bool bound : {true, false}) {
        if (!bound) Device().SetTarget(nullptr); // as a frame through a stage leaves the device
        EXPECT_THAT(PickedNodes(*world, *RegionAt(on)), ElementsAre(line.Get())) << bound;
        EXPECT_THAT(PickedNodes(*world, *RegionAt(off)), IsEmpty()) << bound;
    }
}

TEST_F(SoftwarePick, ARequestThatIsIncompleteOrUnsuitedFails) {
    const auto region = Slab(9);
    const IIntersectionCreator own;
    mHits.Creator(own);
    for (const ESelectionFlags flag : {ESelectionFlags::NearestOnly, ESelectionFlags::NeedsDepth}) {
        mSelection.mRegionFlags = flag;
        EXPECT_FALSE(TryPick(*mWorld, *region));
    }

    mSelection = {};
    for (const UString* name :
         {"World"_id, "Camera"_id, "Selection Region"_id, "Selection Context"_id, "Intersection List"_id}) {
        AParameter& argument = *Stage().Arguments()[name];
        const ParameterValue value = argument;
        argument.ClearValue();
        EXPECT_FALSE(Stage().RunInternal());
        argument.CopyValue(value);
    }
    EXPECT_EQ(&mHits.Creator(), &own);

    Stage().Arguments()[StandardNames::StateList()]->AsStringList({"NoSuchState"_id});
    EXPECT_FALSE(TryPick(*mWorld, *region));
    EXPECT_EQ(&mHits.Creator(), &IIntersectionList::mDefaultCreator);
}

TEST_F(SoftwarePick, AnAgentWithoutAParameterThatTheRequestGoesIntoFailsThePickWithAnError) {
    const auto region = Slab(9);
    ASSERT_TRUE(TryPick(*mWorld, *region));

    const std::pair<const UString*, const UString*> cases[] = {
        {"SwapAgent"_id, SwapAgent::ComputeMissingChannelsID()},
        {"RegionCullingAgent"_id, SelectionNames::SelectionContext()},
        {"EntityAgent"_id, SelectionNames::IntersectionList()},
        {"SWPickAgent"_id, SelectionNames::SelectionContext()},
    };
    for (const auto& [agentName, parameter] : cases) {
        const auto agent =
            std::ranges::find(*Stage().Agents(), agentName, [](const auto& a) { return a->ClassName(); });
        ASSERT_NE(agent, Stage().Agents()->end()) << ToUTF8(agentName);
        AParameterSet& parameters = (*agent)->Parameters();
        const auto kept = AutoPtr(parameters[parameter]);
        ASSERT_TRUE(parameters.Remove(parameter));

        const CapturedReports reports;
        EXPECT_FALSE(TryPick(*mWorld, *region)) << ToUTF8(agentName);
        EXPECT_THAT(reports.Errors(), ElementsAre(testing::HasSubstr(ToUTF8(parameter))));
        parameters.Add(kept);
    }
    EXPECT_TRUE(TryPick(*mWorld, *region));
}

TEST_F(SoftwarePick, WhatAHostWritesIntoTheAgentsSettingsBetweenPicksIsSetRightByTheNextPick) {
    const auto region = Slab(6.5f);
    const auto picked = PickedNodes(*mWorld, *region);
    ASSERT_EQ(picked.size(), 4u);
    IIntersectionList other;
    SelectionContext inside;
    inside.mMode = ESelectionMode::Inside;
    const auto settingsOf = [&](const UString* name) {
        std::vector<AParameter*> found;
        for (const AutoPtr<AAgent>& agent : *Stage().Agents())
            if (AParameter* parameter = agent->Parameters()[name]) found.push_back(parameter);
        return found;
    };

    // Each a write that the agents would act on, or the same value again, between two picks that are alike.
    const std::function<void()> writes[] = {
        [&] {
            for (AParameter* hits : settingsOf(SelectionNames::IntersectionList()))
                hits->AsObject(&other);
        },
        [&] {
            for (AParameter* selection : settingsOf(SelectionNames::SelectionContext()))
                selection->AsObject(&inside);
        },
        [&] {
            for (AParameter* channels : settingsOf(SwapAgent::ComputeMissingChannelsID()))
                channels->AsBool(true);
        },
        [&] {
            for (AParameter* hits : settingsOf(SelectionNames::IntersectionList()))
                hits->AsObject(&mHits);
        },
    };
    for (const auto& write : writes) {
        write();
        EXPECT_EQ(PickedNodes(*mWorld, *region), picked);
        EXPECT_EQ(PickedNodes(*mWorld, *region), picked);
        EXPECT_EQ(other.Count(), 0);
        for (AParameter* channels : settingsOf(SwapAgent::ComputeMissingChannelsID()))
            EXPECT_FALSE(channels->AsBool());
    }

    // A setting that is missing is reported at every pick, not only at the first.
    AParameterSet& culling = FindAgent<RegionCullingAgent>(*Stage().Agents())->Parameters();
    const auto kept = AutoPtr(culling[SelectionNames::SelectionContext()]);
    culling.Remove(SelectionNames::SelectionContext());
    for (int pick = 0; pick < 2; ++pick) {
        const CapturedReports reports;
        EXPECT_FALSE(TryPick(*mWorld, *region));
        EXPECT_EQ(reports.Errors().size(), 1u) << pick;
    }
    culling.Add(kept);
    EXPECT_EQ(PickedNodes(*mWorld, *region), picked);
}

TEST_F(SoftwarePick, AnArgumentReplacedOrRenamedOverBetweenTwoPicksIsTheOneRead) {
    const auto narrow = Slab(1.5f);
    const auto wide = Slab(2.5f);
    ASSERT_THAT(PickedNodes(*mWorld, *narrow), ElementsAre(mFirst.Get()));
    AParameterSet& arguments = Stage().Arguments();
    const auto pick = [&](IIntersectionList& hits) {
        hits.Clear();
        EXPECT_TRUE(Stage().RunInternal());
        return hits.Count();
    };

    // Renaming changes no parameter's place in the set, and the old one still holds the narrow region.
    AParameter* spare = arguments.Declare("Spare"_id, EParameterType::Object);
    EXPECT_EQ(pick(mHits), 1);
    spare->AsObject(wide.Get());
    arguments[SelectionNames::SelectionRegion()]->Name("Unused"_id);
    spare->Name(SelectionNames::SelectionRegion());
    EXPECT_EQ(pick(mHits), 2);

    IIntersectionList other;
    mHits.Clear();
    arguments.Remove(SelectionNames::IntersectionList());
    arguments.Declare(SelectionNames::IntersectionList(), EParameterType::Object)->AsObject(&other);
    EXPECT_EQ(pick(other), 2);
    EXPECT_EQ(mHits.Count(), 0);

    // The second box crosses the region's side.
    SelectionContext inside;
    inside.mMode = ESelectionMode::Inside;
    arguments.Remove(SelectionNames::SelectionContext());
    arguments.Declare(SelectionNames::SelectionContext(), EParameterType::Object)->AsObject(&inside);
    EXPECT_EQ(pick(other), 1);

    const auto empty = ListWorldOf();
    arguments.Remove(StandardNames::World());
    arguments.Declare(StandardNames::World(), EParameterType::World)->AsObject(empty.Get());
    EXPECT_EQ(pick(other), 0);
}

TEST_F(SoftwarePick, ObjectsGivenAsTheirClassesAreAskedAtEveryPickUnlessTheClassIsTheLibrarysOwn) {
    const auto shy = Make<ShyRegion>(vec3f(-20, -20, -20), vec3f(6.5f, 20, 20));
    const auto camera = Make<ShyCamera>(Camera().ViewMatrix()->Values(), Camera().ProjectionMatrix()->Values());
    const auto pick = [&] {
        mHits.Clear();
        return Stage().RunInternal() ? mHits.Count() : -1;
    };
    Stage().SetArgument(StandardNames::World(), mWorld);
    Stage().SetArgument(StandardNames::Camera(), camera);
    Stage().SetArgument(SelectionNames::SelectionRegion(), shy);
    EXPECT_EQ(pick(), 4);

    // Nothing is written between these picks: the objects answer otherwise.
    for (bool* hidden : {&shy->mHidden, &camera->mHidden}) {
        *hidden = true;
        EXPECT_EQ(pick(), -1);
        *hidden = false;
        EXPECT_EQ(pick(), 4);
    }

    // The library's own classes, each given as itself, and another of them after a write.
    Stage().SetArgument(StandardNames::Camera(),
                        Make<ARenderCamera>(Camera().ViewMatrix()->Values(), Camera().ProjectionMatrix()->Values()));
    const auto narrow = Slab(1.5f);
    Stage().SetArgument(SelectionNames::SelectionRegion(), narrow);
    EXPECT_EQ(pick(), 1);
    EXPECT_EQ(pick(), 1);
    const auto wide = Slab(2.5f);
    Stage().SetArgument(SelectionNames::SelectionRegion(), wide);
    EXPECT_EQ(pick(), 2);
    Stage().SetArgument(SelectionNames::SelectionRegion(), shy);
    EXPECT_EQ(pick(), 4);
}

TEST_F(SoftwarePick, NewAgentsInTheListAreSetUpForTheNextPick) {
    const auto region = Slab(6.5f);
    const auto picked = PickedNodes(*mWorld, *region);
    ASSERT_EQ(picked.size(), 4u);

    // Each in the place of an agent of its class, which no longer exists: the old ones had the request, these do not.
    for (AutoPtr<AAgent>& agent : *Stage().Agents())
        agent = CreateAgent(agent->ClassName());
    EXPECT_EQ(PickedNodes(*mWorld, *region), picked);

    AParameter& names = *Stage().Arguments()[StandardNames::ListOfAgentStrings()];
    const std::vector<const UString*> all = names.AsStringList();
    names.AsStringList(all);
    EXPECT_EQ(PickedNodes(*mWorld, *region), picked);

    // Runs with nothing written in between keep what they read; a list written between two of them is made.
    const auto run = [&] {
        mHits.Clear();
        EXPECT_TRUE(Stage().RunInternal());
        return std::pair(Stage().Agents()->size(), mHits.Count());
    };
    EXPECT_EQ(run(), std::pair(all.size(), 4));
    names.AsStringList(std::vector(all.begin() + 1, all.end()));
    EXPECT_EQ(run(), std::pair(all.size() - 1, 4));
    EXPECT_EQ(run(), std::pair(all.size() - 1, 4));
    names.AsStringList(all);
    EXPECT_EQ(run(), std::pair(all.size(), 4));
}

TEST_F(SoftwarePick, AgentsWithoutAStagePassNodesOn) {
    ListOfAgents agents = CreateAgents(Stage().Argument(StandardNames::ListOfAgentStrings()).AsStringList());
    agents.push_back(CreateAgent("HWPickAgent"_id));
    agents.push_back(CreateAgent("DrawAgent"_id));
    ASSERT_EQ(agents.size(), 9u);

    Draw(*ListWorldOf({NodeOf(QuadMesh(), Solid(kRed))}), agents);
    EXPECT_THAT(ColorAt({}), IsColor(kRed));
}

} // namespace
} // namespace QEL::Graphics
