#include <qel/text/metrics/TrueTypeTextRunMetrics.h>

#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/curves/SplineCurve.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/TextSystem.h>
#include <qel/text/fonts/FontEngine.h>
#include <qel/text/fonts/outlines/TTGlyphOutline.h>
#include <qel/text/model/StyleKeys.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace QEL::Text {
namespace {

constexpr float kSideways = 90;

bool IsUpright(float degrees) {
    return std::trunc(degrees) == 0;
}

/// An angle without a tangent is drawn upright, and said to be so.
float ShearOf(const TextStyle& style) {
    if (!std::isfinite(style.ObliqueAngle))
        DumpInformation(L"Warning in QELTrueTypeTextRun::CalculateMetrics: oblique angle too large.");
    return ObliqueShear(style);
}

/// Moves every point of the curve as the box `from` moves onto `to`.
void RelocateCurves(Curve<float>& curve, const _Box2& from, const _Box2& to) {
    const auto moved = [&](const vec3f& point) {
        const vec2f scale(from.Width() > 0 ? to.Width() / from.Width() : 0,
                          from.Height() > 0 ? to.Height() / from.Height() : 0);
        return vec3f((point.XY() - from.mMin) * scale + to.mMin, 0);
    };

    if (auto* list = InterfaceCast<ListOfCurves<float>>(&curve)) {
        for (const auto& member : *list)
            RelocateCurves(*member, from, to);
    } else if (auto* segment = InterfaceCast<LineSegment<float>>(&curve)) {
        *segment = LineSegment<float>(moved(segment->Start()), moved(segment->End()));
    } else if (auto* bezier = InterfaceCast<BezierCurve<float>>(&curve)) {
        ListOfPoints3D<float> points = bezier->ControlPoints();
        std::ranges::transform(points, points.begin(), moved);
        *bezier = BezierCurve<float>(points);
    }
}

/// The box of the pixels that a glyph's bitmap may cover: the outline's box, scaled about the pen, rounded out to whole
/// pixels. A thirty-second of a pixel is given first, since the bitmap is rasterized at a size in sixty-fourths of a
/// pixel and its points are rounded to them.
_Box2 PixelBoxOf(const GlyphMetrics& glyph, float scale) {
    constexpr float kRasterStep = 1.0f / 32;
    const vec2f low = vec2f(glyph.OriginX, glyph.OriginY - glyph.BlackBoxHeight) * scale;
    const vec2f high = vec2f(glyph.OriginX + glyph.BlackBoxWidth, glyph.OriginY) * scale;
    return {std::floor(low.x - kRasterStep), std::floor(low.y - kRasterStep), std::ceil(high.x + kRasterStep),
            std::ceil(high.y + kRasterStep)};
}

/// A glyph of a fixed-size style is drawn unscaled from its bitmap, in glyph units that are pixels. A font may ask to
/// be rasterized at a whole number of pixels (many TrueType fonts do), so the bitmap is of the outline at its height or
/// at that height rounded: the box holds both.
GlyphMetrics DrawnPixelsOf(GlyphMetrics glyph, float height) {
    _Box2 box = PixelBoxOf(glyph, 1);
    if (const float whole = std::round(height); whole >= 1 && whole != height)
        box.IncludeBox(PixelBoxOf(glyph, whole / height));
    glyph.OriginX = box.mMin.x;
    glyph.OriginY = box.mMax.y;
    glyph.BlackBoxWidth = box.Width();
    glyph.BlackBoxHeight = box.Height();
    return glyph;
}

} // namespace

bool TrueTypeTextRunMetrics::FindGlyphs(std::wstring_view characters) {
    if (!HasGlyphLists()) return true;
    std::vector<GlyphIndex>& indices = Lists().glyphIndices;
    indices.assign(characters.size(), kMissingGlyph);
    if (characters.empty() || TextSystem::Engine()->GetGlyphIndices(mStyleKey, characters, indices.data())) return true;

    ObjModel::Error(L"Error in QELTrueTypeTextRun::AcquireIndices: acquire indices failure.");
    return false;
}

bool TrueTypeTextRunMetrics::CanMeasure(Step step) const {
    const float escapement = Style().Escapement;
    if (IsUpright(escapement) || std::trunc(escapement) == kSideways) return true;

    constexpr std::wstring_view kWarnings[] = {
        L"Warning in QELTrueTypeTextRun::CalculateMetrics: The character orientation is not 0 or 90.",
        L"Warning in QELTrueTypeTextRun::CalculatePartMetrics: The character orientation is not 0 or 90.",
        L"Warning in QELTrueTypeTextRun::GeneratePositions: The characterorientation is not 0 or 90."};
    return Refuse(kWarnings[int(step)]);
}

int TrueTypeTextRunMetrics::OrientationKey() const {
    constexpr float kStepsPerDegree = 10;
    const long steps = std::lround(std::trunc((Style().Escapement + mRun->BlockAngle()) * kStepsPerDegree));
    // The offsets of a right-to-left column run backwards, so its direction counts as much as the angle. Unsigned, so
    // that a far-turned column wraps round instead of overflowing.
    return int((unsigned(steps) << 1U) | unsigned(IsRightToLeft()));
}

bool TrueTypeTextRunMetrics::MakeMetricsStyle(TextStyle& style) const {
    style = Style();
    style.Escapement += mRun->BlockAngle();
    style.Orientation += mRun->BlockAngle();
    if (style.FixedSize) return true;

    int fullSize = 0;
    if (!TextSystem::Engine()->AcquireGlyphFullSize(mStyleKey, fullSize)) return false;
    style.Height = float(fullSize);
    return true;
}

/// The metrics style of the run that was measured last on this thread, and its font's metrics: consecutive runs,
/// such as the empty ones of many empty lines, mostly have the same, which would otherwise cost a copy of the style,
/// the search for its key and two questions to the font engine, each under a lock.
struct TrueTypeTextRunMetrics::LastFont {
    std::uint64_t generation = 0;
    StyleKey styleKey = kNoStyleKey;
    std::uint32_t blockAngleBits = 0;
    StyleKey metricsKey = kNoStyleKey;
    FontMetrics font{};
};

bool TrueTypeTextRunMetrics::AcquireFont(StyleKey& metricsKey, FontMetrics& font) const {
    thread_local LastFont last;
    const std::uint32_t angleBits = std::bit_cast<std::uint32_t>(mRun->BlockAngle());
    const std::uint64_t generation = TextStyleCache::Generation();
    if (last.metricsKey != kNoStyleKey && last.generation == generation && last.styleKey == mStyleKey &&
        last.blockAngleBits == angleBits) {
        metricsKey = last.metricsKey;
        font = last.font;
        return true;
    }

    TextStyle metricsStyle;
    if (!MakeMetricsStyle(metricsStyle))
        return Refuse(L"Warning in QELTrueTypeTextRun::CalculateMetrics: acquire font full size fail.");
    metricsKey = KeyOf(metricsStyle);
    if (!TextSystem::Engine()->Acquire(metricsKey, font))
        return Refuse(L"Warning in QELTrueTypeTextRun::CalculateMetrics: acquire font metrics fail.");
    last = {generation, mStyleKey, angleBits, metricsKey, font};
    return true;
}

bool TrueTypeTextRunMetrics::Measure() {
    const TextStyle& style = Style();
    Slant(0);

    StyleKey key = kNoStyleKey;
    FontMetrics font;
    if (!AcquireFont(key, font)) return false;
    // What `MakeMetricsStyle` makes of the escapement.
    const float metricsEscapement = style.Escapement + mRun->BlockAngle();

    const float scale = style.FixedSize ? 1 : style.Height / float(font.ScaleHeight);
    if (!(scale > epsilon) || !std::isfinite(scale))
        return Refuse(L"Warning in QELTrueTypeTextRun::CalculateMetrics: invalid text height.");
    if (!IsUsableWidthFactor(style.WidthFactor))
        return Refuse(L"Warning in QELTrueTypeTextRun::CalculateMetrics: invalid width factor.");
    mScale = {scale * style.WidthFactor, scale};

    const bool isUpright = IsUpright(style.Escapement);
    mAscent = isUpright ? float(font.Ascent) * scale : float(font.VerticalCellWidth) * scale / 2;
    mDescent = isUpright ? float(font.Descent) * scale : -mAscent;

    if (HasGlyphLists()) Lists().glyphMetrics.assign(GlyphCount(), {});
    if (GlyphCount() > 0) {
        GlyphMetricsList& glyphs = Lists().glyphMetrics;
        TextStyle metricsStyle;
        if (!isUpright && !MakeMetricsStyle(metricsStyle))
            return Refuse(L"Warning in QELTrueTypeTextRun::CalculateMetrics: acquire font full size fail.");
        if (!TextSystem::Engine()->Acquire(key, GlyphIndices(), glyphs) ||
            (!isUpright && !StackGlyphs(metricsStyle, glyphs)))
            return Refuse(L"Warning in QELTrueTypeTextRun::CalculateMetrics: acquire glyph metrics fail.");
        if (isUpright) Slant(ShearOf(style) * mAscent * style.WidthFactor);
    }

    CalculateOffsets(float(font.TrackingUnit) * (style.CharacterSpace - 1));
    if (IsUpright(metricsEscapement)) mWidth += std::max(Slant(), 0.0f);
    return true;
}

/// Glyphs that lie across the line are centred on it, and follow each other at the height of their ink.
bool TrueTypeTextRunMetrics::StackGlyphs(TextStyle style, GlyphMetricsList& glyphs) const {
    style.Escapement = 0;
    const StyleKey uprightKey = KeyOf(style);
    GlyphMetricsList uprights(glyphs.size());
    FontMetrics font;
    if (!TextSystem::Engine()->Acquire(uprightKey, GlyphIndices(), uprights)) return false;
    if (!TextSystem::Engine()->Acquire(uprightKey, font)) return false;

    const float gap = float(font.GlyphGap);
    const float sine = std::sin(ToRadians(style.Orientation));
    const float cosine = std::cos(ToRadians(style.Orientation));
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const GlyphMetrics& upright = uprights[i];
        const float across = upright.BlackBoxWidth / 2 + upright.BearingBefore;
        const float along = gap / 2 + upright.OriginY;

        GlyphMetrics& glyph = glyphs[i];
        glyph.OriginX += sine * across + cosine * along;
        glyph.OriginY += sine * along - cosine * across;
        glyph.BearingBefore = glyph.BearingAfter = gap / 2;
        glyph.InkLength = upright.BlackBoxHeight;
        glyph.AdvanceX = glyph.Advance() * cosine;
        glyph.AdvanceY = glyph.Advance() * sine;
    }
    return true;
}

void TrueTypeTextRunMetrics::CalculateOffsets(float tracking) {
    if (!HasGlyphLists()) {
        mWidth = 0;
        return;
    }
    std::vector<float>& offsets = Lists().characterOffsets;
    const GlyphMetricsList& glyphs = Lists().glyphMetrics;
    if (const std::span<const float> supplied = SuppliedOffsets(); !supplied.empty()) {
        mWidth = supplied.back() + glyphs.back().Advance() * mScale.x;
        offsets.assign(supplied.begin(), supplied.end());
        offsets.push_back(mWidth);
        return;
    }

    // Right to left, a glyph's origin is at its far end.
    const bool rightToLeft = IsRightToLeft();
    float pen = 0;
    for (const GlyphMetrics& glyph : glyphs) {
        offsets.push_back((rightToLeft ? -(pen + glyph.Advance()) : pen) * mScale.x);
        pen += glyph.Advance() + tracking;
    }
    mWidth = pen * mScale.x;
    offsets.push_back(rightToLeft ? 0 : mWidth);
}

float TrueTypeTextRunMetrics::AdvanceToEndOf(unsigned glyph) const {
    const float offset = CharacterOffsets()[glyph];
    const float advance = IsRightToLeft() ? -offset : offset + Lists().glyphMetrics[glyph].Advance() * mScale.x;
    return advance + std::max(Slant(), 0.0f);
}

void TrueTypeTextRunMetrics::PlaceGlyphs() {
    const float angle = ToRadians(mRun->BlockAngle() + Style().Orientation);
    const vec2f direction(std::cos(angle), std::sin(angle));

    std::vector<vec2f>& positions = Lists().glyphPositions;
    _Box2& extent = Lists().extent;
    _Box2 slanted;
    const bool isSlanted = ObliqueShear(Style()) != 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        positions[i] = direction * positions[i].x;
        // The outline's box is kept for the outline curves; only the extent takes in the pixels.
        const GlyphMetrics& glyph = Lists().glyphMetrics[i];
        const _Box2 ink = InkBox(Style().FixedSize ? DrawnPixelsOf(glyph, Style().Height) : glyph, positions[i]);
        extent.IncludePoint(ink.mMin);
        extent.IncludePoint(ink.mMax);
        if (isSlanted) slanted.IncludeBox(SlantedBox(ink));
    }
    // The measured width of an upright run leans by its ascent, and so does its box, which also holds the glyphs
    // where they are drawn: below the base line they lean the other way.
    (Slant() < 0 ? extent.mMin.x : extent.mMax.x) += Slant();
    extent.IncludeBox(slanted);
}

bool TrueTypeTextRunMetrics::OutlineCurves(const vec2f& origin, ListOfCurves<float>& curves) const {
    TextStyle style;
    if (!TextSystem::Engine() || !HasAll(RunMetricsFlags::PositionsGenerated) || !MakeMetricsStyle(style)) return false;

    GlyphMetricsList glyphs(GlyphIndices().size());
    TTGlyphOutlineList<float> outlines;
    if (!TextSystem::Engine()->Acquire(KeyOf(style), GlyphIndices(), glyphs, outlines)) return false;
    if (!IsUpright(Style().Escapement) && !StackGlyphs(style, glyphs)) return false;

    for (std::size_t i = 0; i < outlines.size(); ++i) {
        RelocateCurves(*outlines[i], outlines[i]->Box(), InkBox(glyphs[i], GlyphPositions()[i] + origin));
        curves.Add(outlines[i]);
    }
    return true;
}

} // namespace QEL::Text
