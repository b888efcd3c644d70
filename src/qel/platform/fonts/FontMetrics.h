#pragma once

#include <cstdint>
#include <vector>

namespace QEL::Text {

using GlyphIndex = std::uint16_t;

/// What a character that the face lacks maps to. The glyph caches answer it with the face's default character.
inline constexpr GlyphIndex kMissingGlyph = 0xFFFF;

/// Of a TrueType face in pixels at the style's height, hence in design units when that is the em square. Of a stroke
/// font in thousandths of a cell unit.
struct FontMetrics {
    int ScaleHeight = 0;     ///< The height that the other values were measured at.
    int ReferenceHeight = 0; ///< The height to which `CapHeight` relates.
    int CapHeight = 0;
    int Ascent = 0;
    int Descent = 0;           ///< Negative below the base line.
    int GlyphGap = 0;          ///< Between the ink of glyphs that are stacked in a column.
    int TrackingUnit = 0;      ///< Added after each glyph for every 1 by which `CharacterSpace` exceeds 1.
    int VerticalCellWidth = 0; ///< Of such a column.
    wchar_t DefaultChar = 0;   ///< Stands for characters that the face lacks.

    bool operator==(const FontMetrics&) const = default;
};

/// Relative to the pen, y up. The box and the advance vector turn with the style's `Escapement`; the last three lie
/// along the upright glyph's flow, and add up to its advance.
struct GlyphMetrics {
    float BlackBoxWidth = 0;
    float BlackBoxHeight = 0;
    float OriginX = 0; ///< The left edge of the ink.
    float OriginY = 0; ///< Its top edge.
    float AdvanceX = 0;
    float AdvanceY = 0;
    float BearingBefore = 0;
    float InkLength = 0;
    float BearingAfter = 0;

    float Advance() const { return BearingBefore + InkLength + BearingAfter; }
    bool operator==(const GlyphMetrics&) const = default;
};

using GlyphMetricsList = std::vector<GlyphMetrics>;
using WideCharList = std::vector<wchar_t>;

enum class EAntialias : std::int32_t {
    Plain = 0,    ///< One byte a pixel, empty or full.
    Grey = 1,     ///< One byte of coverage a pixel.
    Subpixel = 2, ///< Four bytes a pixel: the coverage of blue, green and red, and the greatest of them.
};

} // namespace QEL::Text
