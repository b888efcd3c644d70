/*
 * Checks the agents used for debugging: boxes and cells drawn as coloured outlines, and a walk
 * narrowed to a range of numbered nodes. The drawing tests set switches on the cell agent through
 * its parameters, draw, and read back single pixels on an edge and inside a face. The range test
 * records the nodes that pass.
 */
#include <support/FunctionAgent.h>
#include <support/Meshes.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;

class DebugAgents : public WorldTest {};

TEST_F(DebugAgents, BoxesDarkenInTheOrderDrawn) {
    // The edges run through the centres of pixels.
    const auto cornerOf = [](int i) { return vec3f(-29.5f + 15.0f * i, 0.5f, 0); };
    ListOfNodes nodes;
    for (int i = 0; i < 4; ++i)
        nodes.push_back(NodeOf(BoxMesh(cornerOf(i), cornerOf(i) + vec3f(10, 10, 10)), Solid(kGreen)));
    const auto world = ListWorldOf(nodes);

    const auto agents = CreateAgents({"RealizeBoxAgent"_id, "CellAgent"_id, "SwapAgent"_id, "DrawAgent"_id});
    // Index 1 is the cell agent by its place in the list of names above; reordering the names
    // would set these switches on another agent.
    agents[1]->Parameters()["Draw Object Boxes"_id]->AsBool(true);
    agents[1]->Parameters()["Skip Geometry"_id]->AsBool(true);
    Draw(*world, agents);
    // After a first draw the second box is still black. Its shade comes with the next draw by the
    // same agents, so the list must be kept between the two.
    EXPECT_THAT(ColorAt(cornerOf(1) + vec3f(5, 0, 0)), IsColor(kBlack));

    Draw(*world, agents);
    for (int i = 0; i < 4; ++i) {
        // Red falls by a quarter for each box in order: 1, 0.75, 0.5, 0.25.
        EXPECT_THAT(ColorAt(cornerOf(i) + vec3f(5, 0, 0)), IsColor({1 - i / 4.0f, 0, 0, 1}));
        EXPECT_THAT(ColorAt(cornerOf(i) + vec3f(5, 5, 0)), IsColor(kBlack));
    }
}

TEST_F(DebugAgents, CellsAreDrawnByWhetherTheyAreLeaves) {
    const vec3f corner(-9.5f, -9.5f, 0);
    const auto world = BSPWorldOf({NodeOf(BoxMesh(corner, corner + vec3f(20, 20, 20)), Solid(kGreen))});
    const auto agents = CreateAgents({"RealizeBoxAgent"_id, "CellAgent"_id, "SwapAgent"_id, "DrawAgent"_id});
    agents[1]->Parameters()["Skip Geometry"_id]->AsBool(true);

    // The one cell of a world of one node is a leaf.
    for (const auto& [drawn, edge] : {std::pair("Draw Leaf Cells", kRed), {"Draw Interior Cells", kBlack}}) {
        // Sets both switches in each round, so that the one from the round before is turned off.
        for (const char* name : {"Draw Leaf Cells", "Draw Interior Cells"})
            agents[1]->Parameters()[InternA(name)]->AsBool(std::string_view(name) == drawn);
        Draw(*world, agents);
        EXPECT_THAT(ColorAt(corner + vec3f(10, 0, 0)), IsColor(edge)) << drawn;
        EXPECT_THAT(ColorAt(corner + vec3f(10, 10, 0)), IsColor(kBlack)) << "no geometry";
    }
}

TEST_F(DebugAgents, OnlyTheNumberedRangePasses) {
    const ListOfNodes leaves{BoxNode(), BoxNode(), BoxNode(), BoxNode()};
    const auto group = GroupOf(ListWorldOf(), leaves);

    std::vector<ISpatialNode*> passed;
    const auto range = CreateAgent("DebugRangeAgent"_id);
    const ListOfAgents agents{range, Observer([&](TraversalState& state) { passed.push_back(state.mpNode); })};
    range->Parameters()["First Object Drawn"_id]->AsInt(1);
    range->Parameters()["Last Object Drawn"_id]->AsInt(2);
    Walk(agents, *ListWorldOf({group}));
    // Numbers start at 0 and both ends are included, so 1 to 2 lets the second and third leaves
    // pass. The group passes without taking a number. The exchange empties the record for the next
    // walk.
    EXPECT_THAT(std::exchange(passed, {}), ElementsAre(group.Get(), leaves[1].Get(), leaves[2].Get()));

    range->Parameters()["Count Cells in Range"_id]->AsBool(true);
    Walk(agents, *ListWorldOf({group}));
    // With cells counted, the group no longer passes, and none of its leaves do.
    EXPECT_THAT(passed, ElementsAre());
}

} // namespace
} // namespace QEL::Testing
