/*
 * Checks the maps that image-based lighting derives from a cube texture against a numerical
 * integral computed on the CPU. The test cube is green on every face and red on one, so green
 * shows whether a result is normalised and red whether it points the right way. Slices are read
 * back through MapOf and compared with ShareOfBrightFace at the direction DirectionOf gives. Other
 * tests cover refused settings, the state left behind, and a sphere lit by the finished maps.
 */
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/BasicMaterialEffectInstance.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/utilities/lighting/IBLMaps.h>
#include <support/Meshes.h>
#include <support/Pictures.h>
#include <support/ScriptTest.h>

namespace QEL::Testing {
namespace {

using namespace Utilities;
using Generator = IBLImageGeneratorFragment;
using enum Generator::EDimensions;

constexpr int kWidth = 128;
constexpr int kHeight = 64;
/// Every one of the six sums is rounded to a half float.
constexpr float kTolerance = 0.01f;

// The latitude-longitude layout expected of the maps: row 0 is the +y pole and column 0 looks
// along -z. No half texel is added, so texel (96, 32) has an azimuth of three quarters of a turn
// and a polar angle of 90 degrees, which is +x.
vec3d DirectionOf(int x, int y) {
    const double polar = kPi<double> * y / kHeight;
    const double azimuth = 2 * kPi<double> * x / kWidth;
    return {-std::sin(azimuth) * std::sin(polar), std::cos(polar), -std::cos(azimuth) * std::sin(polar)};
}

/// The share of a Phong lobe that falls on the +x face of a cube, integrated over that face.
double ShareOfBrightFace(const vec3d& axis, double shininess) {
    constexpr int kSteps = 100;
    double sum = 0;
    for (int row = 0; row < kSteps; ++row) {
        for (int column = 0; column < kSteps; ++column) {
            const vec3d point(1, (row + 0.5) * 2 / kSteps - 1, (column + 0.5) * 2 / kSteps - 1);
            // Dividing by the cubed distance turns a patch of the flat face into solid angle: two
            // powers for distance, one for slant. The clamp keeps the lobe to one hemisphere.
            sum += std::pow(std::max(Dot(axis, Normalized(point)), 0.0), shininess) / std::pow(Length(point), 3);
        }
    }
    // The 4 is the area of the face, and the last factor makes a whole lobe sum to 1. For a
    // shininess of 1 an axis along +x gives about 0.55, and one along +y about 0.11, a quarter of
    // the rest.
    return sum * 4 / (kSteps * kSteps) * (shininess + 1) / (2 * kPi<double>);
}

class ImageBasedLighting : public ScriptTest {
protected:
    /// Red on the +x face only, and green everywhere.
    AutoPtr<TextureInstance> Cube() {
        constexpr int kSide = 32;
        const auto cube =
            Make<ASimpleTexture>(&Device(), TextureDesc{.type = EBitmapType::Cube, .width = kSide, .height = kSide});
        for (int face = 0; face < TextureDesc::kCubeFaces; ++face)
            cube->Write(FilledImage(kSide, kSide, {face == 0 ? 1.0f : 0.0f, 1, 0, 1}), 0, face);
        return Make<TextureInstance>(cube);
    }

    AutoPtr<Generator> NewGenerator(int levels, bool useMRT) {
        const auto generator = Make<Generator>();
        generator->Input("Cube"_id)->AsObject(Cube());
        generator->Input("ShininessCount"_id)->AsInt(levels);
        generator->Input("UseMRT"_id)->AsBool(useMRT);
        return generator;
    }

    // Reads mip level 0. For the volume map the image holds all slices one after another, so a
    // slice can be found by its first row.
    static PixelImage MapOf(const Generator& generator, const UString* output) {
        return *generator.Output(output)->AsObject<TextureInstance>()->TheTexture()->Storage()->Read(0, 0);
    }
};

TEST_F(ImageBasedLighting, EachSliceIsThePhongIntegralWithAndWithoutSeveralTargets) {
    const auto generator = Make<Generator>();
    generator->Input("Cube"_id)->AsObject(Cube());
    const RenderStates states = Device().CurrentStates();
    ASSERT_TRUE(Interpreter().RenderFragment(generator.Get()));
    EXPECT_EQ(Device().Target(0), ColorTarget());
    EXPECT_EQ(Device().CurrentStates(), states);

    const PixelImage glossy = MapOf(*generator, "GlossyVolumeMap"_id);
    ASSERT_EQ(SizeOf(glossy), vec3i(kWidth, kHeight, 8));
    for (const vec2i texel : {vec2i(96, 32), {0, 0}, {127, 63}, {70, 20}, {110, 45}, {33, 31}, {90, 13}}) {
        for (int level = 0; level < glossy.depth; ++level) {
            // Slice n has the exponent 2^n, so the eight slices run from 1 to 128. Green must come
            // out as 1 in all of them.
            const auto red = static_cast<float>(ShareOfBrightFace(DirectionOf(texel.x, texel.y), 1 << level));
            EXPECT_THAT(ReadPixel(glossy, texel.x, texel.y, level), IsColor({red, 1, 0, 1}, kTolerance))
                << texel.x << ", " << texel.y << " of level " << level;
        }
    }
    const PixelImage diffuse = MapOf(*generator, "DiffuseMap"_id);
    // An exponent of 1 is the cosine lobe of diffuse light, so the diffuse map must equal slice 0
    // byte for byte.
    EXPECT_TRUE(std::equal(diffuse.bytes.begin(), diffuse.bytes.end(), glossy.bytes.begin()));

    // The sharpest levels again: in a full and a partial batch, and one by one.
    for (const auto& [levels, useMRT] : {std::pair(6, true), {2, false}}) {
        // With 6 levels first is 2, so the shininess starts at 1 << 2 = 4 and the result must
        // repeat slices 2 to 7, which begin at row 2 * 64 = 128.
        const int first = glossy.depth - levels;
        const auto fewer = NewGenerator(levels, useMRT);
        fewer->Input("MinShininess"_id)->AsFloat(static_cast<float>(1 << first));
        ASSERT_TRUE(Interpreter().RenderFragment(fewer.Get()));

        const PixelImage slices = MapOf(*fewer, "GlossyVolumeMap"_id);
        EXPECT_TRUE(std::equal(slices.bytes.begin(), slices.bytes.end(), glossy.Row(first * kHeight))) << levels;
    }
}

TEST_F(ImageBasedLighting, TheLargestMapsAreCutIntoSmallBlocks) {
    const Generator::Layout layout(Size1024x512);
    EXPECT_EQ(layout.mSize, vec2i(1024, 512));
    EXPECT_EQ(layout.mTiles, vec2i(4, 4));
    EXPECT_EQ(layout.mBlocks, vec2i(256, 128));
    // Halving a block's width of 256 down to 1 passes through nine lengths; the whole map's 1024
    // would take eleven.
    EXPECT_EQ(layout.mChainLength, 9);
    EXPECT_EQ(Make<Generator>()->ComputeKey(Generator::EKeyType::DirectionLookup),
              L"IBLGeneration_UVtoDirLookup_128_64");
}

TEST_F(ImageBasedLighting, BadSettingsFailAndLeaveTheDeviceAndTheInstanceAlone) {
    const RenderStates states = Device().CurrentStates();
    for (const auto& [input, value] : {std::pair("ShininessCount"_id, 1.0f),
                                       {"MinShininess"_id, 0.5f},
                                       {"MaxShininess"_id, 1.0f},
                                       {"Dimension"_id, 4.0f},
                                       {"Dimension"_id, -1.0f}}) {
        // These settings are valid by themselves, so the one value written over them causes the
        // failure.
        const auto generator = NewGenerator(8, true);
        generator->Input(input)->AsFloat(value);
        EXPECT_FALSE(Interpreter().RenderFragment(generator.Get())) << ToUTF8(input);
        EXPECT_EQ(Device().CurrentStates(), states);
    }

    const auto light = Make<IBLInstance>(Cube().Get());
    EXPECT_FALSE(GenerateIBLMaps(Context(), *light, 1, Size128x64, true));
    EXPECT_FALSE(GenerateIBLMaps(Context(), *Make<IBLInstance>(), 2, Size128x64, true));
    EXPECT_FALSE(GenerateIBLMapsFromShininess(Context(), *light, 4, 4, 2, Size128x64, true));
    // Exponents up to an unbounded one would light every surface black.
    for (const float max : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(GenerateIBLMapsFromShininess(Context(), *light, 1, max, 2, Size128x64, true)) << max;
    EXPECT_FALSE(light->Reflections() || light->Ambient());

    const auto frame = Device().FrameCounter();
    // An empty frame must still advance the counter after all the failed calls above.
    Interpreter().BeginFrame();
    Interpreter().EndFrame();
    EXPECT_NE(Device().FrameCounter(), frame) << "a frame was left open";

    const auto lit = Make<IBLInstance>(Cube().Get());
    ASSERT_TRUE(GenerateIBLMaps(Context(), *lit, 2, Size128x64, true));
    // Holding references keeps the old fragments alive, so a new one cannot reuse their address
    // and pass the pointer comparison below.
    const AutoPtr<AFragment> reflections = lit->Reflections(), ambient = lit->Ambient();

    // Removed only now because building lit needed it. Only the ambient fragment is gone, yet
    // reflections must not be set either: a light gets both or keeps what it had.
    ObjModel::Factory().RemoveObject("environmentAmbientLatLong"_id);
    EXPECT_FALSE(GenerateIBLMaps(Context(), *light, 2, Size128x64, true));
    EXPECT_FALSE(light->Reflections());
    EXPECT_FALSE(GenerateIBLMaps(Context(), *lit, 4, Size128x64, true));
    EXPECT_TRUE(lit->Reflections() == reflections.Get() && lit->Ambient() == ambient.Get());
}

TEST_F(ImageBasedLighting, TheMapsCanBeMadeWithAContextOfTheCallersOwnScope) {
    ADrawContext context(&Device());
    const auto light = Make<IBLInstance>(Cube().Get());
    ASSERT_TRUE(GenerateIBLMaps(context, *light, 2, Size128x64, true));
    EXPECT_NE(light->Ambient(), nullptr);
    EXPECT_NE(light->Reflections(), nullptr);
}

TEST_F(ImageBasedLighting, ASphereIsLitAndMirrorsFromTheBrightSide) {
    const auto light = Make<IBLInstance>(Cube().Get());
    ASSERT_TRUE(GenerateIBLMaps(Context(), *light, 2, Size128x64, true));
    const auto scheme = Make<GraphicScheme>();
    scheme->AddInstance(light.Get());
    Context().GlobalGraphicScheme(scheme.Get());

    constexpr float kRadius = 30;
    UseCamera(OrthoCamera(64, 64, {.eye = {0, 0, -50}}));
    const auto material = NewEffectInstance<BasicMaterialEffectInstance>(&Device(), StockEffectNames::BasicMaterial());
    material->DiffuseColor({1, 1, 1});
    const auto world = ListWorldOf({NodeOf(SphereMesh({}, kRadius, 64), material)});

    Draw(*world);
    for (const float x : {-20.5f, 0.5f, 20.5f}) {
        // The view rays are parallel to z, so the visible point has the same x and a negative z.
        // Leaving y out of the root costs far less than the tolerance.
        const vec3d normal = Normalized(vec3d(x, 0.5, -std::sqrt(kRadius * kRadius - x * x)));
        EXPECT_THAT(ColorAt({x, 0.5f, 0}), IsColor({float(ShareOfBrightFace(normal, 1)), 1, 0, 1}, 0.02f)) << x;
    }

    material->DiffuseColor({});
    material->SpecularColor({1, 1, 1});
    material->Shininess(256);
    Draw(*world);
    // At x = 21 the normal is about (0.7, 0, -0.71), which turns the view ray by a right angle to
    // +x, into red. At x = 3 the ray goes back almost along -z and meets green alone.
    EXPECT_THAT(ColorAt({21, 0, 0}), IsColor({1, 1, 0, 1}, 0.02f));
    EXPECT_THAT(ColorAt({3, 0, 0}), IsColor(kGreen, 0.02f));

    // A quarter turn about z carries the light's +x to world +y, so the red reflection moves from
    // x = 21 to y = 21.
    light->LightWorldTransform(mat4f::FromAxes({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}));
    Draw(*world);
    EXPECT_THAT(ColorAt({0, 21, 0}), IsColor({1, 1, 0, 1}, 0.02f));
}

} // namespace
} // namespace QEL::Testing
