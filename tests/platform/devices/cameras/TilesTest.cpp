/*
 * Draws one scene of three boxes whole and in tiles, and checks that the tiles, copied together
 * without their margins, give the whole picture again. The scene goes into whatever targets the
 * device has at that moment, so each tile's targets are set before it is drawn with the tile's
 * camera. A last test turns target positions into world positions and back, and checks that a
 * jittered camera shifts them by its offset.
 */
#include <qel/platform/devices/cameras/JitteredCamera.h>
#include <qel/platform/devices/cameras/UniformTileIterator.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/context/TransformHelper.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/system/Sys.h>
#include <support/Cameras.h>
#include <support/DeviceTest.h>
#include <support/Pictures.h>

namespace QEL::Devices {
namespace {

using namespace Testing;
using Utilities::TransformHelper;

constexpr vec2i kSize(90, 50);
constexpr float kAspect = 1.8f;
constexpr Pose kPose{{3.1f, 2.3f, -6.2f}};

class Tiles : public DeviceTest {
protected:
    Tiles() : DeviceTest(kSize.x, kSize.y) {}

    void DrawScene(const IRenderCamera& camera) {
        ADrawContext context(&Device());
        camera.Activate(context);
        Clear();
        DrawManager::DrawBox(context, {{-3, -2, -1}, {1, 0.5, 1}}, true, kRed);
        DrawManager::DrawBox(context, {{0, -1, -2}, {2.5, 2, 0}}, true, kGreen);
        DrawManager::DrawBox(context, {{-9, -3, 2}, {9, 1, 3}}, true, kBlue);
    }
};

TEST_F(Tiles, ReassembleToTheUntiledPicture) {
    const ImageHandler& images = Sys::ImageHandler();
    for (const auto& camera : {PerspectiveCamera(kAspect, kPose), OrthoCamera(9, 5, kPose)}) {
        UseTargets(kSize.x, kSize.y);
        DrawScene(*camera);
        const PixelImage whole = Picture();
        EXPECT_THAT(ReadPixel(whole, kSize.x / 2, kSize.y / 2), IsColor(kGreen));

        // The core of a tile is its size less the margin on both sides. Margin 0 with 30 x 25 cuts
        // 90 x 50 into 3 x 2 equal tiles; margin 3 with 32 x 32 leaves cores of 26, which divide
        // neither side evenly; margin 5 with 128 leaves 118, more than the whole picture.
        for (const auto& [margin, tileSize] : {std::pair(0, vec2i(30, 25)), {3, {32, 32}}, {5, {128, 128}}}) {
            UniformTileIterator tiles(Device());
            ASSERT_TRUE(tiles.Initialize(*camera, kSize, EFormat::B8G8R8A8, 1, 0, margin, tileSize));

            const auto image = images.CreateImage(kSize.x, kSize.y, EFormat::R8G8B8A8);
            int area = 0;
            while (!tiles.IsDone()) {
                const TileContext tile = tiles.Next();
                Device().SetTarget(tile.target.Get(), tile.depthStencil.Get());
                DrawScene(*tile.camera);
                images.CopyRectangle(*images.ImageFromTarget(*tile.target), {margin, margin}, tile.Size(), *image,
                                     tile.topLeft);
                area += tile.Size().x * tile.Size().y;
            }
            DumpPicture(image->Pixels(), "tiles");
            EXPECT_EQ(area, kSize.x * kSize.y);
            // Clipping at a tile's border may tip a pixel whose centre lies on an edge.
            EXPECT_LE(CountDifferences(image->Pixels(), whole), 3) << margin;
        }
    }
}

TEST_F(Tiles, AMarginThatLeavesNoCoreIsRefused) {
    UniformTileIterator tiles(Device());
    // Twice the margin of 8 uses up the height of 16, though the width would still leave 48. An
    // iterator so refused must be done at once, or a loop over its tiles would run.
    EXPECT_FALSE(tiles.Initialize(ARenderCamera(), kSize, EFormat::B8G8R8A8, 1, 0, 8, {64, 16}));
    EXPECT_TRUE(tiles.IsDone());
    EXPECT_THAT(TakeErrors(), testing::SizeIs(1));
}

using TargetPositions = Tiles;

TEST_F(TargetPositions, AgreeWithWhatIsDrawnAndFollowTheJitter) {
    const auto camera = PerspectiveCamera(kAspect, kPose, 0.8f, 2, 20);
    DrawScene(*camera);
    ADrawContext context(&Device());
    camera->Activate(context);

    // Pixel (45, 20) has its centre at (45.5, 20.5). Its drawn depth leads back to the green box's
    // face at z = -2, the one nearest the eye at z = -6.2.
    const vec3f onGreenFace = TransformHelper::TargetToWorld(context, {45.5f, 20.5f, Depth(45, 20)});
    EXPECT_NEAR(onGreenFace.z, -2, 1e-3);
    EXPECT_LT(Distance(TransformHelper::WorldToTarget(context, onGreenFace).XY(), vec2f(45.5f, 20.5f)), 1e-3f);

    JitteredCamera jittered;
    const vec2f offset(0.25f, -0.5f);
    jittered.SetJitterMode(EJitterMode::Custom, 1, &offset);
    jittered.BaseCamera(camera.Get());
    jittered.Activate(context);
    // The offset counts in pixels, y downwards: 45.5 + 0.25 = 45.75 and 20.5 - 0.5 = 20.
    EXPECT_LT(Distance(TransformHelper::WorldToTarget(context, onGreenFace).XY(), vec2f(45.75f, 20)), 1e-3f);
}

} // namespace
} // namespace QEL::Devices
