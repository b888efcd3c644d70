/*
 * Checks how glyph bitmaps are packed into texture pages: their places, their smaller levels,
 * lookups by text and by glyph index, and what remains after a failure. Some tests go through the
 * engine with `Place`, where calls with the same style continue to fill the same pages; others
 * build an atlas themselves and must initialise it before any lookup. Tests that need predictable
 * shapes register a device with square glyphs under the real device's name, before the first glyph
 * is asked for.
 */
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/fonts/freetype/FreeTypeFontDevice.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/fonts/atlas/GlyphTextureCache.h>
#include <support/AllocationFaults.h>
#include <support/FontEngineTest.h>
#include <support/SquareFontDevice.h>

namespace QEL::Text {
namespace {

using namespace Testing;

constexpr GlyphIndex kBrokenGlyph = SquareFontDevice::kBrokenGlyph;
constexpr GlyphIndex kWideGlyph = SquareFontDevice::kWideGlyph;
constexpr GlyphIndex kGlyphWithoutLowerLevels = SquareFontDevice::kGlyphWithoutLowerLevels;

class AtlasTest : public FontEngineTest {
protected:
    // The records come back in the order of the glyphs. The metrics are only there because Acquire
    // fills them too, and a failed Acquire fails the test but still returns the records.
    std::vector<GlyphInfoTexture> Place(const TextStyle& style, const std::vector<GlyphIndex>& glyphs) {
        GlyphMetricsList metrics(glyphs.size());
        std::vector<GlyphInfoTexture> records(glyphs.size());
        EXPECT_TRUE(mEngine.Acquire(KeyOf(style), EAntialias::Grey, glyphs, metrics, records));
        return records;
    }

    // Sums the alpha in the glyph's box at one level, in units of level 0 pixels, so that levels
    // can be compared. A pixel of level 3 covers 8 x 8 pixels of level 0, hence the factor 1 << 6
    // = 64.
    static float InkOf(const GlyphInfoTexture& record, int level) {
        const auto image = InterfaceCast<Devices::ASimpleTexture>(record.texture)->Read(level);
        // The width scales both axes, which relies on square pages.
        const vec2i from(record.uv.mMin * float(image->width));
        const vec2i to(record.uv.mMax * float(image->width));
        float ink = 0;
        for (int y = from.y; y < to.y; ++y)
            for (int x = from.x; x < to.x; ++x)
                ink += Devices::ReadPixel(*image, x, y).w;
        return ink * float(1 << 2 * level);
    }

    /// The coverage at the middle of a glyph's box, at level 0.
    static float InkAtCentreOf(const GlyphInfoTexture& record) {
        const auto image = InterfaceCast<Devices::ASimpleTexture>(record.texture)->Read(0);
        const vec2i centre((record.uv.mMin + record.uv.mMax) * 0.5f * float(image->width));
        return Devices::ReadPixel(*image, centre.x, centre.y).w;
    }
};

TEST_F(AtlasTest, ShelvesFillAPageAndThenTheNext) {
    ObjModel::Factory().AddObject("FreeTypeFontDevice"_id, Make<SquareFontDevice>());
    // The guard takes the replacement out again however the test ends, so that later tests get the
    // real device.
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id); });

    // Seventeen glyphs in all, the missing glyph and 10 to 25: one more than the sixteen places of
    // a page.
    std::vector<GlyphIndex> glyphs{kMissingGlyph};
    for (GlyphIndex glyph = 10; glyph < 26; ++glyph)
        glyphs.push_back(glyph);

    const auto records = Place(Sans(3), glyphs);
    for (int i = 0; i < 17; ++i) {
        // Places run along a row, then down, a quarter of the page apart. Glyph 6 lies at (0.5,
        // 0.25); glyph 16 is back at (0, 0), but on another texture.
        const vec2f corner(i % 4 * 0.25f, i / 4 % 4 * 0.25f);
        EXPECT_EQ(records[i].uv, _Box2(corner, corner + vec2f(0.125f, 0.125f))) << i;
        EXPECT_EQ(records[i].texture == records[0].texture, i < 16) << i;
    }

    // One glyph's bitmap fails and the other's is 9 * 64 = 576 pixels wide. Neither gets a
    // texture, yet both records still tell the glyph size.
    for (const GlyphIndex failing : {kBrokenGlyph, kWideGlyph}) {
        const GlyphInfoTexture record = Place(Sans(3), {failing}).front();
        EXPECT_EQ(record.texture, nullptr);
        EXPECT_EQ(record.glyphSize, 64);
    }
    // The second place of the second page: glyph 16 took the first, and the two failures used up
    // none.
    EXPECT_EQ(Place(Sans(3), {50}).front().uv.mMin, vec2f(0.25f, 0));
    EXPECT_EQ(InkOf(Place(Sans(3), {kGlyphWithoutLowerLevels}).front(), 0), 64 * 64);
}

TEST_F(AtlasTest, EveryLevelHoldsTheWholeGlyph) {
    const auto records = Place(Sans(3), GlyphsOf(KeyOf(Sans(3)), L"g W"));
    // The space has no ink and so no texture, which is why the loop below leaves it out.
    EXPECT_EQ(records[1].texture, nullptr);

    // A glyph cut off at a smaller level, or one whose box took in a neighbour's ink, would shift
    // the ratio away from 1.
    for (const auto& record : {records[0], records[2]})
        for (int level = 1; level < 6; ++level)
            EXPECT_NEAR(InkOf(record, level) / InkOf(record, 0), 1, 0.15) << level;
}

TEST_F(AtlasTest, TextIsPlacedAsTheGlyphsOfItsCharacters) {
    // The face lacks the fourth character, whose place is the default character's.
    const std::wstring text = L"Ab \u4E2DA";
    const StyleKey key = KeyOf(Sans(3));
    FontTextureAtlas atlas(key, {.glyphSize = 64, .levelCount = 1}, Device());
    GlyphMetricsList metrics(text.size());
    std::vector<GlyphInfoTexture> records(text.size());
    // Refused, as the atlas is not initialised yet.
    EXPECT_FALSE(atlas.GetGlyphInfoArray(text, metrics, records));
    ASSERT_TRUE(atlas.Initialize(mEngine));
    // Refused again: five characters do not fit in lists of two.
    EXPECT_FALSE(atlas.GetGlyphInfoArray(text, std::span(metrics).first(2), std::span(records).first(2)));

    ASSERT_TRUE(atlas.GetGlyphInfoArray(text, metrics, records));
    GlyphMetricsList byIndex(text.size());
    std::vector<GlyphInfoTexture> placesByIndex(text.size());
    const std::vector<GlyphIndex> glyphs = GlyphsOf(key, text);
    ASSERT_EQ(glyphs[3], kMissingGlyph);
    // The same atlas is asked a second time, now by index, and must answer with the places it has
    // already given.
    atlas.GetGlyphInfoArray(glyphs, byIndex, placesByIndex);

    EXPECT_EQ(metrics, byIndex);
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(records[i].uv, placesByIndex[i].uv) << i;
        EXPECT_EQ(records[i].texture, placesByIndex[i].texture) << i;
        EXPECT_EQ(records[i].texture == nullptr, text[i] == L' ') << i;
    }
    // The repeated "A" shares one place, while the missing glyph has a place of its own.
    EXPECT_EQ(records[4].uv, records[0].uv);
    EXPECT_NE(records[3].uv, records[0].uv);
}

TEST_F(AtlasTest, GlyphsPlacedWhileMemoryRunsOutAreAllThereOnceItIsBack) {
    ObjModel::Factory().AddObject("FreeTypeFontDevice"_id, Make<SquareFontDevice>());
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id); });

    // More than a page holds, so that memory also runs out while the second page is filled and published.
    std::vector<GlyphIndex> glyphs;
    // Twenty glyphs: sixteen fill the first page and four go to the second.
    for (GlyphIndex glyph = 10; glyph < 30; ++glyph)
        glyphs.push_back(glyph);
    const StyleKey key = KeyOf(Sans(3));
    const FontTextureSetting setting{.glyphSize = 64, .levelCount = 1};
    GlyphMetricsList metrics(glyphs.size());
    std::vector<GlyphInfoTexture> expected(glyphs.size());
    // An atlas filled without any shortage gives the ink and texture sizes to compare with.
    FontTextureAtlas plenty(key, setting, Device());
    ASSERT_TRUE(plenty.Initialize(mEngine));
    plenty.GetGlyphInfoArray(glyphs, metrics, expected);
    std::vector<float> inks;
    for (const GlyphInfoTexture& record : expected)
        inks.push_back(InkAtCentreOf(record));
    // Without this, glyphs that were lost everywhere would compare equal at zero.
    ASSERT_THAT(inks, testing::Each(testing::Gt(0)));

    bool hasThrown = true;
    // Each round allows one allocation more than the last, so the failure moves step by step
    // through the whole call, until a round ends without an exception. That last round is checked
    // too.
    for (std::size_t allowed = 0; hasThrown; ++allowed) {
        SCOPED_TRACE(allowed);
        // A new atlas for each round, since an earlier one would already hold glyphs. It is
        // initialised before the shortage begins, so only the lookup is hit.
        FontTextureAtlas atlas(key, setting, Device());
        ASSERT_TRUE(atlas.Initialize(mEngine));
        std::vector<GlyphInfoTexture> records(glyphs.size());
        {
            const FoldedErrors told;
            // The shortage ends with this scope, before the errors are taken and the lookup is
            // repeated.
            const auto memory = MemoryRunsOut::AfterAllocations(allowed);
            hasThrown = HasThrown([&] { atlas.GetGlyphInfoArray(glyphs, metrics, records); });
        }
        // Also holds when nothing was reported, as Each accepts an empty list.
        EXPECT_THAT(TakeErrors(), testing::Each(testing::HasSubstr("out of memory")));

        // Each glyph lies on a page that the atlas keeps, with its ink.
        atlas.GetGlyphInfoArray(glyphs, metrics, records);
        // Places are not compared, since an interrupted lookup may have left the glyphs elsewhere
        // than in the other atlas. What counts is a texture of the same size with the same ink.
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            ASSERT_NE(records[i].texture, nullptr) << i;
            ASSERT_EQ(records[i].texture->Dimension(), expected[i].texture->Dimension()) << i;
            ASSERT_EQ(InkAtCentreOf(records[i]), inks[i]) << i;
        }
    }
}

TEST_F(AtlasTest, AGlyphLargerThanAPageLeavesNoPage) {
    FontTextureAtlas atlas(KeyOf(Sans(3000)), {.glyphSize = 3000}, Device());
    ASSERT_TRUE(atlas.Initialize(mEngine));

    GlyphMetrics metrics;
    GlyphInfoTexture record;
    atlas.GetGlyphInfoArray(GlyphsOf(KeyOf(Sans(3000)), L"W"), {&metrics, 1}, {&record, 1});
    EXPECT_EQ(record.texture, nullptr);
    // No empty page may stay behind for a glyph that could not be placed.
    EXPECT_EQ(atlas.PageCount(), 0);
}

} // namespace
} // namespace QEL::Text
