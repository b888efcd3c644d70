#include <qel/effects/ibl/IBLImageGeneratorFragment.h>
#include <support/Pictures.h>
#include <support/ScriptTest.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;

TEST(IBLShininess, LevelsAreSpacedInRatiosOrSteps) {
    std::vector<float> levels{7};
    ASSERT_TRUE(IBLImageGeneratorFragment::CalcLogarithmicShininessValues(1, 128, 8, levels));
    EXPECT_THAT(levels, testing::Pointwise(testing::FloatEq(), {1, 2, 4, 8, 16, 32, 64, 128}));
    ASSERT_TRUE(IBLImageGeneratorFragment::CalcLinearShininessValues(2, 8, 4, levels));
    EXPECT_THAT(levels, testing::ElementsAre(2, 4, 6, 8));

    for (const auto& [min, max, count] : {std::tuple(4.0f, 4.0f, 8), {1.0f, 128.0f, 1}, {-1.0f, 8.0f, 4}}) {
        EXPECT_FALSE(IBLImageGeneratorFragment::CalcLogarithmicShininessValues(min, max, count, levels));
        EXPECT_TRUE(levels.empty());
    }
}

using IBLGenerator = ScriptTest;

/// Batches of four and two levels give what one level at a time gives.
TEST_F(IBLGenerator, SeveralTargetsAtOnceChangeNoTexel) {
    constexpr int kSide = 16;
    const auto cube =
        Make<ASimpleTexture>(&Device(), TextureDesc{.type = EBitmapType::Cube, .width = kSide, .height = kSide});
    const vec4f faces[] = {{4, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 2, 1}, {1, 1, 1, 1}, {0.5f, 0, 1, 1}, {0, 3, 3, 1}};
    for (int face = 0; face < TextureDesc::kCubeFaces; ++face)
        cube->Write(FilledImage(kSide, kSide, faces[face]), 0, face);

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
