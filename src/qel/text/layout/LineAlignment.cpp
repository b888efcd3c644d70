#include <qel/text/layout/LineAlignment.h>

#include <qel/text/TextSystem.h>
#include <qel/text/metrics/ATextRunMetrics.h>

#include <algorithm>

namespace QEL::Text {
namespace {

/// The runs that are stretched: from the last that begins with a tab, to the last that shows anything.
struct Stretch {
    ATextRun* first = nullptr;
    /// Null when there is nothing to stretch.
    ATextRun* last = nullptr;

    unsigned EndSpaces() const { return TrailingSpaces(last->MeasuredText()); }
};

Stretch StretchOf(const TextLine& line) {
    Stretch stretch{line.mFirstRun};
    for (ATextRun& run : line.Runs()) {
        if (run.TabCount() > 0) stretch = {&run};
        if (TrailingSpaces(run.MeasuredText()) < run.MeasuredText().size()) stretch.last = &run;
    }
    return stretch;
}

void Shift(TextRunRange runs, float distance) {
    if (std::abs(distance) < epsilon) return;
    for (ATextRun& run : runs)
        run.mLinePosition.x += distance;
}

unsigned CharacterCount(std::wstring_view text) {
    return unsigned(text.size());
}

unsigned ExpansionPointCount(std::wstring_view text) {
    return unsigned(std::ranges::count_if(text, TextSystem::IsExpansionPoint));
}

using PointCounter = unsigned (*)(std::wstring_view);

/// Trailing spaces do not count.
unsigned CountPoints(const Stretch& stretch, PointCounter pointsOf) {
    if (!stretch.last) return 0;

    unsigned count = 0;
    for (const ATextRun& run : TextRunRange(stretch.first, stretch.last)) {
        std::wstring_view text = run.MeasuredText();
        if (&run == stretch.last) text.remove_suffix(stretch.EndSpaces());
        count += pointsOf(text);
    }
    return count;
}

/// Moves each run by the spacing of the points before it. The runs after the stretch are taken `back` points back.
void Spread(const TextLine& line, const Stretch& stretch, float offset, float spacing, PointCounter pointsOf,
            unsigned back) {
    for (ATextRun& run : TextRunRange(stretch.first, stretch.last)) {
        run.mLinePosition.x += offset;
        offset += spacing * float(pointsOf(run.MeasuredText()));
    }
    Shift({stretch.last->Next(), line.mLastRun}, offset - spacing * float(back));
}

void Justify(TextLine& line, const Stretch& stretch, float free) {
    const unsigned points = CountPoints(stretch, ExpansionPointCount);
    if (points == 0) return;

    // Text at a centre or right tab grows back into the tab's gap; at a right tab, only into that.
    const TabRecord tab = stretch.first->TabInfo();
    const bool takesGap = tab.kind == ETabKind::Center || tab.kind == ETabKind::Right;
    const float gap = takesGap ? tab.gap : 0;
    stretch.first->TabInfo({tab.kind, tab.gap - gap});

    line.Justify((tab.kind == ETabKind::Right ? gap : free + gap) / float(points));
    Spread(line, stretch, -gap, line.JustifySpacing(), ExpansionPointCount, stretch.EndSpaces());
}

void Distribute(TextLine& line, const Stretch& stretch, float free) {
    const unsigned count = CountPoints(stretch, CharacterCount);
    if (count <= 1 || stretch.first->TabInfo().kind != ETabKind::Left) return Shift(line.Runs(), free / 2);

    const float spacing = free / float(count - 1);
    if (spacing < epsilon) return;
    line.Distribute(spacing);
    Spread(line, stretch, 0, spacing, CharacterCount, 1);
}

void GeneratePositions(const TextLine& line, const Stretch& stretch) {
    ExtraSpacing extra;
    for (ATextRun& run : line.Runs()) {
        if (&run == stretch.first) extra = {line.JustifySpacing(), line.DistributeSpacing()};
        if (&run == stretch.last) extra.isLastRun = true;
        // Space added to this line's runs is theirs alone, not that of others that share their metrics.
        const bool isStretched = extra.word != 0 || extra.character != 0;
        (isStretched ? run.OwnedMetrics() : run.Metrics())->GeneratePositions(extra);
    }
}

} // namespace

void AdjustLine(TextLine& line, AlignmentType alignment, float free) {
    line.Justify(0);
    const Stretch stretch = StretchOf(line);

    switch (alignment) {
    case AlignmentType::End: Shift(line.Runs(), free); break;
    case AlignmentType::Center: Shift(line.Runs(), free / 2); break;
    case AlignmentType::Distribute: Distribute(line, stretch, free); break;
    case AlignmentType::Justify:
        if (line.mEndBreak == TextLineBreak::WrapBreak) Justify(line, stretch, free);
        break;
    default: break;
    }
    GeneratePositions(line, stretch);
}

} // namespace QEL::Text
