#pragma once

#include <qel/platform/fonts/freetype/FreeTypeFontDevice.h>

namespace QEL::Testing {

/// An outline device whose glyphs fill their em as bitmaps: each is as wide as it is high, apart from these.
class SquareFontDevice : public Prototype<SquareFontDevice, Text::FreeTypeFontDevice, "SquareFontDevice"> {
public:
    static constexpr Text::GlyphIndex kBrokenGlyph = 100;
    static constexpr Text::GlyphIndex kWideGlyph = 101;
    /// Has no bitmap below 64 pixels.
    static constexpr Text::GlyphIndex kGlyphWithoutLowerLevels = 102;

    bool GetGlyphBitmap(Text::GlyphIndex glyph, Text::EAntialias, Text::RasterizedGlyph& bitmap) const override {
        const int size = static_cast<int>(GetTextStyle().Height);
        const int width = glyph == kWideGlyph ? size * 9 : size;
        bitmap = {width, size, 0, size, std::vector<std::uint8_t>(width * size, 0xFF)};
        if (glyph == kGlyphWithoutLowerLevels && size < 64) bitmap = {};
        return glyph != kBrokenGlyph;
    }
};

} // namespace QEL::Testing
