/*
 * Answers font metrics, glyph indices and glyph metrics by style key, out of tables that are
 * filled as requests come in. A request finds its style, then the table or entry of the font that
 * style reduces to, and goes to the device only for what is not there yet. Styles that reduce to
 * the same font key therefore share their answers. Results are stored only after the device has
 * given them, so a failed request is tried again next time.
 */
#include <qel/text/fonts/caches/MetricsCaches.h>

#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/styles/TextStyleCache.h>

namespace QEL::Text {
namespace {

// Tells the two values that `MarkerKey` sets aside. Callers turn them away before using them as
// keys of a hash map.
bool IsMarker(unsigned key) {
    return key == SimpleHash::MarkerKey<unsigned>(false) || key == SimpleHash::MarkerKey<unsigned>(true);
}

} // namespace

bool FontMetricsCache::Acquire(StyleKey key, FontMetrics& metrics) {
    const TextStyle* style = TextStyleCache::Instance().Find(key);
    if (!style) return false;

    const auto font = GlyphMetricsCacheKey::Of(*style);
    FontMetricsKey entry(font.typeface, font.size, font.heightBits, font.bold, font.italic, style->IsSHX);
    if (const auto found = mMetrics.find(entry); found != mMetrics.end()) {
        metrics = found->second;
        return true;
    }

    // The entry's key holds no escapement, so styles that differ only in it share one entry.
    // Measuring with 0 makes the answer the same whichever of them asks first.
    TextStyle upright = *style;
    upright.Escapement = 0;
    const IFontDevice* device = FontDeviceCache::Instance().Acquire(upright);
    if (!device || !device->GetFontMetrics(metrics)) return false;

    mMetrics.emplace(std::move(entry), metrics);
    return true;
}

bool GlyphIndexTableForOneStyle::GetGlyphIndices(std::wstring_view text, GlyphIndex* indices) {
    KString unknown;
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsMarker(text[i])) {
            indices[i] = kMissingGlyph;
        } else if (const GlyphIndex* known = mIndices.Find(text[i])) {
            indices[i] = *known;
        } else {
            // For "abca" with only b known, this gathers "aca" and the places 0, 2 and 3. A
            // repeated new character is asked for twice in the one call and stored twice under the
            // same key.
            unknown.push_back(text[i]);
            places.push_back(i);
        }
    }
    if (unknown.empty()) return true;

    std::vector<GlyphIndex> answers(unknown.size(), kMissingGlyph);
    // On failure the known characters have already been written to `indices`, while the places of
    // the new ones are untouched.
    if (!mDevice.GetGlyphIndices(unknown, answers.data())) return false;

    for (std::size_t i = 0; i < unknown.size(); ++i)
        indices[places[i]] = mIndices[unknown[i]] = answers[i];
    return true;
}

GlyphIndexCache::Table* GlyphIndexCache::TableOf(StyleKey key) {
    if (IsMarker(key)) return nullptr;
    if (Table** known = mTablesByStyle.Find(key)) return *known;

    const ATTFontDevice* device = TrueTypeDevice(key);
    if (!device) return nullptr;

    // `mTables` owns the table and `mTablesByStyle` only points to it, which holds because tables
    // are never removed. Several style keys may point to one table.
    auto& table = mTables[GlyphMetricsCacheKey::Of(TextStyleCache::Instance()[key])];
    if (!table) table = std::make_shared<Table>(*device);
    return mTablesByStyle[key] = table.get();
}

bool GlyphIndexCache::Acquire(StyleKey key, std::wstring_view text, GlyphIndex* indices) {
    Table* table = TableOf(key);
    return table && table->GetGlyphIndices(text, indices);
}

bool GlyphMetricsTableForOneStyle::GetOneGlyphMetrics(GlyphIndex glyph, GlyphMetrics& metrics) {
    // Lookup and storage both use the resolved glyph, so indices that resolve alike share one
    // entry.
    glyph = mSource.Resolve(glyph);
    if (const GlyphMetrics* known = mMetrics.Find(glyph)) {
        metrics = *known;
        return true;
    }

    if (!mSource.device->GetGlyphMetrics(glyph, metrics)) {
        metrics = {};
        return false;
    }
    mMetrics[glyph] = metrics;
    return true;
}

GlyphMetricsCache::Table* GlyphMetricsCache::TableOf(IFontEngine& engine, StyleKey key) {
    const TextStyle* style = TrueTypeStyle(key);
    if (!style) return nullptr;

    const auto font = GlyphMetricsCacheKey::Of(*style);
    if (const auto* known = mTables.Find(font)) return known->get();

    const auto source = GlyphSource::Open(engine, key);
    if (!source) return nullptr;

    const auto table = std::make_shared<Table>(*source);
    GlyphMetrics ofDefault;
    // A table is kept only once it has measured the missing glyph; otherwise it is dropped and the
    // next request opens the source again.
    return table->GetOneGlyphMetrics(kMissingGlyph, ofDefault) ? (mTables[font] = table).get() : nullptr;
}

bool GlyphMetricsCache::Acquire(IFontEngine& engine, StyleKey key, GlyphIndices glyphs,
                                std::span<GlyphMetrics> metrics) {
    Table* table = TableOf(engine, key);
    if (!table) return false;

    // The length of `metrics` sets the count, so `glyphs` must be at least as long.
    for (std::size_t i = 0; i < metrics.size(); ++i)
        if (!table->GetOneGlyphMetrics(glyphs[i], metrics[i])) return false;
    return true;
}

} // namespace QEL::Text
