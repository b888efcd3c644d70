/*
 * Splices runs into text lines and puts lines into a column, then compares the ends, break kinds,
 * owners and placement elements that result with expected values. A Chain owns its runs in one
 * list of fixed order, and a line refers to a stretch of that list by its first and last run, so
 * the order of the runs decides what a line spans. EndsOf condenses a line into a value that can
 * be compared at once. Each table case gets a chain and a line of its own, so no case sees what
 * another has spliced.
 */
#include <qel/text/model/TextLine.h>

#include <gmock/gmock.h>

#include <functional>

namespace QEL::Text {
namespace {

using namespace testing;

/// Four runs that are chained as the text's list would chain them: an empty one, then "xyz", "pq" and "m".
struct Chain {
    ATextRun& Add(const wchar_t* text) { return list.Append(std::make_unique<ATextRun>(text)); }

    // Must stay ahead of the references: members are initialized in the order of their
    // declaration, and the initializers below already append to the list.
    TextRunList list;
    // The declarators are initialized from left to right, which fixes the order of the list.
    // Adding empty to pq therefore takes in xyz as well, which lies between them.
    ATextRun &empty = Add(L""), &xyz = Add(L"xyz"), &pq = Add(L"pq"), &m = Add(L"m");
};

struct Ends {
    const ATextRun* first;
    unsigned firstOffset;
    const ATextRun* last;
    // Counts characters of the last run alone, not of the line: a line from xyz to m holds six
    // characters and has a lastEnd of 1.
    unsigned lastEnd;
    ELineState state;

    // Runs are compared by address, so two runs with the same text still count as different ends.
    bool operator==(const Ends&) const = default;
};

Ends EndsOf(const TextLine& line) {
    return {line.mFirstRun, line.mFirstOffset, line.mLastRun, line.mLastEnd, line.LineState()};
}

TEST(TextLine, SplicesSetTheEndsTheStateAndTheOwnerOfWhatTheyAdd) {
    using enum ELineState;
    using Splice = std::function<ETextStatus(TextLine&, Chain&)>;
    const struct {
        const char* name;
        Splice before, splice;
        ETextStatus result;
        // A function, since the expected ends point into a chain that does not exist until the
        // case runs.
        std::function<Ends(Chain&)> ends;
    } cases[] = {
        {"an empty run keeps a line empty",
         {},
         [](TextLine& l, Chain& c) { return l.AddTextRun(c.empty); },
         ETextStatus::Success,
         [](Chain& c) { return Ends{&c.empty, 0, &c.empty, 0, Empty}; }},
        {"three characters fill it", [](TextLine& l, Chain& c) { return l.AddTextRun(c.empty); },
         [](TextLine& l, Chain& c) { return l.AddTextRun(c.xyz); }, ETextStatus::Success,
         [](Chain& c) { return Ends{&c.empty, 0, &c.xyz, 3, Filled}; }},
        {"a chain is added whole",
         {},
         [](TextLine& l, Chain& c) { return l.AddTextRun(c.empty, c.pq); },
         ETextStatus::Success,
         [](Chain& c) { return Ends{&c.empty, 0, &c.pq, 2, Filled}; }},
        {"an insertion after the last run ends the line", [](TextLine& l, Chain& c) { return l.AddTextRun(c.xyz); },
         [](TextLine& l, Chain& c) { return l.InsertTextRun(c.pq, &c.xyz, &c.m); }, ETextStatus::Success,
         [](Chain& c) { return Ends{&c.xyz, 0, &c.pq, 2, Filled}; }},
        {"an insertion ahead of the first run starts it", [](TextLine& l, Chain& c) { return l.AddTextRun(c.pq); },
         [](TextLine& l, Chain& c) { return l.InsertTextRun(c.empty, c.xyz, nullptr, &c.pq); }, ETextStatus::Success,
         [](Chain& c) { return Ends{&c.empty, 0, &c.pq, 2, Filled}; }},
        {"an insertion within leaves the ends", [](TextLine& l, Chain& c) { return l.AddTextRun(c.xyz, c.m); },
         [](TextLine& l, Chain& c) { return l.InsertTextRun(c.pq, &c.xyz, &c.m); }, ETextStatus::Success,
         [](Chain& c) { return Ends{&c.xyz, 0, &c.m, 1, Filled}; }},
        {"a replacement of the only run is both ends", [](TextLine& l, Chain& c) { return l.AddTextRun(c.m); },
         [](TextLine& l, Chain& c) { return l.ReplaceTextRun(c.xyz, c.m); }, ETextStatus::Success,
         [](Chain& c) { return Ends{&c.xyz, 0, &c.xyz, 3, Filled}; }},
        {"a chain replaces the last run", [](TextLine& l, Chain& c) { return l.AddTextRun(c.empty, c.xyz); },
         [](TextLine& l, Chain& c) { return l.ReplaceTextRun(c.pq, c.m, c.xyz); }, ETextStatus::Success,
         [](Chain& c) { return Ends{&c.empty, 0, &c.m, 1, Filled}; }},
        {"an empty replacement does not empty a filled line", [](TextLine& l, Chain& c) { return l.AddTextRun(c.m); },
         [](TextLine& l, Chain& c) { return l.ReplaceTextRun(c.empty, c.m); }, ETextStatus::Success,
         [](Chain& c) { return Ends{&c.empty, 0, &c.empty, 0, Filled}; }},
        {"a closed line takes nothing",
         [](TextLine& l, Chain& c) {
             // Gives the line a run to lose: the null ends expected below show that closing
             // forgets what the line held.
             l.AddTextRun(c.xyz);
             l.Close();
             return ETextStatus::Success;
         },
         [](TextLine& l, Chain& c) { return l.AddTextRun(c.pq); }, ETextStatus::Failure,
         [](const Chain&) { return Ends{nullptr, 0, nullptr, 0, Closed}; }},
    };

    for (const auto& [name, before, splice, result, ends] : cases) {
        SCOPED_TRACE(name);
        Chain chain;
        TextLine line(TextLineBreak::TextStart);
        // A case without preparation has an empty function here, and calling that would throw.
        if (before) before(line, chain);
        EXPECT_EQ(splice(line, chain), result);
        EXPECT_EQ(EndsOf(line), ends(chain));
        // The walk follows the list from the first run to the last, so the runs inside an added
        // chain are checked for their owner too, not the ends alone.
        for (const ATextRun& run : line.Runs())
            EXPECT_EQ(run.Line(), &line);
    }

    // What a closed line refuses stays as it was.
    Chain chain;
    TextLine closed(TextLineBreak::TextStart);
    closed.Close();
    for (const Splice& refused :
         std::initializer_list<Splice>{[](TextLine& l, Chain& c) { return l.AddTextRun(c.xyz, c.pq); },
                                       [](TextLine& l, Chain& c) { return l.InsertTextRun(c.xyz, nullptr, nullptr); },
                                       [](TextLine& l, Chain& c) { return l.ReplaceTextRun(c.xyz, c.pq); }}) {
        EXPECT_EQ(refused(closed, chain), ETextStatus::Failure);
        // Each of the three splices names xyz first, so this one run shows whether a refusal has
        // set an owner before it gave up.
        EXPECT_EQ(chain.xyz.Line(), nullptr);
    }
}

TEST(TextLine, BorrowingTakesTheRunsAndTheEndOfTheNextLine) {
    Chain chain;
    TextLine line(TextLineBreak::TextStart, true), next(TextLineBreak::WrapBreak);
    line.AddTextRun(chain.xyz);
    line.mEndBreak = TextLineBreak::WrapBreak;
    next.AddTextRun(chain.pq, chain.m);
    next.mEndBreak = TextLineBreak::HardBreak;
    // The paragraph's start is set on one line and its end on the other; both are expected on the
    // borrower, which keeps its own start and takes over the end.
    next.mParagraphEnd = true;

    line.BorrowLine(next);
    // Closed only after the lending, since closing drops the ends that the borrower needs. The run
    // m is expected to name the borrower as its owner even after this.
    next.Close();
    EXPECT_EQ(EndsOf(line), (Ends{&chain.xyz, 0, &chain.m, 1, ELineState::Filled}));
    EXPECT_EQ(line.mEndBreak, TextLineBreak::HardBreak);
    EXPECT_TRUE(line.mParagraphStart && line.mParagraphEnd);
    EXPECT_EQ(chain.m.Line(), &line);
    EXPECT_TRUE(next.IsClosed() && next.IsEmpty() && !next.mFirstRun);

    const std::unique_ptr<TextLine> copy = line.clone();
    // Equal ends mean equal addresses, so the copy refers to the very runs of the original instead
    // of duplicating them.
    EXPECT_EQ(EndsOf(*copy), EndsOf(line));
    EXPECT_EQ(copy->mEndBreak, line.mEndBreak);

    // Runs without characters leave a filled line filled, and an empty one empty until a character comes.
    TextRunList runs;
    ATextRun &ab = runs.Append(std::make_unique<ATextRun>(L"ab")), &none = runs.Append(std::make_unique<ATextRun>(L"")),
             &c = runs.Append(std::make_unique<ATextRun>(L"c"));
    TextLine filled(TextLineBreak::TextStart), empty(TextLineBreak::TextStart),
        withoutCharacters(TextLineBreak::WrapBreak), withCharacters(TextLineBreak::WrapBreak);
    filled.AddTextRun(ab);
    withoutCharacters.AddTextRun(none);
    filled.BorrowLine(withoutCharacters);
    EXPECT_EQ(EndsOf(filled), (Ends{&ab, 0, &none, 0, ELineState::Filled}));
    // The lender was not closed, so it still has its ends and can lend the same run a second time.
    empty.BorrowLine(withoutCharacters);
    EXPECT_EQ(EndsOf(empty), (Ends{&none, 0, &none, 0, ELineState::Empty}));
    withCharacters.AddTextRun(c);
    empty.BorrowLine(withCharacters);
    EXPECT_EQ(EndsOf(empty), (Ends{&none, 0, &c, 1, ELineState::Filled}));
}

TEST(TextColumn, KeepsAnElementForEachPositionAndFillsTheGapsWithZeros) {
    const auto isZero = [](const LinePlacement& element) {
        return element.mPosition == vec2f() && element.mUsed == vec2f() && element.mInsetLeft == 0 &&
               element.mInsetRight == 0 && element.mInsetTop == 0 && element.mInsetBottom == 0;
    };
    LinePlacement element;
    element.mPosition = {1, 2};
    element.mInsetTop = 3;

    TextColumn column;
    EXPECT_EQ(column.Type(), TextColumn::kColumnType);
    // Position 3 in an empty column needs four elements, so 0 to 2 are filled in as zeros.
    EXPECT_EQ(column.SetLayoutElement(3, element), ETextStatus::Success);
    ASSERT_EQ(column.mLineElements.size(), 4u);
    EXPECT_TRUE(std::all_of(column.mLineElements.begin(), column.mLineElements.begin() + 3, isZero));
    EXPECT_EQ(column.mLineElements[3].mPosition, element.mPosition);

    // Asking is enough to make the column grow: position 5 adds the elements 4 and 5.
    LinePlacement* const fifth = column.GetLayoutElement(5);
    ASSERT_EQ(column.mLineElements.size(), 6u);
    EXPECT_EQ(fifth, &column.mLineElements[5]);
    EXPECT_TRUE(isZero(column.mLineElements[4]) && isZero(*fifth));
    EXPECT_EQ(column.GetLayoutElement(3)->mInsetTop, 3);
    element.mInsetTop = 4;
    EXPECT_EQ(column.SetLayoutElement(1, element), ETextStatus::Success);
    EXPECT_EQ(column.mLineElements[1].mInsetTop, 4);
    EXPECT_EQ(column.mLineElements.size(), 6u);

    // Lines 7 and 8 are placed one after the other from the first position; a new layout keeps the elements.
    TextLine seventh(TextLineBreak::TextStart), eighth(TextLineBreak::HardBreak);
    column.InitializeLayout();
    EXPECT_EQ(column.AddLine(seventh, 7, element), ETextStatus::Success);
    EXPECT_EQ(column.AddLine(eighth, 8, element), ETextStatus::Success);
    EXPECT_EQ(column.FirstLineIndexInFullText(), 7u);
    EXPECT_EQ(column.LineCount(), 2u);
    EXPECT_EQ(eighth.mBlock, &column);
    EXPECT_EQ(column.mLineElements[0].mInsetTop, 4);
    column.InitializeLayout();
    EXPECT_EQ(column.LineCount(), 0u);
    EXPECT_EQ(column.FirstLineIndexInFullText(), kNoLine);
    EXPECT_EQ(column.mLineElements.size(), 6u);

    const TextColumn placed(4, 1, {element});
    EXPECT_EQ(placed.FirstLineIndexInFullText(), 4u);
    EXPECT_EQ(placed.LineCount(), 1u);
    EXPECT_EQ(placed.mLineElements.at(0).mInsetTop, 4);

    // A copy has its own style and elements.
    const std::unique_ptr<TextColumn> copy = column.clone();
    // Written through the copy once it exists, so a shared style or element would show up in the
    // column.
    copy->mStyle.Rotation = 30;
    copy->mLineElements[1].mInsetTop = 5;
    EXPECT_EQ(column.mStyle.Rotation, 0);
    EXPECT_EQ(column.mLineElements[1].mInsetTop, 4);
}

} // namespace
} // namespace QEL::Text
