/*
 * Answers questions about a text style that need no laid-out text: fonts, heights, glyphs and the
 * extents of a string. Outline fonts are measured at the size of their em square and brought back
 * to text units by a factor, unless their size is fixed; stroke fonts are measured in cell units.
 * For extents, one query object carries the arguments to the measurer for the kind of font, which
 * works on copies of the caller's boxes. The copies are written back only after they prove finite.
 */
#include <qel/text/metrics/TextUtilities.h>

#include <qel/platform/objects/system/ObjModel.h>

#include <qel/text/TextSystem.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/fonts/FontEngine.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/model/TextStatus.h>
#include <qel/text/styles/TextGlobalSetting.h>

#include <algorithm>
#include <new>
#include <optional>

namespace QEL::Text {
namespace {

// The result may be null, which callers must test before use.
AutoPtr<ATTFontDevice> NewTrueTypeDevice() {
    return InterfaceCast<ATTFontDevice>(CreateFontDevice(TextGlobalSetting::Instance().FontDevices.TrueTypeDevice));
}

// Success also means that the engine exists and the style is no stroke font, so callers may go
// straight on to the engine.
bool FindGlyph(const TextStyle& style, wchar_t character, GlyphIndex& glyph) {
    return TextSystem::Engine() && !style.IsSHX &&
           TextSystem::Engine()->GetGlyphIndices(KeyOf(style), {&character, 1}, &glyph) && glyph != kMissingGlyph;
}

/// Gives the style the height of its em square, unless its size is fixed. Answers the factor back to text units.
std::optional<float> UseFullSize(TextStyle& style) {
    // The factor is 1 here because the height has not been changed.
    if (style.FixedSize) return 1.0f;

    int size = 0;
    if (!TextUtilities::GetFontEmSquareSize(style, size)) return std::nullopt;
    // Height 10 with an em square of 2000 becomes height 2000 and factor 0.005. The style itself
    // changes, so a key for measuring must be made from it afterwards. Size 0 gives factor 1
    // rather than a division by zero.
    const float height = std::exchange(style.Height, float(size));
    return size != 0 ? height / float(size) : 1;
}

/// The height of a capital as a part of the style's height.
std::optional<float> CapRatio(const TextStyle& style) {
    StyleKey served = kNoStyleKey;
    if (!TextSystem::Engine() || !FontDeviceCache::Instance().CheckTextStyleValid(KeyOf(style), served))
        return std::nullopt;

    // The style under the key that the check hands back is measured, not the caller's, and it
    // decides whether this is a stroke font.
    TextStyle full = StyleOf(served);
    if (full.IsSHX) return ASHFontDevice::kCellUnit;

    // With a fixed size, `UseFullSize` would leave the height alone; the ratio is to be taken at
    // the em square. Its factor is not needed, since it would cancel out.
    full.FixedSize = false;
    FontMetrics font;
    if (!UseFullSize(full) || !TextUtilities::GetFontMetrics(full, font)) return std::nullopt;
    // The reference height divides here, and the cap height divides in `CapHeightToHeight`, so
    // neither may be zero.
    if (font.CapHeight == 0 || font.ReferenceHeight == 0) return std::nullopt;
    return float(font.CapHeight) / float(font.ReferenceHeight);
}

// Characters that the font lacks are reported through `allValid`, apart from the answer, so that a
// caller can still use the cells.
bool AcquireCells(const TextStyle& style, std::wstring_view text, bool vertical, GlyphMetricsList& cells,
                  bool& allValid) {
    FontEngine* const engine = TextSystem::Engine();
    const StyleKey key = KeyOf(style);
    WideCharList codes(text.size());
    return engine && engine->SHXCharacterValidation(key, text, codes, allValid) &&
           engine->Acquire(key, codes, int(codes.size()), cells, vertical);
}

/// One call of `GetTextExtents`.
struct ExtentsQuery {
    bool MeasureStrokes(const TextStyle& style);
    bool MeasureOutlines(TextStyle style);

    // An empty text still has the height of a line, at no width.
    void IncludeEmptyLine(float descent, float ascent) {
        cellBox.IncludeBox({0, descent, 0, ascent});
        inkBox.IncludeBox({0, descent, 0, ascent});
    }
    void StackGlyph(GlyphMetrics& glyph, float gap) const;
    void SweepGlyphs(const GlyphMetricsList& glyphs, float tracking, const vec2f& toText, float descent, float ascent);

    std::wstring_view text;
    bool horizontal;
    float scale;
    // When false, the ink box also covers the advances along the line.
    bool inkOnly;
    _Box2& cellBox;
    _Box2& inkBox;
    // May be null; otherwise it needs room for one value per character.
    float* advances;
};

bool ExtentsQuery::MeasureStrokes(const TextStyle& style) {
    FontMetrics font;
    if (!TextUtilities::GetFontMetrics(style, font) || font.Ascent - font.Descent < 1) return false;
    if (text.empty()) {
        const float fontScale = style.Height * scale / float(font.Ascent - font.Descent);
        IncludeEmptyLine(float(font.Descent) * fontScale, float(font.Ascent) * fontScale);
        return true;
    }

    GlyphMetricsList cells;
    bool allValid = true;
    if (!AcquireCells(style, text, !horizontal, cells, allValid)) return false;

    const float spacing = std::abs(style.CharacterSpace - 1) < epsilon ? 1 : style.CharacterSpace;
    // The width factor is left out here. It is applied to a horizontal advance as that is stored,
    // and to the boxes after the loop.
    const float unit = style.Height * ASHFontDevice::kCellUnit * scale;
    vec2f pen;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const GlyphMetrics& cell = cells[i];
        // The origin is the top of the black box, so its height is taken off to reach the bottom
        // left corner.
        const vec2f corner = pen + vec2f(cell.OriginX * spacing, cell.OriginY - cell.BlackBoxHeight) * unit;
        const _Box2 ink(corner, corner + vec2f(cell.BlackBoxWidth, cell.BlackBoxHeight) * unit);

        // With an advance of 10, spacing 1.5 and unit 0.1 the pen moves by 1.5, and a width factor
        // of 0.8 makes the reported advance 1.2. In a column the step keeps the font's sign for
        // the pen and is reported with the sign turned.
        const float step = (horizontal ? cell.AdvanceX : cell.AdvanceY) * spacing * unit;
        (horizontal ? pen.x : pen.y) += step;
        if (advances) advances[i] = horizontal ? step * style.WidthFactor : -step;

        // Stretches the ink from the start of the line to the pen, so that blank space before and
        // after the strokes counts as well.
        _Box2 swept = ink;
        swept.IncludeBox(horizontal ? _Box2(0, corner.y, pen.x, corner.y) : _Box2(corner.x, pen.y, corner.x, 0));
        cellBox.IncludeBox(swept);
        inkBox.IncludeBox(inkOnly ? ink : swept);
    }

    for (_Box2* box : {&cellBox, &inkBox}) {
        box->mMin.x *= style.WidthFactor;
        box->mMax.x *= style.WidthFactor;
    }
    // The boxes are complete even when this is false because a character is missing.
    return allValid;
}

bool ExtentsQuery::MeasureOutlines(TextStyle style) {
    constexpr float kDownwards = 270;
    // Must be read before the turn for vertical text is added, or no vertical text would count as
    // upright.
    const bool isUpright = std::trunc(style.Escapement) == 0;
    if (!horizontal) style.Escapement += kDownwards;

    const std::optional<float> ratio = UseFullSize(style);
    FontMetrics font;
    if (!ratio || !TextUtilities::GetFontMetrics(style, font)) return false;

    const float toText = scale * *ratio;
    // Glyphs that lie across the line are centred on it, so half the cell width goes to each side:
    // 2000 at 0.005 gives 5 and -5.
    const float ascent = (isUpright ? float(font.Ascent) : float(font.VerticalCellWidth) / 2) * toText;
    const float descent = isUpright ? float(font.Descent) * toText : -ascent;

    std::vector<GlyphIndex> indices(text.size());
    if (text.empty()) {
        IncludeEmptyLine(descent, ascent);
    } else {
        GlyphMetricsList glyphs(text.size());
        if (!TextSystem::Engine()->GetGlyphIndices(KeyOf(style), text, indices.data())) return false;
        if (!TextSystem::Engine()->Acquire(KeyOf(style), indices, glyphs)) return false;

        if (!isUpright)
            for (GlyphMetrics& glyph : glyphs)
                StackGlyph(glyph, float(font.GlyphGap));
        // Tracking is an added length here, not a factor: spacing 1 adds nothing, and 1.5 with a
        // unit of 1000 adds 500 to each glyph. The negative x scale makes a vertical line run
        // downwards once its box is transposed.
        SweepGlyphs(glyphs, float(font.TrackingUnit) * (style.CharacterSpace - 1),
                    vec2f(horizontal ? style.WidthFactor : -style.WidthFactor, 1) * toText, descent, ascent);
    }

    if (!horizontal) {
        TransposeBox(cellBox);
        TransposeBox(inkBox);
    }
    return std::ranges::count(indices, kMissingGlyph) == 0;
}

/// Centres a glyph that lies across the line on it.
void ExtentsQuery::StackGlyph(GlyphMetrics& glyph, float gap) const {
    // Across a vertical line a width of 600 spans -300 to 300; along the line, half the gap goes
    // before the ink and half after it.
    glyph.OriginX = (horizontal ? gap : -glyph.BlackBoxWidth) / 2;
    glyph.OriginY = (horizontal ? glyph.BlackBoxHeight : -gap) / 2;
    glyph.InkLength = horizontal ? glyph.BlackBoxWidth : glyph.BlackBoxHeight;
    glyph.BearingBefore = glyph.BearingAfter = gap / 2;
}

/// Makes the boxes with x along the line.
void ExtentsQuery::SweepGlyphs(const GlyphMetricsList& glyphs, float tracking, const vec2f& toText, float descent,
                               float ascent) {
    // Reads the first glyph, so the list must not be empty; the caller handles an empty text
    // itself. Starting at height 0 keeps the baseline within the box.
    _Box2 ink(glyphs[0].BearingBefore, 0, glyphs[0].BearingBefore, 0);
    float pen = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphMetrics& glyph = glyphs[i];
        const float start = pen + glyph.BearingBefore;
        // Across a vertical line the extent comes from the glyph's x origin and width, since the
        // boxes have x along the line until they are transposed.
        const float bottom = horizontal ? glyph.OriginY - glyph.BlackBoxHeight : glyph.OriginX;
        const float top = horizontal ? glyph.OriginY : glyph.OriginX + glyph.BlackBoxWidth;
        ink.IncludeBox({start, bottom, start + tracking + glyph.InkLength, top});

        pen += glyph.Advance() + tracking;
        if (advances) advances[i] = glyph.Advance() + tracking;
    }

    inkBox = {};
    // A negative x scale swaps the smaller and larger ends, so they go in as points, which puts
    // them in order.
    inkBox.IncludePoint(ink.mMin * toText);
    inkBox.IncludePoint(ink.mMax * toText);

    // Ink may stick out past the pen or before the start: ink from -0.2 to 9.5 with the pen at 10
    // gives a cell from -0.2 to 10.
    const float first = std::min({inkBox.mMin.x, pen * toText.x, 0.0f});
    const float last = std::max({inkBox.mMax.x, pen * toText.x, 0.0f});
    cellBox = {first, descent, last, ascent};
    if (!inkOnly) inkBox = {first, inkBox.mMin.y, last, inkBox.mMax.y};
}

} // namespace

// Swaps the axes and keeps minimum and maximum in their roles: (1, 2, 3, 4) becomes (2, 1, 4, 3).
void TransposeBox(_Box2& box) {
    box = {box.mMin.y, box.mMin.x, box.mMax.y, box.mMax.x};
}

bool TextUtilities::EnumFonts(TextStyle::CharSetType charSet, const KString* typeface, FontBasicInfoList& fonts) {
    const auto device = NewTrueTypeDevice();
    return device && device->EnumFonts(charSet, typeface, fonts);
}

bool TextUtilities::EnumAllFonts(FontBasicInfoList& fonts) {
    const auto device = NewTrueTypeDevice();
    return device && device->EnumAllFonts(fonts);
}

bool TextUtilities::GetFontMetrics(const TextStyle& style, FontMetrics& metrics) {
    return TextSystem::Engine() && TextSystem::Engine()->Acquire(KeyOf(style), metrics);
}

bool TextUtilities::GetFontEmSquareSize(const TextStyle& style, int& size) {
    return TextSystem::Engine() && TextSystem::Engine()->AcquireGlyphFullSize(KeyOf(style), size);
}

// The result is left alone when the ratio cannot be found. A ratio of 0.7 turns height 10 into 7.
bool TextUtilities::HeightToCapHeight(const TextStyle& style, float height, float& capHeight) {
    const std::optional<float> ratio = CapRatio(style);
    if (ratio) capHeight = height * *ratio;
    return ratio.has_value();
}

bool TextUtilities::CapHeightToHeight(const TextStyle& style, float capHeight, float& height) {
    const std::optional<float> ratio = CapRatio(style);
    if (ratio) height = capHeight / *ratio;
    return ratio.has_value();
}

bool TextUtilities::GetCharWidth(const TextStyle& style, wchar_t character, float factor, float& width) {
    if (style.IsSHX) {
        GlyphMetricsList cells;
        bool isValid = true;
        if (!AcquireCells(style, {&character, 1}, false, cells, isValid) || !isValid) return false;
        // The caller's factor is the only widening; the style's own width factor plays no part.
        width = cells[0].Advance() * style.Height * ASHFontDevice::kCellUnit * factor;
        return true;
    }

    TextStyle full = style;
    const std::optional<float> ratio = UseFullSize(full);
    GlyphMetrics glyph;
    if (!ratio || !GetGlyphMetrics(full, character, glyph)) return false;
    // An advance of 1200 at factor 1 and ratio 0.005 gives a width of 6.
    width = glyph.Advance() * factor * *ratio;
    return true;
}

// Unlike `GetCharWidth`, this measures at the height the style has, and it answers false for every
// stroke font.
bool TextUtilities::GetGlyphMetrics(const TextStyle& style, wchar_t character, GlyphMetrics& metrics) {
    GlyphIndex glyph = kMissingGlyph;
    return FindGlyph(style, character, glyph) &&
           TextSystem::Engine()->Acquire(KeyOf(style), {&glyph, 1}, {&metrics, 1});
}

bool TextUtilities::GetGlyphOutline(const TextStyle& style, wchar_t character, TTRawGlyph& outline) {
    GlyphIndex glyph = kMissingGlyph;
    return FindGlyph(style, character, glyph) && TextSystem::Engine()->AcquireTTRawGlyph(KeyOf(style), glyph, outline);
}

bool TextUtilities::GetTextExtents(const TextStyle& style, bool horizontal, std::wstring_view text, float scale,
                                   int boxMode, _Box2* cellBox, _Box2* inkBox, float* advances) {
    // Working on copies leaves the caller's boxes as they were when measuring runs out of memory
    // or gives unusable lengths.
    _Box2 cell = cellBox ? *cellBox : _Box2(), ink = inkBox ? *inkBox : _Box2();
    ExtentsQuery query{text, horizontal, scale, boxMode != 0, cell, ink, advances};
    bool isMeasured = false;
    try {
        isMeasured = style.IsSHX ? query.MeasureStrokes(style) : query.MeasureOutlines(style);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(L"Error in TextUtilities::GetTextExtents: out of memory.");
        return false;
    }

    // An infinite or NaN height, width factor or spacing gives lengths that no caller can use: the boxes stay.
    const auto isFinite = [](const _Box2& box) {
        // One infinite or NaN side spoils the whole sum, so a single test covers all four. An
        // empty box has no real sides yet and is tested for NaN only.
        return box.IsEmpty() ? !std::isnan(box.mMin.x + box.mMin.y + box.mMax.x + box.mMax.y)
                             : std::isfinite(box.mMin.x + box.mMin.y + box.mMax.x + box.mMax.y);
    };
    if (!isFinite(cell) || !isFinite(ink)) {
        ObjModel::Error(L"Error in TextUtilities::GetTextExtents: the text cannot be measured, since a length of its "
                        L"style is infinite or not a number.");
        return false;
    }
    // Reached even when the measurer answered false, so for a text with a missing character the
    // caller gets the boxes along with that false.
    if (cellBox) *cellBox = cell;
    if (inkBox) *inkBox = ink;
    return isMeasured;
}

} // namespace QEL::Text
