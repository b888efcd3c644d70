/*
 * Caches the triangles and outlines of TrueType glyphs, in one table for each distinct font key. A
 * request finds or opens the table, which resolves the glyph, builds a missing shape from the raw
 * glyph and stamps the entry with the current frame. The crawl compares those stamps with an age
 * limit and drops old shapes. The tables themselves stay, so the raw pointers in the key map
 * remain good.
 */
#include <qel/text/fonts/caches/GlyphGeometryCache.h>

#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/memory/MemoryScheduler.h>
#include <qel/platform/objects/memory/ResourceCache.h>

namespace QEL::Text {
namespace {

using CachedOutline = CachedGlyph<AutoPtr<TTGlyphOutline<float>>>;

template <class Shape>
void MarkUsed(CachedGlyph<Shape>& entry, std::uint32_t stamp) {
    entry.frameStamp = stamp;
}

// Overload resolution prefers this to the template for outlines, whose stamp is kept in the shape;
// `frameStamp` of such an entry stays 0.
void MarkUsed(CachedOutline& entry, std::uint32_t stamp) {
    entry.shape->FrameStamp(stamp);
}

template <class Shape>
std::uint32_t LastUse(const CachedGlyph<Shape>& entry) {
    return entry.frameStamp;
}

std::uint32_t LastUse(const CachedOutline& entry) {
    return entry.shape->FrameStamp();
}

} // namespace

template <class Shape, class Build>
auto GlyphGeometryTableForOneStyle::Fetch(Map<Shape>& map, GlyphIndex glyph, const Build& build)
    -> const CachedGlyph<Shape>* {
    mLastUse = Devices::Sys::FrameStamp();
    glyph = mSource.Resolve(glyph);

    CachedGlyph<Shape>* entry = map.Find(glyph);
    if (!entry) {
        TTRawGlyph raw;
        GlyphMetrics metrics;
        if (!mSource.device->GetRawGlyph(glyph, &metrics, raw)) return nullptr;
        // The right side is evaluated first, so a `build` that throws leaves no entry with a null
        // shape, which `LastUse` would dereference. The pointer holds until the next insertion,
        // and the callers copy from it at once.
        entry = &(map[glyph] = {build(raw), metrics});
    }
    MarkUsed(*entry, mLastUse);
    return entry;
}

bool GlyphGeometryTableForOneStyle::GetOneGlyphGeometry(GlyphIndex glyph, GlyphMetrics& metrics,
                                                        GlyphInfoGeometry& geometry) {
    const auto* entry = Fetch(mGeometries, glyph, [](const TTRawGlyph& raw) {
        // Shared and const, so a caller's copy outlives the eviction of the entry.
        return GlyphInfoGeometry{std::make_shared<const Triangles>(GenerateTriangles(raw)), raw.box};
    });
    geometry = entry ? entry->shape : GlyphInfoGeometry();
    if (entry) metrics = entry->metrics;
    return entry != nullptr;
}

AutoPtr<TTGlyphOutline<float>> GlyphGeometryTableForOneStyle::GetOneGlyphOutline(GlyphIndex glyph,
                                                                                 GlyphMetrics& metrics) {
    const auto* entry = Fetch(mOutlines, glyph, [](const TTRawGlyph& raw) { return Make<TTGlyphOutline<float>>(raw); });
    if (!entry) return nullptr;

    metrics = entry->metrics;
    // Cloned, so that changes by the caller do not reach the cached outline.
    return entry->shape->DeepClone();
}

void GlyphGeometryTableForOneStyle::ClearOld(int budget, std::uint32_t now, int ageLimit) {
    // The unsigned difference read as signed survives a wrap of the counter: now 5 and stamp
    // 0xFFFFFFFB give an age of 10.
    const auto isOld = [&](std::uint32_t stamp) { return static_cast<std::int32_t>(now - stamp) > ageLimit; };
    if (isOld(mLastUse)) return mGeometries.clear();

    // Erasing moves nothing in these maps.
    const auto sweep = [&](auto& map) {
        for (auto entry = map.begin(); entry != map.end() && budget > 0; ++entry, --budget)
            if (isOld(LastUse(entry->second))) map.erase(entry);
    };
    sweep(mGeometries);
    sweep(mOutlines);
}

GlyphGeometryCache::Table* GlyphGeometryCache::TableOf(IFontEngine& engine, StyleKey key) {
    const TextStyle* style = TrueTypeStyle(key);
    if (!style) return nullptr;

    const auto font = GlyphTextureKey::Of(*style);
    if (Table** known = mTablesByKey.Find(font)) return *known;

    const auto source = GlyphSource::Open(engine, key);
    if (!source) return nullptr;

    auto table = std::make_unique<Table>(*source);
    GlyphMetrics metrics;
    GlyphInfoGeometry ofDefault;
    // Trying the default glyph first keeps out a font whose raw glyph cannot be read; nothing is
    // stored then, and a later call tries again.
    if (!table->GetOneGlyphGeometry(kMissingGlyph, metrics, ofDefault)) return nullptr;
    return mTablesByKey[font] = mTables.emplace_back(std::move(table)).get();
}

bool GlyphGeometryCache::Acquire(IFontEngine& engine, StyleKey key, GlyphIndices glyphs,
                                 std::span<GlyphMetrics> metrics, std::span<GlyphInfoGeometry> geometries) {
    Table* table = TableOf(engine, key);
    if (!table) return false;

    for (std::size_t i = 0; i < geometries.size(); ++i)
        if (!table->GetOneGlyphGeometry(glyphs[i], metrics[i], geometries[i])) return false;
    return true;
}

bool GlyphGeometryCache::Acquire(IFontEngine& engine, StyleKey key, GlyphIndices glyphs,
                                 std::span<GlyphMetrics> metrics, TTGlyphOutlineList<float>& outlines) {
    Table* table = TableOf(engine, key);
    if (!table) return false;

    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        auto outline = table->GetOneGlyphOutline(glyphs[i], metrics[i]);
        if (!outline) return false;
        outlines.push_back(std::move(outline));
    }
    return true;
}

void GlyphGeometryCache::FreeCrawl(float fraction) {
    int total = 0;
    for (const auto& table : mTables)
        total += table->GeometryCount();

    const auto ageLimit = static_cast<int>(AResourceCache::kDefaultAgeLimit * MemoryScheduler::Instance().AgeScale());
    // With 200 glyphs and a fraction of 0.25 the budget is 50. Without glyphs it is 0, so the loop
    // below does not index an empty `mTables`.
    int budget = fraction > 0 ? static_cast<int>(total * std::min<double>(fraction, 1)) : 0;
    while (budget > 0) {
        Table& table = *mTables[mCrawlCursor];
        // Counted before `ClearOld` erases. The budget is at most the sum of these counts, so one
        // round of the tables uses it up.
        const int count = table.GeometryCount();
        table.ClearOld(budget, Devices::Sys::FrameStamp(), ageLimit);

        budget -= count;
        mCrawlCursor = (mCrawlCursor + 1) % mTables.size();
    }
}

} // namespace QEL::Text
