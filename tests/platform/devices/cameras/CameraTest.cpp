/*
 * Checks the values that cameras derive from their matrices, how they split a depth range into
 * slices, and how JitteredCamera shifts the picture of its base camera from pass to pass. The
 * jitter tests share Displacements, which steps through the passes and compares the pixel of a
 * point with its pixel in the base camera. The base camera therefore has to be set before
 * Displacements is called.
 */
#include <qel/platform/devices/cameras/JitteredCamera.h>
#include <support/Cameras.h>

#include <gmock/gmock.h>

#include <limits>
#include <set>

namespace QEL::Devices {
namespace {

using namespace Testing;

TEST(Camera, ReadsItsValuesOffTheMatrices) {
    const auto camera = PerspectiveCamera(2, {{1, 2, 3}, {4, 2, 7}, {0, 1, 0}}, kHalfPi<float>, 2, 50);
    EXPECT_LT(Distance(camera->Position(), vec3f(1, 2, 3)), 1e-5f);
    // The view runs from (1, 2, 3) to (4, 2, 7), a step of (3, 0, 4) with length 5, hence (0.6, 0,
    // 0.8). The cross product below fixes the sign of the side vector.
    EXPECT_LT(Distance(camera->ViewDirection(), vec3f(0.6f, 0, 0.8f)), 1e-6f);
    EXPECT_LT(Distance(Cross(camera->ViewDirection(), camera->SideVector()), vec3f(0, -1, 0)), 1e-6f);
    EXPECT_TRUE(camera->IsPerspective());
    EXPECT_TRUE(camera->IsLeftHanded());
    EXPECT_FLOAT_EQ(camera->AspectRatio(), 2);
    EXPECT_FLOAT_EQ(camera->VerticalFOV(), kHalfPi<float>);
    // Half the vertical angle has a tangent of 1, which the aspect ratio of 2 doubles across the
    // picture.
    EXPECT_FLOAT_EQ(camera->HorizontalFOV(), 2 * std::atan(2.0f));
    EXPECT_NEAR(camera->NearDistance(), 2, 1e-5);
    EXPECT_NEAR(camera->FarDistance(), 50, 1e-3);

    // The clone must have its own matrices, as the projection is overwritten in place next. The
    // camera's values have to follow that change, so none may be remembered from before.
    const auto before = camera->Clone();
    ADevMatrix::ComputeOrthoProjection(*camera->ProjectionMatrix(), 8.0f, 2.0f, -1.0f, 3.0f, false);
    EXPECT_TRUE(before->IsPerspective());
    EXPECT_FALSE(camera->IsPerspective());
    EXPECT_FALSE(camera->IsLeftHanded());
    EXPECT_EQ(vec4f(camera->OrthoWidth(), camera->OrthoHeight(), camera->NearDistance(), camera->FarDistance()),
              vec4f(8, 2, -1, 3));
}

TEST(Camera, SlicesCoverTheRangeAndBoundTheFrustum) {
    float splits[4];
    OrthoCamera(2, 2, {}, -3, 3)->SplitDepthRange(splits);
    EXPECT_THAT(splits, testing::Pointwise(testing::FloatNear(1e-5f), {-3.0f, -1.0f, 1.0f, 3.0f}));

    const auto camera = PerspectiveCamera(2, {}, kHalfPi<float>, 1, 64);
    camera->SplitDepthRange(splits);
    // Each split is the mean of an even and a geometric division. For 1 to 64 in three slices
    // these give 22 and 4, then 43 and 16, so the means are 13 and 29.5.
    EXPECT_THAT(splits, testing::Pointwise(testing::FloatNear(1e-2f), {1.0f, 13.0f, 29.5f, 64.0f}));

    const SBox3 box = camera->SliceBox(mat4f::Translation({100, 0, 0}), 2, 5);
    // The far end of the slice sets the width: at depth 5 the half height is 5 and, with an aspect
    // ratio of 2, the half width is 10, here around x = 100.
    EXPECT_LT(Distance(box.mMin, vec3d(90, -5, -8)), 1e-4);
    EXPECT_LT(Distance(box.mMax, vec3d(110, 5, -5)), 1e-4);
}

/// How far each pass moves the picture of a point, in pixels.
std::vector<vec2f> Displacements(JitteredCamera& camera, const vec3f& point) {
    const vec2i size(200, 100);
    // Offsets are given in pixels, so the camera needs the picture size to turn them into a shift.
    // It is left with this size and on its last pass.
    camera.PictureSize(size);
    std::vector<vec2f> moves;
    for (int pass = 0; pass < camera.PassCount(); ++pass) {
        camera.PassIndex(pass);
        moves.push_back((PixelOf(camera, point, size) - PixelOf(*camera.BaseCamera(), point, size)).XY());
    }
    return moves;
}

TEST(Camera, AFarPlaneAtInfinityReadsAsInfiniteAndSplitsIntoFiniteSlices) {
    // The second range is too wide for single precision, which rounds it to an infinite one.
    for (const vec2f range : {vec2f(0.5f, std::numeric_limits<float>::infinity()), vec2f(1e-6f, 1e9f)}) {
        const auto camera = PerspectiveCamera(1, {}, kHalfPi<float>, range.x, range.y);
        // In single precision 1e9 / (1e9 - 1e-6) rounds to 1, just as for an infinite far plane.
        // The distance read back may thus exceed the one given, but not fall short of it.
        EXPECT_GE(camera->FarDistance(), range.y);

        float splits[4];
        // An infinite far end would make an even division infinite as well, so the split has to
        // put a finite distance in its place.
        camera->SplitDepthRange(splits);
        EXPECT_NEAR(splits[0], range.x, 1e-6f * range.x);
        for (int i = 1; i < 4; ++i)
            EXPECT_TRUE(std::isfinite(splits[i]) && splits[i] > splits[i - 1]) << splits[i];
        // Beyond the last, the depth no longer tells distances apart.
        const mat4f& projection = *camera->ProjectionMatrix();
        EXPECT_LT(ProjectPoint(vec3f(0, 0, splits[2]), projection).z, 1);
    }
}

TEST(JitteredCamera, MovesThePictureByItsOffsetsAtEveryDepth) {
    const vec2f offsets[] = {{0.25f, 0}, {-0.5f, 0.375f}};
    for (const auto& base : {PerspectiveCamera(2), OrthoCamera(8, 4)}) {
        JitteredCamera camera;
        camera.BaseCamera(base.Get());
        EXPECT_THAT(Displacements(camera, {1, 1, 1}), testing::ElementsAre(vec2f()));

        camera.SetJitterMode(EJitterMode::Custom, 2, offsets);
        // Two depths are tried because a perspective projection divides by w: a shift not scaled
        // by w would shrink with distance.
        for (const vec3f& point : {vec3f(1, 1, -5), vec3f(-2, 1, 50)}) {
            // Measured on a clone, so the base camera and the pattern have to be copied along.
            const auto moves = Displacements(*camera.Clone(), point);
            ASSERT_EQ(moves.size(), 2u);
            EXPECT_LT(Distance(moves[0], offsets[0]) + Distance(moves[1], offsets[1]), 1e-3f);
        }
    }
}

// An offset that is no number, or infinite, would move the whole picture out of the view: the pass would show only the
// background. Such a pattern is refused, and the camera keeps the one it had.
TEST(JitteredCamera, OffsetsThatAreNotFiniteAreRefused) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    const vec2f kept[] = {{0.25f, 0}, {-0.5f, 0.375f}};
    for (const vec2f& bad : {vec2f(kNaN, 0), vec2f(0, kInf), vec2f(-kInf, kNaN)}) {
        JitteredCamera camera;
        // The AutoPtr is gone after this statement, so the jittered camera has to keep its base
        // camera alive.
        camera.BaseCamera(OrthoCamera(8, 4).Get());
        ASSERT_TRUE(camera.SetJitterMode(EJitterMode::Custom, 2, kept));
        // The bad offset sits between two good ones, so the whole pattern has to be checked before
        // any of it replaces the one in use.
        const vec2f offsets[] = {{0.125f, 0.125f}, bad, {-0.25f, 0}};
        EXPECT_FALSE(camera.SetJitterMode(EJitterMode::Custom, 3, offsets));
        EXPECT_EQ(camera.PassCount(), 2);
        const auto moves = Displacements(camera, {1, 1, -5});
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_LT(Distance(moves[0], kept[0]) + Distance(moves[1], kept[1]), 1e-3f);
    }
}

TEST(JitteredCamera, PatternsAreCentredAndReachEveryQuarterOfThePixel) {
    for (const auto& [mode, count] : {std::pair(EJitterMode::Grid, 4), {EJitterMode::Scattered, 7}}) {
        JitteredCamera camera;
        camera.BaseCamera(OrthoCamera(8, 4).Get());
        camera.SetJitterMode(mode, count);
        EXPECT_EQ(camera.PassCount(), count);

        vec2f sum;
        std::set<std::pair<bool, bool>> quarters;
        for (const vec2f& move : Displacements(camera, {})) {
            EXPECT_LT(std::max(std::abs(move.x), std::abs(move.y)), 0.5f);
            sum += move;
            quarters.emplace(move.x > 0, move.y > 0);
        }
        // The moves have to cancel out, or the average of all passes would be shifted against the
        // base picture. The signs of x and y tell the quarters of the pixel apart, and all four
        // must be reached.
        EXPECT_LT(Length(sum), 1e-3f);
        EXPECT_EQ(quarters.size(), 4u);
    }
}

} // namespace
} // namespace QEL::Devices
