#include <qel/text/metrics/TextMetrics.h>

#include <qel/text/metrics/ATextRunMetrics.h>
#include <qel/text/model/CommonFullText.h>

namespace QEL::Text {
namespace {

vec2f ToBaseline(const TextLine& line) {
    return line.IsVertical() ? vec2f(-line.mLineAscent, 0) : vec2f(0, -line.mLineAscent);
}

struct PlacedLine {
    const TextLine& line;
    vec2f position;
    /// The position, within the line's insets: what its runs are relative to.
    vec2f origin;
    /// Where the base line begins: across the line within the space before it, along it at the position, outside the
    /// indent.
    vec2f start;

    /// From the start to the origin: the indent, along the line.
    vec2f Indent() const { return origin + ToBaseline(line) - start; }
};

/// Null unless the line is laid out: a layout that was refused left its lines where it stopped, at lengths that may be
/// infinite.
const TextLine* LaidOutLine(const CommonFullText& text, unsigned index) {
    return text.IsRefused() ? nullptr : text.GetLine(index);
}

std::optional<PlacedLine> FindLine(const CommonFullText& text, unsigned index) {
    const TextLine* line = LaidOutLine(text, index);
    const TextColumn* column = line ? line->mBlock : nullptr;
    if (!column || index - column->mFirstLine >= column->LineCount()) return std::nullopt;

    const LinePlacement& element = column->mLineElements[index - column->mFirstLine];
    const vec2f position = column->mElement.ContentOrigin() + element.mPosition;
    const vec2f origin = position + element.InsetOffset();
    const vec2f baseline = origin + ToBaseline(*line);
    const vec2f start = line->IsVertical() ? vec2f(baseline.x, position.y) : vec2f(position.x, baseline.y);
    return PlacedLine{*line, position, origin, start};
}

/// The indent of the line, or none when it is not placed.
vec2f IndentOf(const CommonFullText& text, unsigned index) {
    const auto placed = FindLine(text, index);
    return placed ? placed->Indent() : vec2f();
}

/// The measured run that holds a character of the line, or null. `index` becomes that within the run.
const ATextRun* FindRun(const TextLine* line, unsigned& index) {
    if (!line) return nullptr;
    for (const ATextRun& run : line->Runs()) {
        const bool isMeasured = run.Metrics() && run.Metrics()->HasAll(RunMetricsFlags::MetricsCalculated);
        if (index < run.Length()) return isMeasured ? &run : nullptr;
        index -= run.Length();
    }
    return nullptr;
}

/// The gap of a run's leading tab, as `ATextRunMetrics::CellOf` gives those of its other characters.
std::pair<float, float> TabCellOf(const ATextRun& run) {
    const float gap = run.TabInfo().gap;
    return run.Block() && run.Block()->RightToLeft ? std::pair(0.0f, gap) : std::pair(-gap, 0.0f);
}

/// Where the run's last character ends, from the run's origin along the line (down, in a vertical one). The glyphs of
/// a run that runs backwards lie behind its origin, so it ends at the far side of its last cell; any other ends at its
/// last offset, whose sign the font's direction gives.
float EndOf(const ATextRunMetrics& metrics) {
    const std::vector<float>& offsets = metrics.CharacterOffsets();
    if (metrics.RunsBackwards() && offsets.size() > 1) return metrics.CellOf(unsigned(offsets.size() - 2)).first;
    return offsets.empty() ? 0 : offsets.back() * metrics.Direction();
}

} // namespace

bool TextMetrics::Extent(_Box2& extent) const {
    extent = mText.Extent();
    return true;
}

unsigned TextMetrics::LineCount() const {
    return mText.TextLineCount();
}

unsigned TextMetrics::BlockCount() const {
    return mText.TextBlockCount();
}

unsigned TextMetrics::CharacterCount() const {
    unsigned count = 0;
    for (const ATextRun& run : mText.Runs())
        count += run.Length();
    return count;
}

unsigned TextMetrics::CharacterCountInLine(unsigned line) const {
    return mText.GetLine(line) ? mText.GetLine(line)->CharacterCount() : 0;
}

bool TextMetrics::LinePosition(unsigned line, vec2f& position) const {
    const auto placed = FindLine(mText, line);
    if (placed) position = placed->position;
    return placed.has_value();
}

bool TextMetrics::LineStartPosition(unsigned line, vec2f& position) const {
    const auto placed = FindLine(mText, line);
    if (placed) position = placed->start;
    return placed.has_value();
}

bool TextMetrics::LineEndPosition(unsigned line, vec2f& position) const {
    const auto placed = FindLine(mText, line);
    if (!placed || !placed->line.mLastRun) return LineStartPosition(line, position);

    const ATextRunMetrics* metrics = placed->line.mLastRun->Metrics();
    if (!metrics) return false;
    const float end = EndOf(*metrics);
    position = placed->origin + placed->line.mLastRun->mLinePosition +
               (placed->line.IsVertical() ? vec2f(0, -end) : vec2f(end, 0));
    return true;
}

bool TextMetrics::LineExtent(unsigned line, _Box2& extent) const {
    const auto placed = FindLine(mText, line);
    if (!placed) return false;

    extent = placed->line.mExtent;
    extent.Translate(placed->origin);
    return true;
}

bool TextMetrics::BlockBox(unsigned block, _Box2& box) const {
    if (mText.IsRefused() || block >= mText.TextBlockCount()) return false;

    const LayoutElement& element = mText.Blocks()[block].mElement;
    box.IncludePoint(element.mPosition);
    box.IncludePoint(element.mPosition + vec2f(element.mUsed.x, -element.mUsed.y));
    return true;
}

bool TextMetrics::CharacterPositionInLine(unsigned line, unsigned index, float& offset) const {
    const ATextRun* run = FindRun(LaidOutLine(mText, line), index);
    if (!run) return false;

    const ATextRunMetrics& metrics = *run->Metrics();
    const float inRun = (index < run->TabCount() ? TabCellOf(*run) : metrics.CellOf(index - run->TabCount())).first;
    const vec2f indent = IndentOf(mText, line);
    offset = mText.GetLine(line)->IsVertical() ? indent.y + run->mLinePosition.y - inRun
                                               : indent.x + run->mLinePosition.x + inRun;
    return true;
}

bool TextMetrics::CharacterBoxInLine(unsigned line, unsigned index, _Box2& box) const {
    const TextLine* const owner = LaidOutLine(mText, line);
    const ATextRun* run = FindRun(owner, index);
    if (!run) return false;

    const ATextRunMetrics& metrics = *run->Metrics();
    const auto [start, end] = index < run->TabCount() ? TabCellOf(*run) : metrics.CellOf(index - run->TabCount());
    box = owner->IsVertical() ? _Box2(metrics.Descent(), -end, metrics.Ascent(), -start)
                              : _Box2(start, metrics.Descent(), end, metrics.Ascent());
    box.Translate(run->mLinePosition - ToBaseline(*owner) + IndentOf(mText, line));
    return true;
}

bool TextMetrics::CharacterBox(unsigned index, _Box2& box) const {
    unsigned line = 0;
    for (; line < LineCount() && index >= CharacterCountInLine(line); ++line)
        index -= CharacterCountInLine(line);

    const auto placed = FindLine(mText, line);
    if (!placed || !CharacterBoxInLine(line, index, box)) return false;
    box.Translate(placed->start);
    return true;
}

} // namespace QEL::Text
