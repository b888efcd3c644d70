/*
 * Looks at the lines that style graphs draw for a mesh: features such as creases and hanging
 * edges, contours that depend on the view, and exact silhouettes. The fixture holds one graph for
 * edges and one for silhouettes; a test places a mesh on a node, runs it through Stylize, and
 * measures the line items that come back or compares drawn pictures. Graph inputs keep their
 * values between runs of a test, and the node keeps edge tables and polylines as attachments, so
 * later runs in a test build on earlier ones.
 */
#include <qel/edges/SilhouetteFragments.h>
#include <qel/edges/table/EdgeContainer.h>
#include <qel/nodes/solids/RoundNodes.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/models/curves/Polyline.h>
#include <qel/stylization/lines/LineConnectivity.h>
#include <support/Geometry.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/StyleRun.h>
#include <support/WorldTest.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using enum EPrimitiveType;

std::vector<vec3f> PointsOf(const AutoPtr<IRenderItem>& item) {
    return CornersOf(*SimpleMeshOf(item->RenderGeometry()));
}

// Takes the points two by two, as the ends of separate segments, so their number must be even. No
// points give a length of 0.
float LengthOf(const std::vector<vec3f>& lines) {
    float length = 0;
    for (std::size_t i = 0; i < lines.size(); i += 2)
        length += Distance(lines[i], lines[i + 1]);
    return length;
}

AutoPtr<IRenderItem> ItemOf(const AutoPtr<IRenderGeom>& geometry) {
    return Make<RenderItem>(geometry.Get(), nullptr);
}

/// Two faces at a right angle along the y axis, of which the default camera sees one front and one back.
AutoPtr<SimpleMesh> Fold() {
    // The first two vertices are the shared edge, of length 1; the other four edges hang. The
    // normals are along (1, 0, -1) and (1, 0, 1), whose product is 0.
    return MeshOf(TriangleList, {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {1, 0, -1}}, {0, 1, 2, 1, 0, 3});
}

class Edges : public WorldTest {
protected:
    // Puts the fragment's name before the input's, so "creaseAngle" reaches
    // "GetEdgeFragment_creaseAngle". The value stays on the graph for the later runs of the test.
    InParameter& Input(const std::string& name) { return *mEdges->Input(InternA("GetEdgeFragment_" + name)); }
    ListOfRenderables EdgesOf(const AutoPtr<ARenderNode>& node, const ListOfRenderables& attached = {}) {
        return Stylize(Context(), node, mEdges, attached);
    }

    AutoPtr<StyleGraph> mEdges = DefaultGraph("GetEdgeGraph");
    AutoPtr<StyleGraph> mSilhouettes = DefaultGraph("ExactSilhouetteGraph");
};

TEST_F(Edges, ACubeHasTwelveHoweverItsMeshIsMade) {
    const std::vector<vec3f> corners{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}};
    const auto strip = MeshOf(TriangleStrip, corners, {6, 7, 4, 5, 1, 7, 3, 6, 2, 4, 0, 1, 2, 3});
    // The same strip with four indices put in, which add triangles without area. They must neither
    // add edges nor part the neighbours on either side. Four is an even number, so the winding of
    // the triangles after them stays as it was.
    const auto stitched = MeshOf(TriangleStrip, corners, {6, 7, 4, 5, 1, 7, 7, 1, 1, 7, 3, 6, 2, 4, 0, 1, 2, 3});
    UseCamera(PerspectiveCamera(1, {{4, 3, -6}}));

    // The last mesh has no shared vertices at all: its edges can only be paired by the place of
    // their ends.
    for (const auto& cube : {BoxMesh(), strip, stitched, MeshOf(TriangleList, CornersOf(*strip))}) {
        const ListOfRenderables items = EdgesOf(NodeOf(cube));
        ASSERT_EQ(items.size(), 1u);
        // Two points for each of the twelve edges. The diagonals that split the faces are flat and
        // left out; any one of them would show here and in the length.
        EXPECT_EQ(PointsOf(items[0]).size(), 24u);
        EXPECT_FLOAT_EQ(LengthOf(PointsOf(items[0])), 12);
        EXPECT_TRUE(Near(items[0]->WorldMatrix()->Values(), mat4f())) << "features are drawn where they are";
    }
}

TEST_F(Edges, ACubeIsDrawnAsItsTwelveEdgesInGreen) {
    std::vector<vec3f> corners;
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1 ? 1 : -1, i & 2 ? 1 : -1, i & 4 ? 1 : -1);
    const auto shared = MeshOf(TriangleStrip, corners, {6, 7, 4, 5, 1, 7, 3, 6, 2, 4, 0, 1, 2, 3});
    UseCamera(PerspectiveCamera(1, {{2.4f, 1.8f, -3.6f}}));

    const auto pixelOf = [&](const vec3f& point) { return PixelOf(Camera(), point, Context().ViewportSize()).XY(); };
    // Searches a square of 2 * reach + 1 pixels a side, nine pixels for a reach of 1, since a line
    // may be rasterised beside the computed point.
    const auto greenNear = [&](const vec2f& pixel, int reach) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx)
                if (Near(Pixel(int(pixel.x) + dx, int(pixel.y) + dy), {0, 1, 0, 1}, 0.01)) return true;
        return false;
    };
    std::vector<std::pair<vec2f, vec2f>> edges; // On the screen.
    for (int a = 0; a < 8; ++a)
        for (const int axis : {1, 2, 4})
            if (!(a & axis)) edges.emplace_back(pixelOf(corners[a]), pixelOf(corners[a | axis]));
    const auto distanceToEdges = [&](const vec2f& pixel) {
        float nearest = INFINITY;
        for (const auto& [from, to] : edges) {
            // The clamp keeps the nearest point on the segment; without it, pixels beyond an end
            // would be measured to the endless line.
            const float along = std::clamp(Dot(pixel - from, to - from) / LengthSquared(to - from), 0.0f, 1.0f);
            nearest = std::min(nearest, Distance(pixel, Lerp(from, to, along)));
        }
        return nearest;
    };

    for (const auto& cube : {BoxMesh({-1, -1, -1}, {1, 1, 1}), shared}) {
        const auto node = NodeOf(cube, Solid(kRed));
        node->AttachedStyleGraph(mEdges.Get());
        DumpPicture(Draw(*ListWorldOf({node})), "cube-edges");

        // Looks for all twelve edges, including the three that lie behind the cube as seen from
        // this eye.
        for (const auto& [from, to] : edges)
            for (const float along : {0.25f, 0.5f, 0.75f})
                EXPECT_TRUE(greenNear(Lerp(from, to, along), 1)) << from.x << ", " << from.y << " at " << along;

        // Points along the faces' diagonals that no edge passes near.
        int clear = 0;
        for (int a = 0; a < 8; ++a) {
            for (const int axes : {3, 5, 6}) {
                // Each value in axes has two bits, 3 being x and y. Starting only where both are
                // clear gives one diagonal for each of the six faces.
                if (a & axes) continue;
                for (const float along : {0.3f, 0.5f, 0.7f}) {
                    const vec2f pixel = Lerp(pixelOf(corners[a]), pixelOf(corners[a | axes]), along);
                    // Such a pixel may be green through a nearby edge, perhaps one on the far
                    // side, and so proves nothing about the diagonal.
                    if (distanceToEdges(pixel) < 3) continue;
                    EXPECT_FALSE(greenNear(pixel, 0)) << pixel.x << ", " << pixel.y;
                    ++clear;
                }
            }
        }
        // There are 6 * 3 = 18 candidates, and at least seven must have been tested. Otherwise the
        // loop could pass by skipping them all.
        EXPECT_GT(clear, 6);
    }
}

TEST_F(Edges, TheSolidsOfTheLibraryHaveNoOpenSeams) {
    const vec3d axis(1, 2, 3);
    const AutoPtr<APrimitiveNode> solids[] = {
        Make<SphereNode<double>>(Make<Sphere<double>>(axis, 2.0)),
        Make<TorusNode<double>>(Make<Torus<double>>(vec3d(), 3.0, 1.0, axis)),
        Make<ConeNode<double>>(Make<Cone<double>>(1.0, 2.0, axis, vec3d())),
        Make<CylinderNode<double>>(Make<Cylinder<double>>(1.0, 2.0, axis, vec3d()))};
    // With contours off and both angles at -1, hanging edges are all that could still come out.
    // Any item would mean that the mesh of a solid does not close.
    Input("getContours").AsBool(false);
    Input("creaseAngle").AsFloat(-1);
    Input("shadingNormalAngle").AsFloat(-1);

    for (const auto& solid : solids) {
        solid->EffectInst(Solid({1, 1, 1, 1}).Get());
        EXPECT_TRUE(EdgesOf(solid).empty()) << &solid - solids;
        // Shows that an edge table was made for the solid, so the empty result comes from its
        // edges and not from a run that did nothing.
        EXPECT_TRUE(solid->HasAttachment("EdgeContainer"_id));
    }
}

TEST_F(Edges, TheyReachTheEndOfTheGraphsThatStylizeThem) {
    for (const char* graph : {"EdgeStrokeGraph", "EdgeSymbolGraph"}) {
        int segments = 0;
        for (const auto& item : Stylize(Context(), NodeOf(QuadMesh({-9, -9}, {9, 9})), DefaultGraph(graph))) {
            const IRenderGeom& geometry = *item->RenderGeometry();
            EXPECT_FALSE(IsTriangles(geometry.PrimitiveType())) << graph;
            // Segments are summed over the items, as a graph may hand back more than one. The quad
            // has four sides, and its diagonal must not be counted.
            if (IsLines(geometry.PrimitiveType())) segments += geometry.PrimitiveCount();
        }
        EXPECT_EQ(segments, 4) << graph;
    }
}

TEST_F(Edges, TheirFragmentsHaveCacheableVariants) {
    for (const char* name : {"GetEdgeFragment", "SilhouetteFilterFragment", "SilhouetteDataFragment",
                             "QEL.Graphics.ClippingGeometryFragment"}) {
        // The variant is looked up by name alone, as in "CacheableGetEdgeFragment", so it must be
        // registered with the factory under exactly that name.
        const auto variant = ObjModel::Factory().Create<StyleFragment>(InternA(std::string("Cacheable") + name));
        ASSERT_TRUE(variant) << name;
        EXPECT_TRUE(variant->Output(0)->IsCacheable());
    }
}

TEST_F(Edges, AFoldIsACreaseOrAContourButNeverBothOrNeither) {
    const auto node = NodeOf(Fold());
    // Takes away the four outer edges, so the only line left is the fold, of length 1.
    Input("includeHangingEdges").AsBool(false);

    // The faces meet at 90 degrees, so the fold is a crease at 44 but not at 91, nor at -1, which
    // turns the crease test off. Coming back to 44 checks that the node's kept table does not hold
    // on to the earlier choice.
    for (const float angle : {44.0f, 91.0f, 44.0f, -1.0f}) {
        Input("creaseAngle").AsFloat(angle);
        const ListOfRenderables items = EdgesOf(node);
        ASSERT_EQ(items.size(), 1u) << angle;
        EXPECT_EQ(LengthOf(PointsOf(items[0])), 1);

        const mat4f& toClip = *Context().ViewProjMatrix();
        const float depth = ProjectPoint(vec3f(), items[0]->WorldMatrix()->Values() * toClip).z;
        // Contours are moved by 0.01 in depth toward the viewer and features not at all, so the
        // depth of the origin under the item's matrix tells which of the two passes drew the fold.
        EXPECT_NEAR(ProjectPoint(vec3f(), toClip).z - depth, angle == 44 ? 0 : 0.01, 1e-6);
    }

    // The crease angle is still -1 from the last round, so the fold is a contour. It counts as a
    // crevice under one parity only, so the two runs together must give exactly one item.
    Input("excludeContourCreviceEdges").AsBool(true);
    const std::size_t unflipped = EdgesOf(node).size();
    Input("flipParity").AsBool(true);
    EXPECT_EQ(unflipped + EdgesOf(node).size(), 1u);
}

TEST_F(Edges, HangingEdgesComeFromTheFeaturePassUnlessItIsOff) {
    const auto node = NodeOf(QuadMesh());
    const mat4f& toClip = *Context().ViewProjMatrix();
    struct Case {
        bool features, hanging;
        std::size_t items;
        float bias;
    };
    // With both passes on there is still one item without bias: the feature pass takes the hanging
    // edges and the contour pass does not draw them again. With features off they come from the
    // contour pass, and so with its bias.
    for (const auto& [features, hanging, count, bias] :
         {Case{true, true, 1, 0}, {false, true, 1, 0.01f}, {true, false, 0, 0}, {false, false, 0, 0}}) {
        Input("getFeatureEdges").AsBool(features);
        Input("includeHangingEdges").AsBool(hanging);
        const ListOfRenderables items = EdgesOf(node);
        ASSERT_EQ(items.size(), count) << features << hanging;
        // There is no first item to look at in these cases.
        if (count == 0) continue;

        EXPECT_FLOAT_EQ(LengthOf(PointsOf(items[0])), 8) << "the outline, not the diagonal";
        const float depth = ProjectPoint(vec3f(), items[0]->WorldMatrix()->Values() * toClip).z;
        EXPECT_NEAR(ProjectPoint(vec3f(), toClip).z - depth, bias, 1e-6);
    }
}

TEST_F(Edges, TheMarksOfAnEdgeTellTheLastSelectionsThatChoseIt) {
    TempEdge table(*Fold());
    // Only the fold has two faces, so its marks are the ones returned. The four hanging edges are
    // checked on the way to have none, as both selections leave them out.
    const auto marksOfFold = [&] {
        EdgeFlags marks = EdgeFlags::None;
        for (int e = 1; e <= table.EdgeCount(); ++e) {
            const EdgeFlags own = table[e].flags & (EdgeFlags::FeatureMark | EdgeFlags::ContourMark);
            if (table[e].IsHanging())
                EXPECT_EQ(own, EdgeFlags::None);
            else
                marks = own;
        }
        return marks;
    };
    const ContourCriteria contour{.includeHangingEdges = false};
    std::vector<vec3f> points;

    // The contour remembers which edges the features took, so a new feature angle renews it.
    for (const auto& [angle, marks] :
         {std::pair(44.0f, EdgeFlags::FeatureMark), {91.0f, EdgeFlags::ContourMark}, {44.0f, EdgeFlags::FeatureMark}}) {
        // Features have to be selected before the contour, which skips the edges they took. Going
        // back to the first angle shows that the contour mark of the round before is taken away
        // again.
        ASSERT_TRUE(table.GetFeatureEdges(Context(), {}, {false, angle, angle}, points, nullptr));
        ASSERT_TRUE(table.GetContour(Context(), {}, contour, points, nullptr));
        EXPECT_EQ(marksOfFold(), marks) << angle;
    }
}

TEST_F(Edges, SmoothNormalsOverrideTheCreaseAngle) {
    // A coarse sphere, whose flat faces meet at more than 10 degrees while its vertex normals are
    // smooth.
    const auto node = NodeOf(SphereMesh({}, 1, 6));
    Input("getContours").AsBool(false);
    Input("includeHangingEdges").AsBool(false);
    Input("creaseAngle").AsFloat(10);
    EXPECT_TRUE(EdgesOf(node).empty());

    // Turns off the comparison of normals. The crease angle of 10 then decides alone, and the
    // edges between the faces appear.
    Input("shadingNormalAngle").AsFloat(-1);
    EXPECT_FALSE(EdgesOf(node).empty());
}

TEST_F(Edges, ContoursAndSilhouettesOfASphereFollowTheCamera) {
    constexpr float kRadius = 2;
    const auto sphere = SphereMesh({}, kRadius, 48);
    // Stretches unevenly, so angles differ between world and mesh. A contour found with the wrong
    // eye position, or with normals carried over wrongly, would miss the circle expected below.
    const mat4f stretched = mat4f::Scaling({1, 2, 0.5f}) * mat4f::Rotation({1, 1, 1}, 0.7f);
    Input("getFeatureEdges").AsBool(false);
    Input("includeHangingEdges").AsBool(false);

    for (const auto& graph : {mEdges, mSilhouettes}) {
        for (const mat4f& placement : {mat4f(), stretched}) {
            const auto node = NodeOf(sphere, nullptr, placement);
            for (const auto& [eye, perspective] :
                 {std::pair(vec3f(3, 4, -8), true), {{-6, 2, 3}, true}, {{3, 4, -8}, false}, {{-6, 2, 3}, false}}) {
                UseCamera(perspective ? PerspectiveCamera(1, {eye}, 2) : OrthoCamera(20, 20, {eye}));
                const ListOfRenderables items = Stylize(Context(), node, graph);
                ASSERT_EQ(items.size(), 1u);

                // The tangent rays touch in the eye's polar plane.
                const vec3f ownEye = TransformPoint(eye, Inverse(placement));
                // The tangent points lie r * r / d from the centre. For the eye at (3, 4, -8)
                // without placement, d is 9.43, the height 4 / 9.43 = 0.42 and the circle's radius
                // 1.95. A parallel view gives height 0, a great circle.
                const float height = perspective ? kRadius * kRadius / Length(ownEye) : 0;
                const bool exact = graph == mSilhouettes;
                const float radius = std::sqrt(kRadius * kRadius - height * height); // r sqrt(1 - r^2 / d^2)
                for (const vec3f& point : PointsOf(items[0])) {
                    const float along = Dot(point, Normalized(ownEye));
                    // The silhouette graph cuts across the triangles and follows the circle
                    // closely. The contour of the edge graph has to keep to the mesh's own edges,
                    // so it strays to both sides.
                    ASSERT_NEAR(along, height, exact ? 1e-3 : 0.3);
                    ASSERT_NEAR(Length(point - Normalized(ownEye) * along), radius, exact ? 0.01 : 0.15);
                }
                // Keeping to mesh edges also makes the contour zigzag: it may be from 0.99 to 1.51
                // times as long as the circle, while the exact line must match within a hundredth.
                EXPECT_NEAR(LengthOf(PointsOf(items[0])) / (kTwoPi<float> * radius), exact ? 1 : 1.25,
                            exact ? 0.01 : 0.26);
            }
        }
    }
}

TEST_F(Edges, TheyAreFoundAndCutWhereGroupsAndLocalesPlaceTheMesh) {
    GridLocaleStrategy locales(64);
    const auto sphere = SphereMesh({}, 2, 24);
    const auto clipping = DefaultGraph("ClippingGeometryGraph");
    const auto corner = Make<ClipPolyline<float>>(ListOfPoints3D<float>{{1, 0, 0}, {9, 0, 0}, {1, 9, 0}});
    clipping->Input("polyline"_id)->AsObject(corner.Get());
    UseCamera(PerspectiveCamera(1, {{3, 4, -6}}));

    // Far out by 200 and then back by 199, so the mesh ends up near the origin although its own
    // matrix is far from it. Cutting or finding edges with only one of the two matrices would go
    // visibly wrong.
    const mat4f own = mat4f::Rotation(0, 0.4f) * mat4f::Translation({200, 0, 0});
    const mat4f above = mat4f::Translation({-199, 1, 0}) * mat4f::Rotation(1, 0.5f);
    for (const auto& graph : {mEdges, mSilhouettes, clipping}) {
        // One node holds the product of both matrices, own first. The nested node carries own
        // through the locales, and its group carries above. Both must give the same picture.
        const auto flat = NodeOf(sphere, Solid(kRed), own * above);
        const auto nested = NodeOf(sphere, Solid(kRed));
        nested->WorldMatrix(mat4d(own), &locales);
        flat->AttachedStyleGraph(graph.Get());
        nested->AttachedStyleGraph(graph.Get());

        const PixelImage expected = Draw(*ListWorldOf({flat}));
        // Something must have been drawn, or two blank pictures would pass the comparison that
        // follows.
        EXPECT_GT(CountDifferences(expected, Draw(*ListWorldOf())), 30);
        // A few pixels may differ, because the matrices are multiplied along another path and
        // round differently.
        EXPECT_LE(CountDifferences(expected, Draw(*ListWorldOf({GroupOf(ListWorldOf(), {nested}, above)}))), 4);
    }
}

TEST_F(Edges, AnOutlineIsOneLoopUntilTheViewCutsIt) {
    // Runs the mesh on a new node each time, so the connectivity found belongs to this run. The
    // records come in pairs, the first and last point index of each polyline.
    const auto polylinesOf = [&](const AutoPtr<SimpleMesh>& mesh, std::vector<vec3f>& points) {
        const auto node = NodeOf(mesh);
        const auto item = EdgesOf(node).at(0);
        points = PointsOf(item);
        const auto records = LineConnectivityContainer::Find(node.Get(), item.Get())->Records();
        return std::vector(records.begin(), records.end());
    };
    std::vector<vec3f> points;

    // Four segments have eight points, and the last index is 6 rather than 7: point 7 is the first
    // corner again, so the loop closes. The open polylines below end on their last point, 5 for
    // three segments.
    EXPECT_EQ(polylinesOf(QuadMesh(), points), (std::vector{0, 6}));
    EXPECT_EQ(points.size(), 8u);

    // Each quad is centred on one border of the view, so one side lies outside and two are cut.
    // The loop opens there, and the polyline must start and end on that border instead of at a
    // corner inside.
    for (const vec2f& side : {vec2f(1, 0), vec2f(-1, 0), vec2f(0, 1), vec2f(0, -1)}) {
        EXPECT_EQ(polylinesOf(QuadMesh(side * 32.0f - vec2f(2, 2), side * 32.0f + vec2f(2, 2)), points),
                  (std::vector{0, 5}));
        EXPECT_NEAR(Dot(points.front().XY(), side), 32, 1e-4);
        EXPECT_NEAR(Dot(points.back().XY(), side), 32, 1e-4);
    }
    // Wider than the view on both sides, so only the top and bottom remain: two polylines of one
    // segment each, with points 0 to 1 and 2 to 3.
    EXPECT_EQ(polylinesOf(QuadMesh({-40, -1}, {40, 1}), points), (std::vector{0, 1, 2, 3}));

    UseCamera(PerspectiveCamera());
    const auto behind = NodeOf(QuadMesh({-1, -1}, {1, 1}, -20));
    EXPECT_TRUE(EdgesOf(behind).empty());
    Input("doClipping").AsBool(false);
    const auto unclipped = EdgesOf(behind).at(0);
    EXPECT_EQ(PointsOf(unclipped).size(), 8u);
    // Without clipping all four edges come out even behind the eye, but no polylines are kept for
    // them.
    EXPECT_FALSE(LineConnectivityContainer::Find(behind.Get(), unclipped.Get()));
}

TEST_F(Edges, EveryMeshOfARunKeepsItsPolylinesAndStaleTablesGo) {
    const auto mesh = QuadMesh();
    const auto node = NodeOf(mesh);
    const auto line = ItemOf(MeshOf(LineList, {{0, 0, 0}, {1, 0, 0}}));

    // Three items go in, the node's own quad first. The quad and the box become edges with
    // polylines of their own, and the line passes through as the same object.
    const ListOfRenderables items = EdgesOf(node, {ItemOf(BoxMesh()), line});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(LineConnectivityContainer::Find(node.Get(), items[0].Get()));
    EXPECT_TRUE(LineConnectivityContainer::Find(node.Get(), items[1].Get()));
    EXPECT_EQ(items[2], line);

    // The mesh object stays and only its buffer changes, so a table found by the mesh alone would
    // be out of date. The new outline is 4 * 5 = 20 long.
    mesh->VertexBuffer(QuadMesh({0, 0}, {5, 5})->VertexBuffer());
    EXPECT_FLOAT_EQ(LengthOf(PointsOf(EdgesOf(node).at(0))), 20);
    // The tables of the old buffer and of the box, which is not in this run, are both gone; the
    // polylines below are renewed likewise.
    EXPECT_EQ(node->GetAttachment<EdgeContainer>("EdgeContainer"_id)->TableCount(), 1);
    EXPECT_EQ(node->GetAttachment<LineConnectivityContainer>("LineConnectivityContainer"_id)->Connectivities().size(),
              1u);
}

TEST_F(Edges, ADataTypeHoldsTheLastRunOnlyAndTransparentItemsCanBeSkipped) {
    const auto node = NodeOf(BoxMesh(), Solid({1, 1, 1, 0.5f}));
    const auto stored = [&] {
        return node->AttributeList()->GetCacheContainer("Wires"_id, nullptr, kFinestLOD).Count();
    };
    // Given a data type, the graph stores its result on the node under that name instead of
    // handing it on, which is why the runs below return nothing. The second run replaces the
    // stored item and does not add to it.
    mEdges->Input("outputDataType"_id)->AsString(L"Wires");

    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(EdgesOf(node).empty());
        EXPECT_EQ(stored(), 1);
    }
    // The node's alpha is 0.5, so its item is now skipped. The count of 0 shows that the result of
    // the earlier run is removed as well.
    Input("onlyCareOpaque").AsBool(true);
    EXPECT_TRUE(EdgesOf(node).empty());
    EXPECT_EQ(stored(), 0);
}

TEST_F(Edges, ASilhouetteRunsAlongSharpEdgesAndAnItemWithoutOneStopsNothing) {
    UseCamera(PerspectiveCamera(1, {{4, 3, -6}}));
    const auto node = NodeOf(QuadMesh());
    const auto line = ItemOf(MeshOf(LineList, {{0, 0, 0}, {1, 0, 0}}));
    const auto unindexed = ItemOf(MeshOf(TriangleList, CornersOf(*BoxMesh())));
    const auto sphere = SphereMesh();
    // Takes over the positions and indices of the sphere, so that the normals are all it lacks.
    const auto withoutNormals =
        Make<SimpleMesh>(TriangleList, MeshOf(PointList, PositionsOf(*sphere))->VertexBuffer(), sphere->IndexBuffer());

    const ListOfRenderables items =
        Stylize(Context(), node, mSilhouettes, {unindexed, ItemOf(BoxMesh()), line, ItemOf(withoutNormals)});
    ASSERT_EQ(items.size(), 3u);
    // The eye sees three faces of the unit box, and their outline is a hexagon of six unit edges.
    // The unindexed mesh ahead of the box in the list does not keep it from being handled.
    EXPECT_FLOAT_EQ(LengthOf(PointsOf(items[0])), 6);
    EXPECT_EQ(items[1], line);

    // Lines no longer pass through, and the flat quad of the node gives no silhouette either, so
    // nothing is left.
    mSilhouettes->Input("SilhouetteFilterFragment_silhouetteOnly"_id)->AsBool(true);
    EXPECT_TRUE(Stylize(Context(), node, mSilhouettes, {line}).empty());
}

TEST_F(Edges, SilhouetteDataGivesNormalsOnlyToTriangleMeshesThatLackThem) {
    const auto fragment = Make<SilhouetteDataFragment>();
    const auto graph = Make<StyleGraph>();
    graph->AddGraph(fragment->Output(0));
    StyleFragment::BuildCacheDependency(*graph);

    const auto bare =
        MeshOf(TriangleList, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 2, 1, 0, 1, 3, 1, 2, 3, 2, 0, 3});
    // Three reasons to be left alone: a mesh that has normals already, one that is not made of
    // triangles, and one that has no triangles at all.
    const ListOfRenderables kept{ItemOf(SphereMesh()), ItemOf(MeshOf(LineList, {{0, 0, 0}, {1, 0, 0}})),
                                 ItemOf(MeshOf(TriangleList, {}))};
    ListOfRenderables given = kept;
    given.push_back(ItemOf(bare));

    const ListOfRenderables items = Stylize(Context(), NodeOf(QuadMesh()), graph, given);
    ASSERT_EQ(items.size(), given.size() + 1) << "and the node's own";
    for (const auto& item : kept)
        EXPECT_TRUE(std::ranges::find(items, item) != items.end());

    // The result has a new mesh, so it cannot be found by its item or geometry. It still shares
    // the index buffer of the input, which identifies it.
    const auto supplied = std::ranges::find_if(items, [&](const auto& item) {
        const auto* mesh = SimpleMeshOf(item->RenderGeometry());
        return mesh && mesh->IndexBuffer() == bare->IndexBuffer();
    });
    ASSERT_NE(supplied, items.end());
    // The given item has the same index buffer and would be found too. That the item found is
    // another one, with the total unchanged, shows that it took the place of the input.
    EXPECT_NE(*supplied, given.back()) << "a copy";
    const SimpleMesh& mesh = *SimpleMeshOf((*supplied)->RenderGeometry());
    EXPECT_TRUE(ChannelReader<vec3f>(mesh.VertexBuffer(), EVertexFieldUsage::Normal));
    EXPECT_FALSE(ChannelReader<vec3f>(bare->VertexBuffer(), EVertexFieldUsage::Normal)) << "the input is as it was";
}

TEST_F(Edges, KeptMeshDataIsDroppedWhenItsBufferIsEdited) {
    const auto mesh = BoxMesh();
    const auto container = Make<MeshDataContainer>();
    container->Add(*mesh, Make<MeshData>(*mesh));
    EXPECT_TRUE(container->Find(*mesh));

    // Edits the buffer in place, so the mesh and its buffer are still the same objects. Only a
    // check for changed content can tell that the kept data no longer fits.
    ChannelWriter<vec3f>(mesh->VertexBuffer(), EVertexFieldUsage::Position).Set(0, {9, 9, 9});
    EXPECT_FALSE(container->Find(*mesh));
    // It is the lookup above that drops the outdated entry, so the count has to be read after it.
    EXPECT_EQ(container->Count(), 0);
}

} // namespace
} // namespace QEL::Graphics
