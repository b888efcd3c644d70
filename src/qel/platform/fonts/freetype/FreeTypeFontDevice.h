#pragma once

#include <qel/platform/fonts/IFontDevice.h>

#include <memory>

namespace QEL::Text {

/// Serves the installed outline fonts. It takes a family by its own name, or by a name that the system declares it the
/// equal of; any other it refuses, proposing the nearest. Of the faces that the system proposes for the name it serves
/// the first that opens and draws. One whose file cannot be read it passes over with a warning that names the file,
/// given once, and a later device tries it again; one whose glyphs cannot be drawn (its glyph table cut off by a
/// download that broke off, or spoiled), likewise, and it is proposed no more. Only when none of the name serves does
/// it refuse the style. A glyph that cannot be read it gives as missing, so that another face may write the character.
/// A face whose file is gone or spoiled since the system listed it is never proposed as a stand-in. Bold and italic
/// that a face lacks are synthesized, by its own weight and slope (those of a variable font's named instance). A face
/// whose declared ascent is not above its descent is measured by the box of its glyphs. Only `Plain` bitmaps are
/// hinted, so that all sizes of the others agree.
class FreeTypeFontDevice : public Prototype<FreeTypeFontDevice, ATTFontDevice, "FreeTypeFontDevice"> {
public:
    void SetTextStyle(const TextStyle& style) override;
    const TextStyle& GetTextStyle() const override { return mStyle; }
    bool GetStatus() const override { return mFace != nullptr; }

    bool GetFontMetrics(FontMetrics& metrics) const override;
    EAntialias CompatibleAntialiasOption(EAntialias requested) const override;

    bool GetFullGlyphSize(int& size) const override;
    bool GetGlyphIndices(std::wstring_view characters, GlyphIndex* indices) const override;
    bool GetGlyphMetrics(GlyphIndex glyph, GlyphMetrics& metrics) const override;
    bool GetGlyphBitmap(GlyphIndex glyph, EAntialias option, RasterizedGlyph& bitmap) const override;
    bool GetRawGlyph(GlyphIndex glyph, GlyphMetrics* metrics, TTRawGlyph& outline) const override;

    bool EnumFonts(ECharSet charSet, const TextString* typeface, FontBasicInfoList& fonts) const override;
    bool EnumAllFonts(FontBasicInfoList& fonts) const override;

private:
    class Face;

    /// Whether there is a face, and a height and an angle to compute with.
    bool CanMeasure() const;

    TextStyle mStyle;
    std::shared_ptr<Face> mFace;
};

} // namespace QEL::Text
