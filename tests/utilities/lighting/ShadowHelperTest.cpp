/*
 * Tests shadow maps by drawing box casters into them and then either reading the texels back or
 * drawing a room that the light illuminates. Update renders the cube map and, on success, leaves a
 * shadower on the light; LitRoom puts that same light into the global scheme, so a later Draw
 * shows the shadow. Update therefore has to come before the Draw that depends on it. A separate
 * test fits orthographic cameras to slices of a view and needs no rendering.
 */
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/PhotometricLight.h>
#include <qel/platform/devices/textures/ASimpleTexture.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/utilities/lighting/ShadowHelper.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/WorldTest.h>

#include <limits>

namespace QEL::Testing {
namespace {

using namespace Utilities;

class Shadows : public WorldTest {
protected:
    static constexpr int kSide = 64;

    bool Update(const SBox3& caster) { return Update(caster, *mLight); }
    // The box is both the mesh that is drawn and the bounds handed to UpdateShadowMap, so the
    // depth range follows the caster of each call.
    bool Update(const SBox3& caster, LightInstance& light) {
        const auto world = ListWorldOf({NodeOf(BoxMesh(vec3f(caster.mMin), vec3f(caster.mMax)), Solid(kRed))});
        return ShadowHelper::UpdateShadowMap(Device(), *mMap, *world, light, Camera(), caster, {}, ShadowType::Depth,
                                             ShadowFit::Scene);
    }

    /// A room about the light, lit by it alone and seen from within, which casts no shadow itself.
    auto LitRoom() {
        const auto scheme = Make<GraphicScheme>();
        scheme->AddInstance(mLight.Get());
        Context().GlobalGraphicScheme(scheme.Get());
        RenderStates states = Device().CurrentStates();
        // From within, the walls show their back faces, which culling would drop. The state stays
        // set on the device after this returns.
        states.rasterizer.cullMode = ECull::None;
        Device().CurrentStates(states);
        return ListWorldOf({NodeOf(BoxMesh({-6, -6, -6}, {6, 6, 6}),
                                   NewEffectInstance(&Device(), StockEffectNames::BasicMaterial()))});
    }

    PixelImage Face(int face) const { return *InterfaceCast<ASimpleTexture>(mMap.Get())->Read(0, face); }
    // White is the cleared value 1, the farthest distance, so a single covered texel makes a face
    // count as not empty.
    bool IsEmpty(int face) const {
        return CountDifferences(Face(face), FilledImage(kSide, kSide, kWhite, EFormat::R32Float)) == 0;
    }

    // Stands at the origin unless a test gives it a transform, so a box's coordinates are also its
    // offsets from the light.
    const AutoPtr<LightInstance> mLight = Make<LightInstance>(ELightType::Point);
    const AutoPtr<IBaseRaster> mMap =
        ShadowHelper::CreateShadowMap(Device(), ShadowType::Depth, ELightType::Point, kSide);
};

TEST_F(Shadows, AMapSuitsItsLight) {
    using enum ELightType;
    const auto create = [this](ShadowType type, ELightType light, unsigned size) {
        return ShadowHelper::CreateShadowMap(Device(), type, light, size);
    };
    EXPECT_EQ(create(ShadowType::Depth, Point, 16)->BitmapType(), EBitmapType::Cube);
    EXPECT_EQ(create(ShadowType::TwoMoments, Spot, 16)->Format(), EFormat::R32G32Float);
    EXPECT_FALSE(create(ShadowType::Depth, Point, 15));
    EXPECT_FALSE(create(ShadowType::TwoMoments, Point, 16));
    EXPECT_FALSE(create(ShadowType::Depth, Ambient, 16));
    // Unsuitable requests are refused silently. This has to be checked before the oversized map
    // below, whose failure does leave a warning.
    EXPECT_THAT(Warnings(), testing::IsEmpty());

    EXPECT_FALSE(create(ShadowType::Depth, Directional, 1 << 20));
    EXPECT_THAT(Warnings(), testing::ElementsAre(testing::HasSubstr("Unable to create shadow map.")));
    TakeErrors();
}

TEST_F(Shadows, AFaceHoldsDistancesWhereItSeesTheCaster) {
    ASSERT_TRUE(Update({{4, 1, 1}, {5, 3, 3}}));
    EXPECT_EQ(Device().Target(0), ColorTarget());
    EXPECT_EQ(Device().DepthStencilTarget(), DepthTarget());

    // Along +x, +y is up and +z is to the left.
    const PixelImage face = Face(0);
    for (const vec2i texel : {vec2i(10, 10), {20, 12}, {15, 22}}) {
        // The ray through the texel's centre meets the box's near side at x = 4. Texel (10, 10)
        // gives 4 * 1.38 = 5.52, stored as 5.52 / 8.66 = 0.64. The divisor is the distance to the
        // corner of a face whose far plane lies at 5, where the box ends.
        const float distance = 4 * Length(vec3f(1, (31.5f - texel.y) / 32, (31.5f - texel.x) / 32));
        EXPECT_NEAR(ReadPixel(face, texel.x, texel.y).x, distance / (5 * std::sqrt(3.0f)), 0.02f);
        EXPECT_EQ(ReadPixel(face, kSide - texel.x, texel.y).x, 1);
        EXPECT_EQ(ReadPixel(face, texel.x, kSide - texel.y).x, 1);
    }
    // The box's y and z end at 3 while its x starts at 4, so it lies wholly within the view of the
    // +x face.
    for (int other = 1; other < 6; ++other)
        EXPECT_TRUE(IsEmpty(other)) << other;

    const AShadower* shadower = mLight->Shadower();
    // With no range there is nothing to draw, but the update still succeeds: it has to clear what
    // the previous call left in the face and keep the shadower already on the light.
    mLight->EditDescription().mRange.mValue = 0;
    ASSERT_TRUE(Update({{4, 1, 1}, {5, 3, 3}}));
    EXPECT_TRUE(IsEmpty(0));
    EXPECT_EQ(mLight->Shadower(), shadower);
}

TEST_F(Shadows, EveryFaceCastsItsShadowOnTheRightSide) {
    const auto room = LitRoom();

    for (int face = 0; face < 6; ++face) {
        // Maps face-relative distances to world axes, in the order +x, -x, +y, -y, +z, -z. Face 3,
        // for example, puts -ahead in y, across in z and along in x.
        const auto place = [face](double ahead, double across, double along) {
            vec3d point;
            point[face / 2] = face % 2 == 0 ? ahead : -ahead;
            point[(face / 2 + 1) % 3] = across;
            point[(face / 2 + 2) % 3] = along;
            return point;
        };
        SBox3 caster;
        // On the negative faces the nearer point has the larger coordinate, so the box is grown
        // point by point to keep its minimum below its maximum.
        caster.IncludePoint(place(3, 0.5, 1.5));
        caster.IncludePoint(place(4, 1.5, 2.5));
        ASSERT_TRUE(Update(caster));

        UseCamera(GetPointLightCamera(face, *mLight, 20, true));
        Draw(*room);
        // The ray to (6, 2, 4) passes (3, 1, 2), inside the caster. The lit points below are its
        // two mirror images and the one with both offsets swapped, so a flipped or transposed face
        // would darken one of them.
        EXPECT_THAT(ColorAt(vec3f(place(6, 2, 4))), IsColor(kBlack)) << face;
        for (const vec3d& lit : {place(6, -2, 4), place(6, 2, -4), place(6, 4, 2)})
            EXPECT_GT(ColorAt(vec3f(lit)).x, 0.3f) << face;
    }
}

// A lamp in a closed housing sees only the housing's inner sides, whose faces turn away from it.
TEST_F(Shadows, ALightInsideACasterIsShutIn) {
    const auto room = LitRoom();

    // The box encloses the origin with its sides at differing distances, so the light has a caster
    // in every direction.
    ASSERT_TRUE(Update({{-1, -1.5, -2}, {2, 1, 1}}));
    for (int face = 0; face < 6; ++face) {
        UseCamera(GetPointLightCamera(face, *mLight, 20, true));
        Draw(*room);
        vec3f wall;
        wall[face / 2] = face % 2 == 0 ? 6.0f : -6.0f;
        EXPECT_THAT(ColorAt(wall), IsColor(kBlack)) << face;
    }
}

TEST_F(Shadows, TheMapIsDrawnFromWhereATransformPlacesTheLight) {
    ASSERT_TRUE(Update({{4, 1, 1}, {5, 3, 3}}));
    const PixelImage fromOrigin = Face(0);

    mLight->LightWorldTransform(mat4f::Translation({16, 0, 0}));
    ASSERT_TRUE(Update({{20, 1, 1}, {21, 3, 3}}));
    // Both sides of the caster are in the map, and where a texel's ray grazes its outline rounding may take either
    // side. Everywhere else the two maps are alike.
    const PixelImage moved = Face(0);
    // A texel is on the outline if it and its neighbours, cut off at the edge of the face, include
    // both cleared and covered ones.
    const auto isOnOutline = [&fromOrigin](int x, int y) {
        bool empty = false;
        bool covered = false;
        for (int v = std::max(y - 1, 0); v <= std::min(y + 1, kSide - 1); ++v)
            for (int u = std::max(x - 1, 0); u <= std::min(x + 1, kSide - 1); ++u)
                (ReadPixel(fromOrigin, u, v).x == 1 ? empty : covered) = true;
        return empty && covered;
    };
    int differing = 0;
    int outline = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if (isOnOutline(x, y))
                ++outline;
            else if (ReadPixel(moved, x, y) != ReadPixel(fromOrigin, x, y))
                ++differing;
        }
    EXPECT_EQ(differing, 0);
    // Keeps the exception small: at most 511 of the 4096 texels may be left out of the comparison,
    // or the test would prove little.
    EXPECT_LT(outline, kSide * kSide / 8);
    EXPECT_EQ((*mLight->Shadower()->Parameters())["lightPosition"_id]->AsFloat3(), vec3f(16, 0, 0));
}

// A scheme shadows a photometric light through the light that stands in for it, so that is the one to draw from.
TEST_F(Shadows, APhotometricLightCastsThroughItsFallBack) {
    const auto photometric = Make<PhotometricLightInstance>(*Make<PhotometricLight>(*mLight));
    // Seen from x = 100 the caster would lie towards -x and leave face 0 empty, so a filled face
    // and a position of zero both show that mLight was used.
    photometric->EditDescription().mPosition.mValue = {100, 0, 0};
    ASSERT_TRUE(Update({{4, 1, 1}, {5, 3, 3}}, *photometric));
    EXPECT_TRUE(mLight->Shadower());
    EXPECT_FALSE(photometric->Shadower());
    EXPECT_FALSE(IsEmpty(0));
    EXPECT_EQ((*mLight->Shadower()->Parameters())["lightPosition"_id]->AsFloat3(), vec3f(0, 0, 0));

    mLight->EditDescription().mType = ELightType::Spot;
    EXPECT_FALSE(Update({{4, 1, 1}, {5, 3, 3}}, *photometric)) << "no cube for a spot light";
}

TEST_F(Shadows, AMissingShadowerFragmentOrFaceIsRefused) {
    // Faces run from 0 to 5, so 6 is the first index out of range.
    EXPECT_FALSE(GetPointLightCamera(6, *mLight, 1, true));
    // A range with no depth between its planes gives no camera either, rather than one that projects nothing.
    for (const float range : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0.0f})
        EXPECT_FALSE(GetPointLightCamera(0, *mLight, range, true)) << range;
    ObjModel::Factory().RemoveObject("shadowerOmni"_id);
    EXPECT_FALSE(Update({{4, 1, 1}, {5, 3, 3}}));
    EXPECT_FALSE(mLight->Shadower());
}

// Its faces reach only as far as the box does; a box without bounds gives them no far plane.
TEST_F(Shadows, ALightOfEndlessRangeHoldsTheBoxAndRefusesOneWithoutBounds) {
    const float inf = std::numeric_limits<float>::infinity();
    mLight->EditDescription().mRange.mValue = inf;
    ASSERT_TRUE(Update({{4, 1, 1}, {5, 3, 3}}));
    EXPECT_FALSE(IsEmpty(0));
    EXPECT_FALSE(Update({{4, 1, 1}, {inf, 3, 3}}));
}

TEST_F(Shadows, ALightPlacedNowhereIsRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // One coordinate that is not finite is enough, whichever axis it is on. The light must not be
    // left with a shadower for a map that was not drawn.
    for (const mat4f& place : {mat4f::Translation({1, 2, nan}), mat4f::Translation({inf, 0, 0})}) {
        mLight->LightWorldTransform(place);
        EXPECT_FALSE(Update({{4, 1, 1}, {5, 3, 3}}));
        EXPECT_FALSE(mLight->Shadower());
    }
}

TEST(FitLight, EachCameraSeesItsSliceOfTheViewAndTheDepthOfBothBoxes) {
    const auto light = OrthoCamera(1, 1, {.eye = {30, 50, -10}});
    const auto view = PerspectiveCamera(2, {.eye = {0, 0, 0}, .target = {0, 0, 1}}, kPi<float> / 2);
    const SBox3 casters({-5, 0, 5}, {5, 20, 9});
    const SBox3 receivers({-20, -1, 3}, {20, 0, 40});

    CameraList cameras{Make<ARenderCamera>(), Make<ARenderCamera>(), Make<ARenderCamera>()};
    float splits[4] = {};
    // A pair whose first number is above the second is refused, and so is an empty caster box; an
    // equal pair is accepted below.
    EXPECT_FALSE(ShadowHelper::FitLight(*light, *view, casters, receivers, cameras, splits, {10, 5}));
    EXPECT_FALSE(ShadowHelper::FitLight(*light, *view, {}, receivers, cameras, splits, {1, 5}));
    ASSERT_TRUE(ShadowHelper::FitLight(*light, *view, casters, receivers, cameras, splits, {5, 5}));
    // The view looks along +z from the origin, so the splits span the receivers' z from 3 to 40.
    // Three slices need four of them.
    EXPECT_NEAR(splits[0], 3, 0.05);
    EXPECT_NEAR(splits[3], 40, 0.5);

    for (int slice = 0; slice < 3; ++slice) {
        SBox3 seen;
        SBox3 depths;
        for (int corner = 0; corner < SBox3::kCornerCount; ++corner) {
            // The field of view of 90 degrees and aspect of 2 put the view's corners at (±2, ±1)
            // one unit ahead. The low two bits choose the corner and corner / 4 the near or far
            // split: corner 5 of slice 1 is (2, -1, 1) * splits[2].
            const vec3f point = vec3f(corner & 1 ? 2 : -2, corner & 2 ? 1 : -1, 1) * splits[slice + corner / 4];
            seen.IncludePoint(PixelOf(*cameras[slice], point, {1, 1}));
            depths.IncludePoint(PixelOf(*cameras[slice], vec3f(casters[corner]), {1, 1}));
            depths.IncludePoint(PixelOf(*cameras[slice], vec3f(receivers[corner]), {1, 1}));
        }
        // Depth is set aside here because it has to hold both whole boxes, not just the slice;
        // width and height must fit the slice tightly.
        seen.mMin.z = 0;
        seen.mMax.z = 1;
        EXPECT_TRUE(Near(seen, {{0, 0, 0}, {1, 1, 1}}, 1e-3));
        EXPECT_GE(depths.mMin.z, -1e-4);
        EXPECT_LE(depths.mMax.z, 1 + 1e-4);
    }

    // This overload fits the light's own camera to a single range. Given the first slice's bounds,
    // it must arrive at the first camera's width.
    ASSERT_TRUE(ShadowHelper::FitLight(*light, *view, casters, receivers, {splits[0], splits[1]}));
    EXPECT_NEAR(light->OrthoWidth(), cameras[0]->OrthoWidth(), 1e-2);
}

} // namespace
} // namespace QEL::Testing
