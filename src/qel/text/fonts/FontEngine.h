#pragma once

#include <qel/platform/objects/memory/MemoryScheduler.h>
#include <qel/text/fonts/IFontEngine.h>

#include <memory>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Text {

/// The font engine of the text system. It keeps a cache for each kind of answer, so that a font device is asked
/// everything once, and must not be asked anything after the `FontDeviceCache` or the `TextStyleCache` is destroyed.
/// Thread-safe: only requests of the same kind wait for each other.
class FontEngine : public IFontEngine, public IFreeCrawlable {
public:
    /// Holds a reference to the device, for which the atlases are made. Without one there are no glyph textures.
    explicit FontEngine(Devices::AVirtualDevice* device);
    ~FontEngine() override;

    bool AcquireGlyphFullSize(StyleKey key, int& size) override;
    bool Acquire(StyleKey key, FontMetrics& metrics) override;
    bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics) override;
    /// Kerning is never served.
    bool Acquire(StyleKey, FontKerning*&) override { return false; }
    bool Acquire(StyleKey key, EAntialias option, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                 std::span<GlyphInfoTexture> textures) override;
    bool AcquireTTRawGlyph(StyleKey key, GlyphIndex glyph, TTRawGlyph& outline) override;
    bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                 std::span<GlyphInfoGeometry> geometries) override;
    bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                 TTGlyphOutlineList<float>& outlines) override;
    bool GetGlyphIndices(StyleKey key, std::wstring_view text, GlyphIndex* indices) override;

    /// Makes `cells` the records of the first `count` codes of a stroke font.
    bool Acquire(StyleKey key, const WideCharList& codes, int count, GlyphMetricsList& cells, bool vertical);
    /// Makes `codes` the stroke font's code of each character, 0 for those that it lacks.
    bool SHXCharacterValidation(StyleKey key, std::wstring_view text, WideCharList& codes, bool& allValid);

    /// Only glyph geometry ages out.
    void FreeCrawl(float percent) override;

private:
    struct Caches;

    AutoPtr<Devices::AVirtualDevice> mDevice;
    std::unique_ptr<Caches> mCaches;
};

} // namespace QEL::Text
