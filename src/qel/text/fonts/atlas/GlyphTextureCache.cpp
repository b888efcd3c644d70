/*
 * Finds or makes the atlas for a style and antialiasing option, and answers each glyph with a box
 * and a place on a page. A request resolves its glyphs, collects those without an entry,
 * rasterizes them to the last page and on to new ones as pages fill, then reads the answers from
 * the entry map. Entries hold raw pointers to page textures, so a page with ink stays as long as
 * its atlas.
 */
#include <qel/text/fonts/atlas/GlyphTextureCache.h>

#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/text/styles/TextGlobalSetting.h>

#include <bit>
#include <new>

namespace QEL::Text {
namespace {

int PageSizeFor(int glyphSize) {
    constexpr int kLargestSmallGlyph = 128;
    return glyphSize <= kLargestSmallGlyph ? 512 : 1024;
}

/// The global level count, unless that is 0 or more than the size can be halved to.
int LevelCountFor(int glyphSize, int requested) {
    // A size of 32 has 5 halvings. A request of 0 gives 5 levels, 32 down to 2; one of 6 is kept
    // and ends at 1 pixel; one of 7 gives 5 again.
    const int halvings = glyphSize < 2 ? 0 : std::bit_width(static_cast<unsigned>(glyphSize)) - 1;
    return requested <= 0 || (halvings > 0 && requested - 1 > halvings) ? halvings : requested;
}

GlyphTextureKey AtlasKeyOf(const TextStyle& style) {
    const TextGlobalSetting& global = TextGlobalSetting::Instance();

    GlyphTextureKey key = GlyphTextureKey::Of(style);
    // A scaled atlas rasterizes at the one size of the setting, whatever the height.
    if (key.scaled) {
        key.font.size = std::max(global.GlyphSize, 0);
        // Cleared, as it would otherwise keep styles of different heights from sharing the atlas.
        key.font.heightBits = 0;
    }
    key.levelCount = key.scaled ? LevelCountFor(key.font.size, global.GlyphLevelCount) : 1;
    return key;
}

} // namespace

bool FontTextureAtlas::Initialize(IFontEngine& engine) {
    const EFormat wanted = mSetting.antialias == EAntialias::Subpixel ? EFormat::B8G8R8A8 : EFormat::A8;
    mFormat = mDevice.Caps().GetCompatibleFormat(wanted, Devices::ERasterUsage::Texture);

    const auto source = GlyphSource::Open(engine, mStyleKey);
    if (!source || mFormat == EFormat::Unknown) return false;

    mSource = *source;
    GenerateGlyphs({&mSource.defaultGlyph, 1});
    return true;
}

bool FontTextureAtlas::FillPage(FontTexture& page, GlyphIndices& glyphs) {
    if (!page.BeginAppendTransaction(mStyleKey, mSetting.glyphSize)) return false;

    // The glyphs entered are forgotten again if their ink cannot be published, which only running out of memory
    // prevents: that is then thrown, so that the text is made again rather than drawn without them.
    const GlyphIndices asked = glyphs;
    bool isPublished = false;
    bool needsPage = false;
    {
        // The guard also runs when placing throws, so the transaction is ended on that path too.
        // `glyphs` has advanced by then: with 10 asked and 4 left, the first 6 are forgotten.
        const ScopeGuard end([&] {
            isPublished = page.EndAppendTransaction();
            if (!isPublished) Forget(asked.first(asked.size() - glyphs.size()));
        });
        needsPage = PlaceGlyphs(page, glyphs);
    }
    if (!isPublished) throw std::bad_alloc();
    return needsPage;
}

void FontTextureAtlas::Forget(GlyphIndices glyphs) {
    for (const GlyphIndex glyph : glyphs)
        mEntries.erase(glyph);
}

bool FontTextureAtlas::PlaceGlyphs(FontTexture& page, GlyphIndices& glyphs) {
    for (; !glyphs.empty(); glyphs = glyphs.subspan(1)) {
        Entry entry;
        entry.record.glyphSize = mSetting.glyphSize;

        const EAppendResult result = page.AppendRasterizedGlyph(glyphs.front(), mSetting, entry.box, entry.record);
        // The glyph stays at the front, to be the first on the next page.
        if (result == EAppendResult::PageFull) return true;
        if (result == EAppendResult::Failed) return false;
        // A glyph without ink is entered as well, with a null texture, so that later requests do
        // not rasterize it again. A failed one has no entry and is retried.
        mEntries[glyphs.front()] = entry;
    }
    return false;
}

void FontTextureAtlas::GenerateGlyphs(GlyphIndices glyphs) {
    const int size = PageSizeFor(mSetting.glyphSize);

    // Only the last page is tried; earlier ones are not revisited, even if a small glyph would
    // still fit there.
    bool needsPage = mPages.empty() || FillPage(*mPages.back(), glyphs);
    while (needsPage) {
        auto made = std::make_unique<FontTexture>();
        if (!made->Initialize(&mDevice, size, size, mSetting.levelCount, mFormat)) return;

        // Kept before it is filled: the entries of the glyphs placed on it name its texture, also when running out of
        // memory stops the filling half-way. One left empty is filled first next time.
        FontTexture& page = *mPages.emplace_back(std::move(made));
        needsPage = FillPage(page, glyphs);
        // A glyph that finds even a fresh page full would otherwise ask for pages without end.
        // Nothing has been placed, so no entry names the texture that goes.
        if (page.IsEmpty()) {
            mPages.pop_back();
            return;
        }
    }
}

void FontTextureAtlas::GetGlyphInfoArray(GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                                         std::span<GlyphInfoTexture> records) {
    std::vector<GlyphIndex> missing;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const GlyphIndex glyph = mSource.Resolve(glyphs[i]);
        // Compared after resolving, so a glyph that occurs twice in one request is placed once.
        if (!mEntries.Find(glyph) && !Contains(missing, glyph)) missing.push_back(glyph);
    }
    if (!missing.empty()) GenerateGlyphs(missing);

    // A second pass, since filling inserts into the map and may move entries. `metrics[i]` is left
    // as it was for a glyph without an entry.
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Entry* entry = mEntries.Find(mSource.Resolve(glyphs[i]));
        records[i] = entry ? entry->record : GlyphInfoTexture{.glyphSize = mSetting.glyphSize};
        if (entry) metrics[i] = entry->box;
    }
}

bool FontTextureAtlas::GetGlyphInfoArray(std::wstring_view text, std::span<GlyphMetrics> metrics,
                                         std::span<GlyphInfoTexture> records) {
    if (metrics.size() != text.size() || records.size() != text.size()) return false;

    std::vector<GlyphIndex> glyphs(text.size());
    if (!mSource.device || !mSource.device->GetGlyphIndices(text, glyphs.data())) return false;

    GetGlyphInfoArray(glyphs, metrics, records);
    return true;
}

bool GlyphTextureCache::Acquire(IFontEngine& engine, Devices::AVirtualDevice& device, StyleKey key, EAntialias option,
                                GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                                std::span<GlyphInfoTexture> records) {
    const TextStyle* style = TrueTypeStyle(key);
    // `option` indexes the array of atlases below, so its range is tested first.
    if (!style || option < EAntialias::Plain || option > EAntialias::Subpixel) return false;

    const GlyphTextureKey atlasKey = AtlasKeyOf(*style);
    Atlases& atlases = mAtlasesByOption[ToUnderlying(option)];
    if (!atlases.Find(atlasKey)) {
        const FontTextureSetting setting{atlasKey.font.size, atlasKey.levelCount, option, atlasKey.scaled};
        const auto atlas = std::make_shared<FontTextureAtlas>(key, setting, device);
        // The atlas is stored only once it is initialized, so a failure leaves nothing behind and
        // the next call tries again.
        if (!atlas->Initialize(engine)) return false;
        atlases[atlasKey] = atlas;
    }

    atlases[atlasKey]->GetGlyphInfoArray(glyphs, metrics, records);
    return true;
}

} // namespace QEL::Text
