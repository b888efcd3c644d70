/*
 * Renders glossy environment maps from small cube textures and checks that their levels stay
 * within the range of the source and do not depend on how many are drawn at once; it also checks
 * the spacing of the shininess lists. The render tests build a cube from six flat colours, run a
 * new generator over it and read the volume map back from the texture. One test decodes the half
 * floats and compares them with the darkest and brightest face, the other compares raw bytes.
 */
#include <qel/effects/ibl/IBLImageGeneratorFragment.h>
#include <support/Pictures.h>
#include <support/ScriptTest.h>

#include <cmath>

namespace QEL::Graphics {
namespace {

using namespace Testing;

TEST(IBLShininess, LevelsAreSpacedInRatiosOrSteps) {
    // The list starts with an entry that the call must replace. Eight values from 1 to 128 have
    // the ratio 128^(1/7) = 2; four values from 2 to 8 have the step 6 / 3 = 2.
    std::vector<float> levels{7};
    ASSERT_TRUE(IBLImageGeneratorFragment::CalcLogarithmicShininessValues(1, 128, 8, levels));
    EXPECT_THAT(levels, testing::Pointwise(testing::FloatEq(), {1, 2, 4, 8, 16, 32, 64, 128}));
    ASSERT_TRUE(IBLImageGeneratorFragment::CalcLinearShininessValues(2, 8, 4, levels));
    EXPECT_THAT(levels, testing::ElementsAre(2, 4, 6, 8));

    // Equal ends, a single level and a negative minimum are refused, and the list left by the call
    // before is emptied rather than kept.
    for (const auto& [min, max, count] : {std::tuple(4.0f, 4.0f, 8), {1.0f, 128.0f, 1}, {-1.0f, 8.0f, 4}}) {
        EXPECT_FALSE(IBLImageGeneratorFragment::CalcLogarithmicShininessValues(min, max, count, levels));
        EXPECT_TRUE(levels.empty());
    }
}

using IBLGenerator = ScriptTest;

AutoPtr<ASimpleTexture> CubeOfFaces(AVirtualDevice& device, std::span<const vec4f, TextureDesc::kCubeFaces> faces) {
    constexpr int kSide = 16;
    const auto cube =
        Make<ASimpleTexture>(&device, TextureDesc{.type = EBitmapType::Cube, .width = kSide, .height = kSide});
    for (int face = 0; face < TextureDesc::kCubeFaces; ++face)
        cube->Write(FilledImage(kSide, kSide, faces[face]), 0, face);
    return cube;
}

// Takes a 16-bit float apart: 0x3C00 has exponent 15 and mantissa 0, which gives 1024 * 2^(15 -
// 25) = 1. Exponent 0 lacks the implicit 1024, and exponent 31 means infinity or NaN.
float FromHalf(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 31;
    const int mantissa = bits & 1023;
    const float sign = (bits & 0x8000) != 0 ? -1.0f : 1.0f;
    if (exponent == 31) return mantissa != 0 ? NAN : sign * INFINITY;
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

/// A lobe that integrates to 1 averages the environment, so that no texel of any level leaves the range of the faces:
/// also not for exponents whose lobes are narrower than a texel, which show the environment as a mirror does.
TEST_F(IBLGenerator, EveryLevelStaysWithinTheRangeOfTheEnvironment) {
    const vec4f faces[] = {{4, 4, 4, 1}, {0.5f, 0.5f, 0.5f, 1}, {1, 1, 1, 1},
                           {2, 2, 2, 1}, {0.5f, 0.5f, 0.5f, 1}, {3, 3, 3, 1}};
    const auto generator = Make<IBLImageGeneratorFragment>();
    generator->Input("Cube"_id)->AsObject(Make<TextureInstance>(CubeOfFaces(Device(), faces)));
    generator->Input("MaxShininess"_id)->AsFloat(1e30f);
    generator->Input("ShininessCount"_id)->AsInt(5);
    ASSERT_TRUE(Interpreter().RenderFragment(generator.Get()));

    const PixelImage map =
        *generator->Output("GlossyVolumeMap"_id)->AsObject<TextureInstance>()->TheTexture()->Storage()->Read(0, 0);
    ASSERT_EQ(SizeOf(map), vec3i(128, 64, 5));
    for (int level = 0; level < map.depth; ++level) {
        float darkest = INFINITY;
        float brightest = 0;
        for (int y = 0; y < map.height; ++y) {
            // The slices lie one below the other: row y of level 2 is row 2 * 64 + y.
            const auto* texels = reinterpret_cast<const std::uint16_t*>(map.Row(level * map.height + y));
            for (int x = 0; x < map.width; ++x) {
                darkest = std::min(darkest, FromHalf(texels[4 * x]));
                brightest = std::max(brightest, FromHalf(texels[4 * x]));
            }
        }
        EXPECT_GE(darkest, 0.5f * 0.98f) << "level " << level;
        EXPECT_LE(brightest, 4 * 1.02f) << "level " << level;
    }
}

/// Batches of four and two levels give what one level at a time gives.
TEST_F(IBLGenerator, SeveralTargetsAtOnceChangeNoTexel) {
    // The faces differ in their channels, so that a level drawn into the wrong slice would change
    // bytes.
    const vec4f faces[] = {{4, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 2, 1}, {1, 1, 1, 1}, {0.5f, 0, 1, 1}, {0, 3, 3, 1}};
    const auto cube = CubeOfFaces(Device(), faces);

    std::vector<PixelImage> maps;
    for (const bool useMRT : {true, false}) {
        const auto generator = Make<IBLImageGeneratorFragment>();
        generator->Input("Cube"_id)->AsObject(Make<TextureInstance>(cube));
        generator->Input("ShininessCount"_id)->AsInt(6);
        generator->Input("UseMRT"_id)->AsBool(useMRT);
        ASSERT_TRUE(Interpreter().RenderFragment(generator.Get()));
        maps.push_back(
            *generator->Output("GlossyVolumeMap"_id)->AsObject<TextureInstance>()->TheTexture()->Storage()->Read(0, 0));
    }
    ASSERT_EQ(SizeOf(maps[0]), vec3i(128, 64, 6));
    EXPECT_TRUE(maps[0].bytes == maps[1].bytes);
}

} // namespace
} // namespace QEL::Graphics
