#pragma once

#include <qel/text/fonts/atlas/FontTexture.h>
#include <qel/text/fonts/caches/GlyphKeys.h>

#include <array>
#include <memory>

namespace QEL::Text {

/// The glyphs of one face drawn one way, on as many pages as they need. Glyphs are rasterized when first asked for,
/// and stay. Borrows the device.
class FontTextureAtlas {
public:
    FontTextureAtlas(StyleKey key, const FontTextureSetting& setting, Devices::AVirtualDevice& device)
        : mStyleKey(key), mSetting(setting), mDevice(device) {}

    /// Chooses the format, and places the default character. Throws std::bad_alloc when memory runs out.
    bool Initialize(IFontEngine& engine);

    /// A glyph that cannot be placed, and those new ones that follow it, get no texture. When memory runs out it
    /// throws std::bad_alloc, and keeps of the new glyphs those whose ink is on a page.
    void GetGlyphInfoArray(GlyphIndices glyphs, std::span<GlyphMetrics> metrics, std::span<GlyphInfoTexture> records);
    /// The same for the glyphs that the face has for the characters, one entry for each; a character that it lacks
    /// gets the default character's. False before `Initialize` has succeeded, for spans of another length, or when the
    /// face cannot map the characters. Throws std::bad_alloc as the other does.
    bool GetGlyphInfoArray(std::wstring_view text, std::span<GlyphMetrics> metrics,
                           std::span<GlyphInfoTexture> records);

    int PageCount() const { return static_cast<int>(mPages.size()); }

private:
    struct Entry {
        GlyphInfoTexture record;
        GlyphMetrics box;
    };

    void GenerateGlyphs(GlyphIndices glyphs);
    /// Takes glyphs off the front for as long as they fit, and publishes them. True when the rest need another page.
    bool FillPage(FontTexture& page, GlyphIndices& glyphs);
    /// The part of FillPage within the page's transaction.
    bool PlaceGlyphs(FontTexture& page, GlyphIndices& glyphs);
    /// Throws nothing.
    void Forget(GlyphIndices glyphs);

    StyleKey mStyleKey;
    FontTextureSetting mSetting;
    Devices::AVirtualDevice& mDevice;
    GlyphSource mSource;
    EFormat mFormat = EFormat::Unknown;
    std::vector<std::unique_ptr<FontTexture>> mPages;
    SimpleHash::dense_hash_map<unsigned, Entry> mEntries;
};

/// The atlases of the font engine, which locks it. A fixed-size style has an atlas at its own height; all heights of
/// any other share one at the global glyph size. None is ever evicted.
class GlyphTextureCache {
public:
    bool Acquire(IFontEngine& engine, Devices::AVirtualDevice& device, StyleKey key, EAntialias option,
                 GlyphIndices glyphs, std::span<GlyphMetrics> metrics, std::span<GlyphInfoTexture> records);

private:
    using Atlases = SimpleHash::dense_hash_map<GlyphTextureKey, std::shared_ptr<FontTextureAtlas>>;

    std::array<Atlases, 3> mAtlasesByOption;
};

} // namespace QEL::Text
