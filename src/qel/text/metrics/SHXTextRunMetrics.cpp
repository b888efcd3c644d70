/*
 * Turns a run's characters into codes of a stroke font and measures their cells, lays offsets and
 * positions along the line, and hands out the strokes as curves. The codes come first, since
 * measuring and drawing both read them. Measuring then sets the scale from cell units to text
 * units, on which the offsets, ink ends and curves depend. Drawing is refused until the positions
 * have been generated.
 */
#include <qel/text/metrics/SHXTextRunMetrics.h>

#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/TextSystem.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/fonts/FontEngine.h>
#include <qel/text/fonts/QELSHDraw.h>

#include <algorithm>
#include <cmath>

namespace QEL::Text {
namespace {

// Scales each point about the glyph's own origin and then moves it: with origin (10, 0) and scale
// 2, point (3, 1) lands on (16, 2). One factor serves both axes, because a radius can take only
// one.
AutoPtr<ListOfCurves<float>> RelocateCurve(const QELSHDraw& strokes, const vec2f& origin, float scale) {
    const auto placed = [&](const vec3f& point) { return vec3f(origin + point.XY() * scale, 0); };
    auto curves = Make<ListOfCurves<float>>();

    for (const LineSegment<float>& segment : strokes.Segments())
        curves->Add(Make<LineSegment<float>>(placed(segment.Start()), placed(segment.End())));
    for (const Circle<float>& circle : strokes.Circles())
        curves->Add(Make<Circle<float>>(placed(circle.Center()), circle.Radius() * scale, circle.Normal()));
    for (const CircleArc<float>& arc : strokes.Arcs()) {
        const auto copy = Make<CircleArc<float>>();
        // An arc that `Set` refuses is left out, and the other strokes are kept.
        if (copy->Set(arc.Radius() * scale, placed(arc.Center()), arc.Normal(), arc.StartAngle(), arc.EndAngle(),
                      placed(arc.PointAtZero())))
            curves->Add(copy);
    }
    return curves;
}

} // namespace

bool SHXTextRunMetrics::FindGlyphs(std::wstring_view characters) {
    // Every character gets a slot holding 0 before the engine fills in codes, so the list matches
    // the run in length even when the lookup fails.
    mCharacters.assign(characters.size(), 0);
    bool allValid = true;
    if (characters.empty() ||
        TextSystem::Engine()->SHXCharacterValidation(mStyleKey, characters, mCharacters, allValid))
        return true;

    ObjModel::Error(L"Error in SHTextRun::AcquireIndices: acquire indices failure.");
    return false;
}

bool SHXTextRunMetrics::Measure() {
    FontMetrics font;
    if (!TextSystem::Engine()->Acquire(mStyleKey, font))
        return Refuse(L"Warning in SHTextRun::CalculateMetrics: acquire font metrics fail.");
    // The difference is the divisor of the font scale below, so this also keeps out a division by
    // zero.
    if (font.Ascent - font.Descent < 1) return Refuse(L"Warning in SHTextRun::CalculateMetrics: invalid font metrics.");

    const TextStyle& style = Style();
    // As for outline faces, a height of nought, infinity or NaN leaves nothing to draw, which is said.
    if (!(std::abs(style.Height) > epsilon) || !std::isfinite(style.Height))
        return Refuse(L"Warning in SHTextRun::CalculateMetrics: invalid text height.");
    if (!IsUsableWidthFactor(style.WidthFactor))
        return Refuse(L"Warning in SHTextRun::CalculateMetrics: invalid width factor.");
    mScale = vec2f(style.WidthFactor, 1) * (style.Height * ASHFontDevice::kCellUnit);
    // Ascent 8 and descent -2 at height 5 give a scale of 0.5, hence 4 above the baseline and -1
    // below it.
    const float fontScale = style.Height / float(font.Ascent - font.Descent);
    mAscent = float(font.Ascent) * fontScale;
    mDescent = float(font.Descent) * fontScale;

    if (!HasGlyphLists()) {
        mWidth = 0 * Direction();
        return true;
    }
    GlyphMetricsList& cells = Lists().glyphMetrics;
    cells.clear();
    if (GlyphCount() > 0) {
        if (!TextSystem::Engine()->Acquire(mStyleKey, mCharacters, int(GlyphCount()), cells, IsVertical()))
            return Refuse(L"Warning in SHTextRun::CalculateMetrics: acquire cell box fail.");
        if (IsVertical()) {
            // A column is centred on its line, so the widest cell lies half on either side: 20
            // units at a scale of 0.1 give 1 and -1. The count tested above keeps the maximum from
            // being taken of an empty list.
            mAscent = std::ranges::max(cells, {}, &GlyphMetrics::BlackBoxWidth).BlackBoxWidth * mScale.x / 2;
            mDescent = -mAscent;
        }
    }

    CalculateOffsets();
    // Offsets run negative down a column; the direction turns the last one into a positive length,
    // -12 into 12.
    mWidth = Lists().characterOffsets.back() * Direction();
    return true;
}

void SHXTextRunMetrics::CalculateOffsets() {
    std::vector<float>& offsets = Lists().characterOffsets;
    const GlyphMetricsList& cells = Lists().glyphMetrics;
    if (const std::span<const float> supplied = SuppliedOffsets(); !supplied.empty()) {
        offsets.assign(supplied.begin(), supplied.end());
        // Supplied offsets say where glyphs begin, not where the last one ends, so its ink end
        // closes the list: 0 and 5 with an ink end of 4 become 0, 5, 9. Tracking is not applied to
        // them.
        offsets.push_back(supplied.back() + InkEnd(cells.back()) * Direction());
        return;
    }

    const float scale = Style().CharacterSpace * mScale.x;
    offsets.push_back(0);
    for (const GlyphMetrics& cell : cells)
        offsets.push_back(offsets.back() + (IsVertical() ? cell.AdvanceY : cell.AdvanceX) * scale);
}

// Measures to the end of the ink, without the space that follows it in the cell.
float SHXTextRunMetrics::AdvanceToEndOf(unsigned glyph) const {
    return CharacterOffsets()[glyph] * Direction() + InkEnd(Lists().glyphMetrics[glyph]);
}

void SHXTextRunMetrics::PlaceGlyphs() {
    std::vector<vec2f>& positions = Lists().glyphPositions;
    const std::vector<float>& offsets = Lists().characterOffsets;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // What alignment adds to an offset lengthens the line, so in a vertical one it goes down as well.
        const float added = positions[i].x - offsets[i];
        // At offset -5, a position of -3 means that alignment added 2, so the glyph goes down to
        // -7. This must come before its ink is included, which depends on the final place.
        if (IsVertical()) positions[i] = {0, offsets[i] - added};
        IncludeInk(i);
    }
}

bool SHXTextRunMetrics::OutlineCurves(const vec2f& origin, ListOfCurves<float>& curves) const {
    const auto* font = InterfaceCast<ASHFontDevice>(FontDeviceCache::Instance().Acquire(mStyleKey));
    if (!font || !HasAll(RunMetricsFlags::PositionsGenerated)) return false;

    for (std::size_t i = 0; i < mCharacters.size(); ++i) {
        QELSHDraw strokes;
        font->DrawCharacter(mCharacters[i], IsVertical(), strokes);
        curves.Add(RelocateCurve(strokes, GlyphPositions()[i] + origin, mScale.y));
    }
    return true;
}

} // namespace QEL::Text
