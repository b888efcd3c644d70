/*
 * Runs an edge-graph style over a text node and checks the renderables it returns. With contours
 * on, there is one line mesh whose box matches the node's extent; with them off, there are none.
 */
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <support/Meshes.h>
#include <support/StyleRun.h>
#include <support/TextNodeTest.h>

namespace QEL::Testing {
namespace {

using TextEdges = TextNodeTest;

TEST_F(TextEdges, ATextNodeYieldsTheOutlinesOfItsGlyphsAndNothingElse) {
    const vec3f place(20, 5, 0);
    const auto node = NodeOf(L"HO");
    node->WorldMatrix(MovedBy(place).Get());
    const auto graph = DefaultGraph("GetEdgeGraph");

    const Devices::ListOfRenderables items = Stylize(Context(), node, graph);
    ASSERT_EQ(items.size(), 1u);
    const Devices::SimpleMesh& lines = *SimpleMeshOf(items[0]->RenderGeometry());
    EXPECT_TRUE(IsLines(lines.PrimitiveType()));

    // The mesh is in model space, so the item's matrix places it; the extent gets the same shift
    // by adding `place`.
    const SBox3 box = lines.ModelBox().Transformed(items[0]->WorldMatrix()->Values());
    EXPECT_LT(Distance(vec2f(box.mMin.XY()), node->Extent().mMin + place.XY()), 1);
    EXPECT_LT(Distance(vec2f(box.mMax.XY()), node->Extent().mMax + place.XY()), 1);

    graph->Input("GetEdgeFragment_getContours"_id)->AsBool(false);
    EXPECT_TRUE(Stylize(Context(), node, graph).empty());
}

} // namespace
} // namespace QEL::Testing
