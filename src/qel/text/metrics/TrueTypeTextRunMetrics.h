#pragma once

#include <qel/text/metrics/ATextRunMetrics.h>

namespace QEL::Text {

/// Measures a run of an outline font: at the size of its em square, scaled to the style's height, so that advances are
/// those of the design. The style's `Escapement` must be 0, or 90 for glyphs that lie across the line.
class TrueTypeTextRunMetrics final : public ATextRunMetrics {
public:
    TrueTypeTextRunMetrics(ATextRun& run, StyleKey styleKey) : ATextRunMetrics(run, styleKey) {}

    std::unique_ptr<ATextRunMetrics> Clone(ATextRun& run) const override { return CloneFor(*this, run); }
    TextFontType Type() const override { return TextFontType::TrueType; }

    const std::vector<GlyphIndex>& GlyphIndices() const { return Lists().glyphIndices; }
    bool IsGlyphIndexValidAt(unsigned index) const override {
        return index < GlyphIndices().size() && GlyphIndices()[index] != kMissingGlyph;
    }

    bool RunsBackwards() const override { return IsRightToLeft() && SuppliedOffsets().empty(); }

    /// The outlines are not slanted.
    bool OutlineCurves(const vec2f& origin, ListOfCurves<float>& curves) const override;

private:
    bool FindGlyphs(std::wstring_view characters) override;
    bool CanMeasure(Step step) const override;
    int OrientationKey() const override;
    bool Measure() override;
    float AdvanceToEndOf(unsigned glyph) const override;
    void PlaceGlyphs() override;

    /// The style that the engine is asked for: turned with the column, and at full size.
    bool MakeMetricsStyle(TextStyle& style) const;
    struct LastFont;
    /// The key of the metrics style, and the metrics of its font. False after a warning.
    bool AcquireFont(StyleKey& metricsKey, FontMetrics& font) const;
    bool StackGlyphs(TextStyle style, GlyphMetricsList& glyphs) const;
    void CalculateOffsets(float tracking);
    bool IsRightToLeft() const { return mRun->Block() && mRun->Block()->RightToLeft; }
    /// How far the top of the run leans to the right: only a run with glyphs leans, and only an oblique one.
    float Slant() const { return Lists().Rarely().slant; }
    void Slant(float slant) {
        if (slant != 0 || (HasGlyphLists() && Lists().rare)) Lists().Rarely().slant = slant;
    }
};

} // namespace QEL::Text
