#pragma once

#include <qel/platform/fonts/IFontDevice.h>

#include <memory>

namespace QEL::Text {

struct StrokeFont;

/// Serves stroke fonts from the files that the file handler finds; see docs/stroke-fonts.md. When the first font of a
/// typeface is missing or damaged, it refuses the style and proposes an installed outline face.
class SHFontDevice : public Prototype<SHFontDevice, ASHFontDevice, "SHFontDevice"> {
public:
    void SetTextStyle(const TextStyle& style) override;
    const TextStyle& GetTextStyle() const override { return mStyle; }
    bool GetStatus() const override { return mFont != nullptr; }

    bool GetFontMetrics(FontMetrics& metrics) const override;
    EAntialias CompatibleAntialiasOption(EAntialias) const override { return EAntialias::Plain; }

    bool DrawCharacter(wchar_t code, bool vertical, ASHDraw& sink) const override;
    bool ValidateCharacters(std::wstring_view characters, WideCharList& codes) const override;
    bool GetSHXGlyphMetrics(std::span<const wchar_t> codes, GlyphMetricsList& cells, bool vertical) const override;

private:
    struct Cell;

    /// The first of the two fonts that has the character, or null.
    const StrokeFont* FontWith(wchar_t character) const;
    Cell CellOf(wchar_t code, bool vertical) const;

    TextStyle mStyle;
    std::shared_ptr<const StrokeFont> mFont;
    std::shared_ptr<const StrokeFont> mBigFont;
};

} // namespace QEL::Text
