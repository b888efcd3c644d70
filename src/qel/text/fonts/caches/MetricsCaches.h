#pragma once

// What layout asks of the font engine, which locks each of these caches. Nothing is evicted, and no failure is kept.

#include <qel/text/fonts/caches/GlyphKeys.h>

#include <map>
#include <memory>

namespace QEL::Text {

/// Measures each face once for each height, upright.
class FontMetricsCache {
public:
    bool Acquire(StyleKey key, FontMetrics& metrics);

private:
    /// Face, rounded height, the height's bits, bold, italic, and whether it is a stroke font.
    using FontMetricsKey = std::tuple<KString, int, std::uint32_t, bool, bool, bool>;

    std::map<FontMetricsKey, FontMetrics> mMetrics;
};

/// The characters of one font that have been asked for.
class GlyphIndexTableForOneStyle {
public:
    explicit GlyphIndexTableForOneStyle(const ATTFontDevice& device) : mDevice(device) {}

    /// Asks the device once, for the characters that are new.
    bool GetGlyphIndices(std::wstring_view text, GlyphIndex* indices);

private:
    const ATTFontDevice& mDevice;
    SimpleHash::dense_hash_map<unsigned, GlyphIndex> mIndices;
};

class GlyphIndexCache {
public:
    bool Acquire(StyleKey key, std::wstring_view text, GlyphIndex* indices);

private:
    using Table = GlyphIndexTableForOneStyle;

    Table* TableOf(StyleKey key);

    SimpleHash::dense_hash_map<GlyphMetricsCacheKey, std::shared_ptr<Table>> mTables;
    SimpleHash::dense_hash_map<StyleKey, Table*> mTablesByStyle;
};

/// The glyphs of one font that have been measured.
class GlyphMetricsTableForOneStyle {
public:
    explicit GlyphMetricsTableForOneStyle(const GlyphSource& source) : mSource(source) {}

    /// Zeroes `metrics` on failure.
    bool GetOneGlyphMetrics(GlyphIndex glyph, GlyphMetrics& metrics);

private:
    GlyphSource mSource;
    SimpleHash::dense_hash_map<unsigned, GlyphMetrics> mMetrics;
};

class GlyphMetricsCache {
public:
    /// Stops at the first glyph that fails.
    bool Acquire(IFontEngine& engine, StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics);

private:
    using Table = GlyphMetricsTableForOneStyle;

    Table* TableOf(IFontEngine& engine, StyleKey key);

    SimpleHash::dense_hash_map<GlyphMetricsCacheKey, std::shared_ptr<Table>> mTables;
};

} // namespace QEL::Text
