#pragma once

#include <qel/platform/fonts/IFontDevice.h>
#include <qel/platform/objects/math/Box2.h>

namespace QEL::Text {

/// Swaps x and y.
void TransposeBox(_Box2& box);

/// What a host may ask about fonts without making a text node. Each answers false, without a report, when the font
/// cannot be served; all but the font lists also while the text system is stopped.
class TextUtilities {
public:
    TextUtilities() = delete;

    /// Append the installed TrueType faces: those of a character set and, if given, of one name; or all.
    static bool EnumFonts(TextStyle::CharSetType charSet, const KString* typeface, FontBasicInfoList& fonts);
    static bool EnumAllFonts(FontBasicInfoList& fonts);

    static bool GetFontMetrics(const TextStyle& style, FontMetrics& metrics);
    static bool GetFontEmSquareSize(const TextStyle& style, int& size);
    /// Between a style's height and that of its capitals, for the face that would be drawn.
    static bool HeightToCapHeight(const TextStyle& style, float height, float& capHeight);
    static bool CapHeightToHeight(const TextStyle& style, float capHeight, float& height);

    // These three fail for a character that the font lacks.

    /// The advance times `factor`, which takes the place of the style's width factor.
    static bool GetCharWidth(const TextStyle& style, wchar_t character, float factor, float& width);
    /// Of a TrueType face, at the style's height in pixels.
    static bool GetGlyphMetrics(const TextStyle& style, wchar_t character, GlyphMetrics& metrics);
    static bool GetGlyphOutline(const TextStyle& style, wchar_t character, TTRawGlyph& outline);

    /// The boxes of a line of text, or of a vertical column, times `scale`. With `boxMode` 0 the ink box reaches from
    /// the start of the pen to its end. `advances` gets one value for each character, for a TrueType face in its design
    /// units. For a stroke font and for an empty text, the boxes are added to those given. Each output may be null.
    /// Also false when the font lacks a character, but the outputs are then written. A style whose lengths are
    /// infinite or not a number is reported, and leaves the boxes as they were.
    static bool GetTextExtents(const TextStyle& style, bool horizontal, std::wstring_view text, float scale,
                               int boxMode, _Box2* cellBox, _Box2* inkBox, float* advances);
};

} // namespace QEL::Text
