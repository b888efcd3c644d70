/*
 * Puts textures on the screen through a small effect and compares the target with the pixels that
 * went in. Show compiles the effect for a sampler type and an expression, binds the texture with
 * point sampling and draws a quad over the current target; TextureOf makes textures from raw
 * pixels. Screen and pictures mostly share the side kSide, so that one pixel shows one texel.
 */
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/targets/TargetCache.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/textures/ATextureFunction.h>
#include <qel/platform/devices/textures/LODTexture.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <support/DeviceTest.h>
#include <support/Pictures.h>
#include <support/TemporaryFolder.h>

namespace QEL::Devices {
namespace {

using namespace Testing;

constexpr int kSide = 8;

class Sampling : public DeviceTest {
protected:
    Sampling() : DeviceTest(kSide, kSide) {}

    /// Fills the target with a GLSL expression of `gTexture` and the screen's `vUV`.
    void Show(AutoPtr<IBaseRaster> texture, const std::string& type = "sampler2D",
              const std::string& expression = "texture(gTexture, vUV)") {
        const auto effect = Device().Effects().AcquireFromText("uniform " + type + R"( gTexture;
            attribute vec3 position : POSITION;
            attribute vec2 uv : TEXCOORD0;
            varying vec2 vUV;
            output vec4 color : COLOR0;
            vertex Place { void main() { gl_Position = qelProject(position); vUV = uv; } }
            pixel Fill { void main() { color = )" + expression +
                                                               R"(; } }
            technique Main { pass P0 { vertex = Place; pixel = Fill; } })");
        // Leaves Show alone, not the calling test, which goes on to compare whatever the target
        // holds.
        ASSERT_TRUE(effect);

        const auto instance = effect->NewInstance();
        // Point sampling returns texels unmixed, which the comparisons need. The effect's one
        // uniform, gTexture, has index 0.
        instance->Values().AsTexture(0, Make<TextureInstance>(texture, Make<PointClamp>()).Get());
        ADrawContext context(&Device());
        EXPECT_TRUE(DrawManager::DrawScreenQuad(context, *instance, true));
    }

    AutoPtr<ASimpleTexture> TextureOf(TextureAttribute attribute, const void* pixels = nullptr) {
        AutoPtr<ASimpleTexture> texture;
        Device().Textures().Acquire(attribute, pixels, EResizeMethod::None, texture);
        return texture;
    }
};

TEST_F(Sampling, APictureStaysUprightFromFileThroughTargetsToFile) {
    const TemporaryFolder folder;
    // The encoded bytes are kept because the last step compares files, not pixels.
    const std::string png = EncodePNG(PatternImage(kSide, kSide)).value();
    AutoPtr<ASimpleTexture> loaded;
    ASSERT_EQ(AcquireTexture(loaded, Device(), Intern(folder.Write("in", png))), ETextureStatus::Success);

    // The picture passes through a target that is then sampled as a texture, so a flip in either
    // step would show.
    const auto between = Device().Targets().AcquireTarget(kSide, kSide, EFormat::R16G16B16A16Float);
    Device().SetTarget(between.Get());
    Show(loaded);
    EXPECT_LT(MaxDifference(Picture(between.Get()), PatternImage(kSide, kSide)), 0.002f);

    Device().SetTarget(ColorTarget());
    Show(between);
    EXPECT_EQ(EncodePNG(ImageHandler().ImageFromTarget(*ColorTarget())->Pixels()), png);
}

TEST_F(Sampling, EveryFormatIsSampledAsItIsRead) {
    UseTargets(kSide, kSide, EFormat::R32G32B32A32Float);
    // Steps through the underlying numbers, so it relies on the formats being numbered without
    // gaps up to this last one.
    for (EFormat format{}; format <= EFormat::R32G32B32A32Float; format = EFormat(ToUnderlying(format) + 1)) {
        if (!IsColorFormat(format)) continue;

        PixelImage image = PatternImage(kSide, kSide, format);
        // Four different channels, alpha among them, show a swapped or missing channel.
        WritePixel(image, 1, 0, 0, {0.9f, 0.7f, 0.5f, 0.3f});
        Show(TextureOf({.width = kSide, .height = kSide, .format = format}, image.bytes.data()));
        EXPECT_LT(MaxDifference(Picture(), image), 1e-4f) << ToUnderlying(format);
    }
}

TEST_F(Sampling, LockedLevelsKeepTheirContentsAndShowOnceUnlocked) {
    // Twice the screen's side, so the screen shows level 1, which is 8 by 8.
    const auto page = TextureOf({.width = 2 * kSide, .height = 2 * kSide, .mipLevels = kAllMipLevels});
    // The lock is a temporary and ends with the statement, which unlocks the level.
    WritePixel(*page->Lock(1), 0, 0, 0, kRed);

    std::vector<TextureLock> locks;
    for (int level = 0; level < page->MipLevels(); ++level)
        locks.push_back(page->Lock(level));
    // Levels count from 0, so this is one past the last.
    EXPECT_FALSE(page->Lock(page->MipLevels()));
    WritePixel(*locks[1], 5, 2, 0, kGreen);
    Show(page);
    // The edit is not visible while the locks are held; clearing them below releases it.
    EXPECT_THAT(Pixel(5, 2), IsColor({}));

    locks.clear();
    Show(page);
    // The red from the first lock survived the second lock of the same level.
    EXPECT_THAT(Pixel(0, 0), IsColor(kRed));
    EXPECT_THAT(Pixel(5, 2), IsColor(kGreen));
}

TEST_F(Sampling, VolumesAndLevelsOfDetail) {
    // Alpha is in the highest byte, followed by red, green and blue: the first slice is red and
    // the second green.
    const std::uint32_t slices[] = {0xffff0000, 0xff00ff00};
    // The screen's x becomes the depth coordinate: pixel 0 reads at 1/16, in the first slice, and
    // pixel 7 at 15/16, in the second.
    Show(TextureOf({.width = 1, .height = 1, .depth = 2, .type = EBitmapType::Volume}, slices), "sampler3D",
         "texture(gTexture, vUV.yyx)");
    EXPECT_THAT(Pixel(0, 0), IsColor(kRed));
    EXPECT_THAT(Pixel(kSide - 1, 0), IsColor(kGreen));

    const auto levels = Make<LODTexture>(&Device());
    for (const int level : {0, 1}) {
        // Once level 1 is there, it is sampled instead of level 0.
        levels->SubTexture(level, TextureOf({1, 1}, &slices[level]));
        Show(levels);
        EXPECT_THAT(Pixel(0, 0), IsColor(level == 0 ? kRed : kGreen));
    }
}

TEST_F(Sampling, CubeFacesLieWhereTheDeviceLooksThemUp) {
    // Each texel stores the direction it is looked up by, so sampling the cube should return the
    // lookup vector itself.
    struct Directions : ATextureFunction {
        Directions() : ATextureFunction("Directions"_id, ETextureDomain::Direction) {}
        vec4f Evaluate(const vec3f& direction) const override { return {direction, 1}; }
    };
    const auto cube = Directions().BakeCube(Device(), 64);

    // Directions have negative parts, which a float target keeps.
    UseTargets(kSide, kSide, EFormat::R32G32B32A32Float);
    // Across the screen x makes about one full turn, and y runs from -1.5 to 1.6.
    const std::string direction = "normalize(vec3(cos(vUV.x * 6.3), vUV.y * 3.1 - 1.5, sin(vUV.x * 6.3)))";
    Show(cube, "samplerCube", "vec4(" + direction + ", 1)");
    const PixelImage expected = Picture();
    Show(cube, "samplerCube", "texture(gTexture, " + direction + ")");
    // A face of 64 texels spans 2 units, 1/32 per texel, so the nearest texel lies slightly off
    // the exact direction.
    EXPECT_LT(MaxDifference(Picture(), expected), 0.03f);
}

} // namespace
} // namespace QEL::Devices
