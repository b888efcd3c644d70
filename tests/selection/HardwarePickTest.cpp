/*
 * Checks that a pick answered from the hardware pick buffer, in which items are drawn in colours
 * that stand for ids, names the node that the picture shows. Most tests build a small world, pick
 * at a point with mSelection.mHardwarePick off and on, and hold both answers to one expected node.
 * Some add a brute-force search or a drawn picture as a third witness. The buffer outlives a pick,
 * so a test that changes its world or its device states between picks sets mRerenderPickBuffer
 * first, unless the kept buffer is what it is about. Draw counts tell whether a pick drew the
 * buffer, read it again or fell back to software.
 */
#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/lod/LODStrategies.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/nodes/billboard/Billboard.h>
#include <qel/nodes/images/ImageNode2.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <qel/platform/objects/models/surfaces/BoundedPlane.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/selection/HWPickBufferStage.h>
#include <qel/startup/DefaultStyles.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <support/Cameras.h>
#include <support/Meshes.h>
#include <support/PickTest.h>

#include <limits>
#include <numbers>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;
using testing::IsEmpty;

// Starts each test with a hardware pick of the nearest node. In these scenes one world unit is one
// pixel, the origin is the middle of the 80 by 60 picture, and a smaller z is nearer to the
// viewer.
class HardwarePick : public PickTest {
protected:
    HardwarePick() : PickTest(80, 60) {
        mSelection.mHardwarePick = true;
        // The buffer answers only for the nearest item, so without this flag a pick is made in
        // software even if mHardwarePick is set; FallsBackToSoftware relies on that.
        mSelection.mRegionFlags = ESelectionFlags::NearestOnly;
    }

    // The count runs on over the whole process, so tests compare two readings and never look at
    // one alone.
    static std::uint64_t DrawCount() { return Sys::Stats().DrawCount(); }

    // Covers x from -30 to -20 and y from 10 to 20 at depth 0, with mOnQuad at its middle. Tests
    // put rivals behind it at depth 5, where a pick that ignores their rule would wrongly return
    // this quad.
    const AutoPtr<GeometryNode> mQuad = NodeOf(QuadMesh({-30, 10}, {-20, 20}), Solid(kRed));
    const AutoPtr<IWorld> mWorld = ListWorldOf({mQuad});
    const AutoPtr<PointRegion> mOnQuad = RegionAt({-25, 15, 0});
};

TEST_F(HardwarePick, AgreesWithSoftwareAndBruteForceOnOverlappingTiles) {
    // Tiles of 5 by 5 pixels, 4 apart, each at a depth of its own.
    std::vector<SBox3> tiles;
    ListOfNodes nodes;
    // Nineteen columns by fourteen rows cover x from -39 to 38 and y from -29 to 28, which leaves
    // a rim of the picture empty, so misses are compared as well.
    for (int i = 0; i < 19 * 14; ++i) {
        // The factor 101 shares no divisor with 269, and i stays below 269, so no two tiles get
        // the same depth and the nearest is never a tie. Tile 1 lies at 10.1, tile 2 at 20.2 and
        // tile 3 at 3.4, as 303 % 269 is 34.
        const vec3f corner(4.0f * (i % 19) - 39, 4.0f * (i / 19) - 29, 0.1f * (i * 101 % 269));
        tiles.emplace_back(vec3d(corner), vec3d(corner + vec3f(5, 5, 0)));
        // Every other tile is half transparent: an id colour that took over the tile's alpha would
        // be blended or dropped under the host's states below.
        nodes.push_back(
            NodeOf(QuadMesh({0, 0}, {5, 5}), Solid({0, 1, 0, i % 2 ? 1 : 0.5f}), mat4f::Translation(corner)));
    }
    const auto world = BSPWorldOf(nodes);

    // The host's states, under which no item would be drawn in its own colour, the last would cover the others, and
    // an id's alpha would drop it.
    RenderStates host;
    host.alphaTest = {.enabled = true, .function = ECompare::Less, .reference = 0.5f};
    host.depthStencil.depthEnable = false;
    host.blend.targets.front().blendEnable = true;
    host.blend.targets.front().sourceBlend = EBlend::BlendFactor;
    host.blend.blendFactor.fill(0.5f);
    Device().CurrentStates(host);

    // A step of 3 does not divide the row length of 80, so the columns shift from row to row: row
    // 0 starts at x = 0, row 1 at x = 1, row 2 at x = 2. Three rows together visit every column.
    for (int pixel = 0; pixel < 80 * 60; pixel += 3) {
        // Points are pixel centres, such as -39.5 for the first column. Tile edges lie at whole
        // numbers, so no point falls on an edge.
        const vec3d point(pixel % 80 - 39.5, pixel / 80 - 29.5, 0);
        std::vector<ARenderNode*> expected;
        double nearest = 1e9;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const double z = tiles[i].mMin.z;
            // The tiles are flat, so the point is tested at the tile's own depth; any other z
            // would lie outside the box.
            if (z > nearest || !tiles[i].Contains({point.x, point.y, z})) continue;
            nearest = z;
            // A nearer tile replaces the one found before. On the empty rim the list stays empty,
            // which is what both picks must return there.
            expected = {nodes[i].Get()};
        }

        for (const bool hardware : {false, true}) {
            mSelection.mHardwarePick = hardware;
            ASSERT_EQ(PickedNodes(*world, *RegionAt(vec3f(point), 0.5f)), expected) << pixel << " " << hardware;
        }
    }
    // Drawing the buffer needs states of its own, and the pick must leave the host's as it found
    // them.
    EXPECT_TRUE(Device().CurrentStates() == host);
}

TEST_F(HardwarePick, ColoursCarryTwentyFourBits) {
    // The lowest byte of an id goes into red and the highest into blue: 0xFF0100 splits into 0x00,
    // 0x01 and 0xFF, which gives 0, 1/255 and 1.
    EXPECT_EQ(HWPickAgent::Color(0xFF0100), vec3f(0, 1 / 255.0f, 1));
    // The ids sit where a rounding or carrying mistake would show: 255 to 256 moves from red into
    // green, and 0xFFFFFF is the largest that 24 bits hold.
    for (const int id : {0, 1, 255, 256, 0x123456, 0xFFFFFF})
        EXPECT_EQ(HWPickAgent::IDOf(HWPickAgent::Color(id)), id);
}

TEST_F(HardwarePick, ReportsItemAndNodeWhetherSelectableOrNot) {
    // The software pick passes over a node with this flag; the hardware pick reports it all the
    // same.
    mQuad->SetFlags(NodeFlags::NotSelectable);
    int calls = 0;
    mSelection.mClientData = &calls;
    // The lambda captures nothing, so the counter reaches it through mClientData.
    mSelection.mHitCallback = [](SelectionCBData* data) { return ++*static_cast<int*>(data->mClientData) > 0; };

    ASSERT_EQ(Pick(*mWorld, *mOnQuad).Count(), 1);
    // The geometry flag, which a software hit on an item also carries, is absent here.
    EXPECT_EQ(mHits[0]->HitType(), EHitType::Node | EHitType::Item);
    EXPECT_EQ(mHits[0]->HitItem(), mQuad->RenderItem());
    // The pick draws into a target of its own and must bind the caller's again.
    EXPECT_EQ(Device().BoundTargets().colors[0], ColorTarget());

    // The first position is inside the picture but on nothing; the others are outside it or no
    // number. With rows of 80 pixels, an unchecked index for (95, 14) would be 14 * 80 + 95 =
    // 1215, which is pixel (15, 15) of the next row, and (15, 60) would lie past the last row.
    for (const vec2f position : {vec2f(60, 40), vec2f(-1, 15), vec2f(95, 14), vec2f(15, 60), vec2f(NAN, 15)}) {
        mOnQuad->Position(position);
        EXPECT_EQ(Pick(*mWorld, *mOnQuad).Count(), 0);
    }
    // The one call is from the hit above; a miss does not reach the hit callback.
    EXPECT_EQ(calls, 1);
}

TEST_F(HardwarePick, PassesOverWhatTheHostExcludedAsTheSoftwarePickDoes) {
    const auto behind = NodeOf(QuadMesh({-30, 10}, {-20, 20}, 5), Solid(kRed));
    // The quad inside the group carries no flag itself, so the empty pick at (5, 5) shows that
    // excluding a group excludes what it holds.
    const auto group = GroupOf(ListWorldOf(), {NodeOf(QuadMesh({0, 0}, {10, 10}), Solid(kRed))});
    const auto world = ListWorldOf({mQuad, behind, group});
    mQuad->SetFlags(NodeFlags::Excluded);
    group->SetFlags(NodeFlags::Excluded);

    for (const bool hardware : {false, true}) {
        mSelection.mHardwarePick = hardware;
        // Forces a fresh drawing, so the answer cannot come from a buffer kept by an earlier pick.
        mSelection.mRerenderPickBuffer = true;
        EXPECT_THAT(PickedNodes(*world, *mOnQuad), ElementsAre(behind.Get())) << hardware;
        EXPECT_THAT(PickedNodes(*world, *RegionAt({5, 5, 0})), IsEmpty()) << hardware;
    }
}

TEST_F(HardwarePick, PassesOverAFilterWorldsNodeThatNoOccurrenceWorldDrawsAsTheSoftwarePickDoes) {
    // The instancing world takes only the candidate behind; the quad in front of it is not drawn.
    const auto drawn = NodeOf(QuadMesh({-30, 10}, {-20, 20}, 5), Solid(kRed));
    // This flag is the difference between the two quads: the instancing world takes a node that
    // carries it, and mQuad does not.
    drawn->SetFlags(NodeFlags::InstancingCandidate);
    const auto world = Make<Occurrences::OccurrenceFilterWorld>(
        Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
    world->Add(mQuad.Get());
    world->Add(drawn.Get());

    for (const bool hardware : {false, true}) {
        mSelection.mHardwarePick = hardware;
        mSelection.mRerenderPickBuffer = true;
        // mQuad is nearer at this point, so a pick that walked the filter world's nodes without
        // asking what is drawn would return it instead.
        EXPECT_THAT(PickedNodes(*world, *mOnQuad), ElementsAre(drawn.Get())) << hardware;
    }
}

TEST_F(HardwarePick, PassesOverTheUndrawnNodeOfAFilterWorldThatAGroupHolds) {
    // As above, with the filter world as the child world of a group in a tree, and its two quads straight in it or in a
    // group of its own.
    const auto drawn = NodeOf(QuadMesh({-30, 10}, {-20, 20}, 5), Solid(kRed));
    drawn->SetFlags(NodeFlags::InstancingCandidate);
    for (const bool inInnerGroup : {false, true}) {
        const AutoPtr<IWorld> filter = Make<Occurrences::OccurrenceFilterWorld>(
            Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
        const ListOfNodes quads{mQuad, drawn};
        // With an inner group, the filter world's direct member is that group and the quads are
        // one level further down, so the rule has to hold below a member too.
        const auto group = inInnerGroup ? GroupOf(filter, {GroupOf(ListWorldOf(), quads)}) : GroupOf(filter, quads);
        const auto world = BSPWorldOf({group});

        for (const bool hardware : {false, true}) {
            mSelection.mHardwarePick = hardware;
            mSelection.mRerenderPickBuffer = true;
            EXPECT_THAT(PickedNodes(*world, *mOnQuad), ElementsAre(drawn.Get())) << inInnerGroup << hardware;
        }
    }
}

TEST_F(HardwarePick, AFilterWorldBelowAnotherIsPickedAsTheOuterOneDrawsIt) {
    // The inner world would draw both quads; the outer one, which draws all that lies below it, takes only the
    // candidate.
    const auto drawn = NodeOf(QuadMesh({-30, 10}, {-20, 20}, 5), Solid(kRed));
    drawn->SetFlags(NodeFlags::InstancingCandidate);
    // The second occurrence world takes nodes that are no instancing candidates, so picked by
    // itself this world would offer mQuad. The outer world below lacks it.
    const AutoPtr<IWorld> inner = Make<Occurrences::OccurrenceFilterWorld>(
        Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>(), Make<LODConsolidatedWorld>()});
    const AutoPtr<IWorld> outer = Make<Occurrences::OccurrenceFilterWorld>(
        Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
    const auto group = GroupOf(inner, {mQuad, drawn});
    outer->Add(group.Get());

    // The outer world is picked directly and then as the child world of a group in a tree. That
    // group is given no children of its own, since the outer world already holds the group added
    // above.
    for (const AutoPtr<IWorld>& world : {outer, BSPWorldOf({GroupOf(outer, {})})}) {
        for (const bool hardware : {false, true}) {
            mSelection.mHardwarePick = hardware;
            mSelection.mRerenderPickBuffer = true;
            EXPECT_THAT(PickedNodes(*world, *mOnQuad), ElementsAre(drawn.Get())) << hardware;
        }
    }
}

TEST_F(HardwarePick, AFilterWorldBelowAMergingWorldIsPickedAsTheMergingWorldDrawsIt) {
    // The merging world walks the nodes below it as the host added them, so it draws the quad that the filter world's
    // own instancing world does not take; the candidate lies to its left.
    const auto candidate = NodeOf(QuadMesh({-40, 10}, {-32, 20}), Solid(kRed));
    candidate->SetFlags(NodeFlags::InstancingCandidate);
    const AutoPtr<IWorld> filter = Make<Occurrences::OccurrenceFilterWorld>(
        Occurrences::ListOfOccurrenceWorld{Make<Instancing::LODInstancingWorld>()});
    const AutoPtr<IWorld> merging = Make<LODConsolidatedWorld>();
    merging->Add(GroupOf(filter, {mQuad, candidate}).Get());

    for (const AutoPtr<IWorld>& world : {merging, BSPWorldOf({GroupOf(merging, {})})}) {
        Draw(*world);
        // Fixes the expectation by the picture before picking. Both quads are red, but only mQuad
        // covers this point, so red here means that the merging world drew it.
        ASSERT_EQ(ColorAt({-25, 15, 0}), kRed);
        for (const bool hardware : {false, true}) {
            mSelection.mHardwarePick = hardware;
            mSelection.mRerenderPickBuffer = true;
            EXPECT_THAT(PickedNodes(*world, *mOnQuad), ElementsAre(mQuad.Get())) << hardware;
        }
    }
}

TEST_F(HardwarePick, AHitOnALeafThatGroupsShareNamesTheGroupsAndTheMatrixOfThatPlace) {
    const auto leaf = NodeOf(QuadMesh({0, 0}, {10, 10}), Solid(kRed));
    const AutoPtr<IWorld> block = ListWorldOf({leaf});
    // One inner group, holding one leaf, is put into both outer groups, so the node alone does not
    // tell which place was hit; the path and the matrix must.
    const auto inner = GroupOf(block, {}, mat4f::Translation({2, 0, 0}));
    const auto left = GroupOf(ListWorldOf(), {inner}, mat4f::Translation({-30, -20, 0}));
    const auto right = GroupOf(ListWorldOf(), {inner}, mat4f::Translation({10, 5, 0}));
    const auto world = BSPWorldOf({left, right});

    // The middles follow from the summed translations. On the left the leaf starts at -30 + 2 =
    // -28 and -20, and half of its 10 units more gives (-23, -15); on the right 10 + 2 + 5 = 17
    // and 5 + 5 = 10.
    for (const auto& [outer, middle] : {std::pair{left, vec3f(-23, -15, 0)}, {right, vec3f(17, 10, 0)}}) {
        mSelection.mHardwarePick = false;
        ASSERT_EQ(Pick(*world, *RegionAt(middle)).Count(), 1);
        // Held by a reference of its own, because the next pick fills mHits anew.
        const AutoPtr<IIntersection> software = mHits[0];
        mSelection.mHardwarePick = true;
        ASSERT_EQ(Pick(*world, *RegionAt(middle)).Count(), 1);

        EXPECT_EQ(mHits[0]->HitNode(), leaf.Get());
        // The path runs outwards from the group that directly holds the leaf. Neither the leaf nor
        // the world is a step of it, so it ends after two groups.
        const Occurrence* path = mHits[0]->HitPath();
        ASSERT_TRUE(path && path->Parent());
        EXPECT_EQ(path->RenderNode(), inner.Get());
        EXPECT_EQ(path->Parent()->RenderNode(), outer.Get());
        EXPECT_EQ(path->Parent()->Parent(), nullptr);
        EXPECT_EQ(software->HitPath()->Parent()->RenderNode(), outer.Get());
        ASSERT_TRUE(mHits[0]->WorldMatrix());
        EXPECT_EQ(mHits[0]->WorldMatrix()->Values(), software->WorldMatrix()->Values());
        EXPECT_EQ(mHits[0]->WorldMatrix()->Origin(), outer->WorldMatrix()->Origin() + vec3f(2, 0, 0));
    }
}

TEST_F(HardwarePick, DrawsAgainOnlyWhenAskedOrResized) {
    // Makes one pick, checks that it finds mQuad, and returns how many draws it took.
    const auto drawsOfAPick = [&] {
        const std::uint64_t before = DrawCount();
        EXPECT_THAT(PickedNodes(*mWorld, *mOnQuad), ElementsAre(mQuad.Get()));
        return DrawCount() - before;
    };
    // There is no buffer to draw or read until a hardware pick has set one up, so both calls
    // report that instead of failing.
    EXPECT_FALSE(Stage().RenderPickBuffer()) << "before the first hardware pick";
    EXPECT_EQ(Stage().Lookup(), std::nullopt);
    EXPECT_EQ(drawsOfAPick(), 1u);
    EXPECT_EQ(drawsOfAPick(), 0u);

    // Doubling size and position together keeps the region on the same spot of the picture, so the
    // hit stays and only the size of the buffer forces a new drawing.
    mOnQuad->TargetSize(mOnQuad->TargetSize() * 2.0f);
    mOnQuad->Position(mOnQuad->Position() * 2.0f);
    EXPECT_EQ(drawsOfAPick(), 1u);

    // The buffer does not notice a moved node. The quad now covers x from -10 to 0, yet the pick
    // at -25 still finds it, without a draw, until a new drawing is asked for.
    mQuad->WorldMatrix(MovedBy({20, 0, 0}).Get());
    EXPECT_EQ(drawsOfAPick(), 0u);

    // A host that looks up and draws by itself.
    EXPECT_EQ(Stage().Lookup(), 0);
    const std::uint64_t before = DrawCount();
    EXPECT_TRUE(Stage().RenderPickBuffer());
    EXPECT_EQ(DrawCount() - before, 1u);
    // After the host's own drawing the pixel is empty, as the quad has moved away from it.
    EXPECT_EQ(Stage().Lookup(), std::nullopt);

    mSelection.mRerenderPickBuffer = true;
    EXPECT_THAT(PickedNodes(*mWorld, *mOnQuad), IsEmpty());
}

// A symbol's quad is laid out on the screen by its own effect, which the pick buffer's colours must not replace; a
// mirroring world matrix turns no winding of it over.
TEST_F(HardwarePick, FindsASymbolWhereItIsDrawnOnTheScreen) {
    const auto effect = NewEffectInstance(&Device(), StockEffectNames::SymbolSet());
    mSelection.mRerenderPickBuffer = true;
    for (const float mirror : {1.0f, -1.0f}) {
        // The symbol's own x and the matrix are mirrored together, -25 times -1, so it lands at
        // (25, 15) both times and only the handedness of the matrix differs.
        const auto symbol = Make<SymbolNode>(ASymbol{.mPosition = {25 * mirror, 15, 0}, .mColor = kRed}, effect.Get());
        symbol->WorldMatrix(Make<SharedMatrix>(mat4f::Scaling({mirror, 1, 1})).Get(), false);
        const auto world = ListWorldOf({mQuad, AutoPtr<ARenderNode>(symbol)});

        for (const bool hardware : {false, true}) {
            mSelection.mHardwarePick = hardware;
            EXPECT_THAT(PickedNodes(*world, *RegionAt({25, 15, 0})), ElementsAre(symbol.Get())) << hardware;
            EXPECT_THAT(PickedNodes(*world, *RegionAt({-25, 15, 0})), ElementsAre(mQuad.Get())) << hardware;
            EXPECT_THAT(PickedNodes(*world, *RegionAt({0, -20, 0})), IsEmpty()) << hardware;
        }
        // The software pick takes the symbol for its point; the buffer holds all 16 by 16 pixels of it.
        EXPECT_THAT(PickedNodes(*world, *RegionAt({31, 9, 0})), ElementsAre(symbol.Get())) << mirror;
        // The symbol reaches 8 pixels from its middle at x = 25, and this point is 10 away. The
        // flag left by the loop's last pass makes this a hardware pick.
        EXPECT_THAT(PickedNodes(*world, *RegionAt({35, 15, 0})), IsEmpty()) << mirror;
    }
}

// The face of a quad that the device's states cull is drawn nowhere, so neither pick finds it; a matrix that mirrors
// turns its front over, as the draw does, and a billboard that turns it to the viewer shows both sides.
TEST_F(HardwarePick, AFaceThatTheDrawCullsIsPickedByNeither) {
    const mat4f turned = mat4f::Rotation(1, std::numbers::pi_v<float>);
    // A mirroring matrix swaps front and back. Scaling by -1 along z leaves the outline as it was
    // but turns the front away, while scaling by -1 along x makes the back, seen from the viewer's
    // side, count as the front.
    const struct {
        const char* name;
        mat4f matrix;
        ECull cull;
        bool billboard;
        bool picked;
    } cases[] = {
        {"facing", mat4f(), ECull::Back, false, true},
        {"turned away", turned, ECull::Back, false, false},
        {"turned away, no culling", turned, ECull::None, false, true},
        {"facing, fronts culled", mat4f(), ECull::Front, false, false},
        {"turned away, fronts culled", turned, ECull::Front, false, true},
        {"mirrored through its plane", mat4f::Scaling({1, 1, -1}), ECull::Back, false, false},
        {"mirrored in its plane, its back seen", mat4f::Scaling({-1, 1, 1}), ECull::Back, false, true},
        {"turned away under a billboard", turned, ECull::Back, true, true},
    };
    const RenderStates host = Device().CurrentStates();
    mSelection.mRerenderPickBuffer = true;
    for (const auto& [name, matrix, cull, billboard, picked] : cases) {
        // The quad is centred on the origin, so every matrix in the table leaves it over the
        // picked point (3, 4) and only the culling decides.
        const auto quad = NodeOf(QuadMesh({-8, -8}, {8, 8}), Solid(kRed), matrix);
        if (billboard) {
            const auto screen = Make<Billboard>();
            screen->Alignment = Billboard::EAlignment::Screen;
            quad->AttachedBillboard(screen.Get());
        }
        const auto world = ListWorldOf({quad});
        RenderStates states = host;
        states.rasterizer.cullMode = cull;
        Device().CurrentStates(states);

        Draw(*world);
        // Checks the table against the picture first, so the picks below are held to what is
        // really drawn.
        EXPECT_EQ(ColorAt({3, 4, 0}) == kRed, picked) << name;
        for (const bool hardware : {false, true}) {
            mSelection.mHardwarePick = hardware;
            EXPECT_EQ(PickedNodes(*world, *RegionAt({3, 4, 0})).size(), picked ? 1u : 0u) << name << " " << hardware;
        }
    }
    Device().CurrentStates(host);
}

// A style lays its circles out as finely as the level of detail that the node is drawn at says: the pick buffer must
// give the node that level too, or its circles take other pixels than the picture's. Every pixel that the picture
// draws answers the node, and every other answers nothing.
TEST_F(HardwarePick, HoldsThePixelsOfAStyledLineThatThePictureShows) {
    constexpr char kRinged[] = R"(<SymbolDefinition name="Ringed">
  <AlongLine repeat="12"><Polyline points="0,0 12,0" weight="0.5"/></AlongLine>
  <AtPoints where="ends"><Circle radius="1.5" weight="1"/></AtPoints>
</SymbolDefinition>)";
    const vec2i size(80, 60);
    UseCamera(PixelCamera(size.x, size.y));
    InitStyleGraphs();
    const struct {
        double scale;
        double weight;
    } cases[] = {{2.4, 1}, {3.3, 1}, {1.7, 3}, {2.9, 3}};
    mSelection.mRerenderPickBuffer = true;
    for (const auto& [scale, weight] : cases) {
        const auto graph = ObjModel::Factory().Create<StyleGraph>(StyleGraphs::ScreenSymbolizationGraph());
        const auto stroke = Make<LineStroke>();
        stroke->LineWeightInDeviceUnits(weight);
        graph->Input(StyleParameters::LineStroke())->AsObject(stroke);
        graph->Input(StyleParameters::LineStyle())
            ->AsObject(LineStyleCache::Current()->Acquire(kRinged, unsigned(std::size(kRinged) - 1), scale, scale,
                                                          ESymbolWrapMode::AsDefined, true));
        // Given in pixels, which is how the camera set above reads them.
        const vec3f points[] = {{14, 40, 0.5f}, {40, 12, 0.5f}, {66, 44, 0.5f}};
        const auto line = NodeOf(LineStripOf<float>(std::span<const vec3f>(points)), Solid(kRed));
        line->AttachedStyleGraph(graph.Get());
        const auto world = ListWorldOf({line});

        const PixelImage picture = Draw(*world);
        int drawn = 0;
        int wrong = 0;
        for (int y = 0; y < size.y; ++y) {
            for (int x = 0; x < size.x; ++x) {
                const bool isDrawn = ReadPixel(picture, x, y) != kBlack;
                const auto region = Make<PointRegion>(vec2f(float(x) + 0.5f, float(y) + 0.5f), vec2f(size), 1.0f);
                const bool isPicked = !PickedNodes(*world, *region).empty();
                // The first pick of a case draws the buffer; the other 4799 pixels are read from
                // that same drawing. The flag goes back up after the loop, or the next case would
                // be judged by this case's line.
                mSelection.mRerenderPickBuffer = false;
                drawn += isDrawn;
                wrong += isDrawn != isPicked;
            }
        }
        mSelection.mRerenderPickBuffer = true;
        // Without this, a style that failed to draw would pass, since an empty picture agrees with
        // an empty buffer.
        EXPECT_GT(drawn, 100) << scale << " " << weight;
        EXPECT_EQ(wrong, 0) << scale << " " << weight;
    }
}

/// Sixteen texels a side, transparent in the middle eight by eight.
AutoPtr<ImageSource> HoledImageSource() {
    const auto source = Make<ImageSource>();
    source->width = source->height = 16;
    source->format = EFormat::R8G8B8A8;
    source->hasAlpha = true;
    for (int texel = 0; texel < 16 * 16; ++texel) {
        // Holds for 4 to 11, which is eight texels. Texel 100 is column 4 of row 6 and so part of
        // the hole.
        const auto isMiddle = [](int at) { return at >= 4 && at < 12; };
        const bool isHole = isMiddle(texel % 16) && isMiddle(texel / 16);
        source->pixels.insert(source->pixels.end(), {0, 255, 0, std::uint8_t(isHole ? 0 : 255)});
    }
    return source;
}

/// One texel to the pixel, centred on the origin.
AutoPtr<ImageNode2<float>> ImageNodeOf(const AutoPtr<ImageSource>& source) {
    return Make<ImageNode2<float>>(
        Make<Image<float>>(Make<BoundedPlane<float>>(vec3f(-8, -8, 0), vec3f(16, 0, 0), vec3f(0, 16, 0)), source));
}

// The texels of an image that have no alpha show what lies behind them, and both picks hold that there, whichever
// node comes first in the world; an effect that draws them whole is picked whole.
TEST_F(HardwarePick, FindsWhatAnImageShowsThroughItsTransparentTexels) {
    const auto source = HoledImageSource();
    const auto image = ImageNodeOf(source);
    const auto behind = NodeOf(QuadMesh({-12, -12}, {12, 12}, 5), Solid(kRed));
    // One unit is one texel and the image starts at -8, so the hole runs from -4 to 4; the second
    // point is in its corner texel.
    const vec3f inHole[] = {{0.5f, 0.5f, 0}, {3.5f, -3.5f, 0}};
    const vec3f onTexels[] = {{-6.5f, 0.5f, 0}, {5.5f, 7.5f, 0}};

    mSelection.mRerenderPickBuffer = true;
    for (const bool imageFirst : {false, true}) {
        const auto world = imageFirst ? ListWorldOf({AutoPtr<ARenderNode>(image), behind})
                                      : ListWorldOf({behind, AutoPtr<ARenderNode>(image)});
        for (const bool hardware : {false, true}) {
            mSelection.mHardwarePick = hardware;
            for (const vec3f& point : inHole)
                EXPECT_THAT(PickedNodes(*world, *RegionAt(point)), ElementsAre(behind.Get())) << imageFirst << hardware;
            for (const vec3f& point : onTexels)
                EXPECT_THAT(PickedNodes(*world, *RegionAt(point)), ElementsAre(image.Get())) << imageFirst << hardware;
        }
    }

    source->hasAlpha = false;
    // The source was changed after the picks had used it; giving the node its model again makes
    // the new flag count for the picks below.
    image->Model(image->Model());
    const auto world = ListWorldOf({behind, AutoPtr<ARenderNode>(image)});
    for (const bool hardware : {false, true}) {
        mSelection.mHardwarePick = hardware;
        EXPECT_THAT(PickedNodes(*world, *RegionAt(inHole[0])), ElementsAre(image.Get())) << hardware;
    }
}

// A transform on the image's texture moves its holes in the draw, and so in both picks alike.
TEST_F(HardwarePick, FindsAnImagesHolesWhereItsTextureTransformMovesThem) {
    const auto image = ImageNodeOf(HoledImageSource());
    const auto behind = NodeOf(QuadMesh({-12, -12}, {12, 12}, 5), Solid(kRed));
    const auto world = ListWorldOf({behind, AutoPtr<ARenderNode>(image)});
    mSelection.mRerenderPickBuffer = true;
    (void)PickedNodes(*world, *RegionAt({0.5f, 0.5f, 0}));

    auto* solid = InterfaceCast<SolidEffectInstance>(image->EffectInst());
    ASSERT_TRUE(solid && solid->Texture());
    // A quarter of the texture is 4 of its 16 texels, so the hole shifts by 4 pixels, half its own
    // width.
    solid->Texture()->Transform(mat4f::Translation({0.25f, 0.25f, 0}));
    solid->Texture()->TransformFlag(true);
    for (const vec3f& point :
         {vec3f(-6.5f, -6.5f, 0), vec3f(0.5f, 0.5f, 0), vec3f(6.5f, 6.5f, 0), vec3f(-2.5f, -2.5f, 0)}) {
        mSelection.mHardwarePick = true;
        // No node is written down as expected: the hardware answer is taken as the measure, and
        // the software pick must match it at each point.
        const auto drawn = PickedNodes(*world, *RegionAt(point));
        mSelection.mHardwarePick = false;
        EXPECT_EQ(PickedNodes(*world, *RegionAt(point)), drawn) << point.x << " " << point.y;
    }
}

// A scene stage drawn by a level-of-detail strategy of the host's that keeps even a node of a pixel: the pick buffer
// finds the pixel that the picture shows, as the software pick does.
TEST_F(HardwarePick, FindsATinyNodeThatTheHostsStrategyDraws) {
    const auto tiny = NodeOf(QuadMesh({0.3f, 0.3f}, {0.7f, 0.7f}), Solid(kRed));
    const auto world = ListWorldOf({tiny});
    const vec3f onIt(0.5f, 0.5f, 0);

    const auto keepsAll = Make<PixelBasedLODStrategy>();
    // With a threshold of zero, no node is too small to be drawn.
    keepsAll->InvisibleThreshold(0);
    Graphics::ListOfAgents agents = StdDrawAgents();
    for (const auto& agent : agents)
        if (InterfaceCast<LODAgent>(agent.Get()))
            agent->Parameters()[LODAgent::StrategyID()]->AsObject(AutoPtr<ILODStrategy>(keepsAll));
    const PixelImage picture = Draw(*world, agents);
    const vec3f pixel = PixelOf(Camera(), onIt, {80, 60});
    // Makes sure that the quad, 0.4 of a pixel wide, covers the pixel's centre and appears in the
    // picture at all.
    ASSERT_NE(ReadPixel(picture, int(pixel.x), int(pixel.y)), kBlack);

    mSelection.mRerenderPickBuffer = true;
    for (const bool hardware : {false, true}) {
        mSelection.mHardwarePick = hardware;
        EXPECT_THAT(PickedNodes(*world, *RegionAt(onIt)), ElementsAre(tiny.Get())) << hardware;
    }
}

TEST_F(HardwarePick, FallsBackToSoftware) {
    const std::uint64_t before = DrawCount();
    // The buffer tells items apart, not the facets within them, so this request has to go to the
    // software pick.
    mSelection.mSelectionType = ESelectionType::Facet;
    ASSERT_EQ(Pick(*mWorld, *mOnQuad).Count(), 1);
    EXPECT_TRUE(InterfaceCast<GFXFacetIntersection>(mHits[0]));

    // Replaces the whole request, which also clears NearestOnly; a pick that wants every hit
    // cannot be read from a buffer with one item per pixel.
    mSelection = {.mHardwarePick = true};
    EXPECT_EQ(Pick(*mWorld, *mOnQuad).Count(), 1);
    EXPECT_EQ(DrawCount(), before);
}

TEST_F(HardwarePick, ATargetSizeThatNoIntHoldsFallsBackToSoftwareQuietly) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::uint64_t before = DrawCount();
    // The last size is finite but beyond the largest 32-bit int, 2147483647.
    for (const vec2f size : {vec2f(nan, nan), vec2f(80, inf), vec2f(-inf, 60), vec2f(3e9f, 60)}) {
        mOnQuad->TargetSize(size);
        Pick(*mWorld, *mOnQuad);
        EXPECT_THAT(TakeErrors(), IsEmpty()) << size.x << " x " << size.y;
    }
    EXPECT_EQ(DrawCount(), before);
}

TEST_F(HardwarePick, DrawsOnTheDeviceOfTheStage) {
    const AutoPtr<AVirtualDevice> second = AVirtualDevice::Create();
    const auto stage = Make<SelectionStage>(second.Get());
    stage->Initialize(false);

    // A pick of an empty world fills the arguments of the fixture's stage, region and hit list
    // included, and adds no hit, so the one counted at the end must come from the second stage.
    Pick(*ListWorldOf(), *mOnQuad);
    // The second stage reads the same arguments, so just the world has to be replaced.
    stage->Attach(&Stage().Arguments());
    stage->SetArgument(StandardNames::World(), mWorld);
    EXPECT_TRUE(stage->RunInternal());
    EXPECT_EQ(mHits.Count(), 1);
}

} // namespace
} // namespace QEL::Graphics
