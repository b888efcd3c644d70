#pragma once

#include <qel/text/metrics/ATextRunMetrics.h>

namespace QEL::Text {

/// Measures a run of a stroke font by its character cells. A vertical column stacks the font's vertical forms; other
/// angles, and the slant, play no part. Tracking is a factor on every advance.
class SHXTextRunMetrics final : public ATextRunMetrics {
public:
    SHXTextRunMetrics(ATextRun& run, StyleKey styleKey) : ATextRunMetrics(run, styleKey) {}

    std::unique_ptr<ATextRunMetrics> Clone(ATextRun& run) const override { return CloneFor(*this, run); }
    TextFontType Type() const override { return TextFontType::SHX; }

    /// The font's code of each character; 0 for one that it lacks.
    const WideCharList& Characters() const { return mCharacters; }
    bool IsGlyphIndexValidAt(unsigned index) const override {
        return index < mCharacters.size() && mCharacters[index] != 0;
    }

    /// From cell units to text units, along x and y.
    const vec2f& CellScale() const { return mScale; }

    /// The strokes keep their proportions, whatever the width factor, so that circles stay circles.
    bool OutlineCurves(const vec2f& origin, ListOfCurves<float>& curves) const override;

private:
    bool FindGlyphs(std::wstring_view characters) override;
    int OrientationKey() const override { return IsVertical(); }
    bool Measure() override;
    float AdvanceToEndOf(unsigned glyph) const override;
    float Direction() const override { return IsVertical() ? -1.0f : 1.0f; }
    void PlaceGlyphs() override;

    bool IsVertical() const { return mRun->Block() && !mRun->Block()->IsHorizontal; }
    float InkEnd(const GlyphMetrics& cell) const { return (cell.BearingBefore + cell.InkLength) * mScale.x; }
    void CalculateOffsets();

    WideCharList mCharacters;
};

} // namespace QEL::Text
