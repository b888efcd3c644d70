/*
 * Checks what the font engine and its caches keep, share and free, chiefly by counting how often a
 * font device is asked. The counting devices are registered in the object factory under the id of
 * the FreeType device, so the caches come to work with them without being told. The usual path
 * turns a style into a key, the key and a text into glyph indices, and hands both to the engine.
 * Age is simulated by advancing the frame stamp, after which a crawl frees what has been idle for
 * too long.
 */
#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/platform/fonts/freetype/FreeTypeFontDevice.h>
#include <qel/platform/objects/memory/ResourceCache.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/text/fonts/QELSHDraw.h>
#include <qel/text/fonts/atlas/FontTexture.h>
#include <qel/text/fonts/caches/GlyphGeometryCache.h>
#include <support/FontEngineTest.h>
#include <support/RunOnThreads.h>
#include <support/SecondProcess.h>
#include <support/StrokeFonts.h>

#include <array>
#include <filesystem>
#include <functional>

namespace QEL::Text {
namespace {

using namespace testing;
using namespace Testing;

// Records what is asked of the device and then lets the FreeType device answer, so results stay
// real. The records are static because a test registers a prototype and does not hold the device
// that serves the caches; a test therefore has to reset them before it counts.
class CountingDevice : public Prototype<CountingDevice, FreeTypeFontDevice, "CountingDevice"> {
public:
    bool GetGlyphIndices(std::wstring_view characters, GlyphIndex* indices) const override {
        sAsked += characters;
        return FreeTypeFontDevice::GetGlyphIndices(characters, indices);
    }
    bool GetRawGlyph(GlyphIndex glyph, GlyphMetrics* metrics, TTRawGlyph& outline) const override {
        ++sOutlineCount;
        return FreeTypeFontDevice::GetRawGlyph(glyph, metrics, outline);
    }

    static inline std::wstring sAsked;
    static inline int sOutlineCount = 0;
};

// The expected numbers hold only if no style has been keyed before, since a key is given by the
// order of first use.
TEST_F(FontEngineTest, StylesAreKeyedInOrderOfFirstUse) {
    TextStyle style;
    EXPECT_EQ(KeyOf(style), 0u);
    // A colour this close to the first shares its key, whereas the same small amount in the
    // oblique angle below makes a style of its own.
    style.Color.x = 5e-11f;
    EXPECT_EQ(KeyOf(style), 0u);
    style.ObliqueAngle = 5e-11f;
    EXPECT_EQ(KeyOf(style), 1u);
    style.Height += 1e-6f;
    EXPECT_EQ(KeyOf(style), 2u);
    style.Height = std::numeric_limits<float>::infinity();
    EXPECT_EQ(KeyOf(style), 3u);
    EXPECT_EQ(KeyOf(style), 3u);
    // NaN differs from itself under ==, so a plain comparison would never find the style again and
    // would hand out key 5 on the second call.
    style.Height = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(KeyOf(style), 4u);
    EXPECT_EQ(KeyOf(style), 4u);
    EXPECT_EQ(TextStyleCache::Instance().Find(kNoStyleKey), nullptr);
}

// Pins the hashes to exact values, so a change to the mixing, or to the order in which the fields
// of a key are hashed, shows up here.
TEST(GlyphKeys, HashToKnownValues) {
    EXPECT_EQ(SimpleHash::hash_compare<unsigned>()(0), 1624403320u);
    EXPECT_EQ(SimpleHash::hash_compare<GlyphMetricsCacheKey>()({L"abc", 12, true}), 599040742u);
    EXPECT_EQ(SimpleHash::hash_compare<GlyphTextureKey>()({{L"abc", 64, false, true}, true, 6}), 600183618u);
}

// Colour and underline give the second style another key, but they do not change the shape of a
// glyph. Of "cda" only "d" is new after "abc", so the device is asked for one index and one
// outline.
TEST_F(FontEngineTest, TheDeviceSeesEachGlyphOnceAcrossColours) {
    ObjModel::Factory().AddObject("FreeTypeFontDevice"_id, Make<CountingDevice>());
    // The guard also runs when an ASSERT leaves the test early; otherwise later tests would get
    // the counting device.
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id); });

    TextStyle style = Sans(20);
    GlyphMetricsList metrics(3);
    ASSERT_TRUE(mEngine.Acquire(KeyOf(style), GlyphsOf(KeyOf(style), L"abc"), metrics));

    CountingDevice::sAsked.clear();
    CountingDevice::sOutlineCount = 0;
    style.Color = kRed;
    style.Underline = true;
    ASSERT_TRUE(mEngine.Acquire(KeyOf(style), GlyphsOf(KeyOf(style), L"cda"), metrics));
    EXPECT_EQ(CountingDevice::sAsked, L"d");
    EXPECT_EQ(CountingDevice::sOutlineCount, 1);

    // These values lie outside Unicode; each must come back as the missing glyph rather than as an
    // index.
    EXPECT_THAT(GlyphsOf(KeyOf(style), std::wstring{-1, -2}), Each(kMissingGlyph));
}

TEST_F(FontEngineTest, AnUnknownFaceResolvesThroughTheFontAlternate) {
    FontDeviceCache& devices = FontDeviceCache::Instance();
    for (const bool isSHX : {false, true}) {
        TextStyle style = Sans(0);
        style.Typeface = L"empty glyph metrics cache key";
        style.IsSHX = isSHX;

        GlyphMetricsList none;
        StyleKey valid = kNoStyleKey;
        // There is no glyph to look up, yet the call fails: the face itself cannot be served under
        // this key. The key that CheckTextStyleValid returns next is the one that can.
        EXPECT_FALSE(mEngine.Acquire(KeyOf(style), {}, none));
        ASSERT_TRUE(devices.CheckTextStyleValid(KeyOf(style), valid));
        EXPECT_THAT(GlyphsOf(valid, L"a"), Each(Ne(kMissingGlyph)));
    }

    StyleKey valid = kNoStyleKey;
    EXPECT_FALSE(devices.CheckTextStyleValid(kNoStyleKey, valid));
    // Without an alternate there is nothing left to resolve an unknown face to, so the check fails
    // instead of proposing a key.
    TextGlobalSetting::Instance().FontDevices.FontAlternate.Reset();
    EXPECT_FALSE(devices.CheckTextStyleValid(KeyOf(StrokeFonts::Style(L"nowhere")), valid));
}

/// Counts the styles that devices are given, each of which makes a device seek its face.
class StyleCountingDevice : public Prototype<StyleCountingDevice, FreeTypeFontDevice, "StyleCountingDevice"> {
public:
    void SetTextStyle(const TextStyle& style) override {
        ++sStyleCount;
        FreeTypeFontDevice::SetTextStyle(style);
    }

    static inline int sStyleCount = 0;
};

TEST_F(FontEngineTest, AFaceThatIsNotInstalledIsSoughtOnceAndStandsInForEveryStyleOfIt) {
    ObjModel::Factory().AddObject("FreeTypeFontDevice"_id, Make<StyleCountingDevice>());
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id); });
    FontDeviceCache& devices = FontDeviceCache::Instance();

    TextStyle style = Sans(12);
    style.Typeface = L"A face that no machine has";
    StyleKey proposed = kNoStyleKey;
    EXPECT_EQ(devices.AcquireFontDevice(KeyOf(style), &proposed), nullptr);
    const TextStyle* standIn = TextStyleCache::Instance().Find(proposed);
    ASSERT_TRUE(standIn);
    ASSERT_NE(standIn->Typeface, style.Typeface);
    EXPECT_NE(devices.Acquire(proposed), nullptr);

    // Each run of a text in that face asks again, at other sizes and in other colours.
    const int sought = StyleCountingDevice::sStyleCount;
    for (const float height : {12.0f, 30.0f, 7.5f}) {
        style.Height = height;
        style.Color = height > 20 ? kRed : vec4f(0, 0, 0, 1);
        TextStyle expected = style;
        expected.Typeface = standIn->Typeface;

        StyleKey valid = kNoStyleKey;
        EXPECT_EQ(devices.AcquireFontDevice(KeyOf(style), &valid), nullptr);
        EXPECT_EQ(valid, KeyOf(expected));
    }
    EXPECT_EQ(StyleCountingDevice::sStyleCount, sought);

    // Whatever else the catalog matches by may choose another stand-in, so it is sought anew.
    const std::function<void(TextStyle&)> others[] = {
        [](TextStyle& other) { other.Pitch = EFontPitch::Fixed; },
        [](TextStyle& other) { other.Family = EFontFamily::Roman; },
        [](TextStyle& other) { other.CharSet = ECharSet::GB2312; },
        [](TextStyle& other) { other.Weight = TextStyle::kBoldWeight; },
        [](TextStyle& other) { other.Italic = true; },
    };
    for (std::size_t i = 0; i < std::size(others); ++i) {
        SCOPED_TRACE(i);
        TextStyle other = style;
        others[i](other);
        StyleKey valid = kNoStyleKey;
        EXPECT_EQ(devices.AcquireFontDevice(KeyOf(other), &valid), nullptr);
        // One more search per property: after the first (i = 0) the count is sought + 1, after the
        // fifth sought + 5. A larger step would mean that a search was repeated, a smaller one
        // that a property was ignored.
        EXPECT_EQ(StyleCountingDevice::sStyleCount, sought + int(i) + 1);
        const auto match = FontCatalog::Match(other);
        ASSERT_TRUE(match);
        EXPECT_EQ(TextStyleCache::Instance().Find(valid)->Typeface, match->family);
    }
}

// The opposite case to a face that is not installed: the catalog lists the face but its file
// cannot be opened. Such a failure must not be remembered, or the face would stay replaced after
// the file is back.
TEST_F(FontEngineTest, AnInstalledFaceThatCouldNotBeOpenedForAMomentIsSoughtAgain) {
    TextStyle style = Sans(12);
    style.Typeface = L"Liberation Serif";
    const auto face = FontCatalog::Match(style);
    ASSERT_TRUE(face && face->isRequested);

    // The copy of the face can go away for a moment without the other tests noticing.
    WithOnlyFaces(std::array{face->path}, [&] {
        // Matched again in here because the path now leads to the copy of the face, which is the
        // file to be renamed.
        const auto installed = FontCatalog::Match(style);
        ASSERT_TRUE(installed && installed->isRequested);
        FontDeviceCache& devices = FontDeviceCache::Instance();
        {
            const std::filesystem::path path = installed->path, away = path.string() + ".away";
            std::filesystem::rename(path, away);
            // Puts the file back at the end of the inner block, so the second request below finds
            // it again.
            const ScopeGuard back([&] { std::filesystem::rename(away, path); });
            EXPECT_EQ(devices.Acquire(KeyOf(style)), nullptr);
        }
        EXPECT_THAT(Warnings(), Contains(HasSubstr("cannot be read")));

        StyleKey valid = kNoStyleKey;
        EXPECT_NE(devices.AcquireFontDevice(KeyOf(style), &valid), nullptr);
        EXPECT_EQ(valid, KeyOf(style));
    });
}

// Asks the same questions of a stroke font and of a TrueType font. Cells by character and size
// exist for strokes only; raw glyphs and the full size are refused for strokes. The refusal is a
// false result, not an error thrown.
TEST_F(FontEngineTest, QuestionsForTheOtherKindOfFontFail) {
    const StrokeFonts fonts;
    const StyleKey strokes = KeyOf(StrokeFonts::Style());

    TTRawGlyph raw;
    GlyphMetricsList cells;
    int size = 0;
    EXPECT_TRUE(mEngine.Acquire(strokes, {L'L'}, 1, cells, false));
    EXPECT_FALSE(mEngine.Acquire(KeyOf(Sans(3)), {L'L'}, 1, cells, false));
    EXPECT_FALSE(mEngine.AcquireTTRawGlyph(strokes, 1, raw));
    EXPECT_FALSE(mEngine.AcquireGlyphFullSize(strokes, size));
}

TEST_F(FontEngineTest, IdleGeometryIsFreedAndComesBack) {
    const StyleKey key = KeyOf(Sans(2048));
    const auto trianglesOf = [&](wchar_t character) {
        GlyphMetrics metrics;
        GlyphInfoGeometry geometry;
        EXPECT_TRUE(mEngine.Acquire(key, GlyphsOf(key, {&character, 1}), {&metrics, 1}, std::span(&geometry, 1)));
        // A weak pointer, so the helper does not keep the triangles alive itself. Once its local
        // geometry is gone, they live only as long as the cache holds them.
        return std::weak_ptr(geometry.triangles);
    };
    const auto age = [] {
        // Counts from 0 up to and including the limit, which is one frame more than the limit, so
        // whatever was last used before the loop is past its age.
        for (int frame = 0; frame <= AResourceCache::kDefaultAgeLimit; ++frame)
            Devices::Sys::AdvanceFrameStamp();
    };

    const auto old = trianglesOf(L'a');
    age();
    const auto fresh = trianglesOf(L'b');
    // "a" is now older than the limit while "b" was used in the current frame, so one crawl has to
    // tell them apart.
    mEngine.FreeCrawl(100);
    EXPECT_TRUE(old.expired());
    EXPECT_FALSE(fresh.expired());

    age();
    mEngine.FreeCrawl(100);
    EXPECT_TRUE(fresh.expired());
    // Everything was freed just before, so a non-empty result shows that triangles are built again
    // on demand.
    EXPECT_THAT(trianglesOf(0x4E2D).lock(), Pointee(Not(IsEmpty())));
}

TEST_F(FontEngineTest, AnIdleOutlineIsFreedByItsOwnLastUseAndAFreshOneStays) {
    ObjModel::Factory().AddObject("FreeTypeFontDevice"_id, Make<CountingDevice>());
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id); });

    const StyleKey key = KeyOf(Sans(2048));
    TextStyle bold = Sans(2048);
    bold.Weight = TextStyle::kBoldWeight;
    const StyleKey other = KeyOf(bold);
    // Returns how many outlines the device had to supply: 0 means that the engine had this one
    // cached, 1 that it was fetched anew. Because the counter is reset first, the glyphs of the
    // bold face do not disturb it.
    const auto askedForOutlineOf = [&](wchar_t character) {
        CountingDevice::sOutlineCount = 0;
        GlyphMetrics metrics;
        TTGlyphOutlineList<float> outlines;
        EXPECT_TRUE(mEngine.Acquire(key, GlyphsOf(key, {&character, 1}), {&metrics, 1}, outlines));
        EXPECT_EQ(outlines.size(), 1u);
        return CountingDevice::sOutlineCount;
    };

    askedForOutlineOf(L'a'); // with the default character's triangles, which the face's table begins with
    for (int frame = 0; frame <= AResourceCache::kDefaultAgeLimit; ++frame)
        Devices::Sys::AdvanceFrameStamp();
    // The triangles of another face give the crawl a budget that reaches this face's outlines.
    GlyphMetricsList metrics(8);
    std::vector<GlyphInfoGeometry> geometries(8);
    ASSERT_TRUE(mEngine.Acquire(other, GlyphsOf(other, L"abcdefgh"), metrics, geometries));
    EXPECT_EQ(askedForOutlineOf(L'b'), 1);
    mEngine.FreeCrawl(100);

    EXPECT_EQ(askedForOutlineOf(L'b'), 0) << "used within the age limit";
    EXPECT_EQ(askedForOutlineOf(L'a'), 1) << "idle for longer";
}

// The heights are 10, 11, 10 and 11 and the colours all differ. Threads 0 and 2, like 1 and 3,
// thus want the same shapes at the same moment under different keys, while each thread's crawl may
// free what another is using.
TEST_F(FontEngineTest, ThreadsShareTheCaches) {
    TextGlobalSetting::Instance().GlyphSize = 16;
    RunOnThreads(4, [&](int thread) {
        TextStyle style = Sans(10.0f + thread % 2);
        style.Color.x = thread / 4.0f;
        const StyleKey key = KeyOf(style);
        const auto glyphs = GlyphsOf(key, L"threads");

        GlyphMetricsList metrics(glyphs.size());
        std::vector<GlyphInfoTexture> textures(glyphs.size());
        std::vector<GlyphInfoGeometry> geometries(glyphs.size());
        TTGlyphOutlineList<float> outlines;
        EXPECT_TRUE(mEngine.Acquire(key, glyphs, metrics));
        EXPECT_TRUE(mEngine.Acquire(key, EAntialias::Grey, glyphs, metrics, textures));
        EXPECT_TRUE(mEngine.Acquire(key, glyphs, metrics, geometries));
        EXPECT_TRUE(mEngine.Acquire(key, glyphs, metrics, outlines));
        mEngine.FreeCrawl(50);
    });
}

} // namespace
} // namespace QEL::Text
