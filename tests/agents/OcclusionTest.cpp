/*
 * Walks small worlds through an agent list with an OcclusionAgent in it and judges the outcome by
 * pixel colours, by how often a box gets realized, and by the agent's query count and budget. A
 * blue wall, drawn in a pass before the walk, can cover the red box behind it. The agent carries
 * what it learned from frame to frame, so several tests repeat frames on one world, and the number
 * and order of those frames matter.
 */
#include <qel/agents/occlusion/OcclusionAgent.h>
#include <qel/platform/devices/device/ADeviceQuery.h>
#include <qel/platform/devices/states/RenderStateCache.h>
#include <support/FunctionAgent.h>
#include <support/Meshes.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

// The constructor body runs after the members are initialised, so the list ends up as box
// realization, occlusion, swap, observer, draw. The observer has to come after the occlusion agent
// to see the HeldBack flag, and its counter is atomic because a multi-threaded walk may reach it
// from several threads.
class Occlusion : public WorldTest {
protected:
    Occlusion() {
        mAgents.push_back(mAgent);
        mAgents.push_back(CreateAgent("SwapAgent"_id));
        mAgents.push_back(Observer([this](TraversalState& state) {
            if (state.mpNode == mBox.Get() && !state.HasAny(TraversalFlags::HeldBack)) ++mBoxRealizations;
        }));
        mAgents.push_back(CreateAgent("DrawAgent"_id));
    }

    /// The wall is drawn first, by a pass of its own.
    void Frame(IWorld& world, bool withWall, bool multiThreaded = false) {
        mWall->SetFlags(NodeFlags::Hidden, !withWall);
        Draw(*ListWorldOf({mWall}));
        Walk(mAgents, world, multiThreaded);
    }

    const AutoPtr<OcclusionAgent> mAgent = Make<OcclusionAgent>();
    ListOfAgents mAgents = CreateAgents({"RealizeBoxAgent"_id});
    const AutoPtr<GeometryNode> mWall = NodeOf(QuadMesh({-32, -32}, {32, 32}, -5), Solid(kBlue));
    const AutoPtr<GeometryNode> mBox = NodeOf(BoxMesh({-4, -4, 0}, {4, 4, 8}), Solid(kRed));
    std::atomic<int> mBoxRealizations = 0;
};

TEST_F(Occlusion, AHiddenNodeIsNotRealizedAndIsBackInTheFrameItShows) {
    const auto world = BSPWorldOf({GroupOf(ListWorldOf(), {mBox})});
    for (const bool multiThreaded : {false, true}) {
        // Long enough for every interval to run out.
        for (int frame = 0; frame < 15; ++frame)
            Frame(*world, true, multiThreaded);

        mBoxRealizations = 0;
        Frame(*world, true, multiThreaded);
        EXPECT_EQ(mBoxRealizations, 0);
        EXPECT_THAT(ColorAt({}), IsColor(kBlue));

        Frame(*world, false, multiThreaded);
        EXPECT_EQ(mBoxRealizations, 1);
        EXPECT_THAT(ColorAt({}), IsColor(kRed));
    }
}

// The gaps between tests grow from 1 to 11 to 21 frames, which gives frames 0, 1, 12 and 33.
// Another gap of 31 would end at frame 64, past the 40 frames run. The box is realized in each
// frame, tested or not.
TEST_F(Occlusion, AVisibleNodeIsTestedEverMoreRarely) {
    const auto world = ListWorldOf({mBox});
    std::vector<int> testedIn;
    for (int frame = 0; frame < 40; ++frame) {
        Frame(*world, false);
        if (mAgent->QueriesIssued() > 0) testedIn.push_back(frame);
    }
    EXPECT_THAT(testedIn, testing::ElementsAre(0, 1, 1 + 11, 1 + 11 + 21));
    EXPECT_EQ(mBoxRealizations, 40);
}

TEST_F(Occlusion, TheBudgetFollowsHowManyTestsPayOff) {
    const auto worldOf = [](int count, int hidden) {
        ListOfNodes nodes;
        // Boxes at z 0 lie behind the wall at z -5, those at -8 in front of it.
        for (int i = 0; i < count; ++i)
            nodes.push_back(BoxNode({0, 0, i < hidden ? 0.0f : -8.0f}));
        return ListWorldOf(nodes);
    };
    const auto budgetAfter = [&](int count, int hidden) {
        Frame(*worldOf(count, hidden), true);
        return mAgent->QueryBudget();
    };

    // With 250 hidden nodes for 300 tests the budget grows by a quarter, to 375. With 200 hidden,
    // just over half of 375, it stays. With 100 hidden it shrinks by a tenth, to 337.5, rounded to
    // 338.
    EXPECT_EQ(budgetAfter(3000, 0), 300);
    EXPECT_EQ(mAgent->QueriesIssued(), 300);
    EXPECT_EQ(budgetAfter(400, 250), 375);
    EXPECT_EQ(budgetAfter(400, 200), 375);
    EXPECT_EQ(budgetAfter(400, 100), 338);
}

TEST_F(Occlusion, TheBudgetCapsAParallelPassToo) {
    // Its walkers run ahead of the drawing that issues the tests.
    ListOfNodes nodes;
    for (int i = 0; i < 3000; ++i)
        nodes.push_back(BoxNode({0, 0, -8}));
    const auto world = ListWorldOf(nodes);
    for (int frame = 0; frame < 3; ++frame) {
        const int budget = mAgent->QueryBudget();
        Frame(*world, false, true);
        EXPECT_EQ(mAgent->QueriesIssued(), budget) << "frame " << frame;
    }
}

TEST_F(Occlusion, ANodeWhoseQueryCannotBeginIsDrawn) {
    const auto world = ListWorldOf({mBox});
    Frame(*world, true);
    Frame(*world, true);
    EXPECT_EQ(mBoxRealizations, 1) << "it is held back from the second frame on";

    // The open query keeps the agent from beginning its own, so the box it held back must be drawn
    // without an answer.
    ADeviceQuery hostsQuery;
    ASSERT_TRUE(hostsQuery.Begin(Device()));
    Frame(*world, false);
    hostsQuery.End();
    EXPECT_THAT(ColorAt({}), IsColor(kRed));
}

TEST_F(Occlusion, AGroupAroundTheEyeIsNeverHeldBack) {
    Device().SetRasterizerState(Device().States().Acquire<ARasterizerState>("FillCullCCW"_id));
    // The second box, at z -50, stretches the group's bounds past the eye.
    const auto world = ListWorldOf({GroupOf(ListWorldOf(), {mBox, BoxNode({0, 0, -50})})});
    for (int frame = 0; frame < 3; ++frame)
        Frame(*world, false);
    EXPECT_THAT(ColorAt({}), IsColor(kRed));
}

TEST_F(Occlusion, ACellReachingToInfinityIsNeverHeldBack) {
    // The cell's box takes in a node placed at infinity; a test of that box finds nothing.
    const auto far = NodeOf(BoxMesh({0, 0, 0}, {1, 1, 1}), Solid(kBlue), mat4f::Translation({INFINITY, 0, 0}));
    const auto world = BSPWorldOf({mBox, far});
    for (int frame = 0; frame < 15; ++frame)
        Frame(*world, false);
    EXPECT_EQ(mBoxRealizations, 15);
    EXPECT_THAT(ColorAt({}), IsColor(kRed));
}

} // namespace
} // namespace QEL::Testing
