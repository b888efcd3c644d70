/*
 * Records which stretch of the run chain makes up a line, and which lines a column holds and where
 * they are placed. A line keeps only its first and last run, so its methods move those ends and
 * point the runs back at the line, while linking the runs into the chain is left to the run list.
 * A column numbers its lines from 0 and keeps one placement for each number. Closed lines refuse
 * further runs.
 */
#include <qel/text/model/TextLine.h>

#include <qel/text/model/TextStatus.h>

#include <algorithm>
#include <new>

namespace QEL::Text {

static_assert(sizeof(TextLine) <= 72, "A text may have a line for each of its characters.");

// The placements stay in their list, to be overwritten by the next layout; until then those from
// `mLineCount` on are stale.
void TextColumn::InitializeLayout() {
    mExtent = {};
    mFirstLine = kNoLine;
    mLineCount = 0;
}

// The index counts in the text's list, the placement within the column: if the first line added
// has index 5, `mFirstLine` is 5 and its placement goes to 0, the next line's to 1.
ETextStatus TextColumn::AddLine(TextLine& line, unsigned index, const LinePlacement& element) {
    line.mBlock = this;
    if (mFirstLine == kNoLine) mFirstLine = index;
    ++mLineCount;
    return SetLayoutElement(mLineCount - 1, element);
}

namespace {

/// Makes room for the element at `position`: the list grows to twice its count plus 2, or further when that is short.
bool Reserve(std::vector<LinePlacement>& elements, unsigned position) {
    if (position < elements.capacity()) return true;
    try {
        // With 4 elements and no room left, position 4 reserves max(5, 10) = 10, and position 20
        // reserves 21.
        elements.reserve(std::max(std::size_t(position) + 1, 2 * elements.size() + 2));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace

ETextStatus TextColumn::SetLayoutElement(unsigned position, const LinePlacement& element) {
    if (position < mLineElements.size()) {
        mLineElements[position] = element;
        return ETextStatus::Success;
    }
    if (!Reserve(mLineElements, position)) {
        ReportOutOfMemory(L"Error in TextColumn::SetLayoutElement: out of memory.");
        return ETextStatus::OutOfMemory;
    }
    // Positions that were skipped get default placements. Neither this nor the next step
    // allocates, as the room is already there.
    mLineElements.resize(position);
    mLineElements.push_back(element);
    return ETextStatus::Success;
}

// Makes the element if need be. The pointer holds until the list next grows.
LinePlacement* TextColumn::GetLayoutElement(unsigned position) {
    if (!Reserve(mLineElements, position)) {
        ReportOutOfMemory(L"Error in TextColumn::GetLayoutElement: out of memory.");
        return nullptr;
    }
    if (position >= mLineElements.size()) mLineElements.resize(std::size_t(position) + 1);
    return &mLineElements[position];
}

void TextLine::Adopt(ATextRun& first, ATextRun& last) {
    // The last run must be reachable from the first through `Next`. Runs without characters leave
    // an empty line empty.
    for (ATextRun& run : TextRunRange(&first, &last)) {
        run.Line(this);
        if (run.Length() > 0 && mLineState == ELineState::Empty) mLineState = ELineState::Filled;
    }
}

ETextStatus TextLine::AddTextRun(ATextRun& run) {
    return AddTextRun(run, run);
}

ETextStatus TextLine::AddTextRun(ATextRun& first, ATextRun& last) {
    if (IsClosed()) return ETextStatus::Failure;
    if (!mFirstRun) {
        mFirstRun = &first;
        mFirstOffset = 0;
    }
    mLastRun = &last;
    mLastEnd = last.Length();
    Adopt(first, last);
    return ETextStatus::Success;
}

ETextStatus TextLine::InsertTextRun(ATextRun& run, ATextRun* before, ATextRun* after) {
    return InsertTextRun(run, run, before, after);
}

ETextStatus TextLine::InsertTextRun(ATextRun& first, ATextRun& last, ATextRun* before, ATextRun* after) {
    if (IsClosed()) return ETextStatus::Failure;
    // In a line without runs, null for both neighbours matches both ends, so the new runs become
    // the whole line. Between two runs of the line neither end moves, and the runs are only
    // adopted.
    if (mLastRun == before) {
        mLastRun = &last;
        mLastEnd = last.Length();
    }
    if (mFirstRun == after) {
        mFirstRun = &first;
        mFirstOffset = 0;
    }
    Adopt(first, last);
    return ETextStatus::Success;
}

ETextStatus TextLine::ReplaceTextRun(ATextRun& replacement, ATextRun& old) {
    return ReplaceTextRun(replacement, replacement, old);
}

ETextStatus TextLine::ReplaceTextRun(ATextRun& first, ATextRun& last, ATextRun& old) {
    if (IsClosed()) return ETextStatus::Failure;
    // Both tests can hold, when the old run was the line's only one.
    if (mFirstRun == &old) {
        mFirstRun = &first;
        mFirstOffset = 0;
    }
    if (mLastRun == &old) {
        mLastRun = &last;
        mLastEnd = last.Length();
    }
    Adopt(first, last);
    return ETextStatus::Success;
}

// Joins the next line to this one. That line is not changed and still names the same runs, though
// they now point here.
void TextLine::BorrowLine(const TextLine& next) {
    if (mFirstRun) {
        if (next.mFirstRun) Adopt(*next.mFirstRun, *next.mLastRun);
        mLastRun = next.mLastRun;
        mLastEnd = next.mLastEnd;
    } else {
        // Without runs of its own, this line also takes over how the next one starts.
        mFirstRun = next.mFirstRun;
        mFirstOffset = next.mFirstOffset;
        mLastRun = next.mLastRun;
        mLastEnd = next.mLastEnd;
        mStartBreak = next.mStartBreak;
        mParagraphStart = next.mParagraphStart;
        if (mFirstRun) Adopt(*mFirstRun, *mLastRun);
    }
    mEndBreak = next.mEndBreak;
    mParagraphEnd = next.mParagraphEnd;
}

// The runs keep their pointers to this line, so they must be adopted by another or dropped.
void TextLine::Close() {
    mFirstRun = mLastRun = nullptr;
    mFirstOffset = mLastEnd = 0;
    mLineState = ELineState::Closed;
}

// A leading tab counts too, since it is part of a run's length.
unsigned TextLine::CharacterCount() const {
    unsigned count = 0;
    for (const ATextRun& run : Runs())
        count += run.Length();
    return count;
}

} // namespace QEL::Text
