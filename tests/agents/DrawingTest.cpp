/*
 * Draws small worlds and checks what the draw agent leaves in the process-wide draw manager and in
 * the picture. The first test drives an agent's BeginPass by hand and then lets the fixture draw,
 * with the manager's state shared by both steps. The second draws one nested world serially and
 * compares threaded frames with that picture.
 */
#include <qel/agents/drawing/DrawAgent.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

class Drawing : public WorldTest {};

TEST_F(Drawing, TheFirstPassGivesTheDrawManagerItsDeviceAndDynamicBufferSettings) {
    DrawManager& manager = *Sys::mDrawManager;
    const auto expected = DynamicBufferSettings{3, 0x1000000, 0x100000, 0x1000000, 0x400000, 0, 0};
    {
        // A device of its own, so that no earlier test has handed its device already.
        const TestDevice first;
        // The manager outlives a test, so a device left by an earlier one is forgotten first;
        // otherwise the count below might not start at 0.
        if (AVirtualDevice* earlier = manager.VirtualDevice()) manager.ForgetDevice(*earlier);
        ASSERT_EQ(manager.DynamicBufferSetCount(), 0);

        const auto context = Make<ADrawContext>();
        context->VirtualDevice(&first.Device());
        DrawAgent().BeginPass(*context, nullptr, false);
        EXPECT_EQ(manager.VirtualDevice(), &first.Device());
        EXPECT_EQ(manager.GetDynamicBufferSettings(), expected);
        EXPECT_EQ(manager.DynamicBufferSetCount(), 3);

        // Another agent, with another device, changes nothing.
        DrawAgent().BeginPass(Context(), nullptr, true);
        EXPECT_EQ(manager.VirtualDevice(), &first.Device());
    }
    // Their device gone, the settings go too, and the next pass hands them again.
    EXPECT_EQ(manager.DynamicBufferSetCount(), 0);
    EXPECT_EQ(manager.VirtualDevice(), nullptr);
    Draw(*ListWorldOf({NodeOf(QuadMesh(), Solid(kRed))}));
    EXPECT_EQ(manager.VirtualDevice(), &Device());
    EXPECT_EQ(manager.GetDynamicBufferSettings(), expected);
}

TEST_F(Drawing, NestedGroupsPlaceTheirNodesAlikeOnOneThreadAndOnMany) {
    constexpr int kSide = 8;
    const auto colorOf = [](int x, int y) { return vec4f(x / 7.0f, y / 7.0f, 1, 1); };
    const auto isHidden = [](int x, int y) { return y == 2 || x == y; };

    const auto square = QuadMesh({0, 0}, {3, 3});
    ListOfNodes rows;
    for (int y = 0; y < kSide; ++y) {
        ListOfNodes row;
        for (int x = 0; x < kSide; ++x) {
            row.push_back(NodeOf(square, Solid(colorOf(x, y)), mat4f::Translation({4.0f * x, 0, 0})));
            row.back()->SetFlags(NodeFlags::Hidden, x == y);
        }
        rows.push_back(GroupOf(BSPWorldOf(), row, mat4f::Translation({0, 4.0f * y, 0})));
    }
    // Excluding the group takes its eight squares away, as hiding does for the diagonal: 64 - 8 -
    // 8 + 1 = 49 remain to be drawn, because the square at (2, 2) is in both sets.
    rows[2]->SetFlags(NodeFlags::Excluded);
    const auto world = BSPWorldOf({GroupOf(BSPWorldOf(), rows, mat4f::Scaling(2) * mat4f::Translation({-32, -32, 0}))});

    const PixelImage serial = Draw(*world);
    DumpPicture(serial, "grid");
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Scaled by 2 and moved by -32, square x covers pixel columns 8x to 8x + 5 and, with
            // rows counted downwards, row 58 - 8y is its top one. So this reads a corner, and the
            // next line reads the gap beside it.
            EXPECT_THAT(Pixel(8 * x + 5, 58 - 8 * y), IsColor(isHidden(x, y) ? kBlack : colorOf(x, y)));
            EXPECT_THAT(Pixel(8 * x + 6, 58 - 8 * y), IsColor(kBlack));
        }
    }

    const ListOfAgents agents = StdDrawAgents();
    for (int frame = 0; frame < 20; ++frame) {
        Sys::Stats().ResetCounts();
        EXPECT_EQ(MaxDifference(Draw(*world, agents, true), serial), 0);
        EXPECT_EQ(Sys::Stats().DrawCount(), 49u);
    }
}

} // namespace
} // namespace QEL::Testing
