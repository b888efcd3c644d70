/*
 * Draws small scenes with lights and shadows and compares the pixels with values worked out from
 * the same lights. AddLight puts a light into the context's global scheme, and an edit through the
 * returned reference shows in a later draw. WallBrightness boils a scheme down to one number,
 * while other tests go through the picture pixel by pixel. For shadows, DrawCasters first fills a
 * map, the map is then tied to a light, and ExpectPlateShadow compares the lit wall with rays
 * toward that light.
 */
#include <qel/platform/devices/effects/stock/DepthMapEffectInstance.h>
#include <qel/platform/devices/fragments/AFragment.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/system/ClassFactory.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <support/EffectTest.h>

namespace QEL::Testing {
namespace {

using namespace Devices;

constexpr int kMapSize = 256;

class Lighting : public EffectTest {
protected:
    // The scheme is made on first use. It keeps the light once the local pointer is gone, so the
    // reference must not be relied on after the light has left its scheme.
    LightInstance& AddLight(ELightType type, const vec3f& position = {}, const vec3f& direction = {0, 0, 1}) {
        if (!Context().GlobalGraphicScheme()) Context().GlobalGraphicScheme(new GraphicScheme);
        const auto light = Make<LightInstance>(type);
        light->EditDescription().mPosition.mValue = position;
        light->EditDescription().mDirection.mValue = direction;
        Context().GlobalGraphicScheme()->AddInstance(light.Get());
        return *light;
    }

    /// The brightness in the middle of a white wall that faces the eye.
    float WallBrightness() {
        Draw(Backdrop(), Material({1, 1, 1}));
        return ColorAt(0, 0).x;
    }

    /// Draws a wall and a plate before it into a shadow map.
    void DrawCasters(ATarget* map, IRenderCamera& camera, EffectInstance& depthEffect) {
        // The bound targets are put back at the end, so that later draws go into the picture again
        // and not into the map.
        const TargetBinding frame = Device().BoundTargets();
        Device().SetTarget(map, Device().Targets().AcquireTarget(kMapSize, kMapSize, EFormat::D24S8).Get());
        Device().Clear(EClearFlags::All, {1, 1, 1, 1});

        ADrawContext context(&Device());
        camera.Activate(context);
        // The wall is a caster too, so a lit pixel also shows that the wall does not shadow
        // itself.
        for (const auto& mesh : {Backdrop(), QuadMesh(kPlateMin, kPlateMax, kPlateZ)})
            Make<RenderItem>(mesh.Get(), &depthEffect)->Draw(context, true);
        Device().SetTargets(frame);
    }

    /// Draws the wall, in a locale of its own, and checks each pixel against a ray toward the light.
    void ExpectPlateShadow(const std::function<vec3f(const vec3f&)>& toLight) {
        GridLocaleStrategy locales(100);
        Context().Locale(locales.GetLocale(vec3d(300, -200, 100)));
        // The world matrix takes the locale's origin off again, so the wall stays where the rays
        // expect it, although it is drawn through a locale away from the world's origin.
        Draw(Backdrop(), Material({1, 1, 1}), mat4f::Translation(vec3f(-Context().Locale()->Origin())));
        Context().Locale(nullptr);

        const PixelImage picture = Picture();
        int shadowed = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const vec3f ray = Normalized(toLight(PointAt(x, y)));
                // The ray is stretched until it meets the plate's plane at z = -4. With the light
                // toward (1, 0.5, -1.5) the offset grows by 4 / 1.5, so the wall point (0, 2) is
                // checked at (2.67, 3.33), inside the plate.
                const vec2f hit = (PointAt(x, y) + ray * (kPlateZ / ray.z)).XY();
                const vec2f inside = Min(hit - kPlateMin, kPlateMax - hit);
                const float margin = std::min(inside.x, inside.y);
                // Pixels near the edge of the shadow are left out, as the map is too coarse to
                // settle them: 256 texels over 48 units are 0.19 wide each.
                if (std::abs(margin) < 0.3f) continue;

                shadowed += margin > 0;
                // A lit white wall that faces -z is as bright as the cosine between its normal and
                // the ray, which is -ray.z.
                ASSERT_NEAR(ReadPixel(picture, x, y).x, margin > 0 ? 0 : -ray.z, 0.01f) << x << ' ' << y;
            }
        }
        // Makes sure that the comparison met shadow at all, not just lit wall.
        EXPECT_GT(shadowed, 20);
    }

    static constexpr vec2f kPlateMin{1, 2};
    static constexpr vec2f kPlateMax{8, 7};
    static constexpr float kPlateZ = -4;
};

TEST_F(Lighting, ALitTexturedDepthTestedMeshLandsOnTheComputedPixels) {
    const vec3f toLight = Normalized(vec3f(1, 2, -2));
    // The direction has length 3, and the light must not grow with it.
    LightDescription& sun = AddLight(ELightType::Directional, {}, -3 * toLight).EditDescription();
    sun.mColor.mValue = {1, 0.8f, 0.6f};
    sun.mAmbientColor = {0.5f, 0.5f, 1};

    const PixelImage pattern = PatternImage(20, 20);
    const auto material = Material({0.7f, 0.7f, 0.7f});
    material->AmbientColor({0.2f, 0.3f, 0.1f});
    material->Texture(TextureOf(pattern).Get());

    // A sheet whose depth is x / 2 covers 20 by 20 pixels, and passes through a wall that is drawn after it.
    const mat4f tilt = mat4f::FromAxes({10, 0, 5}, {0, 10, 0}, {0, 0, 3}, {2, 4, 1});
    Draw(QuadMesh(), material, tilt);
    Draw(Backdrop(3), Solid({0, 0, 1}));

    const vec3f normal = Normalized(vec3f(0.5f, 0, -1));
    // The ambient part is (0.1, 0.15, 0.1). The cosine is 2.5 / (3 * 1.118) = 0.745, which times
    // the material's 0.7 gives 0.522, so the sum is about (0.62, 0.57, 0.41) before the texture.
    const vec3f light =
        material->AmbientColor() * sun.mAmbientColor + sun.mColor.mValue * (0.7f * Dot(normal, toLight));
    const PixelImage picture = Picture();
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // The sheet reaches to x = 12 but meets the wall of depth 3 at x = 6, and beyond that
            // the wall hides it. This is why no right edge is tested.
            const bool shows = x >= 8 && y >= 2 && y < 22 && PointAt(x, y).x / 2 < 3;
            const vec3f expected = shows ? ReadPixel(pattern, x - 8, y - 2).XYZ() * light : vec3f(0, 0, 1);
            ASSERT_THAT(ReadPixel(picture, x, y), IsColor(vec4f(expected, 1))) << x << ' ' << y;
        }
    }
}

TEST_F(Lighting, AnAmbientReflectionIsTheAmbientLightTimesTheColourItNames) {
    AddLight(ELightType::Directional).EditDescription().mAmbientColor = {0.5f, 0.5f, 1};
    const auto effect = Device().Effects().AcquireFromText(R"(
        attribute vec3 position : POSITION;
        output vec4 color : COLOR0;
        uniform vec3 gColor = vec3(0.5, 0.25, 1);
        uniform vec3 gReflected : AmbientReflection <Reflectance = "gColor">;
        uniform vec3 gLight : AmbientReflection;
        vertex V { void main() { gl_Position = qelProject(position); } }
        pixel P { void main() { color = vec4(gReflected, 0.5 * gLight.z); } }
        technique Main { pass P0 { vertex = V; pixel = P; } })");
    ASSERT_TRUE(effect);
    const auto instance = effect->NewInstance();
    // gColor is the one parameter left to the user; the uniforms with a light semantic do not
    // count.
    EXPECT_EQ(effect->Parameters()->Count(), 1);
    Draw(Backdrop(), instance);
    // gReflected is (0.5, 0.25, 1) * (0.5, 0.5, 1). gLight names no colour and is the plain
    // ambient light, so alpha is 0.5 * 1.
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(0.25f, 0.125f, 1, 0.5f)));

    instance->Values().AsFloat3(0, {1, 0, 0.5f});
    Draw(Backdrop(), instance);
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(0.5f, 0, 0.5f, 0.5f)));
}

TEST_F(Lighting, ADiffuseReflectionIsEachLightsColourTimesTheColourItNames) {
    AddLight(ELightType::Directional).EditDescription().mColor.mValue = {0.5f, 1, 0.25f};
    LightInstance& second = AddLight(ELightType::Directional);
    second.EditDescription().mColor.mValue = {1, 0.5f, 0};
    const auto effect = Device().Effects().AcquireFromText(R"(
        attribute vec3 position : POSITION;
        output vec4 color : COLOR0;
        uniform vec3 gColor = vec3(0.5, 0.25, 1);
        uniform vec3 gReflected[1] : DiffuseReflection <Reflectance = "gColor"; Size = "QEL_LIGHT_COUNT">;
        uniform vec3 gLights[1] : DiffuseReflection <Size = "QEL_LIGHT_COUNT">;
        vertex V { void main() { gl_Position = qelProject(position); } }
        pixel P { void main() {
            color = vec4(gReflected[0].xy, gReflected[QEL_LIGHT_COUNT - 1].x, gLights[QEL_LIGHT_COUNT - 1].y);
        } }
        technique Main { pass P0 { vertex = V; pixel = P; } })");
    ASSERT_TRUE(effect);
    const auto instance = effect->NewInstance();
    EXPECT_EQ(effect->Parameters()->Count(), 1);
    Draw(Backdrop(), instance);
    // With two lights the arrays have two elements, in the order the lights were added. The first
    // light gives (0.5 * 0.5, 1 * 0.25), the second gives 1 * 0.5 in red, and gLights holds its
    // own green of 0.5.
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(0.25f, 0.25f, 0.5f, 0.5f)));

    instance->Values().AsFloat3(0, {1, 0.5f, 0});
    second.EditDescription().mColor.mValue = {0.5f, 0.75f, 0};
    Draw(Backdrop(), instance);
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(0.5f, 0.5f, 0.5f, 0.75f)));
}

TEST_F(Lighting, TheAmbientLightFollowsAnEditOfTheLightsBetweenTwoDraws) {
    LightInstance& light = AddLight(ELightType::Directional);
    light.EditDescription().mAmbientColor = {0.5f, 0.25f, 1};
    const auto effect = Device().Effects().AcquireFromText(R"(
        attribute vec3 position : POSITION;
        output vec4 color : COLOR0;
        uniform vec3 gLight : AmbientLight;
        vertex V { void main() { gl_Position = qelProject(position); } }
        pixel P { void main() { color = vec4(gLight, 1); } }
        technique Main { pass P0 { vertex = V; pixel = P; } })");
    ASSERT_TRUE(effect);
    const auto instance = effect->NewInstance();
    Draw(Backdrop(), instance);
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(0.5f, 0.25f, 1, 1)));

    light.EditDescription().mAmbientColor = {0, 0.75f, 0.5f};
    Draw(Backdrop(), instance);
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(0, 0.75f, 0.5f, 1)));
}

TEST_F(Lighting, SpotLightsFadeWithDistanceConeAndRangeAndGiveHighlights) {
    const vec3f position(3, -2, -8);
    LightInstance& spot = AddLight(ELightType::Spot, {0, 0, -8}, {0, 0, 1});
    spot.LightWorldTransform(mat4f::Translation({3, -2, 0}));
    spot.EditDescription().mSpotlightCosCone.mValue = {0.9f, 0.5f};
    spot.EditDescription().mAttenuation.mValue = {0.5f, 0.05f, 0.005f};
    spot.EditDescription().mRange.mValue = 13.1f;
    // Red shows the diffuse part and green the specular, so each is checked by itself.
    const auto material = Material({1, 0, 0});
    material->SpecularColor({0, 1, 0});
    material->Shininess(8);
    Draw(Backdrop(), material);

    const PixelImage picture = Picture();
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float d = Distance(position, PointAt(x, y));
            const vec3f toLight = (position - PointAt(x, y)) / d;
            // The cone fades smoothly between the cosines 0.9 and 0.5. Straight ahead of the light
            // d is 8 and t is 1, so the strength is 1 / (0.5 + 0.4 + 0.32) = 0.82. The cone would
            // reach the wall as far as d = 8 / 0.5 = 16, so the range of 13.1 cuts it off while it
            // still gives light.
            const float t = std::clamp((-toLight.z - 0.5f) / 0.4f, 0.0f, 1.0f);
            const float strength = d > 13.1f ? 0 : t * t * (3 - 2 * t) / (0.5f + 0.05f * d + 0.005f * d * d);
            const float highlight = std::pow(-Normalized(toLight + vec3f(0, 0, -1)).z, 8.0f);
            ASSERT_THAT(ReadPixel(picture, x, y), IsColor(vec4f(-toLight.z * strength, highlight * strength, 0, 1)));
        }
    }
}

TEST_F(Lighting, EditsOfSchemesAndLightsShowInTheNextDraw) {
    EXPECT_NEAR(WallBrightness(), 1, 0.01f) << "lit from the eye";

    std::vector<LightInstance*> lights;
    for (int i = 0; i < 20; ++i)
        lights.emplace_back(&AddLight(ELightType::Directional))->EditDescription().mColor.mValue = {0.04f, 0, 0};
    EXPECT_NEAR(WallBrightness(), 0.8f, 0.01f);

    for (size_t i = 1; i < lights.size(); ++i)
        lights[i]->LightEnabled(false);
    EXPECT_NEAR(WallBrightness(), 0.04f, 0.01f);

    const auto color = Make<AParameter>("color"_id, EParameterType::Color);
    lights[0]->EditDescription().mColor.mParameter = color;
    // A parameter takes the place of mValue. This one has not been given a value yet, so the 0.04
    // gives way to 0.
    EXPECT_NEAR(WallBrightness(), 0, 0.01f);
    color->AsFloat3({0.6f, 0, 0});
    Device().BeginFrame();
    EXPECT_NEAR(WallBrightness(), 0.6f, 0.01f);
    Device().EndFrame();

    // The clone holds the same light objects, as lights[0] is found in it, and the local scheme
    // goes before the global one. The 19 lights left in it are switched off, which means darkness
    // and not the light from the eye that a missing scheme gives.
    Context().LocalGraphicScheme(Context().GlobalGraphicScheme()->Clone().Get());
    EXPECT_TRUE(Context().LocalGraphicScheme()->RemoveInstance(lights[0]));
    EXPECT_NEAR(WallBrightness(), 0, 0.01f) << "all of its lights are off";
    Context().LocalGraphicScheme(nullptr);
    EXPECT_NEAR(WallBrightness(), 0.6f, 0.01f);
}

TEST_F(Lighting, ALightWithAValueThatIsNotFiniteAddsNothingAndTheOthersStillShine) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    struct Fault {
        const char* name;
        ELightType type;
        std::function<void(LightInstance&)> apply;
    };
    const Fault faults[] = {
        {"position NaN", ELightType::Point, [](LightInstance& l) { l.EditDescription().mPosition.mValue.x = kNaN; }},
        {"position infinite", ELightType::Spot,
         [](LightInstance& l) { l.EditDescription().mPosition.mValue.y = -kInfinity; }},
        {"transform NaN", ELightType::Point, [](LightInstance& l) { l.LightWorldTransform(mat4f::Scaling(kNaN)); }},
        {"colour NaN", ELightType::Point, [](LightInstance& l) { l.EditDescription().mColor.mValue.y = kNaN; }},
        {"specular infinite", ELightType::Directional,
         [](LightInstance& l) { l.EditDescription().mSpecularColor.mValue.x = kInfinity; }},
        {"attenuation NaN", ELightType::Point,
         [](LightInstance& l) { l.EditDescription().mAttenuation.mValue.y = kNaN; }},
        {"range NaN", ELightType::Point, [](LightInstance& l) { l.EditDescription().mRange.mValue = kNaN; }},
        {"cone NaN", ELightType::Spot, [](LightInstance& l) { l.EditDescription().mSpotlightCosCone.mValue.y = kNaN; }},
        {"direction NaN", ELightType::Directional,
         [](LightInstance& l) { l.EditDescription().mDirection.mValue.z = kNaN; }},
        {"direction NaN, wide cone", ELightType::Spot,
         [](LightInstance& l) {
             // This cone ends at the cosine -0.9, about 154 degrees from its axis, so it leaves
             // out very little and cannot be what keeps the light away.
             l.EditDescription().mDirection.mValue.x = kNaN;
             l.EditDescription().mSpotlightCosCone.mValue = {-0.5f, -0.9f};
         }},
        {"direction infinite", ELightType::Spot,
         [](LightInstance& l) { l.EditDescription().mDirection.mValue.y = kInfinity; }},
        {"ambient NaN", ELightType::Ambient, [](LightInstance& l) { l.EditDescription().mAmbientColor.z = kNaN; }},
    };
    // A float target can hold NaN and values above 1, so what a broken light adds is not hidden by
    // clamping.
    UseTargets(kSize, kSize, EFormat::R32G32B32A32Float);
    const auto effect = Device().Effects().AcquireFromText(R"(
        #include "qel/Lighting.fxh"
        attribute vec3 position : POSITION;
        varying vec3 vPosition;
        output vec4 color : COLOR0;
        vertex V { void main() { gl_Position = qelProject(position); vPosition = qelWorldPosition(position); } }
        pixel P { void main() {
            vec3 diffuse, specular;
            qelIlluminate(vPosition, vec3(0, 0, -1), 20, diffuse, specular);
            color = vec4(qelAmbientLight + diffuse, specular.x);
        } }
        technique Main { pass P0 { vertex = V; pixel = P; } })");
    ASSERT_TRUE(effect);
    const auto lit = effect->NewInstance();
    // Each round starts from a new scheme with one sound light, which drops the broken light of
    // the round before.
    const auto lightScheme = [&] {
        Context().GlobalGraphicScheme(new GraphicScheme);
        AddLight(ELightType::Directional).EditDescription().mColor.mValue = {0.5f, 0.25f, 0};
    };
    for (const auto& [fault, type, apply] : faults) {
        lightScheme();
        LightInstance& broken = AddLight(type, {0, 0, -5}, {0, 0, 1});
        broken.EditDescription().mSpotlightCosCone.mValue = {0.9f, 0.5f};
        broken.EditDescription().mAttenuation.mValue = {1, 0.1f, 0.01f};
        // The fault is applied last; done earlier, a fault in the cone or the attenuation would be
        // overwritten by the sound values above.
        apply(broken);
        Draw(Backdrop(), lit);
        const PixelImage picture = Picture();
        // The sound light shines straight along the view, so its colour arrives whole and its
        // highlight, kept in alpha, is 1. A difference in a pixel comes from the broken light.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_THAT(ReadPixel(picture, x, y), IsColor(vec4f(0.5f, 0.25f, 0, 1)))
                    << fault << ' ' << x << ' ' << y;
    }

    // An infinite range is sound: the light reaches everything.
    lightScheme();
    LightDescription& far = AddLight(ELightType::Point, {0, 0, -1e4f}).EditDescription();
    far.mColor.mValue = {0.25f, 0, 0};
    far.mRange.mValue = kInfinity;
    EXPECT_NEAR(WallBrightness(), 0.75f, 0.01f);
}

TEST_F(Lighting, ALightThatIsNotFiniteTakesNoPlaceAmongTheFortyEightThatShine) {
    AddLight(ELightType::Directional).EditDescription().mColor.mValue = {0.25f, 0, 0};
    const float alone = WallBrightness();
    EXPECT_GT(alone, 0.2f);

    // After 47 dark lights and one without a direction, the last light still shines.
    Context().GlobalGraphicScheme(new GraphicScheme);
    for (int i = 0; i < 47; ++i) {
        LightDescription& dark = AddLight(ELightType::Directional).EditDescription();
        dark.mColor.mValue = dark.mSpecularColor.mValue = {};
    }
    AddLight(ELightType::Directional).EditDescription().mDirection.mValue.z = std::numeric_limits<float>::quiet_NaN();
    // Forty-seven dark lights and the faulty one stand before this light. If the faulty one took a
    // place, this would be number 49 and get none.
    AddLight(ELightType::Directional).EditDescription().mColor.mValue = {0.25f, 0, 0};
    EXPECT_NEAR(WallBrightness(), alone, 0.01f);
}

TEST_F(Lighting, AShadowWhoseMatrixIsNotFiniteLeavesTheOtherLightsShining) {
    const auto map = Device().Targets().AcquireTarget(kMapSize, kMapSize, EFormat::R32Float);
    const auto shadower = Make<ShadowMapShadower>();
    shadower->ShadowMap(new TextureInstance(map));
    shadower->ShadowMapTransform(mat4f::Scaling(std::numeric_limits<float>::quiet_NaN()));
    AddLight(ELightType::Directional).EditDescription().mColor.mValue = {0.5f, 0.5f, 0.5f};
    LightInstance& shadowed = AddLight(ELightType::Directional);
    shadowed.EditDescription().mColor.mValue = {0.25f, 0.25f, 0.25f};
    shadowed.Shadower(shadower.Get());
    // Whether the broken shadow drops its light or only itself, the other light still shows.
    EXPECT_GE(WallBrightness(), 0.49f);
}

TEST_F(Lighting, NormalsSurviveAnyScaleAndAMeshWithoutThemFacesTheEye) {
    AddLight(ELightType::Directional, {}, {0, 0.6f, 0.8f});
    for (const float scale : {1e-12f, 1e12f}) {
        Clear();
        // The corners are divided by the scale that the matrix multiplies back, so the wall covers
        // the same pixels both times. What differs is the length of a normal carried through the
        // matrix, whose square can leave the range of a float.
        Draw(QuadMesh(vec2f(-9, -9) / scale, vec2f(9, 9) / scale), Material({1, 1, 1}), mat4f::Scaling(scale));
        EXPECT_NEAR(ColorAt(0, 0).x, 0.8f, 0.01f);
    }

    Clear();
    Draw(MeshOf(EPrimitiveType::LineList, {{-9, -0.5f, 0}, {9, -0.5f, 0}}), Material({1, 1, 1}));
    EXPECT_NEAR(ColorAt(0, 0).x, 0.8f, 0.01f);
}

TEST_F(Lighting, BacksAndMirroredMeshesAreLitLikeFronts) {
    // The half turn shows the wall's back and the mirroring reverses its winding, so culling could
    // remove them.
    EditStates([](RenderStates& states) { states.rasterizer.cullMode = ECull::None; });
    AddLight(ELightType::Directional, {}, {0, 0.6f, 0.8f});
    // The last matrix flattens z and has no inverse, so a normal cannot be had from one.
    for (const mat4f& matrix :
         {mat4f::Rotation(1, kPi<float>), mat4f::Scaling({-1, 1, 1}), mat4f::Scaling({1, 1, 0})}) {
        Clear();
        Draw(Backdrop(), Material({1, 1, 1}), matrix);
        EXPECT_NEAR(ColorAt(0, 0).x, 0.8f, 0.01f);
    }
}

TEST_F(Lighting, AFlatMapShadowsWhatReceivesShadows) {
    const vec3f toLight = Normalized(vec3f(1, 0.5f, -1.5f));
    const auto camera = OrthoCamera(48, 48, {.eye = 30 * toLight});
    const auto map = Device().Targets().AcquireTarget(kMapSize, kMapSize, EFormat::R32Float);
    DrawCasters(map.Get(), *camera, *New(StockEffectNames::DepthMap()));

    const auto shadower = Make<ShadowMapShadower>();
    shadower->ShadowMap(new TextureInstance(map));
    shadower->ShadowMapTransform(*camera->ViewMatrix() * *camera->ProjectionMatrix());
    // This black light comes first and has no shadower, so the shadow must go with its own light
    // and not with the first in the scheme.
    AddLight(ELightType::Point).EditDescription().mColor.mValue = {};
    AddLight(ELightType::Directional, {}, -toLight).Shadower(shadower.Get());
    ExpectPlateShadow([&](const vec3f&) { return toLight; });

    Context().ReceiveShadows(false);
    // Nothing has been drawn again yet, so this still reads the old picture and shows that the
    // point was in shadow.
    EXPECT_NEAR(ColorAt(0, 2).x, 0, 0.01f);
    Clear();
    Draw(Backdrop(), Material({1, 1, 1}));
    EXPECT_NEAR(ColorAt(0, 2).x, -toLight.z, 0.01f);
}

TEST_F(Lighting, ACubeMapShadowsAroundAPointLight) {
    const vec3f position(-2, 1, -9);
    const vec2f range(0.04f, 70);
    const auto depthEffect = New<DepthMapEffectInstance>(StockEffectNames::DepthMap());
    depthEffect->OmnidirectionalFlag(true);
    // The same range goes to the fragment below, so that depths are written and compared on one
    // scale.
    depthEffect->Range(range);

    AutoPtr<ASimpleTexture> cube;
    Device().Textures().Acquire(
        {.width = kMapSize, .height = kMapSize, .format = EFormat::R32Float, .type = EBitmapType::Cube}, nullptr,
        EResizeMethod::None, cube);
    // The faces go in the order +x, -x, +y, -y, +z, -z. The two y faces need another up vector, as
    // y would be parallel to their view.
    const std::pair<vec3f, vec3f> faces[] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
                                             {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    for (int face = 0; const auto& [view, up] : faces) {
        const auto camera = PerspectiveCamera(1, {position, position + view, up}, kHalfPi<float>);
        DrawCasters(cube->Surface(face++).Get(), *camera, *depthEffect);
    }

    const auto fragment = ObjModel::Factory().Create<AFragment>("shadowerOmni"_id);
    ASSERT_TRUE(fragment);
    fragment->Input("lightPosition"_id)->AsFloat3(position);
    fragment->Input("range"_id)->AsFloat2(range);
    LightInstance& light = AddLight(ELightType::Point, position);
    light.Shadower(new ShadowMapShadower(fragment.Get()));
    light.Description().mShadowMapParameter->AsObject(Make<TextureInstance>(cube).Get());
    // The ray differs from pixel to pixel here. Seen from z = -9, the plate at -4 is enlarged 9 /
    // 5 times on the wall, so its shadow runs from 3.4 to 16 in x and from 2.8 to 11.8 in y.
    ExpectPlateShadow([&](const vec3f& point) { return position - point; });
}

} // namespace
} // namespace QEL::Testing
