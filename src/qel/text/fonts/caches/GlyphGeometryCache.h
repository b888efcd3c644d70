#pragma once

#include <qel/text/fonts/caches/GlyphKeys.h>
#include <qel/text/fonts/outlines/TTGlyphOutline.h>
#include <qel/text/fonts/outlines/Triangles.h>

#include <memory>

namespace QEL::Text {

template <class Shape>
struct CachedGlyph {
    Shape shape;
    GlyphMetrics metrics;
    /// Of the last use of triangles; an outline carries its own.
    std::uint32_t frameStamp = 0;
};

/// The triangles and outlines of one font that have been asked for lately.
class GlyphGeometryTableForOneStyle {
public:
    explicit GlyphGeometryTableForOneStyle(const GlyphSource& source) : mSource(source) {}

    /// Leaves `geometry` empty on failure.
    bool GetOneGlyphGeometry(GlyphIndex glyph, GlyphMetrics& metrics, GlyphInfoGeometry& geometry);
    /// A copy; null on failure.
    AutoPtr<TTGlyphOutline<float>> GetOneGlyphOutline(GlyphIndex glyph, GlyphMetrics& metrics);

    int GeometryCount() const { return static_cast<int>(mGeometries.size()); }

    /// Looks at `budget` entries, triangles first, and drops those older than the limit. A table that has not been used
    /// within it drops all its triangles at once.
    void ClearOld(int budget, std::uint32_t now, int ageLimit);

private:
    template <class Shape>
    using Map = SimpleHash::dense_hash_map<unsigned, CachedGlyph<Shape>>;

    /// Marks the entry as used. `build(TTRawGlyph)` makes a missing shape.
    template <class Shape, class Build>
    const CachedGlyph<Shape>* Fetch(Map<Shape>& map, GlyphIndex glyph, const Build& build);

    GlyphSource mSource;
    Map<GlyphInfoGeometry> mGeometries;
    Map<AutoPtr<TTGlyphOutline<float>>> mOutlines;
    std::uint32_t mLastUse = 0;
};

/// The shapes of glyphs, for the font engine, which locks it. Both forms of `Acquire` stop at the first failure.
class GlyphGeometryCache {
public:
    bool Acquire(IFontEngine& engine, StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                 std::span<GlyphInfoGeometry> geometries);
    bool Acquire(IFontEngine& engine, StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                 TTGlyphOutlineList<float>& outlines);

    /// Looks at about this part of the triangulated glyphs, going on with the table after the last one it looked at.
    void FreeCrawl(float fraction);

private:
    using Table = GlyphGeometryTableForOneStyle;

    Table* TableOf(IFontEngine& engine, StyleKey key);

    SimpleHash::dense_hash_map<GlyphTextureKey, Table*> mTablesByKey;
    std::vector<std::unique_ptr<Table>> mTables;
    std::size_t mCrawlCursor = 0;
};

} // namespace QEL::Text
