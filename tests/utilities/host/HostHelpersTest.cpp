/*
 * Checks the helpers that a host uses to fit cameras, drag and turn things with the mouse, pack
 * symbols into a texture and mark scripts for a debugger. The camera and mouse tests share one
 * fixture and run under both kinds of projection: they call a helper, then project points through
 * the camera it changed and compare the result with pixels or clip coordinates. Refusals matter as
 * much as results, so many tests copy the matrices first and demand them back unchanged. The
 * symbol tests compare whole textures byte by byte, and the script test counts opened and closed
 * events through a hook of its own.
 */
#include <qel/platform/devices/cameras/ARenderCamera.h>
#include <qel/platform/devices/context/TransformHelper.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/utilities/host/InteractionHelper.h>
#include <qel/utilities/host/PixScriptFragmentPlugIn.h>
#include <qel/utilities/host/SymbolSetHelper.h>
#include <qel/utilities/view/ViewHelper.h>

#include <support/ScriptTest.h>

namespace QEL::Utilities {
namespace {

using namespace Testing;

/// Each test runs with an orthographic and a perspective camera that look at the origin from an odd angle.
class Viewing : public WorldTest, public testing::WithParamInterface<bool> {
protected:
    // The target of 96 x 64 pixels has the aspect of 1.5 that both projections use. The eye stands
    // sqrt(36 + 64 + 400) = 22.4 units from the origin, and the parallel view of 24 x 16 units
    // shows a unit as 4 pixels. Both start with planes at 1 and 100.
    Viewing() : WorldTest(96, 64) {
        mat4f view, projection;
        ADevMatrix::ComputeViewMatrix(view, vec3f(6, 8, -20), vec3f(-6, -8, 20), vec3f(0, 1, 0));
        if (IsPerspective())
            ADevMatrix::ComputeFOVProjection(projection, 0.7f, 1.5f, 1.0f, 100.0f, true);
        else
            ADevMatrix::ComputeOrthoProjection(projection, 24.0f, 16.0f, 1.0f, 100.0f, true);
        UseCamera(Make<ARenderCamera>(view, projection));
    }

    static bool IsPerspective() { return GetParam(); }

    vec2f PixelOf(const vec3f& point) const { return TransformHelper::WorldToTarget(Context(), point).XY(); }

    /// In device coordinates.
    SBox3 Seen(const std::vector<vec3f>& points) const {
        // Points are row vectors, so the view comes before the projection. The division by w
        // changes nothing in a parallel view. Inside the view x and y run from -1 to 1 and z from
        // 0 at the near plane to 1 at the far one.
        SBox3 box;
        for (const vec3f& point : points) {
            const vec4f clip = vec4f(point, 1) * (*Camera().ViewMatrix() * *Camera().ProjectionMatrix());
            box.IncludePoint(clip.XYZ() / clip.w);
        }
        return box;
    }

    // A placement takes the corners elsewhere: with the inverse view matrix, a box given in view
    // space yields its corners in the world.
    static std::vector<vec3f> Corners(const SBox3& box, const mat4f& placement = {}) {
        std::vector<vec3f> corners;
        for (int i = 0; i < SBox3::kCornerCount; ++i)
            corners.push_back(TransformPoint(vec3f(box[i]), placement));
        return corners;
    }
};
// False gives the orthographic camera and true the perspective one.
INSTANTIATE_TEST_SUITE_P(Cameras, Viewing, testing::Bool());

TEST_P(Viewing, ThePlanesTouchTheBoxUnlessTheRatioForbids) {
    const SBox3 box({-2, -1, -3}, {4, 2, 1});
    ASSERT_TRUE(ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), vec3f(box.mMin), vec3f(box.mMax), 1, 1000));
    EXPECT_NEAR(Seen(Corners(box)).mMin.z, 0, 1e-4);
    EXPECT_NEAR(Seen(Corners(box)).mMax.z, 1, 1e-4);

    // The sphere of radius 90 about the origin reaches behind the eye, which is 22.4 away. The far
    // plane comes to 112.4, and a perspective then keeps its near plane at 112.4 / 50 = 2.2. A
    // parallel view needs no such limit and spans the whole diameter of 180.
    ASSERT_TRUE(ViewHelper::AdjustEnclosingSphereNearAndFarClippingPlanes(Camera(), {-90, 0, 0}, {90, 0, 0}, 1, 50));
    if (IsPerspective())
        EXPECT_NEAR(Camera().FarDistance() / Camera().NearDistance(), 50, 0.01);
    else
        EXPECT_NEAR(Camera().FarDistance() - Camera().NearDistance(), 180, 0.01);

    // This box is given in view space, so its z values of 5 and 9 become the distances of the
    // planes directly.
    ASSERT_TRUE(ViewHelper::FitNearFarToBox(Camera(), {{0, 0, 5}, {1, 1, 9}}, false));
    EXPECT_NEAR(Camera().NearDistance(), 5, 1e-4);
    EXPECT_NEAR(Camera().FarDistance(), 9, 1e-4);
    EXPECT_NEAR(Camera().AspectRatio(), 1.5f, 1e-5);
}

TEST_P(Viewing, AFlatBoxGetsATenthOfTheTargetDistanceOnEachSideAndAnEmptyOneNothing) {
    const vec3f point(1, 2, 3);
    const float distance = Dot(Camera().ViewDirection(), point - Camera().Position());
    // The spare depth is a tenth of the target distance or, for a camera that has none, of the
    // distance to the point. That is (30 + 48 + 460) / 22.36 = 24.06 here, and in the second case
    // the planes would stand at 21.65 and 26.47.
    const float spare = Camera().TargetDistance() > 0 ? 0.1f * Camera().TargetDistance() : 0.1f * distance;
    ASSERT_TRUE(ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), point, point, 1, 1000));
    EXPECT_NEAR(Camera().NearDistance(), distance - spare, 1e-3);
    EXPECT_NEAR(Camera().FarDistance(), distance + spare, 1e-3);

    // A minimum above the maximum is an empty box, and a range scale of 0 leaves no depth. The far
    // plane must stay where the last successful call put it.
    EXPECT_FALSE(ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), {0, 0, 1}, {1, 1, 0}, 1, 1000));
    EXPECT_FALSE(ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), point, point, 0, 1000));
    EXPECT_NEAR(Camera().FarDistance(), distance + spare, 1e-3);
}

// A reflection is drawn through a view that mirrors; moving such a camera must not turn its picture back.
TEST_P(Viewing, FittingACameraWhoseViewMirrorsKeepsThePictureMirrored) {
    const auto mirrored =
        Make<ARenderCamera>(*Camera().ViewMatrix() * mat4f::Scaling({-1, 1, 1}), *Camera().ProjectionMatrix());
    UseCamera(mirrored);
    // The side vector is taken from the mirrored camera, once it is in use, and the same world
    // vector serves before and after the fit.
    const vec3f center(2, 1, -3), side = Camera().SideVector();
    const auto rightward = [&] { return PixelOf(center + side).x - PixelOf(center).x; };
    // Just the sign of this counts: the product with a later value is positive as long as the
    // picture still runs the same way. Its size changes with the distance of the camera.
    const float before = rightward();

    ASSERT_TRUE(ViewHelper::AdjustLocationToSeeSphere(Camera(), center, 2, 1, 1, 1000));
    EXPECT_GT(rightward() * before, 0);
    EXPECT_TRUE(Mirrors(*Camera().ViewMatrix()));
    if (!IsPerspective()) {
        ASSERT_TRUE(ViewHelper::FitToBox(Camera(), {{-3, -2, 5}, {3, 2, 15}}, false));
        EXPECT_GT(rightward() * before, 0);
    }
}

// Neither the spare depth nor the size that stands in for a flat thing may reach from behind a perspective's eye into
// its view; a parallel view sees along its axis both ways, so its planes hold what lies behind the eye like the rest.
TEST_P(Viewing, SomethingWhollyBehindTheEyeChangesAPerspectiveNothingAndAParallelViewHoldsIt) {
    const vec3f back = -Camera().ViewDirection(), eye = Camera().Position();
    // Min and max put the corners in order, since the components of the view direction have
    // different signs.
    const SBox3 behind(vec3d(Min(eye + back * 1, eye + back * 9)), vec3d(Max(eye + back * 1, eye + back * 9)));
    // A copy, taken before both calls below, so the final comparison in perspective covers the box
    // as well as the point.
    const mat4f before = *Camera().ProjectionMatrix();
    ASSERT_TRUE(
        ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), vec3f(behind.mMin), vec3f(behind.mMax), 3, 1000));
    if (!IsPerspective()) {
        // A spare of the box's own depth on each side leaves it the middle third of the depths.
        EXPECT_NEAR(Seen(Corners(behind)).mMin.z, 1.0 / 3, 1e-3);
        EXPECT_NEAR(Seen(Corners(behind)).mMax.z, 2.0 / 3, 1e-3);
    }

    // A sphere of radius 0 just 0.05 behind the eye: the depth that stands in for its missing size
    // would reach past the eye to the front.
    const vec3f point = eye + back * 0.05f;
    ASSERT_TRUE(ViewHelper::AdjustSphereNearAndFarClippingPlanes(Camera(), point, 0, 1, 1000));
    if (IsPerspective()) {
        EXPECT_EQ(mat4f(*Camera().ProjectionMatrix()), before);
    } else {
        EXPECT_GT(Seen({point}).mMin.z, 0);
        EXPECT_LT(Seen({point}).mMax.z, 1);
    }
}

// A perspective projection cannot hold a depth range thinner than about a millionth, so one fitted to something that
// thin, or to a sphere so small that the camera stands as near as that, must still show it or be refused.
using ThinDepth = WorldTest;
TEST_F(ThinDepth, PlanesFittedToWhatIsTooThinForAPerspectiveShowItOrAreRefused) {
    mat4f view, projection;
    // The eye is at the origin and looks along z, so the depth of a point is simply its z.
    ADevMatrix::ComputeViewMatrix<float>(view, {}, {0, 0, 1}, {0, 1, 0});
    ADevMatrix::ComputeFOVProjection(projection, 0.8f, 1.5f, 1.0f, 100.0f, true);
    const vec3f ahead(0, 0, 10);
    // Accepts either outcome, but nothing between them: a fit that has the point within the
    // depths, or a refusal that leaves both matrices exactly as they were.
    const auto shows = [&](bool fitted, const IRenderCamera& camera) {
        const float depth = ProjectPoint(ahead, *camera.ViewMatrix() * *camera.ProjectionMatrix()).z;
        return fitted ? depth >= 0 && depth <= 1
                      : *camera.ViewMatrix() == view && *camera.ProjectionMatrix() == projection;
    };
    const auto box = Make<ARenderCamera>(view, projection);
    // Floats near 10 lie about 9.5e-7 apart, so 10.0000005f is stored as the next one above 10.
    // The box is thus as thin as it can be without being flat.
    EXPECT_TRUE(
        shows(ViewHelper::AdjustBoxNearAndFarClippingPlanes(*box, {-1, -1, 10}, {1, 1, 10.0000005f}, 1, 1000), *box));
    // A fresh camera, because the one above may have been changed by its fit.
    const auto sphere = Make<ARenderCamera>(view, projection);
    EXPECT_TRUE(shows(ViewHelper::AdjustLocationToSeeSphere(*sphere, ahead, 1e-7f, 1, 1, 1000), *sphere));
}

using UnitPerPixel = WorldTest;

TEST_F(UnitPerPixel, PixelsFromTheTopLeftLandOnClipSpaceAndDepthOnItsMiddle) {
    // The view starts out as something other than the identity, to show that the call overwrites
    // it.
    mat4f projection, view = mat4f::Scaling(3);
    ViewHelper::RetrieveUnitPerPixelMatrices(projection, view, 200, 100, Device());
    EXPECT_EQ(view, mat4f());
    // For 200 x 100 pixels, (100, 25, -1) gives x = 100 / 100 - 1 = 0, y = 1 - 25 / 50 = 0.5 and z
    // = (-1 + 1) / 2 = 0. Rows count downwards while clip space counts upwards, hence the change
    // of sign in y.
    const std::pair<vec3f, vec3f> cases[] = {
        {{0, 0, 0}, {-1, 1, 0.5f}}, {{200, 100, 1}, {1, -1, 1}}, {{100, 25, -1}, {0, 0.5f, 0}}};
    for (const auto& [pixel, clip] : cases) {
        const vec4f mapped = vec4f(pixel, 1) * (view * projection);
        EXPECT_LT(Length(mapped.XYZ() / mapped.w - clip), 1e-6f) << pixel.x << ", " << pixel.y;
    }
}

TEST_P(Viewing, ASphereJustFillsTheNarrowerSideOfTheView) {
    const vec3f center(30, -4, 7);
    ASSERT_TRUE(ViewHelper::AdjustLocationToSeeSphere(Camera(), center, 3, 1, 1, 1000));

    // The circle lies in the plane of the up and view directions, so it holds the highest and
    // lowest points seen as well as the nearest and farthest. It must touch -1 and 1 in y, since
    // the height is the narrower side, and 0 and 1 in depth, while x stays 0.
    std::vector<vec3f> greatCircle;
    for (float angle = 0; angle < kTwoPi<float>; angle += 0.01f)
        greatCircle.push_back(center +
                              (Camera().UpVector() * std::sin(angle) + Camera().ViewDirection() * std::cos(angle)) * 3);
    const SBox3 seen = Seen(greatCircle);
    EXPECT_TRUE(IsNear(seen.mMin, {0, -1, 0}, 1e-3) && IsNear(seen.mMax, {0, 1, 1}, 1e-3));
}

TEST_P(Viewing, OnlyAParallelViewFitsABoxAndRefusalsLeaveTheCameraAlone) {
    // The product changes if either matrix does, short of two changes that cancel, so one
    // comparison covers the whole camera.
    const mat4f before = *Camera().ViewMatrix() * *Camera().ProjectionMatrix();
    // Refused in turn: a box without depth, one without width, a sphere with a factor of 0, an
    // enclosing box turned inside out, and a range whose ends coincide.
    EXPECT_FALSE(ViewHelper::FitToBox(Camera(), {{0, 0, 5}, {1, 1, 5}}, true));
    EXPECT_FALSE(ViewHelper::FitToBox(Camera(), {{0, 0, 5}, {0, 1, 6}}, false));
    EXPECT_FALSE(ViewHelper::AdjustLocationToSeeSphere(Camera(), {}, 3, 1, 0, 1000));
    EXPECT_FALSE(ViewHelper::AdjustLocationToSeeEnclosingSphere(Camera(), {1, 1, 1}, {}, 1, 1, 1000));
    EXPECT_FALSE(ViewHelper::SetRange(Camera(), {3, 3}));
    EXPECT_EQ(*Camera().ViewMatrix() * *Camera().ProjectionMatrix(), before);

    // The box is 6 wide and 2 high. Keeping the aspect of 1.5 makes the view 6 / 1.5 = 4 high, so
    // the box fills the width but reaches just from -0.5 to 0.5 in y.
    const SBox3 box({1, 2, 5}, {7, 4, 9});
    // The corners go to the world through the view as it is before the fit; afterwards the inverse
    // matrix may be another one.
    const auto corners = Corners(box, Camera().InverseViewMatrix());
    ASSERT_EQ(ViewHelper::FitToBox(Camera(), box, true), !IsPerspective());
    if (IsPerspective()) return;
    EXPECT_TRUE(IsNear(Seen(corners).mMin, {-1, -0.5, 0}, 1e-4) && IsNear(Seen(corners).mMax, {1, 0.5, 1}, 1e-4));

    // Flipping mirrors x, so a corner at the left border, -1, turns up at the right one, 1.
    ViewHelper::FlipHandedness(Camera());
    EXPECT_NEAR(Seen({corners[0]}).mMin.x, 1, 1e-4);
}

TEST_P(Viewing, UnboundedOrUndefinedInputsAndRatiosThatLeaveNoDepthAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const mat4f before = *Camera().ViewMatrix() * *Camera().ProjectionMatrix();
    struct Planes {
        vec3f min, max;
        float rangeScale, maxRatio;
    };
    // Each case spoils a single argument and leaves the others usable, so a refusal can be traced
    // to that one.
    for (const auto& [min, max, rangeScale, maxRatio] :
         {Planes{{nan, 0, 0}, {1, 1, 1}, 1, 1000}, Planes{{0, 0, 0}, {1, 1, nan}, 1, 1000},
          Planes{{0, 0, 0}, {inf, 1, 1}, 1, 1000}, Planes{{0, 0, 0}, {1, 1, 1}, inf, 1000}})
        EXPECT_FALSE(ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), min, max, rangeScale, maxRatio))
            << min.x << " " << max.x << " " << max.z << " " << rangeScale;
    struct Sphere {
        vec3f center;
        float radius, distanceScale;
    };
    for (const auto& [center, radius, distanceScale] :
         {Sphere{{nan, 0, 0}, 3, 1}, Sphere{{0, inf, 0}, 3, 1}, Sphere{{}, inf, 1}})
        EXPECT_FALSE(ViewHelper::AdjustLocationToSeeSphere(Camera(), center, radius, distanceScale, 1, 1000))
            << center.x << " " << center.y << " " << radius;
    // A sphere so small that its depth rounds to nothing leaves a parallel view no planes to set.
    if (!IsPerspective()) {
        // 1e-45f is stored as the smallest float above zero, and a tenth of it rounds to 0, so
        // near and far would coincide.
        EXPECT_FALSE(ViewHelper::AdjustLocationToSeeSphere(Camera(), {}, 1e-45f, 1, 0.1f, 1000));
    }
    EXPECT_FALSE(ViewHelper::FitToBox(Camera(), {{0, 0, 5}, {1, inf, 6}}, false));
    EXPECT_FALSE(ViewHelper::FitToBox(Camera(), {{0, 2, 5}, {1, 1, 6}}, true));
    // One check after the whole series is enough, as a single call that let a value through would
    // have left its mark on the matrices.
    EXPECT_EQ(*Camera().ViewMatrix() * *Camera().ProjectionMatrix(), before);

    // Only a perspective camera has a ratio to keep, and only one of more than 1 leaves depth between the planes.
    for (const float maxRatio : {nan, 0.5f, 1.0f}) {
        // The parallel camera accepts the fit whatever the ratio. In the call after it the
        // distance scale is not a number either, and that too is no obstacle to a parallel view.
        EXPECT_EQ(ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), {0, 0, 0}, {1, 1, 1}, 1, maxRatio),
                  !IsPerspective());
        EXPECT_EQ(ViewHelper::AdjustLocationToSeeSphere(Camera(), {}, 3, nan, 1, maxRatio), !IsPerspective());
        // Holds on both paths: after a refusal the earlier matrices are still there, and after a
        // fit the new ones must be usable.
        EXPECT_TRUE(IsFinite(*Camera().ViewMatrix() * *Camera().ProjectionMatrix()));
        EXPECT_LT(Camera().NearDistance(), Camera().FarDistance());
    }
}

// Something that reaches behind the eye puts the near plane at the far one over the ratio; with a ratio that large the
// two planes get the same depth in single precision, and every point of the view would be drawn at the far plane.
TEST_P(Viewing, ARatioSoLargeThatTheNearPlaneFallsOnTheEyeIsRefusedInPerspective) {
    const vec3f eye = Camera().Position(), reach(3, 3, 3);
    const mat4f before = *Camera().ProjectionMatrix();
    // The box of 3 units around the eye puts the far plane at about 4.6. Even a ratio of 1e9
    // brings the near plane to 4.6e-9, far below the step of 4.8e-7 between floats at 4.6, so far
    // minus near rounds to far.
    for (const float maxRatio : {std::numeric_limits<float>::infinity(), 1e30f, 1e9f}) {
        const bool fitted =
            ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), eye - reach, eye + reach, 1, maxRatio);
        EXPECT_EQ(fitted, !IsPerspective()) << maxRatio;
        if (IsPerspective()) {
            EXPECT_EQ(mat4f(*Camera().ProjectionMatrix()), before) << maxRatio;
        }
        EXPECT_LT(Camera().NearDistance(), Camera().FarDistance()) << maxRatio;
    }
    // So too for planes set as they are asked for.
    EXPECT_EQ(ViewHelper::SetRange(Camera(), {1e-30f, 1}), !IsPerspective());
    EXPECT_LT(Camera().NearDistance(), Camera().FarDistance());
}

TEST_P(Viewing, FiniteInputsTooLargeToFitAreRefusedOrFittedFinitely) {
    // Each is finite, or unbounded only where a range ends, but the depth or the range that it asks for is not.
    const auto fittedFinitely = [&](bool fitted) {
        return !fitted || IsFinite(*Camera().ViewMatrix() * *Camera().ProjectionMatrix());
    };
    // Just below the largest float, about 3.4e38. The box from -kHuge to kHuge would be 6e38 wide,
    // which overflows.
    constexpr float kHuge = 3e38f;
    EXPECT_TRUE(fittedFinitely(ViewHelper::AdjustBoxNearAndFarClippingPlanes(Camera(), {-kHuge, -kHuge, -kHuge},
                                                                             {kHuge, kHuge, kHuge}, 1, 1000)));
    EXPECT_TRUE(fittedFinitely(ViewHelper::SetRange(Camera(), {1, std::numeric_limits<float>::infinity()})));
    // Near times far overflows in perspective, and far less near in a parallel view.
    EXPECT_TRUE(fittedFinitely(ViewHelper::SetRange(Camera(), {1e20f, 1e30f})));
    // The width of this range overflows as well. Either answer will do, but an accepted range must
    // still have near before far.
    if (ViewHelper::SetRange(Camera(), {-kHuge, kHuge})) {
        EXPECT_LT(Camera().NearDistance(), Camera().FarDistance());
    }
}

TEST_P(Viewing, ASphereTooLargeToStandBackFromIsRefused) {
    // Takes copies of the matrices, since a comparison through the camera's own pointers would see
    // the changed state on both sides.
    const auto stance = [&] {
        return std::tuple(mat4f(*Camera().ViewMatrix()), mat4f(*Camera().ProjectionMatrix()),
                          Camera().TargetDistance());
    };
    // The distance, or the width, that the first radius asks for exceeds the largest float; the second leaves a
    // perspective camera a finite place to stand, but no far plane.
    for (const float radius : {2e38f, 1e38f}) {
        const auto before = stance();
        if (ViewHelper::AdjustLocationToSeeSphere(Camera(), {}, radius, 1, 1, 1000))
            EXPECT_TRUE(IsFinite(*Camera().ViewMatrix() * *Camera().ProjectionMatrix())) << radius;
        else
            EXPECT_EQ(stance(), before) << radius;
    }
    // Keeping the aspect of the view widens a side of the box beyond the largest float.
    const auto before = stance();
    // The box is 3e38 wide and high, and an aspect of 1.5 would ask for a width of 4.5e38.
    constexpr float kHalf = 1.5e38f;
    EXPECT_FALSE(ViewHelper::FitToBox(Camera(), {{-kHalf, -kHalf, 5}, {kHalf, kHalf, 6}}, true));
    EXPECT_EQ(stance(), before);
}

// A perspective camera stands on the far side of the sphere for a negative scale, and would look away from it.
TEST_P(Viewing, AFittedCameraHasTheSphereAheadOrIsLeftAlone) {
    const vec3f center(2, 1, -3);
    for (const float distanceScale : {0.5f, 0.0f, -1.0f}) {
        // Taken anew for each scale, because a fit that succeeded has moved the camera.
        const mat4f before = *Camera().ViewMatrix() * *Camera().ProjectionMatrix();
        if (ViewHelper::AdjustLocationToSeeSphere(Camera(), center, 2, distanceScale, 1, 1000))
            EXPECT_GE(Dot(center - Camera().Position(), Camera().ViewDirection()), 0) << distanceScale;
        else
            EXPECT_EQ(*Camera().ViewMatrix() * *Camera().ProjectionMatrix(), before) << distanceScale;
    }
}

TEST_P(Viewing, UnitPerPixelMatricesPutPixelsOnTheTarget) {
    mat4f projection, view;
    // The size given is that of the target, so a point's x and y come out as its own pixel: (30.5,
    // 12.25) lands at 30.5 / 48 - 1 = -0.36 and 1 - 12.25 / 32 = 0.62 in clip space, and PixelOf
    // turns that back.
    ViewHelper::RetrieveUnitPerPixelMatrices(projection, view, 96, 64, Device());
    UseCamera(Make<ARenderCamera>(view, projection));
    for (const vec3f point : {vec3f(0, 0, -1), {96, 64, 1}, {30.5f, 12.25f, 0}}) {
        const vec4f clip = vec4f(point, 1) * (view * projection);
        EXPECT_TRUE(IsNear(clip.XYZ() / clip.w, {point.x / 48 - 1, 1 - point.y / 32, (point.z + 1) / 2}, 1e-6f));
        EXPECT_TRUE(IsNear(PixelOf(point), point.XY(), 1e-3f)) << point.x;
    }
}

TEST_P(Viewing, ADraggedPointStaysUnderTheMouse) {
    const vec3f point(1, 0, 2), up(0, 1, 0), axis(2, 0, 1);
    // The drag starts away from the point's own pixel. What has to carry over is the movement, so
    // the checks compare the point's pixel before and after.
    const vec2f from(10, 12), move(9, -4);
    vec3f translation;

    ASSERT_TRUE(InteractionHelper::MousePlaneTranslation(Context(), from, from + move, point, up, translation));
    EXPECT_TRUE(IsNear(PixelOf(point + translation), PixelOf(point) + move, 1e-2f));
    // The plane's normal is the y axis, so a move within the plane leaves y alone.
    EXPECT_NEAR(translation.y, 0, 1e-4);

    ASSERT_TRUE(InteractionHelper::MousePanTranslation(Context(), from, from + move, point, translation));
    EXPECT_TRUE(IsNear(PixelOf(point + translation), PixelOf(point) + move, 1e-2f));
    // Panning keeps the depth: the translation has no part along the view direction.
    EXPECT_NEAR(Dot(translation, Camera().ViewDirection()), 0, 1e-4);

    float t = 0;
    // The parameter counts lengths of the axis, not units. The axis is 2.24 long, so t = 1.5
    // stands for a move of 3.35 units.
    const vec2f to = PixelOf(point + axis * 1.5f);
    EXPECT_TRUE(
        InteractionHelper::MouseAxisTranslation(Context(), PixelOf(point), to, point, axis, {-2, 2}, translation, t));
    EXPECT_NEAR(t, 1.5f, 1e-3);
    // The same drag with the range cut to 0 to 1: the 1.5 that it asks for lies outside, and the
    // call reports so.
    EXPECT_FALSE(
        InteractionHelper::MouseAxisTranslation(Context(), PixelOf(point), to, point, axis, {0, 1}, translation, t));
}

// A host far from the origin gives the camera its exact view and draws in the eye's locale, where the points it drags
// are given. Pixels here come from the context's own view and projection, which take that locale's coordinates.
TEST_P(Viewing, InTheContextsLocaleADraggedPointStaysUnderTheMouse) {
    GridLocaleStrategy locales;
    // At 3e7 neighbouring floats are 2 apart, too coarse for the offsets of this scene. The
    // positions are therefore doubles until a locale near the eye has been subtracted.
    const vec3d far(3e7, -2e7, 1e7), eye = far + vec3d(6, 8, -20);
    mat4d view;
    ADevMatrix::ComputeViewMatrix<double>(view, eye, {-6, -8, 20}, {0, 1, 0});
    const auto camera = Make<ARenderCamera>();
    // The copy brings the projection along; the view is then replaced by the exact one, together
    // with the locale it is meant for.
    camera->Copy(Camera());
    ALocale* const locale = locales.GetLocale(eye);
    camera->ViewMatrix(view, locale);
    UseCamera(camera);
    Context().Locale(locale);
    // Half the target's size, 48 and 32, turns clip coordinates into pixels, with y reversed
    // because rows count downwards.
    const auto pixelOf = [&](const vec3f& local) {
        const vec4f clip = vec4f(local, 1) * *Context().ViewProjMatrix();
        return vec2f((clip.x / clip.w + 1) * 48, (1 - clip.y / clip.w) * 32);
    };

    const vec3f point(locale->LocalPoint(far + vec3d(1, 0, 2))), up(0, 1, 0), axis(2, 0, 1);
    // Here the drag starts on the point's own pixel, so the point has to end at from + move
    // itself.
    const vec2f from = pixelOf(point), move(9, -4);
    vec3f translation;
    ASSERT_TRUE(InteractionHelper::MousePanTranslation(Context(), from, from + move, point, translation));
    EXPECT_TRUE(IsNear(pixelOf(point + translation), from + move, 1e-2f));
    ASSERT_TRUE(InteractionHelper::MousePlaneTranslation(Context(), from, from + move, point, up, translation));
    EXPECT_TRUE(IsNear(pixelOf(point + translation), from + move, 1e-2f));

    float t = 0;
    ASSERT_TRUE(InteractionHelper::MouseAxisTranslation(Context(), from, pixelOf(point + axis * 1.5f), point, axis,
                                                        {-2, 2}, translation, t));
    EXPECT_NEAR(t, 1.5f, 1e-3);
}

// The eye ray of a corner pixel is as long as the depth range, which in perspective ends well before the far plane.
TEST_P(Viewing, APointSeenNearTheFarPlaneInACornerCanBeDragged) {
    const vec2f corner(2, 2), move(3, 1);
    vec3f nearPoint, farPoint;
    InteractionHelper::GetEyeRay(Context(), corner, nearPoint, farPoint);
    const vec3f ahead = Camera().ViewDirection();
    // 95 percent of the range from 1 to 100 is a depth of 94.05 beyond the near plane.
    const float depth = 0.95f * (Camera().FarDistance() - Camera().NearDistance());
    // The ray slants away from the view direction, so the wanted depth is divided by the ray's own
    // forward part to find how far along it the point lies.
    const vec3f point = nearPoint + (farPoint - nearPoint) * (depth / Dot(farPoint - nearPoint, ahead));

    vec3f translation;
    ASSERT_TRUE(InteractionHelper::MousePanTranslation(Context(), corner, corner + move, point, translation));
    EXPECT_TRUE(IsNear(PixelOf(point + translation), corner + move, 1e-2f));
    // With the view direction as its normal the plane faces the viewer, so this drag too moves the
    // point at a constant depth.
    ASSERT_TRUE(InteractionHelper::MousePlaneTranslation(Context(), corner, corner + move, point, ahead, translation));
    EXPECT_TRUE(IsNear(PixelOf(point + translation), corner + move, 1e-2f));
}

TEST_P(Viewing, RotationFollowsTheMouseAroundAnyCentreButNotOnIt) {
    vec3f nearPoint, farPoint;
    InteractionHelper::GetEyeRay(Context(), {0, 0}, nearPoint, farPoint);
    // A fifth of the way along the ray through pixel (0, 0), so the centre of the turn is seen in
    // the corner of the picture and not in its middle.
    const vec3f center = Lerp(nearPoint, farPoint, 0.2f), axis(0, 1, 0);
    const vec2f from = PixelOf(center + vec3f(0, 0, -3));
    // The offset (0, 0, -3) turned about the y axis until it points to (3 sin 0.4, 0, -3 cos 0.4).
    // By the right-hand rule that is a turn of -0.4.
    const vec2f to = PixelOf(center + vec3f(3 * std::sin(0.4f), 0, -3 * std::cos(0.4f)));

    float angle = 0;
    ASSERT_TRUE(InteractionHelper::MouseAxisRotation(Context(), from, to, center, axis, angle));
    EXPECT_NEAR(angle, -0.4f, 1e-3);
    // Half a pixel from the centre the mouse gives no usable direction to measure an angle from,
    // so the call refuses.
    EXPECT_FALSE(InteractionHelper::MouseAxisRotation(Context(), {0.5f, 0}, to, center, axis, angle));
}

TEST_P(Viewing, TheEyeRayRunsThroughItsPixelFromTheNearToTheFarPlane) {
    for (const vec2f pixel : {vec2f(0, 0), {48, 32}, {95.5f, 7.25f}, {13, 63}}) {
        vec3f nearPoint, farPoint;
        InteractionHelper::GetEyeRay(Context(), pixel, nearPoint, farPoint);
        const SBox3 seen = Seen({nearPoint});
        EXPECT_TRUE(IsNear(PixelOf(nearPoint), pixel, 1e-2f) && IsNear(PixelOf(farPoint), pixel, 1e-2f)) << pixel.x;
        EXPECT_NEAR(seen.mMin.z, 0, 1e-4);
        // The far end is compared with the far plane in the parallel view alone, because a slanted
        // ray in perspective stops short of it.
        if (!IsPerspective()) {
            EXPECT_NEAR(Seen({farPoint}).mMin.z, 1, 1e-4);
        }
    }
}

// A tile of a poster, or a jittered frame, draws through a projection moved off the centre of the view.
TEST_P(Viewing, TheEyeRayOfAnOffCentreProjectionRunsThroughItsPixelAndADraggedPointFollows) {
    const auto camera = Make<ARenderCamera>();
    // The change is made on a copy, so the projection that is being reframed stays intact while it
    // is read.
    camera->Copy(Camera());
    camera->ProjectionMatrix(
        Make<SharedMatrix>(ReframedProjection(*Camera().ProjectionMatrix(), {3, 3}, {-1.5, 0.75})).Get());
    UseCamera(camera);
    for (const vec2f pixel : {vec2f(0, 0), {48, 32}, {95.5f, 7.25f}}) {
        vec3f nearPoint, farPoint;
        InteractionHelper::GetEyeRay(Context(), pixel, nearPoint, farPoint);
        EXPECT_TRUE(IsNear(PixelOf(nearPoint), pixel, 1e-2f) && IsNear(PixelOf(farPoint), pixel, 1e-2f)) << pixel.x;
        EXPECT_NEAR(Seen({nearPoint}).mMin.z, 0, 1e-4) << pixel.x;
    }

    const vec3f point(1, 0, 2);
    const vec2f from(10, 12), move(9, -4);
    vec3f translation;
    ASSERT_TRUE(InteractionHelper::MousePanTranslation(Context(), from, from + move, point, translation));
    EXPECT_TRUE(IsNear(PixelOf(point + translation), PixelOf(point) + move, 1e-2f));
}

TEST_P(Viewing, AQuarterTurnOfTheMouseIsAQuarterTurnEitherWay) {
    const vec3f center(1, -2, 3), axis = Camera().ViewDirection();
    // The axis points into the picture, so the angle is seen around this pixel. Rows count
    // downwards, which makes (0, -10) the place above it: from the right to the top is a positive
    // quarter turn, and from the right to the bottom a negative one rather than three quarters.
    const vec2f hub = PixelOf(center);
    float angle = 0;
    ASSERT_TRUE(
        InteractionHelper::MouseAxisRotation(Context(), hub + vec2f(10, 0), hub + vec2f(0, -10), center, axis, angle));
    EXPECT_NEAR(angle, kPi<float> / 2, 1e-3);
    ASSERT_TRUE(
        InteractionHelper::MouseAxisRotation(Context(), hub + vec2f(10, 0), hub + vec2f(0, 10), center, axis, angle));
    EXPECT_NEAR(angle, -kPi<float> / 2, 1e-3);
}

TEST_P(Viewing, ATranslationEndsInFrontOfTheViewer) {
    const vec3f ahead = Camera().ViewDirection(), point = Camera().Position() + ahead * 5;
    vec3f translation = ahead * -10;
    float scale = -1;
    ASSERT_TRUE(InteractionHelper::ClipTranslationByNearPlane(Context(), point, translation, scale));
    // The point is 5 ahead and would move back by 10. A scale of 0.5 ends it at depth 5 - 5 = 0,
    // level with the eye, and 0.4 at 5 - 4 = 1, on the near plane of the parallel view.
    EXPECT_NEAR(scale, IsPerspective() ? 0.5f : 0.4f, 1e-3);

    // One unit behind the eye. A move of one unit forward ends level with the eye and is refused,
    // while a move further back is accepted but cut down to nothing.
    const vec3f behind = Camera().Position() - ahead;
    translation = ahead;
    EXPECT_FALSE(InteractionHelper::ClipTranslationByNearPlane(Context(), behind, translation, scale));
    translation = -ahead;
    EXPECT_TRUE(InteractionHelper::ClipTranslationByNearPlane(Context(), behind, translation, scale));
    EXPECT_EQ(translation, vec3f());
}

TEST(InteractionHelper, TellsWhyLinesAndPlanesDoNotMeet) {
    using enum InteractionHelper::EResult;
    const vec3f o, x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    vec3f a, b;
    float s = 0, t = 0;
    EXPECT_EQ(InteractionHelper::ComputeLineLineClosestApproach(o, x, y, x, s, t), Parallel);
    EXPECT_EQ(InteractionHelper::ComputeLineLineClosestApproach(o, o, y, x, s, t), NoDirection);
    // This overload takes two points for each line, where the one above takes a point and a
    // direction. The second line runs from (3, 2, 1) by (0, -1, 0) and passes the x axis at t = 2,
    // in (3, 0, 1), one unit from (3, 0, 0).
    EXPECT_EQ(InteractionHelper::ComputeLineLineClosestApproach(o, x, {3, 2, 1}, {3, 1, 1}, a, s, b, t), Done);
    EXPECT_TRUE(a == x * 3 && b == x * 3 + z && t == 2);

    // Line and plane in three relations: the line lies in the plane, it runs beside it at a
    // distance of 1, or it meets it two units from o, beyond the segment that ends at x.
    EXPECT_EQ(InteractionHelper::IntersectLineAndPlane(o, x, y, 0, a, t), Degenerate);
    EXPECT_EQ(InteractionHelper::IntersectLineAndPlane(o, x, y, 1, a, t), Parallel);
    EXPECT_EQ(InteractionHelper::IntersectLineAndPlane(o, x, x, -2, a, t), BeyondSegment);
    EXPECT_EQ(InteractionHelper::ComputeAngleOnPlane(x, x, y, s), Degenerate);
}

// Lines 3 cm long in a scene measured in metres meet at right angles as much as lines 3 m long do.
TEST(InteractionHelper, WhetherLinesAreParallelDependsOnTheirAngleNotOnTheirLength) {
    using enum InteractionHelper::EResult;
    for (const float length : {100.0f, 1.0f, 0.03f, 0.002f}) {
        // The lines are nearest to each other at (1, 0, 0) and (1, 0, 3) whatever the length,
        // while s and t grow as it shrinks: for 0.002 they are 500 and -1000. The points are
        // compared for that reason.
        const vec3f p(0, 0, 0), d(length, 0, 0), q(1, 2, 3), e(0, length, 0);
        float s = 0, t = 0;
        ASSERT_EQ(InteractionHelper::ComputeLineLineClosestApproach(p, d, q, e, s, t), Done) << length;
        EXPECT_TRUE(IsNear(p + d * s, {1, 0, 0}, 1e-4f) && IsNear(q + e * t, {1, 0, 3}, 1e-4f)) << length;
        EXPECT_EQ(InteractionHelper::ComputeLineLineClosestApproach(p, d, q, d * 2.0f, s, t), Parallel) << length;
    }
}

TEST(SymbolSetHelper, PacksEachImageIntoItsCellAndLeavesTheRestClear) {
    std::vector<std::vector<std::uint8_t>> pixels;
    std::vector<const std::uint8_t*> images;
    // Image i is filled with the value i, so a byte in the texture tells where it came from. The
    // pointers stay good when the outer vector grows, as moving a vector keeps its buffer.
    for (int i = 1; i <= 7; ++i)
        images.push_back(pixels.emplace_back(14 * 6, i).data());

    std::vector<std::uint8_t> texture;
    vec2i size;
    ASSERT_TRUE(SymbolSetHelper::ComposeTexture(images, {14, 6}, 1, texture, size));
    // With its border of 1 on each side a cell is 16 x 8. Seven of them go into 4 columns and 2
    // rows, and the eighth cell stays empty.
    ASSERT_EQ(size, vec2i(64, 16));
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            // The number of the image that owns the pixel: (20, 3) gives 0 * 4 + 1 + 1 = 2. The
            // remainders below are 0 in the first and last column and row of a cell, which are its
            // border.
            const int image = y / 8 * 4 + x / 16 + 1;
            const bool isInk = image <= 7 && x % 16 % 15 != 0 && y % 8 % 7 != 0;
            ASSERT_EQ(texture[y * size.x + x], isInk ? image : 0) << x << ", " << y;
        }
    }

    EXPECT_FALSE(SymbolSetHelper::ComposeTexture({}, {14, 6}, 1, texture, size));
    EXPECT_FALSE(SymbolSetHelper::ComposeTexture(images, {0, 6}, 1, texture, size));
    // 60000 x 60000 is 3.6e9 pixels for a single image, more than an int can count.
    EXPECT_FALSE(SymbolSetHelper::ComposeTexture(images, {60000, 60000}, 0, texture, size));

    const UString* const names[] = {"a"_id, "b"_id};
    EXPECT_EQ(SymbolSetHelper::CreateUniformAtlas(nullptr, {16, 8}, names)->Charts().size(), 2u);
}

TEST(SymbolSetHelper, AMissingImageLeavesItsCellClear) {
    const std::vector<std::uint8_t> ink(4 * 4, 9);
    const std::uint8_t* const images[] = {ink.data(), nullptr, ink.data()};
    std::vector<std::uint8_t> texture;
    vec2i size;
    ASSERT_TRUE(SymbolSetHelper::ComposeTexture(images, {4, 4}, 0, texture, size));
    // Three cells of 4 x 4 go into 2 columns and 2 rows. The missing image is the upper right one
    // and the unused cell lies below it, so the ink fills exactly the left half.
    ASSERT_EQ(size, vec2i(8, 8));
    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            ASSERT_EQ(texture[y * size.x + x], x < 4 ? 9 : 0) << x << ", " << y;
}

TEST(SymbolSetHelper, PacksSquareSetsByteForByte) {
    struct Case {
        int count, side, border;
        vec2i textureSize;
    };
    // Seven cells of 16 take 4 columns and 2 rows. Five cells of 10 + 2 = 12 fit in one row of 60,
    // with 4 columns of pixels left over on the right and 4 rows below.
    for (const auto& [count, side, border, textureSize] : {Case{7, 16, 0, {64, 32}}, Case{5, 10, 1, {64, 16}}}) {
        std::vector<std::vector<std::uint8_t>> pixels;
        std::vector<const std::uint8_t*> images;
        for (int i = 0; i < count; ++i) {
            auto& image = pixels.emplace_back(side * side);
            // The values differ between images, whose ranges are 31 apart and 29 wide, and are at
            // least 1, so they cannot pass for clear. The largest, 1 + 6 * 31 + 28 = 215, still
            // fits a byte.
            for (int p = 0; p < side * side; ++p)
                image[p] = static_cast<std::uint8_t>(1 + i * 31 + p % 29);
            images.push_back(image.data());
        }

        std::vector<std::uint8_t> expected(std::size_t(textureSize.x) * textureSize.y, 0);
        const int cell = side + 2 * border, columns = textureSize.x / cell;
        // Lays the images out independently of the helper, row by row. In the second case image 3
        // starts at x = 3 * 12 + 1 = 37 and y = 1.
        for (int i = 0; i < count; ++i)
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    expected[(i / columns * cell + border + y) * textureSize.x + i % columns * cell + border + x] =
                        pixels[i][y * side + x];

        std::vector<std::uint8_t> texture;
        vec2i size;
        ASSERT_TRUE(SymbolSetHelper::ComposeTexture(images, {side, side}, border, texture, size));
        EXPECT_EQ(size, textureSize);
        EXPECT_EQ(texture, expected) << count;
    }

    // Seven cells make one full row of 4 and a last row of 3. No cells at all give a layout of
    // zeros.
    const SymbolSetHelper::Layout layout = SymbolSetHelper::CreateTextureLayout({16, 16}, 7);
    EXPECT_EQ(std::tuple(layout.columns, layout.fullRows, layout.inLastRow), std::tuple(4, 1, 3));
    const SymbolSetHelper::Layout none = SymbolSetHelper::CreateTextureLayout({16, 16}, 0);
    EXPECT_EQ(std::tuple(none.columns, none.fullRows, none.inLastRow, none.textureSize), std::tuple(0, 0, 0, vec2i()));
}

/// Counts the events that the hook opens for scripts and those still open.
class CountingHook final : public PixScriptFragmentPlugIn {
public:
    using PixScriptFragmentPlugIn::PixScriptFragmentPlugIn;

    // Counts before it hands over, so the numbers are right while the base class does its part.
    void StartProcedure(AProcFragment* fragment, AnyPointer context) override {
        ++mOpened;
        ++mOpen;
        PixScriptFragmentPlugIn::StartProcedure(fragment, context);
    }
    void EndFragment(AProcFragment* fragment, AnyPointer context) override {
        // Fragments of other kinds end here as well, but they are not counted, since the count is
        // meant for the events of scripts.
        if (InterfaceCast<Graphics::ScriptFragment>(fragment)) --mOpen;
        EXPECT_GE(mOpen, 0) << "closed before it was opened";
        PixScriptFragmentPlugIn::EndFragment(fragment, context);
    }

    // Grows with each event, while mOpen falls again as they close and must be back at 0 in the
    // end.
    int mOpened = 0;
    int mOpen = 0;
};

TEST_F(ScriptTest, TheDebugHookMarksCommandsAndClosesEveryEventThatItOpens) {
    // One command for each form of marker: an effect is named by the last field of its line,
    // Render goes without its argument, and ReleaseAll has an empty marker.
    const auto script =
        ScriptOf({"Declare|n|int|1", "SetEffect|Stock_Solid", "SetEffect|a|b", "Render|quad", "ReleaseAll"});
    std::vector<KString> markers;
    for (int i = 0; i < 5; ++i)
        markers.push_back(PixScriptFragmentPlugIn::MarkerOf(script.Get(), i));
    EXPECT_THAT(markers, testing::ElementsAre(L"Script: Declare n", L"Script: Set Effect Stock_Solid.fx",
                                              L"Script: Set Effect b.fx", L"Script: Render", L""));

    // An event left open in each frame would overflow the driver's stack of them, which is an error.
    CountingHook hook(Device());
    // Declared after the hook and so destroyed before it, in the reverse order of declaration.
    const ScopedValue<IScriptDebugHook*> installed(IScriptDebugHook::mDebugHook, &hook);
    for (int frame = 0; frame < 100; ++frame)
        ASSERT_TRUE(RunLines({"SetTarget|0|@final", "Clear|1,0,0,1"}));
    EXPECT_THAT(Pixel(0, 0), IsColor(kRed));
    EXPECT_EQ(hook.mOpened, 100);

    // Nor may a script that fails half-way, or one that another's input waits for, leave its event open.
    EXPECT_FALSE(RunLines({"Clear|0,0,1,1", "SetEffect|effect|missing.fx", "Clear|0,1,0,1"}));
    // The failed script has left errors that were expected; they are taken away before the next
    // run.
    TakeErrors();
    const auto inner = ScriptOf({"SetTarget|0|@final", "Clear|0,1,0,1", "SetParameter|@output|@final"});
    inner->Input("final"_id)->AsObject(ColorTarget());
    const auto outer = ScriptOf({"SetTarget|0|@final", "Clear|0,0,1,1|1"});
    // The outer script gets its target from the inner one's output, so the inner script runs while
    // the outer one's input is being fetched.
    FragmentGraph::Connect(inner->Output(0), outer->Input("final"_id));
    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(outer->Output(0));
    EXPECT_TRUE(Run(graph));
    // The 100 frames, the script that failed, and the inner and outer scripts: 100 + 1 + 2.
    EXPECT_EQ(hook.mOpened, 103);
    EXPECT_EQ(hook.mOpen, 0);
}

} // namespace
} // namespace QEL::Utilities
