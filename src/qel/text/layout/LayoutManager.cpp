#include <qel/text/layout/LayoutManager.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/TextSystem.h>
#include <qel/text/generators/IRenderableGenerator.h>
#include <qel/text/layout/LayoutManagerForColumn.h>
#include <qel/text/metrics/ATextRunMetrics.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/substitution/MultiLanguageHandler.h>

#include <algorithm>
#include <array>
#include <optional>

namespace QEL::Text {
namespace {

/// Undoes the wrapping of an earlier layout: each line that was wrapped takes back what followed it, and the lines
/// that held that are closed and dropped.
void JoinWrappedLines(CommonFullText& text) {
    CommonFullText::LineList& lines = text.Lines();
    // Exactly as long as needed, unlike the list that parsing grew by doubling: the flow below holds this one and the
    // laid out list side by side, beside every line's runs and metrics. Made first, so that running out of memory
    // leaves the lines as they were.
    CommonFullText::LineList joined;
    joined.reserve(lines.size());
    for (TextLine* const line : lines) {
        if (!joined.empty() && joined.back()->mEndBreak == TextLineBreak::WrapBreak) {
            joined.back()->BorrowLine(*line);
            text.FreeLine(line);
        } else {
            joined.push_back(line);
        }
    }
    lines = std::move(joined);
}

/// Makes every tab the start of a run.
bool DivideTextRunByTabs(CommonFullText& text) {
    for (TextLine* const line : text.Lines()) {
        for (ATextRun& run : line->Runs()) {
            run.MarkLeadingTab();
            const std::size_t tab = run.Text().find(L'\t', 1);
            if (tab == std::wstring_view::npos) continue;

            ATextRun* const after = run.Next();
            ATextRun& rest = text.Runs().Split(run, unsigned(tab));
            if (line->InsertTextRun(rest, &run, after) != ETextStatus::Success) return false;
        }
    }
    return true;
}

/// The last run without characters that was given metrics, and the last with characters.
struct MeasuredRuns {
    ATextRun* empty = nullptr;
    ATextRun* filled = nullptr;
};

/// Finds the glyphs of the run after `previous`. Answers that run, or the last of those that have replaced it; null on
/// failure. A run shares the metrics of the last measured run of its kind when they have the same characters and
/// style: those of empty lines, or of lines of one letter.
ATextRun* AcquireRunIndices(CommonFullText& text, TextLine& line, ATextRun* previous, MeasuredRuns& measured) {
    ATextRun* const run = previous ? previous->Next() : text.Runs().First();
    ATextRun*& kin = run->Length() == 0 ? measured.empty : measured.filled;
    if (kin && run->ShareMetricsOf(*kin, text.mStyleKey)) return run;
    ATextRunMetrics* const metrics = run->EnsureMetrics(text.mStyleKey);
    const ETextStatus status = metrics ? metrics->AcquireIndices() : ETextStatus::Failure;
    if (status == ETextStatus::Success) kin = run;
    if (status != ETextStatus::NeedsSubstitution) return status == ETextStatus::Success ? run : nullptr;

    TextRunList pieces;
    if (TextSystem::Languages().FontSubstitution(text.mStyleKey, run, pieces) != ETextStatus::Success) return nullptr;

    ATextRun* const last = pieces.Last();
    if (line.ReplaceTextRun(*pieces.First(), *last, *run) != ETextStatus::Success) return nullptr;
    text.Runs().ReplaceAfter(previous, pieces);
    return last;
}

bool AcquireIndices(CommonFullText& text) {
    ATextRun* done = nullptr;
    MeasuredRuns measured;
    for (TextLine* const line : text.Lines()) {
        while (line->mLastRun && done != line->mLastRun) {
            done = AcquireRunIndices(text, *line, done, measured);
            if (!done) return false;
        }
    }
    return true;
}

vec2f Direction(float degrees) {
    const float angle = ToRadians(degrees);
    return {std::cos(angle), std::sin(angle)};
}

/// Gives the column's runs their places in the text, and answers the box of their ink there.
_Box2 PlaceRuns(const CommonFullText& text, const TextColumn& column) {
    const vec2f x = Direction(column.mStyle.Rotation);
    const vec2f y(-x.y, x.x);

    _Box2 extent;
    for (unsigned i = 0; i < column.LineCount(); ++i) {
        const vec2f lineStart = column.mElement.ContentOrigin() + column.mLineElements[i].ContentOrigin();
        for (ATextRun& run : text.GetLine(column.mFirstLine + i)->Runs()) {
            const vec2f upright = lineStart + run.mLinePosition;
            run.mAbsolutePosition = x * upright.x + y * upright.y;

            _Box2 ink = run.Metrics()->Extent();
            IncludeDecorations(run, StyleOf(run.GetTextStyleKey(text.mStyleKey)), ink);
            ink.Translate(run.mAbsolutePosition);
            extent.IncludeBox(ink);
        }
    }
    return extent;
}

/// Layout works upright, but the text's extent must hold the ink where it is drawn.
_Box2 ExtentAsDrawn(const CommonFullText& text, const TextColumn& column, const _Box2& upright) {
    return column.mStyle.Rotation != 0 ? PlaceRuns(text, column) : upright;
}

/// What layout places lies below the box of nothing (2e30) and is a number: an infinite or NaN indent, spacing or
/// tracking, or one so large that it puts a line beyond, cannot be placed.
constexpr float kLargestPlaceable = 1e30f;

bool IsPlaceable(float value) {
    return std::abs(value) < kLargestPlaceable;
}

bool IsPlaceable(const vec2f& point) {
    return IsPlaceable(point.x) && IsPlaceable(point.y);
}

/// An empty box holds nothing to place.
bool IsPlaceable(const _Box2& box) {
    const bool isEmpty = !(box.mMin.x <= box.mMax.x) && !(box.mMin.y <= box.mMax.y) &&
                         !std::isnan(box.mMin.x + box.mMax.x + box.mMin.y + box.mMax.y);
    return isEmpty || (IsPlaceable(box.mMin) && IsPlaceable(box.mMax));
}

/// Whether each run of the line starts and ends where it can be placed.
bool HasPlaceableRuns(const TextLine& line) {
    for (const ATextRun& run : line.Runs())
        if (!IsPlaceable(run.mLinePosition) || (run.Metrics() && !IsPlaceable(run.Metrics()->Width()))) return false;
    return true;
}

/// Answers false.
bool RefuseUnplaceable(CommonFullText& text, std::wstring_view operation) {
    text.MarkRefused();
    ObjModel::Error(Format(L"Error in LayoutManager::%s: the text cannot be laid out, since a length of its styles or "
                           L"paragraphs is infinite, not a number or too large.",
                           operation));
    return false;
}

/// Lets the lines of a text flow through its columns. The lines wait in the text's own list, behind those placed: a
/// second list would cost as much again as the line list, for each of the many lines that a text may have.
class LineFlow {
public:
    explicit LineFlow(CommonFullText& text) : mText(text), mLines(text.Lines()) {}

    /// False on failure, and the text then keeps the lines that were still waiting.
    bool CalculateLayoutForLines() {
        for (TextColumn& column : mText.Blocks()) {
            column.InitializeLayout();
            if (IsDone())
                column.mFirstLine = unsigned(mPlaced);
            else if (!Fill(column))
                return GiveBackWaitingLines();
        }
        DropWaitingLines();
        return true;
    }

    const _Box2& Extent() const { return mExtent; }

private:
    bool IsDone() const { return !mRest && mNext == mLines.size(); }
    std::size_t WaitingCount() const { return mLines.size() - mNext + (mRest ? 1 : 0); }
    TextLine& Waiting() const { return mRest ? *mRest : *mLines[mNext]; }

    /// The waiting line is placed, and `rest`, what it could not hold, waits first.
    void Accept(TextLine* rest) {
        TextLine* const line = mRest ? std::exchange(mRest, nullptr) : mLines[mNext++];
        // Only the rest of a broken line is placed without a place of its own to take.
        if (mPlaced == mNext) MakeRoom();
        mLines[mPlaced++] = line;
        mRest = rest;
    }

    /// Widens the gap between the placed lines and the waiting ones, by as much as it was widened before: the rests
    /// of broken lines are few or many.
    void MakeRoom() {
        constexpr std::size_t kLeastRoom = 64;
        const std::size_t room = std::max(kLeastRoom, mRoomMade);
        mLines.insert(mLines.begin() + std::ptrdiff_t(mNext), room, nullptr);
        mNext += room;
        mRoomMade += room;
    }

    bool Fill(TextColumn& column) {
        const bool isLast = &column == &mText.Blocks().back();
        // The last column, if its flow is unlimited, takes every line that is waiting: no column break ends it.
        if (isLast && !column.mFlowConstraint)
            column.mLineElements.reserve(std::max(column.mLineElements.size(), WaitingCount()));
        LayoutManagerForColumn stack(column);

        while (!IsDone()) {
            TextLine& line = Waiting();
            line.mBlock = &column;
            if (line.mParagraphStart && !mParagraph) BeginParagraph();

            const ParagraphStyle* style = mParagraph && mParagraph->mStyle ? &*mParagraph->mStyle : nullptr;
            LayoutManagerForLine layout(mText, line, style, stack.Room());
            if (!layout.BreakTest()) return false;
            if (!layout.Fits()) break;

            const auto index = unsigned(mPlaced);
            Accept(layout.BreakLine());
            if (!layout.Place()) return false;

            if (!stack.AddCurrentLine(line, index, layout.LineElement())) return false;
            const LinePlacement& placed = column.mLineElements[column.LineCount() - 1];
            // A column beyond one of infinite width, or after a gap that is not a number, has no place for a line; nor
            // has a line whose end, after spaces that hang beyond its column, cannot be placed.
            if (!IsPlaceable(line.mExtent) || !IsPlaceable(placed.mPosition) || !IsPlaceable(placed.mUsed) ||
                !IsPlaceable(column.mElement.ContentOrigin()) || !HasPlaceableRuns(line))
                return RefuseUnplaceable(mText, L"CalculateLayoutForLines");
            if (mParagraph) AddToParagraph(line, index);
            if (line.mEndBreak == TextLineBreak::ColumnBreak && !isLast) break;
        }

        mExtent.IncludeBox(ExtentAsDrawn(mText, column, stack.Finish()));
        return true;
    }

    void BeginParagraph() {
        if (mParagraphCursor >= mText.TextParagraphCount()) return;
        mParagraph = &mText.Paragraphs()[mParagraphCursor++];
        mParagraph->mFirstLine = kNoLine;
        mParagraph->mLineCount = 0;
    }

    void AddToParagraph(const TextLine& line, unsigned index) {
        if (mParagraph->mLineCount++ == 0) mParagraph->mFirstLine = index;
        if (line.mParagraphEnd) mParagraph = nullptr;
    }

    void DropWaitingLines() {
        if (mRest) mLines.push_back(std::exchange(mRest, nullptr));
        for (std::size_t i = mNext; i < mLines.size(); ++i) {
            for (ATextRun& run : mLines[i]->Runs())
                run.Line(nullptr);
            mText.FreeLine(mLines[i]);
        }
        mLines.resize(mPlaced);
    }

    /// The waiting lines follow the placed ones again, in their order.
    bool GiveBackWaitingLines() {
        if (mRest) {
            if (mPlaced == mNext) MakeRoom();
            mLines[--mNext] = std::exchange(mRest, nullptr);
        }
        mLines.erase(mLines.begin() + std::ptrdiff_t(mPlaced), mLines.begin() + std::ptrdiff_t(mNext));
        return false;
    }

    CommonFullText& mText;
    CommonFullText::LineList& mLines;
    /// The lines before it are placed.
    std::size_t mPlaced = 0;
    /// The lines from it on wait.
    std::size_t mNext = 0;
    /// The rest of a broken line, which waits ahead of the others.
    TextLine* mRest = nullptr;
    std::size_t mRoomMade = 0;
    TextParagraph* mParagraph = nullptr;
    unsigned mParagraphCursor = 0;
    _Box2 mExtent;
};

/// The corners of the box behind a run, from the bottom at its start round to the bottom at its end; none for a run
/// that has no background colour.
std::optional<std::array<vec2f, 4>> BackgroundCorners(const ATextRun& run, const TextLine& line,
                                                      const TextStyle& style) {
    if (style.BackgroundColor.w < epsilon || !run.Metrics()) return std::nullopt;

    const vec2f along = Direction(run.BlockAngle() + style.Orientation);
    const vec2f up(-along.y, along.x);
    // A run mirrored by a negative width factor reaches backwards from its origin, as a right-to-left one does; the
    // box runs forwards from its far end all the same, so that it faces the reader.
    const float width = run.Metrics()->StretchedWidth();
    const vec2f length = along * std::abs(width);
    const bool rightToLeft = line.Style() && line.Style()->RightToLeft;

    const vec2f start = run.mAbsolutePosition - (rightToLeft != (width < 0) ? length : vec2f());
    const vec2f bottom = start + up * line.mLineDescent;
    const vec2f top = start + up * line.mLineAscent;
    return std::array<vec2f, 4>{bottom, top, top + length, bottom + length};
}

/// Calls `visit` with the corners of the box behind each run, or each part of a run, that has a background colour.
template <class Visit>
void ForEachBackground(const CommonFullText& text, const Visit& visit) {
    for (ATextRun& run : text.Runs()) {
        if (!run.Line()) continue;
        const TextRunList* parts = run.SubTextRunList();
        for (const ATextRun& part : parts ? TextRunRange(parts->First(), parts->Last()) : TextRunRange(&run, &run)) {
            const TextStyle& style = StyleOf(part.GetTextStyleKey(text.mStyleKey));
            if (const auto corners = BackgroundCorners(part, *run.Line(), style))
                visit(*corners, style.BackgroundColor);
        }
    }
}

} // namespace

ETextStatus LayoutManager::VisualConformation(CommonFullText& text) {
    if (text.TextLineCount() > 0 && text.TextBlockCount() == 0) {
        ObjModel::Error(L"Error in LayoutManager::CalculateLayoutForLines: there is no text block.");
        return ETextStatus::Failure;
    }

    JoinWrappedLines(text);
    if (!DivideTextRunByTabs(text) || !AcquireIndices(text)) return ETextStatus::Failure;
    if (text.TextLineCount() == 1 && !text.GetLine(0)->mFirstRun) {
        text.FreeLine(text.GetLine(0));
        text.Lines().clear();
    }

    LineFlow flow(text);
    if (!flow.CalculateLayoutForLines()) return ETextStatus::Failure;
    if (!IsPlaceable(flow.Extent())) {
        RefuseUnplaceable(text, L"CalculateLayoutForLines");
        return ETextStatus::Failure;
    }
    text.MarkLaidOut(flow.Extent());
    return ETextStatus::Success;
}

ETextStatus LayoutManager::GeneratePlainLayout(CommonFullText& text, bool atBaseline, bool offsetsSupplied) {
    ATextRun* const run = text.Runs().First();
    if (!run || !run->Line()) {
        text.MarkLaidOut({});
        return ETextStatus::Success;
    }

    if (!run->EnsureMetrics(text.mStyleKey)) return ETextStatus::Failure;
    ATextRunMetrics* const metrics = run->OwnedMetrics();
    metrics->UseSuppliedOffsets(offsetsSupplied);

    TextLine& line = *run->Line();
    line.mBlock = &text.Blocks().front();
    // One run has one face: what that lacks shows as its default character, even where substitution is asked for.
    ETextStatus status = metrics->AcquireIndices();
    if (status != ETextStatus::Failure) status = metrics->CalculateMetrics();
    if (status == ETextStatus::Success) status = metrics->GeneratePositions();
    if (status != ETextStatus::Success) return status;

    // The run hangs from the top of its line by its ascent, as in any layout; a text whose origin is its base line has
    // that top above the origin.
    LinePlacement* const placement = line.mBlock->GetLayoutElement(0);
    if (!placement) return ETextStatus::OutOfMemory;
    placement->mPosition = {0, atBaseline ? metrics->Ascent() : 0};
    run->mLinePosition = {0, -metrics->Ascent()};
    line.mAdvanceLength = metrics->Width();
    line.mLineAscent = metrics->Ascent();
    line.mLineDescent = metrics->Descent();
    line.mExtent = metrics->Extent();
    IncludeDecorations(*run, StyleOf(run->GetTextStyleKey(text.mStyleKey)), line.mExtent);
    line.mExtent.Translate(run->mLinePosition);
    line.mBlock->mExtent = line.mExtent;
    line.mBlock->mExtent.Translate(placement->mPosition);
    if (!IsPlaceable(line.mExtent) || !IsPlaceable(run->mLinePosition)) {
        RefuseUnplaceable(text, L"GeneratePlainLayout");
        return ETextStatus::Failure;
    }
    text.MarkLaidOut(atBaseline ? line.mBlock->mExtent : ExtentAsDrawn(text, *line.mBlock, line.mExtent));
    return ETextStatus::Success;
}

void LayoutManager::GenerateAbsolutePositionsForTextRun(CommonFullText& text) {
    for (const TextColumn& column : text.Blocks())
        PlaceRuns(text, column);
}

void LayoutManager::GenerateAbsolutePositionsForPlainTextRun(CommonFullText& text) {
    for (ATextRun& run : text.Runs()) {
        const TextColumn* column = run.Line() ? run.Line()->mBlock : nullptr;
        const bool isPlaced = column && !column->mLineElements.empty();
        run.mAbsolutePosition = run.mLinePosition + (isPlaced ? column->mLineElements.front().mPosition : vec2f());
    }
}

ETextStatus LayoutManager::GenerateBackgroundRenderable(const CommonFullText& text, AutoPtr<Devices::IRenderItem>& item,
                                                        IRenderableGenerator& generator) {
    generator.ClearBackground();
    ForEachBackground(text, [&](const std::array<vec2f, 4>& corners, const vec4f& color) {
        generator.AppendBackground(corners, color);
    });

    if (generator.GenerateBackgroundRenderItem(item)) return ETextStatus::Success;
    ObjModel::Error(L"Error in LayoutManager::GenerateBackgroundRenderable: rendering background failure.");
    return ETextStatus::Failure;
}

_Box2 LayoutManager::BackgroundBox(const CommonFullText& text) {
    _Box2 box;
    ForEachBackground(text, [&](const std::array<vec2f, 4>& corners, const vec4f&) {
        for (const vec2f& corner : corners)
            box.IncludePoint(corner);
    });
    return box;
}

} // namespace QEL::Text
