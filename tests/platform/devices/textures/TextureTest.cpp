/*
 * Follows textures from their acquisition through reading back, saving, sharing and release. The
 * fixture writes pictures into a temporary folder and asks the device's cache for them; the cache
 * answers with a status and hands the texture out through a parameter. Later tests cover samplers,
 * textures baked from functions, level-of-detail textures and atlases, partly without a device.
 * Much of it is about identity: when two requests must give the same object and when they must
 * not.
 */
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/devices/textures/AAtlas.h>
#include <qel/platform/devices/textures/ATextureFunction.h>
#include <qel/platform/devices/textures/LODTexture.h>
#include <qel/platform/devices/textures/SamplerStateCache.h>
#include <qel/platform/devices/textures/TextureCache.h>
#include <qel/platform/devices/textures/TextureInstance.h>
#include <support/AllocationFaults.h>
#include <support/CapturedReports.h>
#include <support/DeviceTest.h>
#include <support/Pictures.h>
#include <support/RunOnThreads.h>
#include <support/TemporaryFolder.h>

namespace QEL::Devices {
namespace {

using namespace Testing;
using enum ETextureStatus;

class Textures : public DeviceTest {
protected:
    TextureCache& Cache() const { return Device().Textures(); }

    // Writes to the same file name on every call, so a second picture replaces the first one on
    // disk.
    const UString* PngFile(const PixelImage& image) const {
        return Intern(mFolder.Write("picture", EncodePNG(image).value()));
    }

    TemporaryFolder mFolder;
    AutoPtr<ASimpleTexture> mTexture;
};

TEST_F(Textures, AreFittedAsAsked) {
    const UString* file = PngFile(PatternImage(30, 12));
    // With Scale, the longer side is limited to 2^lod: for lod 3, 30 by 12 becomes 8 by 3. A lod
    // of -1 sets no limit, and 2^15 is above the size anyway. None ignores the lod, and Pad goes
    // up to the next powers of two.
    const struct {
        EResizeMethod resize;
        int lod;
        vec3i size;
    } cases[] = {{EResizeMethod::None, 2, {30, 12, 1}},   {EResizeMethod::Scale, -1, {30, 12, 1}},
                 {EResizeMethod::Scale, 15, {30, 12, 1}}, {EResizeMethod::Scale, 3, {8, 3, 1}},
                 {EResizeMethod::Scale, 0, {1, 1, 1}},    {EResizeMethod::Pad, -1, {32, 16, 1}}};
    for (const auto& [resize, lod, size] : cases) {
        // One file is asked for in several sizes, so the cache must not answer with the texture of
        // an earlier case.
        ASSERT_EQ(Cache().Acquire(mTexture, file, resize, lod), Success);
        EXPECT_EQ(mTexture->Dimension(), size);
        EXPECT_EQ(mTexture->OriginalSize(), vec2i(30, 12));
        EXPECT_EQ(mTexture->FileName(), file);
    }

    const auto padded = mTexture->Read();
    // Padding leaves the picture where it was and repeats its last column and row: (31, 15) holds
    // what (29, 11) holds.
    EXPECT_EQ(ReadPixel(*padded, 7, 5), ReadPixel(PatternImage(30, 12), 7, 5));
    EXPECT_EQ(ReadPixel(*padded, 31, 15), ReadPixel(*padded, 29, 11));
}

TEST_F(Textures, ThreadsGetOneTextureForOneFileHoweverItIsSpelled) {
    // The full path, the bare name and a relative form with a backslash. The last two are found
    // through the search path added below.
    const UString* spellings[] = {PngFile(PatternImage(16, 16)), "picture"_id, ".\\picture"_id};
    Sys::FileHandler().AddSearchPath(mFolder.Path());

    std::array<AutoPtr<ASimpleTexture>, 8> textures;
    // The threads race for a file that is not loaded yet, and all must end up with the same
    // pointer.
    RunOnThreads(8, [&](int i) { EXPECT_EQ(AcquireTexture(textures[i], Device(), spellings[i % 3]), Success); });
    EXPECT_THAT(textures, testing::Each(textures[0]));

    EXPECT_TRUE(Cache().Remove(*textures[0]));
    ASSERT_EQ(Cache().Acquire(mTexture, "picture"_id), Success);
    EXPECT_NE(mTexture, textures[0]);
    // The old texture is no longer in the cache, and asking to remove it must not throw out its
    // successor.
    EXPECT_FALSE(Cache().Remove(*textures[0]));
}

TEST_F(Textures, BadInputIsRefusedAndReported) {
    // A missing file is an ordinary answer and reports no error, unlike the refusals below.
    EXPECT_EQ(Cache().Acquire(mTexture, "no such file"_id), NotFound);
    EXPECT_EQ(Cache().Acquire(mTexture, nullptr), NotFound);
    EXPECT_THAT(TakeErrors(), testing::IsEmpty());

    const std::uint32_t pixels[4] = {};
    const int tooWide = Device().Caps().maxTextureSize + 1;
    // The data ends inside the signature of a PNG.
    EXPECT_EQ(Cache().Acquire(mTexture, Intern(mFolder.Write("cut.png", "\x89PNG"))), BadImage);
    EXPECT_EQ(Cache().AcquireEnvironmentMap(mTexture, PngFile(PatternImage(2, 2)), EEnvMapType::Cube), BadImage);
    // Two pixels of four bytes need 8 bytes a row, so a pitch of 4 is too small.
    EXPECT_EQ(Cache().Acquire({.width = 2, .height = 2, .rowPitch = 4}, pixels, {}, mTexture), BadImage);
    EXPECT_EQ(Cache().Acquire({.width = -2, .height = 2}, pixels, {}, mTexture), BadImage);
    EXPECT_EQ(Cache().Acquire({.width = tooWide, .height = 1}, nullptr, {}, mTexture), TooLarge);
    EXPECT_FALSE(mTexture);
    // One report for each of the five refusals.
    EXPECT_THAT(TakeErrors(), testing::SizeIs(5));

    // The same width is accepted when the texture may be scaled down.
    EXPECT_EQ(Cache().Acquire({.width = tooWide, .height = 1}, nullptr, EResizeMethod::Scale, mTexture), Success);
}

TEST_F(Textures, TakePitchedPixelsAndFilterTheirLevels) {
    constexpr std::uint8_t kGap = 99;
    // Rows start 3 bytes apart and slices 7, so each row of two texels is followed by one gap byte
    // and the first slice by one more. The very last row ends without a gap, which makes 12 bytes.
    // A gap read as a texel would bring in 99.
    const std::uint8_t coverage[] = {0, 40, kGap, 80, 120, kGap, kGap, 255, 255, kGap, 255, 195};
    const TextureAttribute volume{2, 2, 2, 3, 7, EFormat::A8, kAllMipLevels, EBitmapType::Volume};
    ASSERT_EQ(Cache().Acquire(L"key", volume, coverage, EResizeMethod::Scale, mTexture), Success);

    EXPECT_EQ(mTexture->Read()->bytes.back(), std::byte{195});
    // The single texel of level 1 is the mean of all eight: (0 + 40 + 80 + 120 + 255 + 255 + 255 +
    // 195) / 8 = 150.
    EXPECT_THAT(mTexture->Read(1)->bytes, testing::ElementsAre(std::byte{150}));
    EXPECT_TRUE(mTexture->HasAlpha() && mTexture->HasZeroAlpha() && mTexture->HasTransparentAlpha());
    EXPECT_EQ(Cache().Find("key"_id), mTexture);

    ASSERT_EQ(Cache().Acquire(mTexture, PngFile(PatternImage(2, 2))), Success);
    // The alpha flags belong to the texture's contents: this picture is opaque.
    EXPECT_FALSE(mTexture->HasAlpha());
}

TEST_F(Textures, ADrawnCubeSurvivesSavingAndLoading) {
    const TextureAttribute cube{.width = 4, .height = 4, .format = EFormat::R32Float, .type = EBitmapType::Cube};
    ASSERT_EQ(Cache().Acquire(cube, nullptr, {}, mTexture), Success);
    for (int face = 0; face < TextureDesc::kCubeFaces; ++face) {
        Device().SetTarget(mTexture->Surface(face).Get());
        // Marks one corner texel with a number of its own for each face, so exchanged faces show
        // after loading.
        Device().ClearRegion({0, 0}, {1, 1}, EClearFlags::Color, {float(face + 1), 0, 0, 0});
    }
    ASSERT_TRUE(mTexture->SaveToFile(mFolder.Path("cube")));

    ASSERT_EQ(Cache().AcquireEnvironmentMap(mTexture, Intern(mFolder.Path("cube")), EEnvMapType::Cube), Success);
    for (int face = 0; face < TextureDesc::kCubeFaces; ++face) {
        EXPECT_EQ(ReadPixel(*mTexture->Read(0, face), 0, 0).x, float(face + 1));
        // The opposite end of the column is still empty, so the faces were not turned upside down.
        EXPECT_EQ(ReadPixel(*mTexture->Read(0, face), 0, 3).x, 0);
    }
}

TEST(TextureLifetime, ATextureOutlivesItsDevice) {
    AutoPtr<ASimpleTexture> texture;
    {
        // The device ends with this block, while the texture is still held outside.
        TestDevice device;
        ASSERT_EQ(device.Device().Textures().Acquire(L"kept", {2, 2}, nullptr, {}, texture), Success);
        EXPECT_EQ(texture->VirtualDevice(), &device.Device());
    }
    EXPECT_EQ(texture->VirtualDevice(), nullptr);
    EXPECT_FALSE(texture->Surface());
    // Without a device there is no surface any more, but the pixels can still be locked.
    EXPECT_TRUE(texture->Lock());
}

TEST(TextureLock, AnEditLostForWantOfMemoryIsAnErrorOfTheFrameThatMadeIt) {
    const CapturedReports reports;
    const auto texture = Make<ASimpleTexture>(nullptr, TextureDesc{.width = 4, .height = 4});
    bool hasReported = false;
    {
        // Collects the errors of one frame for as long as it lives, so its answer is read before
        // the block ends.
        const FoldedErrors frame;
        TextureLock lock = texture->Lock();
        ASSERT_TRUE(lock);
        {
            // From here to the end of the inner block the next allocation fails, which hits the
            // one that Unlock needs. The lock itself was taken before.
            const auto out = MemoryRunsOut::AfterAllocations(0);
            lock.Unlock();
        }
        hasReported = frame.HasReported();
    }
    EXPECT_TRUE(hasReported) << "a frame that lost an edit would answer that it was drawn";
    EXPECT_THAT(reports.Errors(), testing::ElementsAre(testing::HasSubstr("the edit of a texture is lost")));
}

TEST_F(Textures, SamplersAreSharedByValueAndByName) {
    SamplerStateCache& samplers = Device().Samplers();
    // A sampler built by hand with the stock values is the very object found by name.
    EXPECT_EQ(samplers.Acquire(PointClamp()), AcquireSamplerState(Device(), "PointClamp"_id));
    EXPECT_EQ(samplers.Acquire("Text"_id), nullptr);

    ASamplerState text(ETextureFilter::Bilinear, ETextureAddress::Wrap, "Text"_id);
    // The cache keeps its own copy: the edit below leaves the shared sampler at a bias of 0 and
    // makes the next request a different one. The name stays with the first.
    const ASamplerState* shared = samplers.Acquire(text);
    text.Desc().lodBias = -0.45f;
    EXPECT_NE(samplers.Acquire(text), shared);
    EXPECT_EQ(samplers.Acquire("Text"_id), shared);
    EXPECT_EQ(shared->Desc().lodBias, 0);
}

/// Its colour is its argument.
class Echo : public ATextureFunction {
public:
    Echo(ETextureDomain domain, bool keyed) : ATextureFunction("Echo"_id, domain), mKeyed(keyed) {}
    vec4f Evaluate(const vec3f& point) const override { return {point, 1}; }
    // Returning false means that the function has no key, so its baked textures cannot be shared.
    bool CreateKey(StringBuilder&) const override { return mKeyed; }

private:
    bool mKeyed;
};

TEST_F(Textures, FunctionsAreBakedAtTexelCentresAndSharedByKey) {
    const auto function = Make<Echo>(ETextureDomain::Coordinates, true);
    TextureInstance instance;
    instance.TextureFunction(function);
    const auto plain = BuildProceduralTexture(Device(), instance, {4, 4, 1});
    EXPECT_EQ(instance.TheTexture(), plain.Get());
    // Texel centres lie at (i + 0.5) / 4: column 3 gives 0.875 and row 0 gives 0.125.
    EXPECT_THAT(ReadPixel(*plain->Read(), 3, 0), IsColor({0.875f, 0.125f, 0, 1}));
    // The key and the size are the same, so the texture built through the instance is found again.
    EXPECT_EQ(function->Bake(Device(), {4, 4, 1}), plain);

    // Scaled by two, the last centre is 1.75 both ways. x repeats and becomes 0.75; y no longer
    // repeats and stops at 1.
    function->Transform(mat4f::Scaling(2));
    function->RepeatY(false);
    EXPECT_THAT(ReadPixel(*BuildProceduralTexture(Device(), instance, {4, 4, 1})->Read(), 3, 3),
                IsColor({0.75f, 1, 0, 1}));
    // The instance keeps the texture it got first, although the changed function built another.
    EXPECT_EQ(instance.TheTexture(), plain.Get());

    // Over coordinates, a depth above one makes a volume, sampled at the centres of its slices too.
    const auto volume = Make<Echo>(ETextureDomain::Coordinates, true)->Bake(Device(), {4, 4, 2});
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->Storage()->Desc().type, EBitmapType::Volume);
    EXPECT_EQ(volume->Storage()->Desc().depth, 2);
    // The two slices have their centres at 0.25 and 0.75.
    EXPECT_THAT(ReadPixel(*volume->Read(), 3, 0, 1), IsColor({0.875f, 0.125f, 0.75f, 1}));
    EXPECT_THAT(ReadPixel(*volume->Read(), 0, 3, 0), IsColor({0.125f, 0.875f, 0.25f, 1}));

    const Echo sky(ETextureDomain::Direction, false);
    const auto map = sky.Bake(Device(), {2, 1, 1});
    // The map is one turn wide, and the first of its two texels looks along negative x.
    EXPECT_THAT(ReadPixel(*map->Read(), 0, 0), IsColor({-1, 0, 0, 1}));
    // Without a key, the same request bakes a new texture.
    EXPECT_NE(sky.Bake(Device(), {2, 1, 1}), map);
    // A width beyond the limit is reduced, not refused.
    EXPECT_EQ(sky.Bake(Device(), {1 << 15, 1, 1})->Width(), ATextureFunction::kLargestSide);
}

TEST(TextureInstance, EqualsByValueWhatSamplesTheSameTexelsTheSameWay) {
    const auto texture = Make<ASimpleTexture>(nullptr, TextureDesc{.width = 4, .height = 4});
    const TextureInstance original(texture, Make<PointClamp>());
    EXPECT_TRUE(original.ValueEquals(TextureInstance(texture, Make<PointClamp>()))) << "samplers alike by value";

    // One change per case, made to a fresh copy of the original. The transform counts once its
    // flag is on; before that it does not affect sampling, so the instances stay equal.
    const struct {
        const char* change;
        void (*apply)(TextureInstance&);
        bool stillEqual;
    } cases[] = {
        {"no sampler", [](TextureInstance& copy) { copy.SamplerState(nullptr); }, false},
        {"another texture",
         [](TextureInstance& copy) { copy.TheTexture(Make<ASimpleTexture>(nullptr, TextureDesc{})); }, false},
        {"a transform in use",
         [](TextureInstance& copy) {
             copy.Transform(mat4f::Scaling(2));
             copy.TransformFlag(true);
         },
         false},
        {"a transform not in use", [](TextureInstance& copy) { copy.Transform(mat4f::Scaling(2)); }, true},
        {"another layer", [](TextureInstance& copy) { copy.ArrayIndex(1); }, false},
        {"a function",
         [](TextureInstance& copy) { copy.TextureFunction(Make<Echo>(ETextureDomain::Coordinates, true)); }, false},
    };
    for (const auto& [change, apply, stillEqual] : cases) {
        TextureInstance copy(original);
        EXPECT_TRUE(copy.ValueEquals(original)) << change;
        apply(copy);
        EXPECT_EQ(copy.ValueEquals(original), stillEqual) << change;
        // Equality must give the same answer from both sides.
        EXPECT_EQ(original.ValueEquals(copy), stillEqual) << change;
    }
}

// Makes a square with sides of 2^level, 32 for level 5, and records the level in the texture, so
// that AddSubTexture can place it without being told.
AutoPtr<ASimpleTexture> LevelTexture(int level) {
    const auto texture = Make<ASimpleTexture>(nullptr, TextureDesc{.width = 1 << level, .height = 1 << level});
    texture->LODValue(level);
    return texture;
}

TEST(LODTexture, OffersTheNearestFinerLevelAndSamplesTheFinest) {
    LODTexture texture(nullptr);
    EXPECT_EQ(texture.AvailableLevel(0), LODTexture::kNoLevel);
    EXPECT_EQ(texture.Storage(), nullptr);

    RunOnThreads(4, [&](int thread) {
        // Threads 0 and 1 add levels 2 and 5 while all four read.
        if (thread < 2) texture.SubTexture(thread ? 5 : 2, LevelTexture(thread ? 5 : 2));
        texture.MarkUsed(2, 7);
        // Depending on timing, a thread sees no level yet, level 2 with 4 texels or level 5 with
        // 32.
        EXPECT_THAT(texture.Width(), testing::AnyOf(0, 4, 32));
    });
    // A request gets its own level or the next finer one, so 3 gives 5. Where nothing finer
    // exists, as for 9, it gets the finest there is.
    EXPECT_EQ(vec4i(texture.AvailableLevel(0), texture.AvailableLevel(2), texture.AvailableLevel(3),
                    texture.AvailableLevel(9)),
              vec4i(2, 2, 5, 5));
    EXPECT_EQ(texture.Width(), 32);
    EXPECT_EQ(texture.LastUsed(2), 7u);

    EXPECT_TRUE(texture.AddSubTexture(LevelTexture(7)) && texture.AddSubTexture(LevelTexture(0)));
    EXPECT_EQ(texture.LevelCount(), 9);
    // kLevelCount is one past the last valid level.
    EXPECT_FALSE(texture.SubTexture(LODTexture::kLevelCount, LevelTexture(0)));
}

std::vector<vec2i> Origins(const AAtlas& atlas) {
    std::vector<vec2i> origins;
    for (const Chart& chart : atlas.Charts())
        origins.push_back(chart.origin);
    return origins;
}

TEST(Atlas, PlacesChartsInRowsUntilItIsFull) {
    // Cells of 12 by 16 fit twice across and twice down in 32 by 32, so the fifth chart is
    // refused. The 8 columns left over on the right stay empty.
    UniformAtlas cells(LevelTexture(5).Get(), {12, 16}, 0);
    for (const int expected : {0, 1, 2, 3, AAtlas::kNoChart})
        EXPECT_EQ(cells.AddChart(nullptr), expected);
    EXPECT_THAT(Origins(cells), testing::ElementsAre(vec2i(0, 0), vec2i(12, 0), vec2i(0, 16), vec2i(12, 16)));
    EXPECT_EQ(cells.Extent(), vec2i(32, 32));

    NonUniformAtlas mixed;
    mixed.Size({20, 20});
    // Every chart has a border of one texel. The first takes 1 to 8 across, so the next starts at
    // 11. The 3 by 3 chart no longer fits there and opens a row at 1 + 9 + 2 = 12. The last would
    // need a row at 17 and end past 20. INT_MAX must be refused without overflowing the sum.
    for (const vec2i& size : {vec2i(8, 9), vec2i(INT_MAX, 1), vec2i(8, 2), vec2i(3, 3), vec2i(18, 3)})
        mixed.AddChart(nullptr, size);
    EXPECT_THAT(Origins(mixed), testing::ElementsAre(vec2i(1, 1), vec2i(11, 1), vec2i(1, 12)));
}

TEST(Atlas, AndItsTextureDoNotKeepEachOtherAlive) {
    const int before = ARenderTexture::CurObjectCount();
    auto texture = LevelTexture(3);
    const auto atlas = Make<UniformAtlas>(texture.Get(), vec2i(4, 4), 0);
    // The texture holds the atlas, while the atlas merely points back. Owning references both ways
    // would keep the two alive for ever.
    texture->Atlas(atlas);
    EXPECT_EQ(atlas->BaseRaster(), texture.Get());

    texture.Reset();
    // The texture is gone although the atlas is still held here, and the atlas now answers null.
    EXPECT_EQ(ARenderTexture::CurObjectCount(), before);
    EXPECT_EQ(atlas->BaseRaster(), nullptr);
}

} // namespace
} // namespace QEL::Devices
