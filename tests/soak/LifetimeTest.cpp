#include <support/Meshes.h>
#include <support/ProcessResources.h>
#include <support/Scenes.h>
#include <support/SecondProcess.h>
#include <support/WorldTest.h>

#include <sys/wait.h>

using namespace QEL;
using namespace QEL::Testing;

namespace {

/// Starts the library, makes a device and draws a red square into the middle of the picture.
void StartAndDraw() {
    Local<WorldTest> test;
    const auto world = BSPWorldOf({NodeOf(QuadMesh({-8, -8}, {8, 8}), test.Solid(kRed))});
    test.Draw(*world);
    EXPECT_THAT(test.ColorAt({0, 0, 0}), IsColor(kRed));
    EXPECT_THAT(test.ColorAt({20, 20, 0}), IsColor(kBlack));
}

} // namespace

TEST(Lifetime, StartingDrawingAndStoppingAHundredTimesLeaksNothing) {
    ExpectRoundsLeakNothing(100, StartAndDraw);
}

TEST(Lifetime, AProcessThatEndsWithoutShuttingDownNeitherHangsNorCrashes) {
    // The host keeps its device and its scene in globals, and never stops the library.
    const std::optional<int> status = ExitStatusAlone(
        [] {
            ASSERT_TRUE(Graphics::GFXToolkit::Initialize());
            static Local<WorldTest> test;
            static const auto world = BSPWorldOf({NodeOf(QuadMesh({-8, -8}, {8, 8}), test.Solid(kRed))});
            test.Draw(*world);
            EXPECT_THAT(test.ColorAt({0, 0, 0}), IsColor(kRed));
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(status) << "it hung";
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), EXIT_SUCCESS);
}
