/*
 * Runs the hidden-line stage on small scenes and checks which stretches of lines and edges it puts
 * out. A test sets the camera and the shared settings, hands a world to `Plot`, and gets back a
 * plotter holding the segments of that one run, in world and in device coordinates. Visibility is
 * then judged by sampling points, by total length, by comparison with ray casting, or by checksums
 * of the exact bits. Further tests cover clipping planes, locales far from the origin, lines made
 * ahead of the walk, an output that throws, and runs that have to fail.
 */
#include <qel/agents/drawing/SwapAgent.h>
#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/hiddenline/HLRStage.h>
#include <qel/hiddenline/LinesAhead.h>
#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/math/ADevMatrix.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/math/Segments.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/stages/scene/Draw3dStage.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/utilities/graphs/ScriptFragmentHelper.h>
#include <qel/utilities/view/ViewHelper.h>

#include <benchmarks/BoxGrid.h>
#include <support/FunctionAgent.h>
#include <support/LiveObjects.h>
#include <support/StageTest.h>

#include <bit>
#include <map>
#include <mutex>
#include <random>
#include <span>
#include <stdexcept>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using EEdgeMode = HLRControlParameter::EEdgeMode;
using Segment = std::pair<vec3f, vec3f>;

// Collects what the stage puts out. The items arrive in device coordinates, and their world matrix
// leads back to the world, so tests can compare `segments` with the scene's own coordinates. It
// expects items that hold a SimpleMesh and a SolidEffectInstance.
struct Plotter : IVectorOutput {
    bool OutputRenderItemImp(const RenderItem& item) override {
        const auto& mesh = *InterfaceCast<SimpleMesh>(item.RenderGeometry());
        const std::vector<vec3f> corners = CornersOf(mesh);
        // The corners come as two per line for strips too: a strip of three points gives four
        // corners and so two segments.
        for (std::size_t i = 0; i < corners.size(); i += 2) {
            segments.emplace_back(ProjectPoint(corners[i], *item.WorldMatrix()),
                                  ProjectPoint(corners[i + 1], *item.WorldMatrix()));
            inDevice.emplace_back(corners[i], corners[i + 1]);
        }
        types.push_back(mesh.PrimitiveType());
        colors.push_back(InterfaceCast<SolidEffectInstance>(item.EffectInst())->Color());
        return true;
    }

    // Whether some segment passes nearer to the point than the tolerance. This says nothing about
    // the rest of an edge, so callers sample several points along it.
    bool Shows(const vec3f& point, float tolerance = 0.01f) const {
        return std::ranges::any_of(segments, [&](const Segment& segment) {
            return Distance(ClosestPointOnSegment(segment.first, segment.second, point), point) < tolerance;
        });
    }

    // In world coordinates, in the order in which they were put out; tests index into this.
    std::vector<Segment> segments;
    /// As they came, in device coordinates.
    std::vector<Segment> inDevice;
    // One entry per item, not per segment, as with `colors`. If it is empty, the stage put out
    // nothing.
    std::vector<EPrimitiveType> types;
    std::vector<vec3f> colors;
};

/// Of the bits of the segments' ends, in their order.
std::uint64_t ChecksumOf(const std::vector<Segment>& segments) {
    std::uint64_t checksum = 14695981039346656037u;
    for (const auto& [start, end] : segments) {
        for (const float coordinate : {start.x, start.y, start.z, end.x, end.y, end.z}) {
            // Multiplying after each exclusive-or makes the result depend on order: the same
            // segments in another sequence, or one with its ends swapped, give another checksum.
            // Working on bits, it also tells 0 from -0, so it suits results that must repeat
            // exactly, not ones that are merely close.
            checksum ^= std::bit_cast<std::uint32_t>(coordinate);
            checksum *= 1099511628211u;
        }
    }
    return checksum;
}

AutoPtr<GeometryNode> Line(const std::vector<vec3f>& points) {
    return NodeOf(MeshOf(EPrimitiveType::LineStrip, points));
}

// The id lets the stage tell a part's own faces from those of others. An id of 0 counts as none,
// so tests number their parts from 1.
AutoPtr<GeometryNode> Part(const AutoPtr<IRenderGeom>& geometry, int objectID) {
    const auto node = NodeOf(geometry);
    node->RenderItem()->ObjectID(objectID);
    return node;
}

/// The view is 8 units wide, and the depth map has 32 pixels to the unit.
class HiddenLines : public StageTest {
protected:
    // Three pixels are 0.09375 units. This holds for the fixture's own camera and depth map, so a
    // test that changes either needs another tolerance.
    static constexpr float kFewPixels = 3.0f / 32;

    HiddenLines() {
        InitStyleGraphs();
        UseCamera(OrthoCamera(8, 8));
        mSettings->mDepthMapSize = 256;
        // The stage shares this object and reads it anew in each run, so a test may change a field
        // between two plots without setting the argument again.
        mStage->SetArgument("HLRParameters"_id, mSettings);
    }

    // Plots the world with the camera and settings as they stand. Each call makes its own plotter,
    // so results of two runs do not mix and an earlier one stays readable. A failed run is
    // reported, yet the plotter is still returned, with whatever reached it.
    AutoPtr<Plotter> Plot(const AutoPtr<IWorld>& world) {
        const auto plotter = Make<Plotter>();
        Show(*mStage, world);
        mStage->SetArgument("VectorOutput"_id, plotter);
        EXPECT_TRUE(RenderFrame(mStage));
        return plotter;
    }

    const AutoPtr<HLRControlParameter> mSettings = Make<HLRControlParameter>();
    // Not const, since a test that uses a locale strategy drops the stage before its own end.
    AutoPtr<HLRStage> mStage = NewStage<HLRStage>();
};

TEST_F(HiddenLines, CubeShowsNineOfItsEdges) {
    const SBox3 cube({-1, -1, -1}, {1, 1, 1});
    mSettings->mEdgeMode = EEdgeMode::Edges;
    mSettings->mDepthMapSize = 512;

    for (const int objectID : {1, 0}) {
        const auto world = ListWorldOf({Part(BoxMesh(vec3f(cube.mMin), vec3f(cube.mMax)), objectID)});
        // The bits 1, 2 and 4 of a corner's number pick the maximum in x, y and z. Seen from (4,
        // 3, -6), the corner farthest away is (-1, -1, 1), number 4; from (-3, 3, -4) it is (1,
        // -1, 1), number 5. The three edges that meet there are hidden, which leaves nine of
        // twelve.
        for (const auto& [camera, hiddenCorner] : {std::pair(OrthoCamera(4, 4, {.eye{4, 3, -6}}), 4),
                                                   std::pair(PerspectiveCamera(1, {.eye{-3, 3, -4}}), 5)}) {
            UseCamera(camera);
            const auto plot = Plot(world);

            std::vector<Segment> edges;
            for (int corner = 0; corner < 8; ++corner) {
                for (const int axis : {1, 2, 4}) {
                    // An edge is taken from its end with the lower number only, or the 24 pairs of
                    // corner and axis would give each of the twelve edges twice.
                    if (corner & axis) continue;
                    const auto& [from, to] = edges.emplace_back(cube[corner], cube[corner | axis]);
                    const bool isVisible = corner != hiddenCorner && (corner | axis) != hiddenCorner;
                    // Without an id, an edge may lose stretches to its own faces.
                    if (isVisible && objectID == 0) continue;
                    for (const float t : {0.1f, 0.5f, 0.9f})
                        EXPECT_EQ(plot->Shows(Lerp(from, to, t)), isVisible) << corner << " along " << axis;
                }
            }

            // The nine whole, each once, and where the hidden ones leave the outline, stubs of a few pixels.
            if (objectID != 0) {
                double length = 0;
                for (const auto& [start, end] : plot->segments)
                    length += Distance(start, end);
                // Nine edges of length 2 make 18, and the bounds are 18 to 18.3. A lost or doubled
                // edge would change the sum by 2, and so would a hidden one that shows.
                EXPECT_NEAR(length, 9 * 2 + 0.15, 0.15);
            }

            // The other direction: what was plotted has to lie on the cube's edges. `Shows` does
            // the measuring, with the true edges in place of plotted ones.
            Plotter trueEdges;
            trueEdges.segments = edges;
            for (const auto& [start, end] : plot->segments)
                EXPECT_TRUE(trueEdges.Shows(start, 1e-3f) && trueEdges.Shows(end, 1e-3f));
        }
    }
}

TEST_F(HiddenLines, WorldsThatMergeOrInstanceShowTheLinesOfTheirNodes) {
    // Two cubes of one mesh, apart in the view, each with an id of its own; one frame is drawn before the lines.
    mSettings->mEdgeMode = EEdgeMode::Edges;
    mSettings->mDepthMapSize = 512;
    UseCamera(OrthoCamera(10, 10, {.eye{4, 3, -6}}));
    // In an orthographic view the direction to the eye is the same everywhere, so both cubes hide
    // the same corner although they stand apart.
    constexpr int kHiddenCorner = 4;
    constexpr std::array kPlaces{vec3f(-2.5f, 0, 0), vec3f(2.5f, 0, 0)};
    const SBox3 cube({-1, -1, -1}, {1, 1, 1});
    const AutoPtr<IRenderGeom> mesh = BoxMesh(vec3f(cube.mMin), vec3f(cube.mMax));

    const std::vector<std::pair<const char*, std::function<AutoPtr<IWorld>()>>> worlds{
        {"merged in buckets", [&] { return Make<ConsolidatedWorld>(&Device()); }},
        {"merged by cells", [] { return Make<LODConsolidatedWorld>(); }},
        {"instanced", [] {
             return Make<Occurrences::OccurrenceFilterWorld>(
                 Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
         }}};
    for (const auto& [name, makeWorld] : worlds) {
        SCOPED_TRACE(name);
        const AutoPtr<IWorld> world = makeWorld();
        for (std::size_t i = 0; i < kPlaces.size(); ++i) {
            const auto node = NodeOf(mesh, Solid(kRed), mat4f::Translation(kPlaces[i]));
            node->RenderItem()->ObjectID(int(i) + 1);
            // The instancing world takes a node only with this flag; without it the cubes would
            // not be drawn there.
            node->SetFlags(NodeFlags::InstancingCandidate);
            world->Add(node.Get());
        }
        const auto draw = NewStage<Draw3dStage>();
        Show(*draw, world);
        EXPECT_TRUE(RenderFrame(draw));

        const auto plot = Plot(world);
        for (const vec3f& place : kPlaces) {
            for (int corner = 0; corner < 8; ++corner) {
                for (const int axis : {1, 2, 4}) {
                    if (corner & axis) continue;
                    const bool isVisible = corner != kHiddenCorner && (corner | axis) != kHiddenCorner;
                    for (const float t : {0.1f, 0.5f, 0.9f})
                        EXPECT_EQ(plot->Shows(place + Lerp(vec3f(cube[corner]), vec3f(cube[corner | axis]), t)),
                                  isVisible)
                            << corner << " along " << axis;
                }
            }
        }
        double length = 0;
        for (const auto& [start, end] : plot->segments)
            length += Distance(start, end);
        // Between 36 and 36.6 for the two cubes. The samples above cannot see an edge that is put
        // out twice, once for the node and once for the merged item, but this sum would grow by 2.
        EXPECT_NEAR(length, 2 * (9 * 2 + 0.15), 0.3);
    }
}

TEST_F(HiddenLines, AFilterWorldsNodeThatIsNotDrawnNeitherShowsNorHides) {
    // The instancing world takes only the candidate; the other cube, in front of it, is not drawn.
    mSettings->mEdgeMode = EEdgeMode::Edges;
    mSettings->mDepthMapSize = 512;
    UseCamera(OrthoCamera(6, 6, {.eye{4, 3, -6}}));
    const SBox3 cube({-1, -1, -1}, {1, 1, 1});
    const AutoPtr<IRenderGeom> mesh = BoxMesh(vec3f(cube.mMin), vec3f(cube.mMax));
    const AutoPtr<IWorld> filter = Make<Occurrences::OccurrenceFilterWorld>(
        Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
    const auto drawn = NodeOf(mesh, Solid(kRed));
    drawn->RenderItem()->ObjectID(1);
    drawn->SetFlags(NodeFlags::InstancingCandidate);
    // Its centre (1.6, 1.2, -2.4) is 0.4 times the eye's position, so it stands right between the
    // eye and the cube. If it took part in the depth map, it would hide edges at the cube's near
    // corner; if its lines were taken, the length would exceed the bounds.
    const auto notDrawn = NodeOf(BoxMesh({1.1f, 0.7f, -2.9f}, {2.1f, 1.7f, -1.9f}), Solid(kRed));
    notDrawn->RenderItem()->ObjectID(2);
    enum class Placement { AtTheTop, UnderAGroup, AsAGroupsWorld };
    for (const Placement placement : {Placement::AtTheTop, Placement::UnderAGroup, Placement::AsAGroupsWorld}) {
        SCOPED_TRACE(int(placement));
        // The same filter world serves the three placements, so the nodes of the round before have
        // to leave it first.
        filter->Clear();
        if (placement == Placement::UnderAGroup) {
            const auto group = Make<GroupNode>();
            group->World(Make<ARenderList>().Get());
            group->AddChildAndNotifier(drawn.Get());
            group->AddChildAndNotifier(notDrawn.Get());
            filter->Add(group.Get());
        } else {
            filter->Add(drawn.Get());
            filter->Add(notDrawn.Get());
        }
        // The filter world's nodes then lie in the tree's group.
        const AutoPtr<IWorld> world =
            placement == Placement::AsAGroupsWorld ? BSPWorldOf({GroupOf(filter, {})}) : filter;
        const auto draw = NewStage<Draw3dStage>();
        Show(*draw, world);
        EXPECT_TRUE(RenderFrame(draw));

        const auto plot = Plot(world);
        constexpr int kHiddenCorner = 4;
        double length = 0;
        for (const auto& [start, end] : plot->segments)
            length += Distance(start, end);
        // Measures both mistakes at once: below 18 the undrawn box has hidden something, above
        // 18.3 it has added lines of its own. The samples that follow then tell which edge is
        // missing.
        EXPECT_NEAR(length, 9 * 2 + 0.15, 0.15);
        for (int corner = 0; corner < 8; ++corner) {
            for (const int axis : {1, 2, 4}) {
                if ((corner & axis) || corner == kHiddenCorner || (corner | axis) == kHiddenCorner) continue;
                for (const float t : {0.1f, 0.5f, 0.9f})
                    EXPECT_TRUE(plot->Shows(Lerp(vec3f(cube[corner]), vec3f(cube[corner | axis]), t)))
                        << corner << " along " << axis;
            }
        }
    }
}

TEST_F(HiddenLines, NodeFarBehindTheEyeLeavesTheCubeInFrontWhole) {
    mSettings->mEdgeMode = EEdgeMode::Edges;
    mSettings->mDepthMapSize = 512;
    UseCamera(PerspectiveCamera(1, {.eye{-3, 3, -4}}));
    // The box begins at a million times the eye's own position, so it lies on the line from the
    // cube through the eye, far behind it.
    const auto far = Part(BoxMesh({-3e6f, 3e6f, -4e6f}, {-2.9e6f, 3.1e6f, -3.9e6f}), 2);

    const auto plot = Plot(ListWorldOf({Part(BoxMesh({-1, -1, -1}, {1, 1, 1}), 1), far}));
    double length = 0;
    for (const auto& [start, end] : plot->segments)
        length += Distance(start, end);
    EXPECT_NEAR(length, 9 * 2 + 0.15, 0.15);
}

TEST_F(HiddenLines, NodeFarOffToOneSideOfAnOrthographicViewLeavesTheCubeItsNineEdges) {
    // The far cube lies out of the picture, but along the view it spans some 1e30.
    mSettings->mEdgeMode = EEdgeMode::Edges;
    mSettings->mDepthMapSize = 512;
    UseCamera(OrthoCamera(4, 4, {.eye{4, 3, -6}}));
    const SBox3 cube({-1, -1, -1}, {1, 1, 1});
    const auto far = Part(BoxMesh({0, 1e30f, 0}, {1, 1.1e30f, 1}), 2);

    const auto plot = Plot(ListWorldOf({Part(BoxMesh(vec3f(cube.mMin), vec3f(cube.mMax)), 1), far}));
    constexpr int kHiddenCorner = 4;
    // Clearing and setting the axis bit gives both ends of the edge through the hidden corner. For
    // corner 4, axis 1 gives 4 and 5, axis 2 gives 4 and 6, and axis 4 gives 0 and 4.
    for (const int axis : {1, 2, 4})
        EXPECT_FALSE(plot->Shows(Lerp(vec3f(cube[kHiddenCorner & ~axis]), vec3f(cube[kHiddenCorner | axis]), 0.5f)))
            << axis;
    double length = 0;
    for (const auto& [start, end] : plot->segments)
        length += Distance(start, end);
    EXPECT_NEAR(length, 9 * 2 + 0.15, 0.15);
}

TEST_F(HiddenLines, LinesOfATinySceneSeenCloseShowWhole) {
    // Every w of the view lies under a hundred-thousandth; a quarter of the line on each side shows beside the plate.
    mSettings->mEdgeMode = EEdgeMode::None;
    constexpr float kUnit = 1e-6f;
    UseCamera(PerspectiveCamera(1, {.eye{0, 0, -4 * kUnit}}, kPi<float> / 4, 0.1f * kUnit, 100 * kUnit));
    const auto plate = NodeOf(MeshOf(EPrimitiveType::TriangleList, {{-0.5f * kUnit, -kUnit, 0},
                                                                    {0.5f * kUnit, kUnit, 0},
                                                                    {0.5f * kUnit, -kUnit, 0},
                                                                    {-0.5f * kUnit, -kUnit, 0},
                                                                    {-0.5f * kUnit, kUnit, 0},
                                                                    {0.5f * kUnit, kUnit, 0}}));

    const auto plot = Plot(ListWorldOf({plate, Line({{-kUnit, 0, kUnit}, {kUnit, 0, kUnit}})}));
    double length = 0;
    for (const auto& [start, end] : plot->segments)
        length += Distance(start, end);
    // In units of `kUnit`, the eye is 4 from the plate and 5 from the line. The plate's half width
    // of 0.5 covers 0.5 * 5 / 4 = 0.625 of the line on either side, so 1 - 0.625 = 0.375 is left
    // at each end, 0.75 in all. `Shows` is no use here: the whole scene is smaller than its
    // tolerance.
    EXPECT_NEAR(length, 0.75 * kUnit, 0.03 * kUnit);
}

TEST_F(HiddenLines, LineFromFarBehindTheEyeShowsUpToTheEdgeOfTheView) {
    // Just beside the line of sight, it leaves the view at a w of 0.024 and the near plane lies at 0.002; its end far
    // behind the eye has a w of -1e5.
    mSettings->mEdgeMode = EEdgeMode::None;
    UseCamera(PerspectiveCamera(1, {.eye{0, 0, -1}}));
    const auto plot = Plot(ListWorldOf({Line({{0.01f, 0, -1e5f}, {0.01f, 0, 1}})}));
    // The first point is 0.1 in front of the eye, where the line is still 0.01 off its axis. A
    // line lost or cut wrongly on its way past the eye would miss there first.
    for (const float z : {-0.9f, -0.5f, 0.5f})
        EXPECT_TRUE(plot->Shows({0.01f, 0, z})) << z;
}

TEST_F(HiddenLines, NodeThatABillboardTurnsShowsBesideOthers) {
    // The world's box leaves the turned cube out; the planes fitted around the box far behind it alone would cut it.
    mSettings->mEdgeMode = EEdgeMode::Edges;
    mSettings->mDepthMapSize = 512;
    UseCamera(PerspectiveCamera(1, {.eye{-3, 3, -4}}));
    const auto cube = Part(BoxMesh({-1, -1, -1}, {1, 1, 1}), 1);
    cube->AttachedBillboard(Make<Billboard>().Get());

    const auto plot = Plot(ListWorldOf({cube, Part(BoxMesh({4, 2, 20}, {5, 3, 21}), 2)}));
    for (const vec3f& point : {vec3f(0, -1, -1), vec3f(0, 1, -1), vec3f(-1, 0, -1)})
        EXPECT_TRUE(plot->Shows(point)) << point.x << " " << point.y << " " << point.z;
}

TEST_F(HiddenLines, NodeThatABillboardTurnsInsideAMovedGroupShows) {
    // The group moves the turned cube halfway to the eye; fitted where it would lie unmoved, the near plane cuts it.
    mSettings->mEdgeMode = EEdgeMode::Edges;
    mSettings->mDepthMapSize = 512;
    UseCamera(PerspectiveCamera(1, {.eye{-3, 3, -4}}));
    const vec3f shift(-1.5f, 1.5f, -2);
    const auto cube = Part(BoxMesh({-0.2f, -0.2f, -0.2f}, {0.2f, 0.2f, 0.2f}), 1);
    cube->AttachedBillboard(Make<Billboard>().Get());

    const auto world = ListWorldOf();
    world->Add(GroupOf(ListWorldOf(), {cube}, mat4f::Translation(shift)).Get());
    world->Add(Part(BoxMesh({4, 2, 20}, {5, 3, 21}), 2).Get());
    const auto plot = Plot(world);
    // The cube's own points, moved as the group moves it.
    for (const vec3f& point : {vec3f(0, -0.2f, -0.2f), vec3f(0, 0.2f, -0.2f), vec3f(-0.2f, 0, -0.2f)})
        EXPECT_TRUE(plot->Shows(shift + point)) << point.x << " " << point.y << " " << point.z;
}

TEST(HiddenLineCamera, PerspectiveTakesItsMarginWhateverItsPlanesWere) {
    // Fitted once, and fitted again after a fit without margin: the planes do not depend on those that it had.
    const SBox3 box({-1, -1, -1}, {1, 1, 1});
    const auto camera = PerspectiveCamera(1, {.eye{-3, 3, -4}});
    ASSERT_TRUE(HLRStage::TightenCamera(*camera, box));
    const float nearZ = camera->NearDistance();
    const float farZ = camera->FarDistance();

    // Leaves the camera with planes other than those of the first fit. If the second fit started
    // from these, its distances would differ from `nearZ` and `farZ`.
    ASSERT_TRUE(
        Utilities::ViewHelper::AdjustBoxNearAndFarClippingPlanes(*camera, vec3f(box.mMin), vec3f(box.mMax), 1, 1000));
    ASSERT_TRUE(HLRStage::TightenCamera(*camera, box));
    EXPECT_FLOAT_EQ(camera->NearDistance(), nearZ);
    EXPECT_FLOAT_EQ(camera->FarDistance(), farZ);
}

TEST_F(HiddenLines, PlateCutsTheLineBehindIt) {
    mSettings->mEdgeMode = EEdgeMode::None;
    const auto plate = NodeOf(QuadMesh());
    // Flat and steep lines, each drawn both ways, since the stage has to cut a segment alike
    // whichever end comes first.
    for (const vec3f along : {vec3f(1, 0, 0), vec3f(-1, 0, 0), vec3f(0.3f, 1, 0), vec3f(0.3f, -1, 0)}) {
        const auto plotAt = [&](float depth, float reach) {
            const vec3f middle(0, 0, depth);
            return Plot(ListWorldOf({plate, Line({middle - along * reach, middle + along * reach})}));
        };

        // The line reaches three times `along` to either side, and the plate covers the part from
        // -1 to 1 times `along`. Two pieces remain: the first ends at the plate's near border, the
        // second starts at the far one. For (0.3, 1, 0) the cuts lie at (-0.3, -1) and (0.3, 1).
        const auto behind = plotAt(1, 3);
        ASSERT_EQ(behind->segments.size(), 2u);
        EXPECT_LT(Distance(behind->segments[0].second.XY(), -along.XY()), kFewPixels);
        EXPECT_LT(Distance(behind->segments[1].first.XY(), along.XY()), kFewPixels);

        const auto inFront = plotAt(-1, 3);
        ASSERT_EQ(inFront->segments.size(), 1u);
        // A single piece that lies in front keeps its full length: 6 for the flat lines, and 6 *
        // 1.044 = 6.264 for the steep ones.
        EXPECT_NEAR(Distance(inFront->segments[0].first, inFront->segments[0].second), 6 * Length(along), 1e-3);
        // With a reach of 0.8 the line lies wholly behind the plate, so not even an empty item may
        // come out.
        EXPECT_TRUE(plotAt(1, 0.8f)->types.empty());
    }
}

TEST_F(HiddenLines, AgreesWithRayCasting) {
    // A fixed seed, so that the scene is the same in each run and a failure can be repeated.
    std::mt19937 random(5);
    const auto anywhere = [&] {
        const auto coordinate = [&] { return float(random() % 6000) / 1000 - 3; };
        return vec3f{coordinate(), coordinate(), coordinate()};
    };
    std::vector<SBox3> boxes;
    std::vector<Segment> lines;
    const auto world = BSPWorldOf();
    for (int i = 0; i < 12; ++i) {
        const vec3f corner = anywhere();
        boxes.emplace_back(vec3d(corner), vec3d(corner + vec3f(1.5f, 1, 1)));
        lines.push_back({anywhere(), anywhere()});
        world->Add(NodeOf(BoxMesh(corner, vec3f(boxes.back().mMax))).Get());
        world->Add(Line({lines.back().first, lines.back().second}).Get());
    }
    const vec3d eye(2, 3, -13);
    UseCamera(PerspectiveCamera(1, {.eye = vec3f(eye)}));
    mSettings->mDepthMapSize = 512;
    const auto plot = Plot(world);

    // Casts a ray from the eye to the point and asks whether a box lies in the way. The box is
    // taken by value because `Inflate` changes it, and a negative margin shrinks it. `from` and
    // `to` start afresh for each box, as `ClipLine` takes them as the stretch to clip.
    const auto isCovered = [&](const vec3f& point, double margin) {
        return std::ranges::any_of(boxes, [&](SBox3 box) {
            double from = 0;
            double to = 1;
            box.Inflate(margin);
            return box.ClipLine(eye, vec3d(point) - eye, from, to);
        });
    };
    int coveredCount = 0;
    for (const auto& [start, end] : lines) {
        for (float t = 0.05f; t < 1; t += 0.05f) {
            const vec3f point = Lerp(start, end, t);
            // A point whose answer changes when the boxes grow or shrink by 0.15 lies close to an
            // outline or a face. There the depth map's pixels decide, so it is left out.
            if (isCovered(point, 0.15) != isCovered(point, -0.15)) continue;
            EXPECT_NE(plot->Shows(point), isCovered(point, 0));
            coveredCount += isCovered(point, 0);
        }
    }
    // Makes sure that the scene really hides something; otherwise a stage that shows everything
    // could pass.
    EXPECT_GT(coveredCount, 10);
}

/// A scene of boxes, a sphere and loose lines keeps its pieces to the bit: the number, a checksum of their ends, and a
/// picture of them.
TEST_F(HiddenLines, SceneKeepsItsPiecesExactly) {
    mSettings->mEdgeMode = EEdgeMode::Edges;
    std::mt19937 random(11);
    const auto anywhere = [&](float reach) {
        const auto coordinate = [&] { return float(random() % 2000) / 1000 * reach - reach; };
        // Braces evaluate the three calls from left to right. As arguments in parentheses they
        // could run in any order, and the random numbers would land in other coordinates, which
        // would change the checksums below.
        return vec3f{coordinate(), coordinate(), coordinate()};
    };
    const auto world = BSPWorldOf();
    for (int box = 1; box <= 9; ++box) {
        const vec3f corner = anywhere(2.5f);
        world->Add(Part(BoxMesh(corner, corner + vec3f(1.2f, 0.8f, 1.5f)), box).Get());
    }
    world->Add(Part(SphereMesh({0.5f, -0.5f, 0}, 1.2f, 24), 10).Get());
    for (int line = 0; line < 4; ++line)
        world->Add(Line({anywhere(3), anywhere(3), anywhere(3)}).Get());
    // One item of many long segments, through and around the boxes.
    std::vector<vec3f> hatching;
    // Steps of 0.25 are exact in float, so the loop reaches 3 itself and makes 25 segments.
    for (float x = -3; x <= 3; x += 0.25f) {
        hatching.emplace_back(x, -3.5f, -1 + x / 4);
        hatching.emplace_back(-x / 2, 3.5f, 1 - x / 3);
    }
    world->Add(Part(MeshOf(EPrimitiveType::LineList, hatching), 11).Get());
    const auto camera = PerspectiveCamera(1, {.eye{3, 4, -7}});
    UseCamera(camera);

    // A side that is no multiple of a tile, too.
    mSettings->mDepthMapSize = 379;
    const auto odd = Plot(world);
    // The number comes before the checksum, since it tells more when it fails: whether pieces were
    // gained or lost, or whether only their ends moved.
    EXPECT_EQ(odd->segments.size(), 321u);
    EXPECT_EQ(ChecksumOf(odd->segments), 4017572984736315568u);

    mSettings->mDepthMapSize = 384;
    const auto plot = Plot(world);
    EXPECT_EQ(plot->segments.size(), 335u);
    EXPECT_EQ(ChecksumOf(plot->segments), 295802440764858254u);

    constexpr vec2i kPicture(64, 32);
    std::vector<std::string> picture(kPicture.y, std::string(kPicture.x, ' '));
    for (const auto& [start, end] : plot->segments) {
        // A step of 1/128 is exact, so both ends of a segment are drawn. With 129 points on each
        // segment and a picture of 64 by 32 cells, a segment within the picture leaves no gaps.
        for (float t = 0; t <= 1; t += 1.0f / 128) {
            const vec3f at = PixelOf(*camera, Lerp(start, end, t), kPicture);
            const int x = static_cast<int>(at.x);
            const int y = static_cast<int>(at.y);
            // Lines may run out of the view, so cells beyond the picture are dropped; without the
            // check they would index outside the rows.
            if (x >= 0 && y >= 0 && x < kPicture.x && y < kPicture.y) picture[y][x] = '#';
        }
    }
    const std::vector<std::string> stored{
        "                ################# #################             ",
        "                ################# ###############               ",
        "                #    ###########################                ",
        "                ##    ##############################            ",
        "                 ##############################  ###            ",
        "                      #####################   ### ##            ",
        "                         ################       # #   ##########",
        "                          ##############        ### ###         ",
        "                        ##  ######################  #######     ",
        "                      ###   #########   ###         #     ######",
        "                     ##     #######   ##########    #           ",
        "                   ##       # #### #### ##   # ######  #        ",
        "                  ##        ###### #  ##############   ##       ",
        "                ##          #################      #############",
        "               ##         ##### ##    ## ####          ###     #",
        "             ##          ####   #     ## #  ##############      ",
        "            ##         ######        ##  #        ##############",
        "          ########### #######        ##  #  ######   ##         ",
        "       ####        ####### ##        #   ######   ## #          ",
        "    #####       ###  ########       ##        #########         ",
        "   #######    ###   #########      ##        ######   ##########",
        "    ##   ######    ##########      ##       ######             #",
        "  ####       #   ##############    #     ####### ##            #",
        " ##  #####   ################################## #########      #",
        "##       ########################################       ########",
        "         ################## ## ##################               ",
        "        ################# #### #### ## ###########              ",
        "      ############# ########## ## # ###############             ",
        "    ################ # # # ### ## ##### ############            ",
        "      # # ########################### # # # # #######           ",
        "                      # # # # ### ####################          ",
        "                            ###      # # # # # ########         ",
    };

    // Runs only when the comparison fails. It writes the rows in the form of the literals above,
    // so the new picture can be laid beside the stored one.
    EXPECT_EQ(picture, stored) << [&] {
        std::string drawn;
        for (const std::string& row : picture)
            drawn += "        \"" + row + "\",\n";
        return drawn;
    }();

    // Enough boxes that their edges are made on several threads, in rows that overlap in the view.
    const auto crowd = BSPWorldOf();
    for (int box = 0; box < 300; ++box) {
        // Twenty columns and fifteen rows. The steps of 0.35 and 0.4 are smaller than the boxes'
        // 0.5 and 0.45, so neighbours overlap, and the depth repeats every seven boxes. Box 299
        // stands in column 19 and row 14, at (3.15, 2.6, 1).
        const vec3f corner(float(box % 20) * 0.35f - 3.5f, float(box / 20) * 0.4f - 3, float(box % 7) * 0.2f);
        crowd->Add(Part(BoxMesh(corner, corner + vec3f(0.5f, 0.45f, 0.6f)), box + 1).Get());
    }
    const auto many = Plot(crowd);
    EXPECT_EQ(many->segments.size(), 1030u);
    EXPECT_EQ(ChecksumOf(many->segments), 15971252419996027273u);
}

/// A box of a random scene: its corners in model space, and where it is placed.
struct PlacedBox {
    vec3f min;
    vec3f max;
    // Four rows of four, with the translation in the first three values of the last row.
    std::array<float, 16> placement;

    /// The point a share `along` of the way along the edge from the corner picked by `from` to the one by `to`, where
    /// each coordinate picks the maximum if it is 1.
    vec3f EdgePoint(const vec3f& from, const vec3f& to, float along) const {
        // Works on each coordinate by itself: a pick of (1, 0, 1) gives the maximum in x and z and
        // the minimum in y. The point is found in model space and only then placed, so an edge of
        // a turned box is followed exactly.
        const auto corner = [&](const vec3f& pick) { return min * (vec3f(1, 1, 1) - pick) + max * pick; };
        return ProjectPoint(Lerp(corner(from), corner(to), along), mat4f::FromArray(placement.data()));
    }
};

/// Scenes of a few boxes at the default depth map, in a window of 1,024 x 768 pixels, seen in perspective from
/// 12 units away along `direction`.
class TwoBoxes : public HiddenLines {
protected:
    TwoBoxes() {
        mSettings->mEdgeMode = EEdgeMode::Edges;
        // Undoes the small depth map of the base class by asking a fresh settings object for its
        // default, so these scenes follow that default if it changes.
        mSettings->mDepthMapSize = HLRControlParameter().mDepthMapSize;
        UseTargets(1024, 768);
    }

    // Builds the world and the camera anew and then plots as the base class does, whose method of
    // the same name this one hides. The boxes get the ids 1, 2, 3 in the order given. `direction`
    // has to be of unit length, or the eye would not stand 12 units from the origin, which the
    // planes at 1 and 50 leave room for.
    AutoPtr<Plotter> Plot(std::span<const PlacedBox> boxes, const vec3f& direction) {
        const auto world = BSPWorldOf();
        int objectID = 0;
        for (const PlacedBox& box : boxes) {
            const auto node = NodeOf(BoxMesh(box.min, box.max), nullptr, mat4f::FromArray(box.placement.data()));
            node->RenderItem()->ObjectID(++objectID);
            world->Add(node.Get());
        }
        mat4f view;
        mat4f projection;
        ADevMatrix::ComputeViewMatrix(view, direction * -12.0f, direction, {0, 1, 0});
        ADevMatrix::ComputeFOVProjection(projection, 0.7f, 1024.0f / 768, 1.0f, 50.0f, true);
        UseCamera(Make<ARenderCamera>(view, projection));
        return HiddenLines::Plot(world);
    }
};

// Where the front faces of two boxes cross, the nearest object changes from pixel to pixel, and the second box's front
// face turns up in its layers twice. Its back edge there, 1.6 units behind both faces, stays hidden.
TEST_F(TwoBoxes, EdgeBehindTwoFacesThatCrossStaysHidden) {
    const std::array<PlacedBox, 2> boxes{{
        {{-0x1.0aeb7ap-1f, -0x1.186478p-1f, -0x1.926034p-1f},
         {0x1.3b8bc8p-1f, 0x1.b335d4p-1f, 0x1.7b220cp-1f},
         {0x1.dec9bep-1f, 0x1.3bb79ep-2f, -0x1.6578cep-3f, 0, -0x1.651c2ep-2f, 0x1.c69dccp-1f, -0x1.3327acp-2f, 0,
          0x1.00027cp-4f, 0x1.5d902cp-2f, 0x1.e02dacp-1f, 0, 0x1.fb1d74p-3f, 0x1.1b1dfap-1f, 0x1.074cb4p-3f, 1}},
        {{-0x1.4713bap-1f, -0x1.7d7286p-1f, -0x1.ba48aap-1f},
         {0x1.5cc594p-1f, 0x1.a3b1f2p-1f, 0x1.38ef2cp-1f},
         {0x1.d67a6cp-3f, 0x1.9edd56p-1f, 0x1.1409cp-1f, 0, 0x1.9a671ap-1f, 0x1.40dcdcp-3f, -0x1.276e2ap-1f, 0,
          -0x1.1aa114p-1f, 0x1.212196p-1f, -0x1.3a1d4cp-1f, 0, -0x1.67edfcp-2f, 0x1.4eb12p-1f, 0x1.0fe23ap-2f, 1}},
    }};
    const auto plot = Plot(boxes, {0x1.889802p-2f, -0x1.bd9d0cp-1f, 0x1.3c7b58p-2f});
    for (const float along : {0.80f, 0.84f, 0.88f})
        EXPECT_FALSE(plot->Shows(boxes[1].EdgePoint({0, 0, 0}, {0, 1, 0}, along))) << along;
    // An edge that does show, so that a plot without any lines cannot pass the checks above.
    EXPECT_TRUE(plot->Shows(boxes[1].EdgePoint({0, 0, 1}, {0, 1, 1}, 0.5f)));
}

// A visible edge runs a pixel inside its box's outline, along a face at a slant, with another box 0.11 to 0.18 units
// behind. Its samples find that face a little in front, yet it shows all along.
TEST_F(TwoBoxes, EdgeAlongAFaceAtASlantShows) {
    const std::array<PlacedBox, 2> boxes{{
        {{-0x1.6bcafcp-1f, -0x1.9782ccp-1f, -0x1.b45c04p-1f},
         {0x1.4d97d4p-1f, 0x1.ad6cb8p-1f, 0x1.176d12p-1f},
         {0x1.6c30f8p-1f, -0x1.6619ep-2f, -0x1.382b52p-1f, 0, 0x1.38dd56p-1f, 0x1.78ff9ap-1f, 0x1.298938p-2f, 0,
          0x1.63aa5p-2f, -0x1.28935ap-1f, 0x1.79930ep-1f, 0, 0x1.190c52p+1f, -0x1.9ea2d4p-3f, -0x1.dfba0ep-6f, 1}},
        {{-0x1.956ca4p-1f, -0x1.2efd74p-1f, -0x1.8c17fap-1f},
         {0x1.9a79fp-1f, 0x1.a1d71cp-1f, 0x1.98b01cp-1f},
         {0x1.ff5ffp-1f, 0x1.625ec2p-7f, -0x1.8aec06p-5f, 0, -0x1.219242p-7f, 0x1.ff8c6cp-1f, 0x1.503ef6p-5f, 0,
          0x1.8e35c6p-5f, -0x1.4c5866p-5f, 0x1.fef904p-1f, 0, 0x1.25037ap+0f, 0x1.5725f8p-1f, -0x1.2c708ep-4f, 1}},
    }};
    const auto plot = Plot(boxes, {0x1.90c634p-1f, -0x1.115768p-1f, 0x1.477746p-2f});
    for (const float along : {0.03f, 0.055f, 0.08f, 0.5f})
        EXPECT_TRUE(plot->Shows(boxes[1].EdgePoint({1, 0, 0}, {1, 1, 0}, along))) << along;
}

// A box stands on a wider one, and a third passes through that one with its top in the same plane. The edges in that
// plane lie on faces that the depth map holds at its pixels' centres, a little nearer than the edges where the faces
// lean towards the eye. The foot of the standing box shows where the side above it is turned to the eye; the top edges
// of the third show wherever the standing box does not cover them.
TEST_F(TwoBoxes, EdgesInTheTopFaceOfABoxShowWhereNothingCoversThem) {
    // The identity: these boxes stand unturned, and their corners are world coordinates as they
    // are.
    constexpr std::array<float, 16> kLevel{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::array<PlacedBox, 3> boxes{{
        {{-1.5f, -1, -1.5f}, {1.5f, 0, 1.5f}, kLevel},
        {{-0.6f, 0, -0.5f}, {0.7f, 1, 0.4f}, kLevel},
        {{-1, -0.6f, -1}, {0.2f, 0, 1}, kLevel},
    }};
    const PlacedBox& standing = boxes[1];
    const PlacedBox& through = boxes[2];
    // An edge of a top face, given by the corners that it joins as picks of minimum or maximum.
    // The same picks serve two boxes: with y at 1 for the third box's top, and lowered to 0 for
    // the foot of the standing one.
    struct Edge {
        vec3f from, to;
        /// Of the standing box's side above it.
        vec3f outward;
    };
    constexpr std::array<Edge, 4> kEdges{{
        {{0, 1, 0}, {0, 1, 1}, {-1, 0, 0}},
        {{1, 1, 0}, {1, 1, 1}, {1, 0, 0}},
        {{0, 1, 0}, {1, 1, 0}, {0, 0, -1}},
        {{0, 1, 1}, {1, 1, 1}, {0, 0, 1}},
    }};
    constexpr std::array<vec3f, 5> kViews{{
        {0x1.cf2d64p-2f, -0x1.7396cep-2f, 0x1.a11f54p-1f},
        {-0x1.0b901p-1f, -0x1.a6de9ap-2f, 0x1.7de70ap-1f},
        {0x1.96ec02p-1f, -0x1.a6823p-2f, -0x1.c7c392p-2f},
        {-0x1.8722aap-1f, -0x1.23f3acp-1f, -0x1.355466p-2f},
        {-0x1.907ef2p-1f, -0x1.119a1cp-1f, 0x1.47f512p-2f},
    }};
    // Whether the standing box, grown by the margin, lies between the eye and the point. The other
    // two boxes need no test, as their tops lie in the plane of the edges and the eye is above it.
    const auto coversWith = [&](const vec3d& eye, const vec3f& point, double margin) {
        SBox3 box(vec3d(standing.min), vec3d(standing.max));
        box.Inflate(margin);
        double from = 0;
        double to = 1;
        return box.ClipLine(eye, vec3d(point) - eye, from, to);
    };
    int hidden = 0;
    for (std::size_t view = 0; view < kViews.size(); ++view) {
        const vec3f eye = kViews[view] * -12.0f;
        const auto plot = Plot(boxes, kViews[view]);
        for (std::size_t edge = 0; edge < kEdges.size(); ++edge) {
            const auto& [from, to, outward] = kEdges[edge];
            // Nine samples, from 0.1 to 0.9. The bound lies halfway to the next step, so rounding
            // in the repeated addition cannot add a tenth one at the corner.
            for (float along = 0.1f; along < 0.95f; along += 0.1f) {
                const vec3f foot = standing.EdgePoint(from - vec3f(0, 1, 0), to - vec3f(0, 1, 0), along);
                const vec3f seen = eye - foot;
                // Compares the cosine between the side's normal and the direction to the eye with
                // 0.05. A side seen nearly edge-on is passed over, because there a pixel could
                // decide either way.
                if (std::abs(Dot(outward, seen)) > 0.05f * Length(seen)) {
                    EXPECT_EQ(plot->Shows(foot), Dot(outward, seen) > 0) << "view " << view << ", foot " << edge;
                }

                const vec3f top = through.EdgePoint(from, to, along);
                const bool isCovered = coversWith(vec3d(eye), top, 0.05);
                // Near the standing box's outline the answers for the grown and the shrunk box
                // differ, and the sample is passed over.
                if (isCovered != coversWith(vec3d(eye), top, -0.05)) continue;
                EXPECT_NE(plot->Shows(top), isCovered) << "view " << view << ", top " << edge << ", " << along;
                hidden += isCovered;
            }
        }
    }
    // Counts hidden samples of the top edges, so the test fails if in these views the standing box
    // covers hardly anything.
    EXPECT_GT(hidden, 5);
}

// One box given three times, as three objects: their front faces fill every layer of the depth map where they lie, and
// the back faces, on which the back edges lie, are not kept. Those edges stay hidden, and the front ones show.
TEST_F(TwoBoxes, BackEdgesOfABoxGivenThreeTimesStayHidden) {
    constexpr PlacedBox kBox{{-1, -0.7f, -0.5f}, {1, 0.7f, 0.5f}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const vec3f forward = Normalized(vec3f(0.45f, -0.6f, 0.65f));
    const vec3f eye = forward * -12.0f;
    const auto plot = Plot(std::array{kBox, kBox, kBox}, forward);

    // The corner whose three faces are all turned away from the eye, and the one whose three are all turned to it.
    const auto facesTurnedAway = [&](const vec3f& corner) {
        int away = 0;
        for (int axis = 0; axis < 3; ++axis) {
            vec3f outward;
            outward[axis] = corner[axis] > 0 ? 1.0f : -1.0f;
            away += Dot(outward, eye - kBox.EdgePoint(corner, corner, 0)) < 0;
        }
        return away;
    };
    int checked = 0;
    for (int bits = 0; bits < 8; ++bits) {
        const vec3f corner(float(bits & 1), float(bits >> 1 & 1), float(bits >> 2));
        const int away = facesTurnedAway(corner);
        // The eye lies towards -x, +y and -z, so corner 2, with only y at its maximum, has three
        // faces turned to it, and corner 5 has three turned away. The other six have some of both
        // and lie on the outline, where this test makes no claim.
        if (away != 0 && away != 3) continue;
        for (int axis = 0; axis < 3; ++axis) {
            vec3f other = corner;
            other[axis] = 1 - other[axis];
            for (const float along : {0.25f, 0.5f, 0.75f})
                EXPECT_EQ(plot->Shows(kBox.EdgePoint(corner, other, along)), away == 0) << bits << " " << axis;
        }
        ++checked;
    }
    // Both corners have to turn up, or the loop would have compared nothing for one of the two
    // cases.
    EXPECT_EQ(checked, 2);
}

/// The hidden-line workload's own scene of 100 boxes keeps its pieces to the bit at the default depth map: unit boxes
/// two units apart in a square, seen along (1, 2, 1) in the workload's picture that just holds them. Its 1,000 boxes
/// would take seconds in the sanitizer builds.
TEST_F(HiddenLines, BoxGridKeepsItsPiecesExactly) {
    mSettings->mEdgeMode = EEdgeMode::Edges;
    // The stored values hold for the default size only; a change to that default changes them too.
    mSettings->mDepthMapSize = HLRControlParameter().mDepthMapSize;
    UseTargets(Bench::BoxGrid::kWidth, Bench::BoxGrid::kHeight);

    const auto world = Bench::BoxGrid(100).MakeItemWorld();
    UseCamera(Bench::BoxGrid::MakeSlantedCamera(*world));
    // The second run's depth map lies in the first one's room, every layer of it written before.
    for (int run = 0; run < 2; ++run) {
        const auto plot = Plot(world);
        EXPECT_EQ(plot->segments.size(), 896u) << run;
        EXPECT_EQ(ChecksumOf(plot->segments), 16571631382669805132u) << run;
    }
}

TEST_F(HiddenLines, SphereBehindABoxShowsAnArcAndLeaksNothing) {
    const auto plotOnce = [&] {
        const auto plot =
            Plot(ListWorldOf({Part(SphereMesh({}, 2, 48), 1), Part(BoxMesh({1, -3, -4}, {3, 3, -3}), 2)}));
        for (float angle = 0.1f; angle < kTwoPi<float>; angle += 0.2f) {
            const vec3f point = vec3f(std::cos(angle), std::sin(angle), 0) * 2.0f;
            // The box covers the view from x = 1 on, so samples within 0.3 of its border are
            // passed over. The sphere is made of flat facets and its outline runs a little off the
            // true circle, hence the wider tolerance below.
            if (std::abs(point.x - 1) < 0.3f) continue;
            EXPECT_EQ(plot->Shows(point, 0.03f), point.x < 1) << angle;
        }
    };
    // This run comes before `live` exists, so what the stage sets up once and keeps does not count
    // as left behind by the second run.
    plotOnce();
    const LiveObjects live;
    plotOnce();
}

TEST_F(HiddenLines, WhatANodesPlanesCutAwayNeitherShowsNorHides) {
    // The half of the cube nearer the eye is cut away: the inside shows, and so do the edges at the far corner, which
    // the whole cube hides. A line in front is cut at the same plane; a disabled plane that would cut all cuts nothing.
    const auto planes = Make<XPlaneSet<float>>(std::initializer_list<Plane<float>>{{1, 0, 0, -0.3f}, {-1, 0, 0, -5}});
    planes->Enable(1, false);
    const auto cube = Part(BoxMesh({-1, -1, -1}, {1, 1, 1}), 1);
    const auto line = Line({{-2, 0, -2}, {2, 0, -2}});
    for (const auto& node : {cube, line})
        node->ClippingPlanes(planes.Get());
    mSettings->mEdgeMode = EEdgeMode::Edges;
    mSettings->mDepthMapSize = 512;
    UseCamera(OrthoCamera(4, 4, {.eye{-4, 3, -6}}));

    const auto plot = Plot(ListWorldOf({cube, line}));
    for (const auto& [start, end] : plot->segments) {
        EXPECT_GT(start.x, 0.3f - 1e-3f);
        EXPECT_GT(end.x, 0.3f - 1e-3f);
    }
    // Seen from (-4, 3, -6), this is the corner farthest away. The edge along x is followed for
    // half a unit at most, to x = 0.75 at the last sample, because the cut at 0.3 ends it before
    // its other corner.
    const vec3f farCorner(1, -1, 1);
    for (const vec3f& along : {vec3f(-0.5f, 0, 0), vec3f(0, 1, 0), vec3f(0, 0, -1)})
        for (const float t : {0.2f, 0.5f})
            EXPECT_TRUE(plot->Shows(farCorner + along * t)) << along.x << along.y << along.z << " " << t;
    // Just on the kept side of the cut, so the line is not shortened by more than 0.05.
    EXPECT_TRUE(plot->Shows({0.35f, 0, -2}));
    EXPECT_TRUE(plot->Shows({0.6f, 0, -2}));
}

TEST_F(HiddenLines, PlanesCutInTheViewsLocaleWhereTheyCutAtTheOrigin) {
    // The cube and the line cut by a plane, moved with the eye far from the origin, where the view is given in double
    // with its locale: the planes, in world coordinates, cut what the depth map has in that locale at the same place.
    mSettings->mEdgeMode = EEdgeMode::Edges;
    GridLocaleStrategy locales;
    const auto plotAt = [&](const vec3d& offset) {
        // The cuts lie at x = 0.3 and y = 0.5 from the moved origin. The planes hold floats, which
        // near 4096 are about 0.0005 apart, so the offsets here stay small enough for the
        // tolerance of 0.001 below.
        const auto planes = Make<XPlaneSet<float>>(
            std::initializer_list<Plane<float>>{{1, 0, 0, -float(offset.x + 0.3)}, {0, 1, 0, -float(offset.y + 0.5)}});
        const auto cube = Part(BoxMesh({-1, -1, -1}, {1, 1, 1}), 1);
        const auto line = Line({{-2, 0, -2}, {2, 0, -2}});
        for (const auto& node : {cube, line}) {
            node->WorldMatrix(mat4d::Translation(offset), &locales);
            node->ClippingPlanes(planes.Get());
        }
        const vec3d eye = offset + vec3d(-4, 3, -6);
        mat4d view;
        ADevMatrix::ComputeViewMatrix<double>(view, eye, offset - eye, {0, 1, 0});
        const auto camera = OrthoCamera(4, 4);
        camera->ViewMatrix(view, locales.GetLocale(eye));
        UseCamera(camera);
        std::vector<Segment> shown = Plot(ListWorldOf({cube, line}))->inDevice;
        // Puts both results into one order by where the pieces start, so that they can be compared
        // one by one even if the pieces come out in another sequence.
        std::ranges::sort(shown, [](const Segment& a, const Segment& b) {
            return std::pair(a.first.x, a.first.y) < std::pair(b.first.x, b.first.y);
        });
        return shown;
    };

    const auto nearby = plotAt({});
    ASSERT_FALSE(nearby.empty());
    // Compared in device coordinates, which do not depend on the offset because the eye moves with
    // the scene.
    const auto far = plotAt({4096, -8192, 2048});
    ASSERT_EQ(far.size(), nearby.size());
    for (std::size_t i = 0; i < far.size(); ++i) {
        EXPECT_LT(Distance(far[i].first.XY(), nearby[i].first.XY()), 1e-3f) << i;
        EXPECT_LT(Distance(far[i].second.XY(), nearby[i].second.XY()), 1e-3f) << i;
    }
}

TEST_F(HiddenLines, FineMeshHidesAndAMixedNodeWorks) {
    // Each triangle is smaller than a pixel.
    const auto node = NodeOf(SphereMesh({}, 0.5f, 128));
    const auto line = MeshOf(EPrimitiveType::LineList, {{-3, 0.1f, 1}, {3, 0.1f, 1}});
    // Gives the node a second item, so one node holds both the triangles that hide and the line
    // that is hidden.
    node->AttributeList()->AddCache(AttributeLODList::BaseDataID(), nullptr,
                                    Make<RenderItem>(line.Get(), nullptr).Get(), kFinestLOD);
    // The line reaches to x = -3 and 3, well beyond the sphere's radius of 0.5. The node's box has
    // to take it in, or culling and the fit of the planes could go by the sphere alone.
    node->WorldBox(SBox3({-3, -1, -1}, {3, 1, 2}));
    mSettings->mEdgeMode = EEdgeMode::None;

    const auto plot = Plot(ListWorldOf({node}));
    ASSERT_EQ(plot->segments.size(), 2u);
    // At y = 0.1 the sphere is 2 * sqrt(0.25 - 0.01) = 0.98 wide, which is the gap it leaves in
    // the line.
    EXPECT_NEAR(plot->segments[1].first.x - plot->segments[0].second.x, 0.98, kFewPixels);
}

TEST_F(HiddenLines, LineInALocaleStaysInItsPlace) {
    GridLocaleStrategy strategy(2);
    const auto line = Line({{0, 0, 0}, {1, 0, 1}});
    line->WorldMatrix(mat4d::Translation({2, 2.5, 0}), &strategy);
    // The line runs from (2, 2.5, 0) to (3, 2.5, 1), so this is its middle. The second run uses
    // the stage as the first one left it, and the offset must not be applied twice.
    for (int run = 0; run < 2; ++run)
        EXPECT_TRUE(Plot(ListWorldOf({line}))->Shows({2.5f, 2.5f, 0.5f}));
    // The strategy is a local and goes at the end of the test, while the stage belongs to the
    // fixture and would outlive it. Dropped here, the stage goes first, with whatever it still
    // holds of the line.
    mStage.Reset();
}

TEST_F(HiddenLines, SceneFarFromTheOriginInLocalesShowsAsAtTheOrigin) {
    // A cube and the eye moved together, each in its locale, and the camera's view given in double.
    mSettings->mEdgeMode = EEdgeMode::Edges;
    GridLocaleStrategy locales;
    const auto plotAt = [&](const vec3d& offset) {
        const auto cube = Part(BoxMesh({-1, -1, -1}, {1, 1, 1}), 1);
        cube->WorldMatrix(mat4d::Translation(offset), &locales);
        const vec3d eye = offset + vec3d(4, 3, -6);
        mat4d view;
        ADevMatrix::ComputeViewMatrix<double>(view, eye, offset - eye, {0, 1, 0});
        const auto camera = OrthoCamera(4, 4);
        camera->ViewMatrix(view, locales.GetLocale(eye));
        UseCamera(camera);
        // Device coordinates again: in world coordinates the ends would be floats, and near 1.2e9
        // those are 128 apart, far more than the cube's size of 2.
        return Plot(ListWorldOf({cube}))->inDevice;
    };
    const auto lengthOf = [](const std::vector<Segment>& segments) {
        double length = 0;
        for (const auto& [start, end] : segments)
            length += Distance(start.XY(), end.XY());
        return length;
    };
    const auto showsAll = [](const std::vector<Segment>& shown, const std::vector<Segment>& points) {
        // Device coordinates span 2 units over the depth map's 256 pixels, so this is about
        // 0.0008.
        constexpr float kTenthOfAPixel = 0.1f * 2 / 256;
        return std::ranges::all_of(points, [&](const Segment& point) {
            return std::ranges::all_of(std::array{point.first.XY(), point.second.XY()}, [&](const vec2f& end) {
                return std::ranges::any_of(shown, [&](const Segment& segment) {
                    const vec2f closest = ClosestPointOnSegment(segment.first.XY(), segment.second.XY(), end);
                    return Distance(closest, end) < kTenthOfAPixel;
                });
            });
        });
    };

    const auto nearby = plotAt({});
    ASSERT_FALSE(nearby.empty());
    for (const vec3d& offset :
         {vec3d(1234567.3, -2345678.9, 345678.1), vec3d(1.2345678901e9, -2.3456789012e9, 3.45e8)}) {
        SCOPED_TRACE(offset.x);
        const auto far = plotAt(offset);
        EXPECT_NEAR(lengthOf(far), lengthOf(nearby), 0.01);
        // Checked both ways, as one direction alone would accept extra pieces in the other result.
        // The order of the pieces, and where an edge is split, may differ.
        EXPECT_TRUE(showsAll(far, nearby) && showsAll(nearby, far));
    }
}

TEST_F(HiddenLines, LinesHideLinesUnlessThatPassIsOff) {
    mSettings->mEdgeMode = EEdgeMode::None;
    // The first line is nearer and covers x from -2 to 2; the second runs from -1 to 3 behind it.
    // So -0.5 and 1.5 lie on its covered part, and 2.5 lies beyond the first line's end.
    const auto world = ListWorldOf({Line({{-2, 0, -1}, {2, 0, -1}}), Line({{-1, 0, 1}, {3, 0, 1}})});
    for (const bool linesHideLines : {true, false}) {
        mSettings->mLineDepthMapPass = linesHideLines;
        const auto plot = Plot(world);
        for (const float x : {-0.5f, 1.5f})
            EXPECT_EQ(plot->Shows({x, 0, 1}), !linesHideLines) << x;
        EXPECT_TRUE(plot->Shows({2.5f, 0, 1}));
        EXPECT_TRUE(plot->Shows({0, 0, -1}));
    }
}

TEST_F(HiddenLines, OutputThatThrowsReachesTheHostAndTheNextRunIsSound) {
    struct Refusing : Plotter {
        bool OutputRenderItemImp(const RenderItem&) override { throw std::runtime_error("the plotter is full"); }
    };
    // Spheres with their silhouettes and lines beside them: many segments to classify on other threads.
    ListOfNodes nodes;
    for (int column = 0; column < 4; ++column) {
        const vec3f centre(-3 + 2.0f * column, 0, 0);
        nodes.push_back(Part(SphereMesh(centre, 0.9f, 64), column + 1));
        nodes.push_back(Line({centre + vec3f(-1, -1.5f, -2), centre + vec3f(1, 1.5f, 2)}));
    }
    const auto world = ListWorldOf(nodes);
    const auto first = Plot(world);
    ASSERT_GT(first->segments.size(), 100u);

    Show(*mStage, world);
    mStage->SetArgument("VectorOutput"_id, Make<Refusing>());
    // Called directly rather than through `Plot`, so that the exception arrives here.
    EXPECT_THROW(mStage->RunInternal(0, nullptr, true), std::runtime_error);
    // The same stage runs again after being broken off midway. Its segments have to equal the
    // first run's exactly, in value and order, which would fail if pieces of the failed run were
    // left over.
    EXPECT_EQ(Plot(world)->segments, first->segments);
}

TEST_F(HiddenLines, OutputFlagsChooseTheForm) {
    const auto world = ListWorldOf();
    for (float y = -3; y <= 3; ++y)
        world->Add(Line({{-2, y, 0}, {0, y + 0.1f, 0}, {2, y, 1}}).Get());

    const auto lists = Plot(world);
    EXPECT_EQ(lists->types, std::vector(7, EPrimitiveType::LineList));
    const std::vector<vec3f> cycle{{0, 1, 0}, {1, 0, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {0, 0, 1}};
    // The colours go round in this order, but the first item may start anywhere in it. With seven
    // items and six colours, the last has the first one's colour again. A colour that is not in
    // the list gives 6, which wraps to entry 0 and fails at the first comparison.
    const auto first = std::ranges::find(cycle, lists->colors.at(0)) - cycle.begin();
    for (std::size_t i = 0; i < lists->colors.size(); ++i)
        EXPECT_EQ(lists->colors[i], cycle[(first + i) % cycle.size()]);

    mSettings->mOutputFlags = 1;
    const auto strips = Plot(world);
    EXPECT_EQ(strips->types, std::vector(7, EPrimitiveType::LineStrip));
    // Seven strips of three points, two segments each.
    EXPECT_EQ(strips->segments.size(), 14u);

    mSettings->mOutputFlags = 2;
    // With this flag the run succeeds and puts out nothing.
    EXPECT_TRUE(Plot(world)->types.empty());
    // The stage has let go of the first plotter now that others took its place, so the one
    // reference left is this test's.
    EXPECT_EQ(lists->RefCount(), 1);
}

TEST_F(HiddenLines, EdgesMadeAheadAreTakenOnlyWhereTheWalkMeetsTheNodeAlike) {
    const auto graph =
        InterfaceCast<StyleGraph>(Utilities::ScriptFragmentHelper::AcquireFragment(StyleGraphs::GetEdgeGraph()));
    ASSERT_TRUE(graph);
    const auto kept = BoxNode({-3, -2, 0});
    const auto moved = BoxNode({-1, -2, 0});
    const auto missed = BoxNode({1, -2, 0});

    // For each node, the line items that its state holds behind the agents, with their points in the world.
    using Lines = std::vector<std::pair<const IRenderItem*, std::vector<vec3f>>>;
    // Runs the agents over the nodes between one that realizes the boxes and an observer that
    // notes the line items each node ends up with. Since nodes may be walked on several threads,
    // writing to the map takes the lock. The points are moved to the world by the item's matrix,
    // so that lines stored in different spaces can be compared.
    const auto walk = [&](ListOfAgents agents, const ListOfNodes& nodes, bool multiThreaded) {
        std::map<const ISpatialNode*, Lines> seen;
        std::mutex lock;
        agents.insert(agents.begin(), CreateAgent("RealizeBoxAgent"_id));
        agents.push_back(Observer([&](TraversalState& state) {
            Lines lines;
            for (const AutoPtr<IRenderItem>& item : state.mRenderItems) {
                const auto* mesh = item ? InterfaceCast<SimpleMesh>(item->RenderGeometry()) : nullptr;
                if (!mesh || mesh->PrimitiveType() != EPrimitiveType::LineList) continue;
                std::vector<vec3f> points = CornersOf(*mesh);
                for (vec3f& point : points)
                    point = ProjectPoint(point, SharedMatrix::ValuesOf(state.GetItemMatrix(*item).Get()));
                lines.emplace_back(item.Get(), std::move(points));
            }
            const std::lock_guard guard(lock);
            seen[state.mpNode] = std::move(lines);
        }));
        APipeline pipeline(std::move(agents));
        pipeline.MultiThreaded(multiThreaded);
        pipeline.Run(Context(), TraversalState::NewTraversalState(), ListWorldOf(nodes).Get());
        return seen;
    };
    // Without a graph the agent stays in the list but is switched off, so lines found after such a
    // walk come from the agent behind it.
    const auto swapWith = [](StyleGraph* style) {
        const AutoPtr<AAgent> swap = CreateAgent("SwapAgent"_id);
        swap->Parameters()[SwapAgent::StyleGraphID()]->AsObject(style);
        swap->Parameters()[SwapAgent::UseStyleGraphID()]->AsBool(style != nullptr);
        return swap;
    };

    LinesAhead ahead;
    const auto keeper = Make<KeepLinesAgent>();
    keeper->Lines(&ahead);
    const ListOfNodes all{kept, moved, missed};
    // Only two of the three nodes are walked, so `missed` has no lines in `ahead` when the taker
    // meets it.
    const auto before = walk({swapWith(graph.Get()), AutoPtr<AAgent>(keeper)}, {kept, moved}, true);
    // Collecting ends here, before the taker reads. The node is moved after this, so its stored
    // lines belong to its old place.
    ahead.Seal();
    ASSERT_EQ(before.at(kept.Get()).size(), 1u);
    moved->WorldMatrix(MovedBy({-1, 1, 0}).Get());

    const auto taker = Make<TakeLinesAgent>();
    // The taker gets the graph as well, because it has to make the lines of `moved` and `missed`
    // itself: in its walk the swap is off.
    taker->Lines(&ahead, graph.Get());
    const auto taken = walk({swapWith(nullptr), AutoPtr<AAgent>(taker)}, all, false);
    const auto plain = walk({swapWith(graph.Get())}, all, false);
    for (const auto& node : {kept, moved, missed}) {
        // A box's twelve edges.
        ASSERT_EQ(taken.at(node.Get()).size(), 1u);
        EXPECT_EQ(taken.at(node.Get()).front().second.size(), 24u);
        // Taken or made anew, the lines have to equal those of a plain walk at the nodes' present
        // places.
        EXPECT_EQ(taken.at(node.Get()).front().second, plain.at(node.Get()).front().second);
    }
    // The very same item, which shows that it was taken and not made again with equal points. The
    // addresses are compared, not followed.
    EXPECT_EQ(taken.at(kept.Get()).front().first, before.at(kept.Get()).front().first);
    // Guards the comparison with the plain walk: the move has to change the points, or stale lines
    // would go unnoticed.
    EXPECT_NE(taken.at(moved.Get()).front().second, before.at(moved.Get()).front().second);
}

TEST_F(HiddenLines, EdgeGraphsHaveTheInputsThatTheStageSets) {
    const std::pair<const UString*, std::vector<const UString*>> graphs[] = {
        {StyleGraphs::GetEdgeGraph(),
         {"GetEdgeFragment_getContours"_id, "GetEdgeFragment_getFeatureEdges"_id,
          "GetEdgeFragment_includeHangingEdges"_id, "GetEdgeFragment_contourDepthBias"_id}},
        {StyleGraphs::ExactSilhouetteGraph(), {"SilhouetteFilterFragment_silhouetteOnly"_id}},
    };
    for (const auto& [name, inputs] : graphs) {
        const auto graph = Utilities::ScriptFragmentHelper::AcquireFragment(name);
        ASSERT_TRUE(graph) << name->Chars();
        // The graphs' inputs are looked up by name at run time, so a renamed input would not stop
        // the build; it shows here.
        for (const UString* input : inputs)
            EXPECT_TRUE(graph->Input(input)) << input->Chars();
    }
}

TEST_F(HiddenLines, RunFailsWithoutWhatItNeeds) {
    const auto world = ListWorldOf({BoxNode()});
    const auto run = [&] { return mStage->RunInternal(0, nullptr, true); };
    // `Show` sets the world and the camera again in each round. The settings it does not restore,
    // so they come last and are put back by hand after the loop. No output is set in this test: a
    // run succeeds without one.
    for (const UString* missing : {"World"_id, "Camera"_id, "HLRParameters"_id}) {
        Show(*mStage, world);
        EXPECT_TRUE(run());
        mStage->Arguments()[missing]->ClearValue();
        EXPECT_FALSE(run());
    }
    mStage->SetArgument("HLRParameters"_id, mSettings);

    Show(*mStage, ListWorldOf());
    EXPECT_TRUE(run());
    // A viewport of no width leaves nothing to draw on, unlike the empty world above, which is a
    // valid scene. It is reset at once, so that the failures below have causes of their own.
    Device().Viewport({0, 0, 0, 10});
    EXPECT_FALSE(run());
    Device().ResetViewport();

    mSettings->mDepthMapSize = 0;
    EXPECT_FALSE(run());
    // The smallest size that is not refused, so that the last failure comes from the graph and not
    // from the depth map.
    mSettings->mDepthMapSize = 1;

    // Comes last, because it takes the graph out of the factory and runs that want edges fail from
    // here on.
    ObjModel::Factory().RemoveObject(StyleGraphs::GetEdgeGraph());
    mSettings->mEdgeMode = EEdgeMode::Edges;
    EXPECT_FALSE(run());
}

} // namespace
} // namespace QEL::Testing
