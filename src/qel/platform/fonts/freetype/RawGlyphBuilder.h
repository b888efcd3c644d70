#pragma once

#include <qel/platform/fonts/TTRawGlyph.h>

namespace QEL::Text {

/// Takes an outline as a font file holds it and makes it what `TTRawGlyph` promises.
class RawGlyphBuilder {
public:
    /// Cubic curves become quadratic ones that stray from them by no more than `tolerance`.
    explicit RawGlyphBuilder(float tolerance) : mTolerance(tolerance) {}

    /// Begins a contour, which must come back to this point. Outer contours run clockwise.
    void MoveTo(const vec2f& point) { mContours.push_back({{point}}); }
    void LineTo(const vec2f& end);
    void QuadraticTo(const vec2f& control, const vec2f& end);
    void CubicTo(const vec2f& first, const vec2f& second, const vec2f& end);

    /// For a font whose outer contours run counter-clockwise, as those with cubic curves do.
    void Reverse();

    /// Gives each hole to the smallest outer contour around it. One that lies in none is an outer contour itself.
    TTRawGlyph Finish() const;

private:
    vec2f Pen() const { return mContours.back().back().position; }

    float mTolerance;
    std::vector<TTCurve> mContours;
};

/// Turns a glyph counter-clockwise about the pen. The box stays tight around the curves.
void TurnGlyph(TTRawGlyph& glyph, const vec2f& direction);

} // namespace QEL::Text
