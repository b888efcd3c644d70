#pragma once

#include <qel/platform/fonts/FontMetrics.h>
#include <qel/platform/fonts/TextStyle.h>

#include <span>

namespace QEL::Text {

struct FontKerning;
struct GlyphInfoGeometry;
struct GlyphInfoTexture;
struct TTRawGlyph;
template <class T>
class TTGlyphOutline;
template <class T>
using TTGlyphOutlineList = std::vector<AutoPtr<TTGlyphOutline<T>>>;

using GlyphIndices = std::span<const GlyphIndex>;

/// Everything about the font and the glyphs of a style. The caller sizes the spans to the number of glyphs, and entry
/// i receives the answer for glyph i. False means that the style cannot be served, and leaves the outputs unspecified.
class IFontEngine {
public:
    virtual ~IFontEngine() = default;

    /// The em square of a TrueType face, in design units.
    virtual bool AcquireGlyphFullSize(StyleKey, int& /*size*/) { return false; }
    virtual bool Acquire(StyleKey key, FontMetrics& metrics) = 0;
    virtual bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics) = 0;
    virtual bool Acquire(StyleKey key, FontKerning*& kerning) = 0;

    /// Places in the glyph atlases. The metrics are only the boxes of those places, in pixels of the atlas.
    virtual bool Acquire(StyleKey key, EAntialias option, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                         std::span<GlyphInfoTexture> textures) = 0;

    virtual bool AcquireTTRawGlyph(StyleKey key, GlyphIndex glyph, TTRawGlyph& outline) = 0;
    /// Triangles, which are shared.
    virtual bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                         std::span<GlyphInfoGeometry> geometries) = 0;
    /// Appends an outline for each glyph, which is the caller's to change.
    virtual bool Acquire(StyleKey key, GlyphIndices glyphs, std::span<GlyphMetrics> metrics,
                         TTGlyphOutlineList<float>& outlines) = 0;

    /// Writes one index for each character; `kMissingGlyph` for those that the face lacks.
    virtual bool GetGlyphIndices(StyleKey, std::wstring_view /*text*/, GlyphIndex* /*indices*/) { return false; }
};

} // namespace QEL::Text
