#include <qel/platform/devices/system/Statistics.h>
#include <qel/platform/devices/system/Sys.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

class Drawing : public WorldTest {};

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
    rows[2]->SetFlags(NodeFlags::Excluded);
    const auto world = BSPWorldOf({GroupOf(BSPWorldOf(), rows, mat4f::Scaling(2) * mat4f::Translation({-32, -32, 0}))});

    const PixelImage serial = Draw(*world);
    DumpPicture(serial, "grid");
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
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
