/*
 * Fits one line into the room that a column has left, cuts it where it overflows, and then works
 * out its margins, leading, run positions and extent. BreakTest walks the runs, adding up measures
 * and remembering the last break that has room; BreakLine splits there and hands the rest to a new
 * line; Place measures the cut run again and turns distances along the line into positions. These
 * steps share the accepted measures and the chosen break, so their order matters.
 */
#include <qel/text/layout/LayoutManagerForLine.h>

#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/text/layout/LineAlignment.h>
#include <qel/text/metrics/ATextRunMetrics.h>
#include <qel/text/model/CommonFullText.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/styles/TextGlobalSetting.h>

#include <algorithm>

namespace QEL::Text {
namespace {

struct Leading {
    float before = 0, after = 0;
};

// The leading is added to the line's margins. With Exactly, the baseline lies `spacing` below the
// line's start whatever the ascent: 12 with an ascent of 9 puts 3 before. An ascent above the
// spacing makes that negative, and the line reaches back over the one before.
Leading LeadingOf(const ParagraphStyle& paragraph, float ascent, float height) {
    const float spacing = paragraph.LineSpacing;
    switch (paragraph.LineSpacingStyle) {
    case ELineSpacingStyle::Exactly: return {spacing - ascent, spacing / 3};
    case ELineSpacingStyle::AtLeast:
        // A spacing of 12 over a height of 9 gives 7 before and 4 after, 20 in all. When the text
        // is at least as high as the spacing, only a quarter of its own height is added.
        return spacing > height ? Leading{4 * spacing / 3 - height, spacing / 3} : Leading{0, height / 4};
    // A multiple of 1 adds two thirds of the height: 6 for a height of 9.
    case ELineSpacingStyle::Multiple: return {0, (5 * spacing / 3 - 1) * height};
    }
    return {};
}

} // namespace

LayoutManagerForLine::LayoutManagerForLine(CommonFullText& text, TextLine& line, const ParagraphStyle* paragraph,
                                           const LineRoom& room)
    : mText(text),
      mLine(line),
      mParagraph(paragraph),
      mBlock(*line.Style()),
      mRoom(room),
      mBreaks(line, TextGlobalSetting::Instance().BreakAtAnyCharacter) {
    // The overflow tests of BreakTest count the margins, so they must be there before it runs.
    if (mParagraph) SetMargins();
}

void LayoutManagerForLine::SetMargins() {
    float start = mParagraph->LeftIndent;
    float end = mParagraph->RightIndent;
    // The first line's indent replaces the usual one and is not added to it. Right to left, the
    // line starts at the other end, so that end's indent is replaced.
    if (mLine.mParagraphStart) (mBlock.RightToLeft ? end : start) = mParagraph->FirstLineIndent;
    const float before = mLine.mParagraphStart ? mParagraph->SpaceBefore : 0;
    const float after = mLine.mParagraphEnd ? mParagraph->SpaceAfter : 0;

    mElement.mInsetLeft = IsHorizontal() ? start : before;
    mElement.mInsetRight = IsHorizontal() ? end : after;
    mElement.mInsetTop = IsHorizontal() ? before : start;
    mElement.mInsetBottom = IsHorizontal() ? after : end;
}

// A length that fills the room exactly still fits. Without any room everything overflows, even a
// length of 0.
bool LayoutManagerForLine::IsBaselineOverflow(float length) const {
    return mRoom.advance <= 0 || length + AdvanceInsets() > mRoom.advance;
}

// Only the inset towards the lines already stacked counts; the far one may run past the column.
// With 10 of room, a height of 8, 1 above and 5 below, a horizontal line in normal flow fits.
bool LayoutManagerForLine::IsFlowOverflow(float height) const {
    const float forward = IsHorizontal() ? mElement.mInsetTop : mElement.mInsetRight;
    const float reverse = IsHorizontal() ? mElement.mInsetBottom : mElement.mInsetLeft;
    return mRoom.flow <= 0 || height + (mBlock.ReverseFlow ? reverse : forward) > mRoom.flow;
}

bool LayoutManagerForLine::Measure(ATextRun& run) {
    run.Line(&mLine);
    ATextRunMetrics* metrics = run.EnsureMetrics(mText.mStyleKey);
    if (!metrics) return false;

    if (!metrics->HasAll(RunMetricsFlags::IndicesAcquired)) metrics->AcquireIndices();
    return metrics->CalculateMetrics() != ETextStatus::Failure;
}

bool LayoutManagerForLine::MeasureAllRuns() {
    for (ATextRun& run : mLine.Runs()) {
        if (!Measure(run)) return false;
        // Accept, which otherwise sets the position, is not reached on this path.
        run.mLinePosition = {};
    }
    return true;
}

/// Measuring all that is left of a long run for each of its lines would be quadratic. So the run is cut back to the
/// first of some ever longer beginnings that overflows: the break lies within that.
bool LayoutManagerForLine::MeasureWhatMayFit(ATextRun& run, unsigned start, const AccumulateParameterSet& before) {
    constexpr unsigned kFirstTry = 64;
    const std::wstring_view text = run.Text();

    // In a run of 1000 characters with room for 90, the first 64 fit and about 128 do not, so the
    // rest is never measured for this line.
    for (unsigned count = kFirstTry; count < text.size() && mRoom.advance != LineRoom::kUnlimited; count *= 2) {
        // The cut is moved on to a break that no space follows, so that neither a word nor the
        // spaces behind it are torn apart.
        while (count < text.size() && (text[count] == L' ' || mBreaks[start + count] != start + count))
            ++count;

        run.Resize(count);
        if (!Measure(run)) return false;
        const AccumulateParameterSet measures = EndAt(run, count, before).measures;
        // The run stays cut only if it overflows both with and without its trailing spaces.
        // BreakTest then searches the shortened run and restores its length.
        if (IsBaselineOverflow(std::min(measures.length, measures.visibleLength))) return true;
        run.Resize(unsigned(text.size()));
    }
    return Measure(run);
}

bool LayoutManagerForLine::BreakTest() {
    // The measures are still zero here, so Fits repeats this very test and answers false. A false
    // from this method means that measuring failed, not that the line has no room.
    if (IsFlowOverflow(0)) return true;
    // Without any room the line is neither measured nor broken.
    if (IsBaselineOverflow(0)) return MeasureAllRuns();

    if (mLine.IsEmpty()) {
        if (!MeasureAllRuns()) return false;
        // An empty line takes its height from its first run; without a run it has none.
        if (mLine.mFirstRun) {
            mMeasures.ascent = mLine.mFirstRun->Metrics()->Ascent();
            mMeasures.descent = mLine.mFirstRun->Metrics()->Descent();
        }
        return true;
    }

    // The best break found in the runs already passed, for when the current run offers none that
    // fits.
    Ending lastFitting;
    unsigned start = 0;
    for (ATextRun& run : mLine.Runs()) {
        const unsigned length = run.Length();
        // Undoes the cut of MeasureWhatMayFit on every way out of this pass. BreakLine compares
        // the break with the run's full length.
        const ScopeGuard uncut([&] { run.Resize(length); });
        // Every candidate ending within this run is measured from the same state at the run's
        // start.
        const AccumulateParameterSet before = mMeasures;
        if (!MeasureWhatMayFit(run, start, before)) return false;

        const Ending whole = EndAt(run, run.Length(), before);
        const unsigned lastBreak = mBreaks[start + run.Length()];
        const bool hasBreak = lastBreak > start;

        if (IsBaselineOverflow(whole.measures.length) && (hasBreak || lastFitting.run)) {
            const Ending within = hasBreak ? FindBreakOffset(run, start, before) : Ending();
            const bool fits = within.run && !IsBaselineOverflow(within.measures.visibleLength);
            // A word too long for any line, alone on this one, keeps the spaces that follow it in the next run.
            if (!fits && !lastFitting.run && within.count == length) {
                // Kept as a break although it is too long, so that the next run with visible text
                // ends the line here.
                lastFitting = within;
                Accept(whole);
                start += length;
                continue;
            }
            // Spaces need no room, so a break after them is as good as one before.
            const bool addsOnlySpaces = within.run && within.measures.visibleLength == before.visibleLength;
            // A break in this run is preferred if its visible text fits or it adds spaces only,
            // then one from an earlier run. Failing both, the run's first break is taken although
            // it overflows, so that the line still gets an end.
            mBreak = fits || addsOnlySpaces || !lastFitting.run ? within : lastFitting;
            Accept(mBreak);
            return true;
        }

        // With a break in the run, this is reached only when the whole run had room, so its last
        // break counts as fitting.
        if (hasBreak) lastFitting = EndAt(run, lastBreak - start, before);
        Accept(whole);
        start += length;
    }
    return true;
}

/// The last break of the run that fits, where trailing spaces need no room; failing that, its first.
auto LayoutManagerForLine::FindBreakOffset(ATextRun& run, unsigned start, const AccumulateParameterSet& before)
    -> Ending {
    Ending ending;
    for (unsigned position = mBreaks[start + run.Length()]; position > start;) {
        ending = EndAt(run, position - start, before);
        const unsigned visibleEnd = position - TrailingSpaces(run.Text().substr(0, ending.count));
        // At the line's start the search must stop, or `visibleEnd - 1` would wrap around.
        if (!IsBaselineOverflow(ending.measures.visibleLength) || visibleEnd == 0) break;
        // Steps over breaks that differ by spaces only, as these have the same visible length.
        // With breaks at 4 and 8 and a space as the eighth character, the visible end is 7, and
        // the search goes on from 6 to 4.
        position = mBreaks[visibleEnd - 1];
    }
    return ending;
}

auto LayoutManagerForLine::EndAt(ATextRun& run, unsigned count, const AccumulateParameterSet& before) const -> Ending {
    Ending ending{&run, count, before};
    // Nothing of the run is used, so the measures stay those from before it.
    if (count == 0) return ending;

    const ATextRunMetrics& metrics = *run.Metrics();
    const unsigned spaces = TrailingSpaces(run.Text().substr(0, count));
    const float withSpaces = count == run.Length() ? metrics.Width() : metrics.CalculatePartMetrics(count);
    const float visible = spaces > 0 ? metrics.CalculatePartMetrics(count - spaces) : withSpaces;

    AccumulateLength(run, visible, withSpaces, ending.measures);
    ending.measures.ascent = std::max(before.ascent, metrics.Ascent());
    // Descents lie below the baseline and are negative, so the deepest is the smallest.
    ending.measures.descent = std::min(before.descent, metrics.Descent());
    return ending;
}

void LayoutManagerForLine::AccumulateLength(const ATextRun& run, float visible, float withSpaces,
                                            AccumulateParameterSet& line) const {
    // Only a run that begins with a tab looks for a stop. Later runs keep the tab's kind with a
    // gap of 0, and so follow on directly.
    line.tab = run.TabCount() > 0 ? FindTabstop(line.length) : TabRecord{line.tab.kind, 0};
    switch (line.tab.kind) {
    case ETabKind::Left: break;
    // The text eats into the gap before it. Of a gap of 30, a text 12 wide leaves 24 at a centre
    // tab and 18 at a right tab; a text too wide for the gap leaves 0 and runs on past the stop.
    case ETabKind::Center: line.tab.gap = std::max(line.tab.gap - visible / 2, 0.0f); break;
    case ETabKind::Right: line.tab.gap = std::max(line.tab.gap - visible, 0.0f); break;
    case ETabKind::Decimal:
        DumpInformation(
            L"Warning in LayoutManagerForLine::AccumulateNoEndSpace: We currently don't support decimal tabstop.");
        break;
    }

    line.runStart = line.length + line.tab.gap;
    // A run of spaces alone leaves the visible length where the last visible text ended.
    if (visible > epsilon) line.visibleLength = line.runStart + visible;
    line.length = line.runStart + withSpaces;
}

TabRecord LayoutManagerForLine::FindTabstop(float length) const {
    if (mParagraph) {
        const float indent = IsHorizontal() ? mElement.mInsetLeft : mElement.mInsetTop;
        for (const Tabstop& stop : mParagraph->Tabstops) {
            // The first stop beyond the room ends the search, so the stops must be in ascending
            // order.
            if (IsBaselineOverflow(stop.Position - indent)) break;
            if (stop.Position - indent > length) return {stop.Kind, stop.Position - length};
        }
    }

    const float interval = TextGlobalSetting::Instance().DefaultTabInterval;
    // With an interval of 4, a length of 10 gets a gap of 2 and a length of 8 a full 4. An
    // interval of 0 or less gives no gap and avoids the division.
    return {ETabKind::Left, interval > 0 ? (std::trunc(length / interval) + 1) * interval - length : 0};
}

void LayoutManagerForLine::Accept(const Ending& ending) {
    mMeasures = ending.measures;
    // Until CalculateExtent, x is the distance along the line, in vertical text too.
    ending.run->mLinePosition = {mMeasures.runStart, 0};
    ending.run->TabInfo(mMeasures.tab);
}

TextLine* LayoutManagerForLine::BreakLine() {
    ATextRun* const last = mBreak.run;
    if (!last) return nullptr;

    if (mBreak.count < last->Length()) {
        // Fetched before the split, after which the tail is what follows `last`.
        ATextRun* const after = last->Next();
        ATextRun& tail = mText.Runs().Split(*last, mBreak.count);
        mLine.InsertTextRun(tail, last, after);
    }
    // The break is at the very end of the line, so nothing is left for another.
    if (mLine.mLastRun == last) {
        mLine.mLastEnd = last->Length();
        return nullptr;
    }

    TextLine* const rest = mText.MakeLine(TextLineBreak::WrapBreak);
    rest->AddTextRun(*last->Next(), *std::exchange(mLine.mLastRun, last));
    mLine.mLastEnd = mBreak.count;
    // The rest ends as the whole line did, while this line now ends in a wrap, which is what
    // justification asks for.
    rest->mEndBreak = std::exchange(mLine.mEndBreak, TextLineBreak::WrapBreak);
    rest->mParagraphEnd = mLine.mParagraphEnd;
    mLine.mParagraphEnd = false;
    return rest;
}

bool LayoutManagerForLine::Place() {
    // The break may have shortened this run, and its metrics may stem from a longer piece.
    if (mBreak.run && !Measure(*mBreak.run)) return false;

    ModifyLayoutElement();
    const bool isLimited = mRoom.advance != LineRoom::kUnlimited;
    const AlignmentType alignment = mParagraph ? mParagraph->Alignment : mBlock.Alignment;
    // Called even when nothing is to be aligned, because it also generates the glyph positions. It
    // must come before CalculateExtent, as it moves runs by their distance along the line.
    AdjustLine(mLine, isLimited && !mBlock.RightToLeft ? alignment : AlignmentType::Default,
               mRoom.advance - mLine.mVisibleLength - AdvanceInsets());
    CalculateExtent();
    return true;
}

void LayoutManagerForLine::ModifyLayoutElement() {
    mLine.mAdvanceLength = mMeasures.length;
    mLine.mVisibleLength = mMeasures.visibleLength;
    mLine.mLineAscent = mMeasures.ascent;
    mLine.mLineDescent = mMeasures.descent;

    // Only the line that really ends the paragraph has the space after it, and that is known only now.
    if (mParagraph) SetMargins();

    // SetMargins assigns the insets anew, so the leading below is added to plain margins.
    const float height = mMeasures.ascent - mMeasures.descent;
    const Leading leading = mParagraph ? LeadingOf(*mParagraph, mMeasures.ascent, height) : Leading();
    (IsHorizontal() ? mElement.mInsetTop : mElement.mInsetLeft) += leading.before;
    (IsHorizontal() ? mElement.mInsetBottom : mElement.mInsetRight) += leading.after;

    const vec2f size = IsHorizontal() ? vec2f(mMeasures.length, height) : vec2f(height, mMeasures.length);
    mElement.mUsed = size + mElement.Insets();
}

void LayoutManagerForLine::CalculateExtent() {
    const vec2f forward = (IsHorizontal() ? vec2f(1, 0) : vec2f(0, -1)) * (mBlock.RightToLeft ? -1.0f : 1.0f);
    // The line's origin is at the edge where the flow starts, and the baseline lies one ascent
    // further on.
    const vec2f baseline = (IsHorizontal() ? vec2f(0, -1) : vec2f(-1, 0)) * mLine.mLineAscent;

    // A run without glyphs, empty or a lone tab, spans the line's height: ink only for a line that has no glyphs.
    bool hasGlyphs = false;
    for (const ATextRun& run : mLine.Runs())
        hasGlyphs = hasGlyphs || !run.MeasuredText().empty();

    mLine.mExtent = mLine.mFirstRun ? _Box2() : _Box2(0, 0, 0, 0);
    for (ATextRun& run : mLine.Runs()) {
        vec2f& origin = run.mLinePosition;
        // With an ascent of 9, a run 30 along the line goes to (30, -9) in horizontal text and to
        // (-9, -30) in vertical text.
        origin = baseline + forward * origin.x;

        if (!hasGlyphs || !run.MeasuredText().empty()) {
            _Box2 ink = run.Metrics()->Extent();
            IncludeDecorations(run, StyleOf(run.GetTextStyleKey(mText.mStyleKey)), ink);
            ink.Translate(origin);
            mLine.mExtent.IncludeBox(ink);
        }
        // Takes in the point where the tab's gap begins, so that the extent covers the gap as
        // well.
        if (run.TabCount() > 0) mLine.mExtent.IncludePoint(origin - forward * run.TabInfo().gap);
    }
}

} // namespace QEL::Text
