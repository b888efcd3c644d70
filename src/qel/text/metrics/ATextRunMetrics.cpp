/*
 * Measures the glyphs of a run and places them along its line, keeping in flags which results
 * still hold. The steps here do the bookkeeping and leave the finding, measuring and placing of
 * glyphs to the derived class. Offsets set by `Measure` pass through `SpaceGlyphs`, which adds the
 * space of a stretched line, to `PlaceGlyphs`, which turns those distances into positions. The
 * functions after the class derive underline, overline and strike-through from the ascent,
 * descent, width and extent, so they need the positions to be generated first.
 */
#include <qel/text/metrics/ATextRunMetrics.h>

#include <qel/text/TextSystem.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/styles/ParagraphStyle.h>
#include <qel/text/styles/TextGlobalSetting.h>

#include <algorithm>
#include <cmath>

namespace QEL::Text {

using enum RunMetricsFlags;

// For text of spaces alone, or none, the search gives `npos`, which wraps to 0 when 1 is added, so
// the whole length counts. For "ab" and two spaces it is 4 - (1 + 1) = 2.
unsigned TrailingSpaces(std::wstring_view text) {
    return unsigned(text.size() - (text.find_last_not_of(L' ') + 1));
}

// The lists are copied deeply, so neither object writes into the other's. The holder count is left
// out and starts at 1, and `mRun` is still the source's run until `CloneFor` replaces it.
ATextRunMetrics::ATextRunMetrics(const ATextRunMetrics& source)
    : mRun(source.mRun),
      mStyleKey(source.mStyleKey),
      mWantedKey(source.mWantedKey),
      mAscent(source.mAscent),
      mDescent(source.mDescent),
      mWidth(source.mWidth),
      mScale(source.mScale),
      mLists(source.mLists ? std::make_unique<GlyphLists>(*source.mLists) : nullptr),
      mFlags(source.mFlags),
      mOrientationKey(source.mOrientationKey) {}

ATextRunMetrics::GlyphLists::GlyphLists(const GlyphLists& source)
    : characterOffsets(source.characterOffsets),
      glyphPositions(source.glyphPositions),
      glyphMetrics(source.glyphMetrics),
      glyphIndices(source.glyphIndices),
      extent(source.extent),
      rare(source.rare ? std::make_unique<Rare>(*source.rare) : nullptr) {}

ATextRunMetrics::GlyphLists::Rare& ATextRunMetrics::GlyphLists::Rarely() {
    if (!rare) rare = std::make_unique<Rare>();
    return *rare;
}

// Reading must not create the rare lists, because their mere presence makes `IsShareable` answer
// false.
const ATextRunMetrics::GlyphLists::Rare& ATextRunMetrics::GlyphLists::Rarely() const {
    static const Rare kNone;
    return rare ? *rare : kNone;
}

ATextRunMetrics::GlyphLists& ATextRunMetrics::Lists() {
    if (!mLists) mLists = std::make_unique<GlyphLists>();
    return *mLists;
}

const ATextRunMetrics::GlyphLists& ATextRunMetrics::Lists() const {
    static const GlyphLists kNone;
    return mLists ? *mLists : kNone;
}

// A measured run without lists has no glyphs, so its one offset is the 0 of its end. Before
// measuring, the list is empty instead.
const std::vector<float>& ATextRunMetrics::CharacterOffsets() const {
    static const std::vector<float> kEndOnly{0};
    if (mLists || !HasAll(MetricsCalculated)) return Lists().characterOffsets;
    return kEndOnly;
}

const TextStyle& ATextRunMetrics::Style() const {
    return StyleOf(mStyleKey);
}

bool ATextRunMetrics::Refuse(std::wstring_view warning) {
    DumpInformation(warning);
    return false;
}

// `AllGlyphsValid` and `MetricsValid` may stay set, since each is tested together with a flag that
// is cleared here.
void ATextRunMetrics::CharactersChanged() {
    mFlags &= ~(IndicesAcquired | MetricsCalculated | PositionsGenerated);
}

ETextStatus ATextRunMetrics::AcquireIndices() {
    if (HasAll(IndicesAcquired | AllGlyphsValid)) return ETextStatus::Success;

    // A search that fails must not leave the indices of earlier characters marked as acquired.
    mFlags &= ~IndicesAcquired;
    if (!TextSystem::Engine() || !FindGlyphs(mRun->MeasuredText())) return ETextStatus::Failure;

    bool allValid = true;
    for (unsigned i = 0; i < GlyphCount() && allValid; ++i)
        allValid = IsGlyphIndexValidAt(i);
    // Set even when a glyph is missing, so that the run can still be measured. The next call then
    // searches again, because the early return wants both flags.
    mFlags |= IndicesAcquired;
    SetFlags(mFlags, AllGlyphsValid, allValid);

    const bool substitutes = HasAny(TextGlobalSetting::Instance().SubstitutionFlags, ESubstitutionFlags::Enabled);
    return allValid || !substitutes ? ETextStatus::Success : ETextStatus::NeedsSubstitution;
}

void ATextRunMetrics::SupplyOffsets(std::span<const float> offsets) {
    Lists().Rarely().suppliedOffsets.assign(offsets.begin(), offsets.end());
    mFlags &= ~(MetricsCalculated | PositionsGenerated);
}

void ATextRunMetrics::UseSuppliedOffsets(bool use) {
    if (use == HasAll(OffsetsSupplied)) return;
    SetFlags(mFlags, OffsetsSupplied, use);
    mFlags &= ~(MetricsCalculated | PositionsGenerated);
}

// An empty answer means that the characters are to be measured. A list whose length differs from
// the glyph count is ignored whole, as it could not be matched to the characters.
std::span<const float> ATextRunMetrics::SuppliedOffsets() const {
    const std::vector<float>& supplied = Lists().Rarely().suppliedOffsets;
    if (!HasAll(OffsetsSupplied) || supplied.size() != GlyphCount()) return {};
    return supplied;
}

bool ATextRunMetrics::IsCurrent() const {
    return HasAll(MetricsCalculated) && mOrientationKey == OrientationKey();
}

ETextStatus ATextRunMetrics::CalculateMetrics() {
    // Only usable metrics are kept. A run that came out as unusable is measured again at each
    // call.
    if (HasAll(MetricsValid) && IsCurrent()) return ETextStatus::Success;
    if (!CanMeasure(Step::CalculateMetrics) || !HasAll(IndicesAcquired)) return ETextStatus::Failure;

    mOrientationKey = OrientationKey();
    const bool hasLists = HasGlyphLists();
    if (hasLists) {
        Lists().characterOffsets.clear();
        Lists().characterOffsets.reserve(GlyphCount() + 1);
    }
    const bool isValid = Measure();
    if (!isValid) {
        // The lists still get their full length, n entries and n + 1 offsets, because
        // `SpaceGlyphs` and `CellOf` index them by character even when the run measures as zero.
        mAscent = mDescent = mWidth = 0;
        if (hasLists) {
            Lists().glyphMetrics.assign(GlyphCount(), {});
            Lists().characterOffsets.assign(GlyphCount() + 1, 0);
        }
    }

    mFlags = (mFlags | MetricsCalculated) & ~PositionsGenerated;
    SetFlags(mFlags, MetricsValid, isValid);
    return isValid ? ETextStatus::Success : ETextStatus::Unusable;
}

float ATextRunMetrics::CalculatePartMetrics(unsigned count) const {
    if (!CanMeasure(Step::CalculatePartMetrics)) return 0;
    // The tab has no glyph in the lists. With one tab and a count of 3, the advance goes to the
    // end of glyph 1, the second. The test also keeps the unsigned subtraction from wrapping.
    return count > mRun->TabCount() ? AdvanceToEndOf(count - mRun->TabCount() - 1) : 0;
}

ETextStatus ATextRunMetrics::GeneratePositions(const ExtraSpacing& extra) {
    if (!CanMeasure(Step::GeneratePositions) || !IsCurrent()) return ETextStatus::Failure;

    // Must come before `PlaceGlyphs`, which reads the distances along the line that this leaves in
    // x.
    SpaceGlyphs(extra);
    if (GlyphCount() > 0) {
        // The extent only grows as ink is included, so that of an earlier placing has to go first.
        Lists().extent = {};
        PlaceGlyphs();
    } else if (mLists) {
        // Lists can remain from a time when the run had characters, and `Extent` prefers them to
        // the computed box.
        mLists->extent = GlyphlessExtent();
    }

    mFlags |= PositionsGenerated;
    return ETextStatus::Success;
}

_Box2 ATextRunMetrics::GlyphlessExtent() const {
    return {0, mDescent, 0, mAscent};
}

_Box2 ATextRunMetrics::Extent() const {
    if (mLists) return mLists->extent;
    return HasAll(PositionsGenerated) ? GlyphlessExtent() : _Box2();
}

// `OriginY` is the top of the black box, so its height is taken off to reach the lower corner: a
// top of 7 and a height of 9 start the box at -2, before scaling.
_Box2 ATextRunMetrics::InkBox(const GlyphMetrics& glyph, const vec2f& position) const {
    const vec2f corner = position + vec2f(glyph.OriginX, glyph.OriginY - glyph.BlackBoxHeight) * mScale;
    return {corner, corner + vec2f(glyph.BlackBoxWidth, glyph.BlackBoxHeight) * mScale};
}

void ATextRunMetrics::IncludeInk(std::size_t glyph) {
    const _Box2 ink = InkBox(Lists().glyphMetrics[glyph], Lists().glyphPositions[glyph]);
    Lists().extent.IncludeBox(SlantedBox(ink));
}

_Box2 ATextRunMetrics::SlantedBox(const _Box2& ink) const {
    // The slant is linear, so the corners of the slanted box hold the slanted ink. A mirrored glyph's box has its
    // corners the other way round.
    const float shear = ObliqueShear(Style());
    const auto corners = {ink.mMin, ink.mMax, vec2f(ink.mMin.x, ink.mMax.y), vec2f(ink.mMax.x, ink.mMin.y)};
    _Box2 slanted;
    if (shear == 0) {
        for (const vec2f& corner : corners)
            slanted.IncludePoint(corner);
        return slanted;
    }
    const float angle = FlowAngleOf(*mRun, Style());
    const vec2f flow(std::cos(angle), std::sin(angle));
    for (const vec2f& corner : corners)
        slanted.IncludePoint(Slanted(corner, shear, flow));
    return slanted;
}

void ATextRunMetrics::SpaceGlyphs(const ExtraSpacing& extra) {
    // Without glyphs, nothing is added.
    if (!HasGlyphLists()) return;

    const std::wstring_view text = mRun->MeasuredText();
    std::vector<vec2f>& positions = Lists().glyphPositions;
    const std::vector<float>& offsets = Lists().characterOffsets;
    const bool isStretched = extra.word != 0 || extra.character != 0;
    // How many characters take part in the stretching. "ab" and two spaces give 2 in the last run
    // of a line and 4 in any other.
    const std::size_t stretched = isStretched ? text.size() - (extra.isLastRun ? TrailingSpaces(text) : 0) : 0;

    positions.resize(text.size());
    // Only a stretched line adds space.
    if (!isStretched) {
        for (std::size_t i = 0; i < text.size(); ++i)
            positions[i] = {offsets[i], 0};
        // Tested rather than made through `Rarely`, which would stop an unstretched run from being
        // shareable.
        if (Lists().rare) Lists().rare->addedSpace.clear();
        return;
    }
    std::vector<float>& addedSpace = Lists().Rarely().addedSpace;
    addedSpace.clear();
    float added = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The spaces that end the line follow its last character as its box does, without what is added after it.
        if (i >= stretched) {
            // With offsets 0, 1, 2, 3 and 0.5 after each character, "ab" and two spaces in a last
            // run lie at 0, 1.5, 2.5 and 3.5.
            positions[i] = {offsets[i] + (addedSpace.empty() ? 0 : addedSpace.back()), 0};
            continue;
        }
        positions[i] = {offsets[i] + added, 0};
        // Recorded before this character's own space is added, which therefore falls after it and
        // moves only those that follow.
        addedSpace.push_back(added);
        added += extra.character;
        if (extra.word != 0 && TextSystem::IsExpansionPoint(text[i])) added += extra.word;
    }

    // What follows the last character of a line would lie beyond its end.
    if (isStretched && !extra.isLastRun) addedSpace.push_back(added);
}

float ATextRunMetrics::AddedBefore(unsigned glyph) const {
    const std::vector<float>& addedSpace = Lists().Rarely().addedSpace;
    // Past its end the list's last value goes on, so trailing spaces and the end of the run, asked
    // for by `StretchedWidth`, move as far as the last stretched character.
    return addedSpace.empty() ? 0 : addedSpace[std::min<std::size_t>(glyph, addedSpace.size() - 1)];
}

std::pair<float, float> ATextRunMetrics::CellOf(unsigned glyph) const {
    const std::vector<float>& offsets = CharacterOffsets();
    // Backwards, a character's offset is its lesser end and the offset of the one before is its
    // other end. The first cell ends at the origin.
    if (RunsBackwards()) return {offsets[glyph], glyph > 0 ? offsets[glyph - 1] : 0};

    const auto startOf = [&](unsigned index) { return offsets[index] * Direction() + AddedBefore(index); };
    return {startOf(glyph), startOf(glyph + 1)};
}

// The descent is negative, so the underline falls below the base line. Ascent 10 and descent -3
// give an underline at -3.3, or -1.05 for a stroke font, an overline at 11 and a strike-through at
// 3.5.
RunDecorations DecorationsOf(const ATextRunMetrics& metrics, const TextStyle& style, bool isTurned) {
    // As parts of the descent and of the ascent.
    constexpr float kUnderlineDepth = 1.1f;
    constexpr float kStrokeUnderlineDepth = 0.35f;
    constexpr float kOverlineHeight = 1.1f;

    RunDecorations lines;
    const auto add = [&](float height) { lines.heights[std::size_t(lines.count++)] = height; };
    if (style.Underline) add(metrics.Descent() * (style.IsSHX ? kStrokeUnderlineDepth : kUnderlineDepth));
    if (style.Overline) add(metrics.Ascent() * kOverlineHeight);
    if (style.Strikethrough) add((metrics.Ascent() + metrics.Descent()) / 2);

    const _Box2& ink = metrics.Extent();
    // With an empty extent the lines keep their heights and count, but start and end at 0.
    if (ink.IsEmpty()) return lines;
    lines.start = metrics.RunsBackwards() ? -metrics.StretchedWidth() : 0;
    lines.end = lines.start + metrics.StretchedWidth();
    // The ink box lies along x and y, so its x range measures along the run only when the run is
    // not turned.
    if (!isTurned) {
        lines.start = std::min(ink.mMin.x, lines.start);
        lines.end = std::max(ink.mMax.x, lines.end);
    }
    return lines;
}

DecorationEnds DecorationEndsOf(const ATextRun& run, const TextStyle& style) {
    DecorationEnds drawn;
    // A run whose style the metrics refused draws nothing.
    const ATextRunMetrics* metrics = run.Metrics();
    if (!metrics || !metrics->HasAll(MetricsValid) || (!style.Underline && !style.Overline && !style.Strikethrough))
        return drawn;

    const float angle = FlowAngleOf(run, style);
    const vec2f flow(std::cos(angle), std::sin(angle));
    const RunDecorations lines = DecorationsOf(*metrics, style, angle != 0);
    for (int i = 0; i < lines.count; ++i)
        for (const float along : {lines.start, lines.end})
            drawn.ends[std::size_t(drawn.count++)] = flow * along + Perpendicular(flow) * lines.heights[std::size_t(i)];
    return drawn;
}

// A run without a block counts as horizontal. Stroke fonts ignore both the block's angle and the
// style's orientation.
float FlowAngleOf(const ATextRun& run, const TextStyle& style) {
    const bool isVertical = run.Block() && !run.Block()->IsHorizontal;
    return ToRadians(style.IsSHX ? (isVertical ? -90 : 0) : run.BlockAngle() + style.Orientation);
}

void IncludeDecorations(const ATextRun& run, const TextStyle& style, _Box2& ink) {
    const float shear = ObliqueShear(style);
    const float angle = FlowAngleOf(run, style);
    const vec2f flow(std::cos(angle), std::sin(angle));
    const DecorationEnds decorations = DecorationEndsOf(run, style);
    for (int i = 0; i < decorations.count; ++i)
        ink.IncludePoint(Slanted(decorations.ends[std::size_t(i)], shear, flow));
}

} // namespace QEL::Text
