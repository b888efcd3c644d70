/*
 * Runs geometries through a style graph that cuts them by a closed polyline, and measures what is
 * left. The fixture ties an L-shaped polyline to the graph, and Cut sends one geometry through it
 * and hands back the resulting geometry for its area or corners to be compared. The polyline
 * carries state from one cut to the next, namely its plane sets, the bound they were built for and
 * the invert flag, so the order of cuts within a test matters. The last two tests let many items,
 * and then several threads, share one polyline.
 */
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <support/Geometry.h>
#include <support/Meshes.h>
#include <support/RunOnThreads.h>
#include <support/StyleRun.h>
#include <support/WorldTest.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::Each;
using testing::IsEmpty;
using testing::Not;

// Adds the cross products as vectors before taking the length, so triangles wound against each
// other cancel out. The result is the true area only for a flat mesh of one winding, which also
// makes a triangle turned over by the cut show up as missing area.
float AreaOf(const SimpleMesh& mesh) {
    const std::vector<vec3f> corners = CornersOf(mesh);
    vec3f sum;
    for (std::size_t i = 0; i < corners.size(); i += 3)
        sum += Cross(corners[i + 1] - corners[i], corners[i + 2] - corners[i]);
    return Length(sum) / 2;
}

class Clipping : public WorldTest {
protected:
    // The default member initialisers below run before this body, so the graph and the polyline
    // both exist here.
    Clipping() { mGraph->Input("polyline"_id)->AsObject(mPolyline.Get()); }

    /// What is left of a geometry; null for nothing.
    AutoPtr<IRenderGeom> Cut(const AutoPtr<IRenderGeom>& geometry, bool invert = false, const mat4f& placement = {}) {
        // Set on each call, so the invert of an earlier cut does not carry over on the graph. The
        // flag kept on the polyline is another matter and does carry over.
        mGraph->Input("invert"_id)->AsBool(invert);
        const ListOfRenderables items = Stylize(Context(), NodeOf(geometry, nullptr, placement), mGraph);
        return items.empty() ? nullptr : items.front()->RenderGeometry();
    }

    // The foot is 4 by 1 and the upright above it 1 by 3: 4 + 3 = 7. The shape is concave, so a
    // single set of planes cannot describe it.
    static constexpr float kEllArea = 7;
    AutoPtr<ClipPolyline<float>> mPolyline = Make<ClipPolyline<float>>(
        ListOfPoints3D<float>{{0, 0, 0}, {4, 0, 0}, {4, 1, 0}, {1, 1, 0}, {1, 4, 0}, {0, 4, 0}});
    AutoPtr<StyleGraph> mGraph = DefaultGraph("ClippingGeometryGraph");
    AutoPtr<SimpleMesh> mSheet = QuadMesh({-5, -5}, {5, 5});
};

TEST_F(Clipping, KeepsThePolygonOrTheRestOfAPlacedSheetWithItsChannels) {
    // Doubles x and mirrors y, so areas in the plane grow by 2 and the winding turns. Measured in
    // the sheet's own space the L covers 7 / 2 = 3.5 of the 100. The shift of 3 along z takes the
    // sheet out of the polyline's plane, which must not change the cut.
    const mat4f placement = mat4f::Scaling({2, -1, 1}) * mat4f::Rotation(2, 0.3f) * mat4f::Translation({1, 1, 3});

    for (const bool invert : {false, true}) {
        const auto cut = InterfaceCast<SimpleMesh>(Cut(mSheet, invert, placement));
        ASSERT_TRUE(cut);
        EXPECT_NEAR(AreaOf(*cut), invert ? 100 - kEllArea / 2 : kEllArea / 2, 1e-3);

        const PositionReader positions(cut->VertexBuffer());
        const ChannelReader<vec2f> uv(cut->VertexBuffer(), EVertexFieldUsage::TexCoord);
        // Texture coordinates run linearly over the sheet, (0, 0) giving (0.5, 0.5), so the
        // formula also holds at vertices the cut has added, provided their channels were
        // interpolated. It uses unplaced positions: the cut mesh stays in its own space.
        for (int i = 0; i < positions.Size(); ++i)
            EXPECT_TRUE(Near(uv[i], vec2f(5 + positions[i].x, 5 - positions[i].y) / 10.0f));
    }
    EXPECT_EQ(AreaOf(*mSheet), 100);
}

TEST_F(Clipping, CutsEveryLevelAndDropsWhatLiesOutside) {
    // Lies in the notch of the L, inside its bounding box of 0 to 4 but outside the polygon, so a
    // test of boxes alone would not drop it.
    const auto outside = QuadMesh({2, 2}, {3, 3});
    EXPECT_FALSE(Cut(outside));
    EXPECT_NEAR(AreaOf(*SimpleMeshOf(Cut(outside, true).Get())), 1, 1e-5);

    const auto levels = Make<LODMesh>();
    levels->AddMesh(2, outside);
    levels->AddMesh(7, QuadMesh({-1, -1}, {1, 1}));
    levels->AddMesh(15, mSheet);
    const auto cut = InterfaceCast<LODMesh>(Cut(levels));
    // Level 2 is wholly outside and goes; 7 and 15 keep their numbers. The square of level 7 meets
    // the L only from 0 to 1 on both axes, hence the area 1.
    ASSERT_EQ(cut->Levels().size(), 2u);
    EXPECT_NEAR(AreaOf(*SimpleMeshOf(cut.Get(), 7)), 1, 1e-5);
    EXPECT_NEAR(AreaOf(*SimpleMeshOf(cut.Get(), 15)), kEllArea, 1e-4);
}

TEST_F(Clipping, ThePlanesOnThePolylineServeUntilAnItemLeavesTheirBoundOrTheCutTurns) {
    // Planes that keep nothing of the sheet: they are not what the polyline would give.
    const SBox3 bound({-50, -50, -50}, {50, 50, 50});
    mPolyline->Bound(bound);
    mPolyline->PlaneSets({{{1, 0, 0, 100}}});

    EXPECT_FALSE(Cut(mSheet)) << "the kept planes are used";
    EXPECT_EQ(mPolyline->Bound(), bound);

    EXPECT_NEAR(AreaOf(*SimpleMeshOf(Cut(mSheet, true).Get())), 100 - kEllArea, 1e-3) << "a new invert builds anew";
    EXPECT_TRUE(mPolyline->Invert());
    // Planted once more, now that the polyline holds invert as true. The same planes serve an
    // inverted cut because both the flag and the bound still fit.
    mPolyline->PlaneSets({{{1, 0, 0, 100}}});
    EXPECT_FALSE(Cut(mSheet, true));

    // Reaches 60 where the bound ends at 50, so the planted planes cannot serve and the bound has
    // to grow.
    const auto large = QuadMesh({-60, -60}, {60, 60});
    EXPECT_NEAR(AreaOf(*SimpleMeshOf(Cut(large, true).Get())), 120 * 120 - kEllArea, 1) << "a larger item builds anew";
    EXPECT_TRUE(mPolyline->Bound().Contains(large->ModelBox()));
}

TEST_F(Clipping, WithoutAClipPolylineEverythingPassesAsItIs) {
    // No object and an object of another type, here a mesh, both count as having no polyline.
    for (const AutoPtr<ARefCounted>& object : {AutoPtr<ARefCounted>(), AutoPtr<ARefCounted>(mSheet)}) {
        mGraph->Input("polyline"_id)->AsObject(object.Get());
        const AutoPtr<IRenderItem> item = Make<RenderItem>(mSheet.Get(), nullptr);
        const ListOfRenderables items = Stylize(Context(), NodeOf(mSheet), mGraph, {item});
        ASSERT_EQ(items.size(), 2u) << "the node's own item and the one given";
        EXPECT_TRUE(std::ranges::find(items, item) != items.end());
        for (const auto& passed : items)
            EXPECT_EQ(passed->RenderGeometry(), mSheet.Get());
    }
}

TEST_F(Clipping, CutsLinesAndPoints) {
    // A square from 0 to 2. The first segment enters at x = 0, the second leaves at y = 2 and the
    // third lies outside. The strip is compared as separate segments, so the corner (1, 1, 0) is
    // there twice.
    mPolyline->Points({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    const auto left = [&](EPrimitiveType type) {
        return CornersOf(*SimpleMeshOf(Cut(MeshOf(type, {{-1, 1, 0}, {1, 1, 0}, {1, 3, 0}, {5, 5, 0}})).Get()));
    };

    EXPECT_EQ(left(EPrimitiveType::LineStrip), (std::vector<vec3f>{{0, 1, 0}, {1, 1, 0}, {1, 1, 0}, {1, 2, 0}}));
    EXPECT_EQ(left(EPrimitiveType::PointList), (std::vector<vec3f>{{1, 1, 0}}));
}

TEST_F(Clipping, AFailedBuildLeavesThePolylineAsItWas) {
    // Two points enclose nothing, so no planes can be built from them. The second cut below would
    // show a half-finished state left by the first.
    mPolyline->Points({{0, 0, 0}, {1, 0, 0}});
    mPolyline->PlaneSets({{{1, 0, 0, 0}}});

    EXPECT_FALSE(Cut(mSheet, true));
    EXPECT_FALSE(Cut(mSheet, true));
    EXPECT_FALSE(mPolyline->Invert());
    EXPECT_TRUE(mPolyline->Bound().IsEmpty());
}

TEST_F(Clipping, WalkersShareOnePolylineWhileItsBoundGrows) {
    mGraph->Input("invert"_id)->AsBool(true);
    ListOfNodes nodes;
    // Gives 64 sheets, each larger than the one before, so that the shared bound has to grow again
    // and again.
    for (float half = 5; half < 69; ++half) {
        nodes.push_back(NodeOf(QuadMesh({-half, -half}, {half, half}), Solid({1, 0, 0, 1})));
        nodes.back()->AttachedStyleGraph(mGraph.Get());
    }
    Draw(*BSPWorldOf(nodes), StdDrawAgents(), true);

    // This point lies in the upright of the L and the next one in its notch. Every sheet covers
    // both, so a single sheet cut by the wrong planes would paint the first point red or, if too
    // much went, leave a gap.
    EXPECT_NE(ColorAt({0.5f, 2.5f, 0}), vec4f(1, 0, 0, 1));
    EXPECT_EQ(ColorAt({2.5f, 2.5f, 0}), vec4f(1, 0, 0, 1));
}

TEST_F(Clipping, ItemsThatShareAPolylineAreCutOnSeveralThreadsAtOnceAsOnOne) {
    constexpr int kThreads = 4;
    constexpr int kSheets = kThreads * 8;
    // Sheets that grow, kept and cut away by turns: the threads keep finding the planes' bound too small or their cut
    // turned, and build them anew. What is cut away is split along the bound, which the hint fixes, whatever the
    // order in which the threads grow it.
    const auto cutAll = [&](const AutoPtr<ClipPolyline<float>>& polyline, ADrawContext& context, int first, int step) {
        // Each call has graphs of its own, so the threads share the polyline and not the graph
        // inputs.
        std::array<AutoPtr<StyleGraph>, 2> graphs;
        for (bool invert : {false, true}) {
            graphs[invert] = DefaultGraph("ClippingGeometryGraph");
            graphs[invert]->Input("polyline"_id)->AsObject(polyline.Get());
            graphs[invert]->Input("invert"_id)->AsBool(invert);
        }
        graphs[true]->Input("bound"_id)->AsBox3({{-kSheets, -kSheets, -1}, {kSheets, kSheets, 1}});
        std::vector<std::vector<vec3f>> corners(kSheets);
        for (int i = first; i < kSheets; i += step) {
            // The integer division gives sheets 2k and 2k + 1 the same size, one kept and one cut
            // away. With a step of 4 a thread sees only one of the two kinds; the turning comes
            // from the threads running side by side.
            const float half = 1 + float(i / 2);
            const ListOfRenderables items =
                Stylize(context, NodeOf(QuadMesh({-half, -half}, {half, half})), graphs[i % 2]);
            if (!items.empty()) corners[i] = CornersOf(*SimpleMeshOf(items.front()->RenderGeometry()));
        }
        return corners;
    };
    // Uses a second polyline with the same points, so mPolyline holds no planes yet when the
    // threads start.
    const std::vector<std::vector<vec3f>> serial =
        cutAll(Make<ClipPolyline<float>>(mPolyline->Points()), Context(), 0, 1);
    // A sheet that failed leaves an empty slot, and two empty slots would compare as equal.
    EXPECT_THAT(serial, Each(Not(IsEmpty())));

    std::vector<AutoPtr<ADrawContext>> contexts;
    // Contexts and device clones are made here, before the threads start; each thread hands back
    // its own clone when done.
    for (int i = 0; i < kThreads; ++i)
        contexts.emplace_back(Context().Clone())->VirtualDevice(Device().AcquireClone().Get());
    std::array<std::vector<std::vector<vec3f>>, kThreads> parts;
    RunOnThreads(kThreads, [&](int thread) {
        parts[thread] = cutAll(mPolyline, *contexts[thread], thread, kThreads);
        Device().ReleaseClone(*contexts[thread]->VirtualDevice());
    });
    for (int i = 0; i < kSheets; ++i)
        EXPECT_EQ(parts[i % kThreads][i], serial[i]) << i;
}

} // namespace
} // namespace QEL::Graphics
