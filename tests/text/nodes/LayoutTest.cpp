/*
 * Lays out small marked-up texts and compares lines, glyph origins, extents and metrics with
 * values worked out by hand or by a simpler second method. The fixture makes a node from markup,
 * LaidOut gives the node's text after layout, and LinesOf and PensOf reduce that text to strings
 * and x positions. Tests of a second layout call InvalidStructure first; some also swap in an
 * altered copy of the text. In the default font a glyph advances by 10, so a width of 35 holds
 * three characters and many figures are multiples of ten.
 */
#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/text/layout/BreakTable.h>
#include <qel/text/layout/LayoutManager.h>
#include <qel/text/metrics/TextMetrics.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <support/TextNodeTest.h>

#include <random>

namespace QEL::Testing {
namespace {

using namespace Text;
using namespace testing;
using Lines = std::vector<std::wstring>;

// An absolute tolerance: wide enough for rounding in the layout and for expected figures cut to
// two places, such as 33.33.
constexpr float kTolerance = 1e-2f;

class Layout : public TextNodeTest {
protected:
    // Besides gathering the text of each line it checks the line's own record, so each test that
    // calls it covers these rules too.
    static Lines LinesOf(ATextNode& node) {
        const CommonFullText& text = LaidOut(node);
        Lines lines(text.TextLineCount());
        for (unsigned i = 0; i < lines.size(); ++i) {
            const TextLine& line = *text.GetLine(i);
            for (const ATextRun& run : line.Runs())
                lines[i] += run.Text();
            // Each line spans whole runs, and knows whether it holds characters.
            EXPECT_EQ(line.mFirstOffset, 0u);
            EXPECT_EQ(line.mLastEnd, line.mLastRun ? line.mLastRun->Length() : 0);
            EXPECT_EQ(line.LineState(), lines[i].empty() ? ELineState::Empty : ELineState::Filled);
        }
        return lines;
    }

    /// The x of each glyph's origin.
    static std::vector<float> PensOf(ATextNode& node, unsigned line) {
        std::vector<float> pens;
        // A tab has no glyph and so adds no pen, which is why a\tb gives two values, not three.
        for (const ATextRun& run : LaidOut(node).GetLine(line)->Runs())
            for (const vec2f& position : run.Metrics()->GlyphPositions())
                pens.push_back(run.mAbsolutePosition.x + position.x);
        return pens;
    }

    // Pointwise also requires the same number of values, so a missing or surplus glyph fails the
    // match.
    static auto Near(const std::vector<float>& values) { return Pointwise(FloatNear(kTolerance), values); }

    /// In `mParagraph`.
    AutoPtr<SimpleTextNode> Paragraph(const std::wstring& text, float width = 0) const {
        // The closing \P makes the text a complete paragraph; a width of 0 sets no limit.
        const auto node = NodeOf(text + L"\\P", width);
        node->DefaultParagraphStyle(mParagraph);
        return node;
    }

    /// Two columns, 10 and 20 wide after gaps of 1 and 2, that limit the number of their lines.
    static void UseColumns(ATextNode& node, float height, const BlockStyle* style = nullptr) {
        float widths[] = {10, 20}, heights[] = {height, height};
        // A gap lies ahead of its column: the first starts at 1, the second at 1 + 10 + 2 = 13.
        const float gaps[] = {1, 2};
        const bool never[] = {false, false}, always[] = {true, true};
        const BlockStyle* styles[] = {style, style};
        node.SetColumn(2, widths, heights, gaps, never, always, styles);
    }

    // Set by a test before it calls Paragraph. googletest builds a new fixture for each test, so
    // no setting reaches another one.
    ParagraphStyle mParagraph;
};

// Models the breaking of lines for cells of one width. Spaces at the end of a word may hang over
// the edge, so only the length up to the first space counts: with 9 columns, five characters and a
// word of four fit, while one of five goes to the next line. Each word needs a space, as find
// would otherwise give npos and the sum would wrap around.
Lines WrapGreedily(const Lines& words, std::size_t columns) {
    Lines lines(1);
    for (const std::wstring& word : words) {
        // The test for an empty line lets a word longer than the columns stand alone without an
        // empty line ahead of it.
        if (!lines.back().empty() && lines.back().size() + word.find(L' ') > columns) lines.emplace_back();
        lines.back() += word;
    }
    return lines;
}

TEST_F(Layout, WrapsAsAGreedyWrapperDoesAndTheSameAgain) {
    std::mt19937 random(7);
    for (const std::size_t columns : {1, 9, 23, 70, 150}) {
        SCOPED_TRACE(columns);
        Lines words;
        std::wstring markup;
        for (int i = 0; i < 200; ++i) {
            words.push_back(std::wstring(1 + random() % 12, L'a' + i % 26) + std::wstring(1 + random() % 2, L' '));
            // Now and then a run ends within a word.
            const bool changes = random() % 30 == 0;
            // The colour code falls after the first letter, which ends a run there but must not
            // allow a break.
            markup += changes ? words.back().substr(0, 1) + L"\\C1;" + words.back().substr(1) : words.back();
        }

        // Half a cell of slack keeps rounding from deciding whether the last character fits.
        const auto node = NodeOf(markup, 10.0f * float(columns) + 5);
        const Lines first = LinesOf(*node);
        EXPECT_EQ(first, WrapGreedily(words, columns));
        // The second layout starts from runs that the first one has already split, and must reach
        // the same lines.
        node->InvalidStructure();
        EXPECT_EQ(LinesOf(*node), first);
        // The lines wrapped before are joined again, to be wrapped anew.
        auto text = node->CopyInternalRepresentation();
        // The new width is set in the copied text itself. For 9 columns it becomes 2 * 9 + 3 = 21
        // cells, or 215, so words from two old lines have to meet in one.
        text->Blocks()[0].mElement.mBox.x = 10.0f * float(2 * columns + 3) + 5;
        node->InternalRepresentation(std::move(text));
        node->InvalidStructure();
        EXPECT_EQ(LinesOf(*node), WrapGreedily(words, 2 * columns + 3));
    }
}

TEST_F(Layout, WrappedParagraphsKeepTheirPlaceAmongTheLinesThatWait) {
    // Each paragraph breaks into lines while those of the paragraphs after it wait, and they into more each time.
    std::mt19937 random(11);
    constexpr std::size_t kColumns = 12;
    Lines expected;
    std::wstring markup;
    for (int paragraph = 0; paragraph < 40; ++paragraph) {
        if (paragraph > 0) markup += L"\\P";
        Lines words;
        // The count grows from 1 word to 196, so later paragraphs tend to break into more lines
        // than earlier ones.
        for (int i = 0; i < 1 + paragraph * 5; ++i)
            words.push_back(std::wstring(1 + random() % 8, L'a' + (paragraph + i) % 26) + L" ");
        for (const std::wstring& word : words)
            markup += word;
        const Lines lines = WrapGreedily(words, kColumns);
        expected.insert(expected.end(), lines.begin(), lines.end());
    }

    const auto node = NodeOf(markup, 10.0f * float(kColumns) + 5);
    EXPECT_EQ(LinesOf(*node), expected);
    node->InvalidStructure();
    EXPECT_EQ(LinesOf(*node), expected);
}

TEST_F(Layout, BreakOpportunities) {
    // Entry i is the last place at or before i where the line may break, and 0 where there is
    // none. In ab cd the places are 2, ahead of the space, 3, ahead of c, and 5, the end, so entry
    // 4 falls back to 3. There is a break ahead of a tab but none right after it, even where
    // breaking is allowed anywhere: entry 3 of ab\tc is 2. Between the two ideographs a break
    // needs no space.
    const struct {
        const wchar_t* text;
        bool anywhere;
        std::vector<unsigned> table;
    } cases[] = {{L"ab cd", false, {0, 0, 2, 3, 3, 5}},
                 {L"\tab\tcd", false, {0, 0, 0, 3, 3, 3, 6}},
                 {L"ab\tc", true, {0, 1, 2, 2, 4}},
                 {L"a\u4E00\u4E00bc", false, {0, 0, 2, 3, 3, 5}}};

    for (const auto& [text, anywhere, expected] : cases) {
        // Declared ahead of the line and the table, which refer to it and so have to go first.
        ATextRun run(text);
        TextLine line(TextLineBreak::TextStart);
        line.AddTextRun(run);
        BreakTable table(line, anywhere);
        for (unsigned i = 0; i < expected.size(); ++i)
            EXPECT_EQ(table[i], expected[i]) << text << " at " << i;
    }

    mStyle.Typeface = L"WenQuanYi Micro Hei";
    mStyle.Height = 10;
    // No spaces are needed here: two ideographs of 10 fit into 25, so five make lines of 2, 2 and
    // 1.
    EXPECT_THAT(LinesOf(*NodeOf(std::wstring(5, L'\u4E00'), 25)), ElementsAre(SizeIs(2), SizeIs(2), SizeIs(1)));
}

TEST_F(Layout, TheSpacesAfterAWordTooLongForAnyLineStayWithItWhereverTheRunsEnd) {
    // Advances of 10 in lines of 25, so that "aaaa" fits none.
    const struct {
        // The spaces stay with the long word even when they are a run of their own. A change of
        // run is no place to break either: aaaa and bb remain together in the last case although
        // they overflow.
        const wchar_t* markup;
        Lines lines;
    } cases[] = {{L"aaaa bb", {L"aaaa ", L"bb"}},
                 {L"{\\C1;aaaa} bb", {L"aaaa ", L"bb"}},
                 {L"{\\C1;aaaa}{\\C2;  }bb", {L"aaaa  ", L"bb"}},
                 {L"{\\C1;aaaa} {\\C2;bbbb} cc", {L"aaaa ", L"bbbb ", L"cc"}},
                 {L"a {\\C1;aaaa} bb", {L"a ", L"aaaa ", L"bb"}},
                 {L"{\\C1;aaaa}bb c", {L"aaaabb ", L"c"}}};
    for (const auto& [markup, lines] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(markup)));
        std::wstring joined;
        // LinesOf returns strings of its own, so the loop does not depend on the temporary node.
        for (const std::wstring& line : LinesOf(*NodeOf(markup, 25)))
            joined += line + L"|";
        std::wstring expected;
        for (const std::wstring& line : lines)
            expected += line + L"|";
        EXPECT_EQ(joined, expected);
    }
}

TEST_F(Layout, ARunWithoutCharactersAddsNoInkBesideTheGlyphsOfItsLine) {
    const auto plain = NodeOf(L"x\\Pab cd");
    // Each markup shows the same characters as the plain one and only adds an empty group or a
    // change of colour ahead of them, around them or after them.
    for (const wchar_t* markup :
         {L"x\\P{}ab cd", L"x\\P{\\C1;ab} cd", L"x\\P{\\C1;}ab cd", L"x\\P\\C1;ab cd", L"x\\Pab cd{\\C1;}"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(markup)));
        const auto node = NodeOf(markup);
        EXPECT_EQ(node->Extent(), plain->Extent());
        const TextMetrics metrics = node->GetTextNodeMetrics(), expected = plain->GetTextNodeMetrics();
        ASSERT_EQ(metrics.LineCount(), 2u);
        for (unsigned line = 0; line < 2; ++line) {
            _Box2 extent, want;
            ASSERT_TRUE(metrics.LineExtent(line, extent) && expected.LineExtent(line, want));
            EXPECT_EQ(extent, want) << line;
        }
    }
    // Nor does a tab at the end of a line, which adds to its length only.
    const _Box2 tabbed = NodeOf(L"ab\t")->Extent(), bare = NodeOf(L"ab")->Extent();
    EXPECT_EQ(tabbed.mMin.y, bare.mMin.y);
    EXPECT_EQ(tabbed.mMax.y, bare.mMax.y);
}

TEST_F(Layout, AlignmentSharesOutTheFreeLength) {
    using enum AlignmentType;
    // The first line is a b c with its closing space, in a width of 74. That space is left out of
    // the reckoning, so five cells use 50 and 24 are free: End moves by 24, Center by 12, Justify
    // gives 12 to each of the two gaps, which puts b at 32 and c at 64, and Distribute gives 6 to
    // each of the four steps. On the last line Justify leaves the text at the start, while
    // Distribute still spreads it.
    const struct {
        AlignmentType alignment;
        std::vector<float> wrapped, last;
    } cases[] = {{Start, {0, 10, 20, 30, 40, 50}, {0, 10, 20, 30, 40}},
                 {End, {24, 34, 44, 54, 64, 74}, {24, 34, 44, 54, 64}},
                 {Center, {12, 22, 32, 42, 52, 62}, {12, 22, 32, 42, 52}},
                 {Justify, {0, 10, 32, 42, 64, 74}, {0, 10, 20, 30, 40}},
                 {Distribute, {0, 16, 32, 48, 64, 74}, {0, 16, 32, 48, 64}}};

    for (const auto& [alignment, wrapped, last] : cases) {
        SCOPED_TRACE(int(alignment));
        mParagraph.Alignment = alignment;
        const auto node = Paragraph(L"a {\\C1;b} c ddd e", 74);
        EXPECT_THAT(PensOf(*node, 0), Near(wrapped));
        EXPECT_THAT(PensOf(*node, 1), Near(last));
        // The space that ends the wrapped line lies where its box does, and so does the underline beneath it.
        float box = 0;
        EXPECT_TRUE(node->GetTextNodeMetrics().CharacterPositionInLine(0, 5, box));
        EXPECT_NEAR(PensOf(*node, 0).back(), box, kTolerance);
        // The same where the space is a run of its own, as the runs after the last character are placed.
        EXPECT_THAT(PensOf(*Paragraph(L"a {\\C1;b} c{\\C2; }ddd e", 74), 0), Near(wrapped));
        EXPECT_THAT(PensOf(*Paragraph(L"ab"), 0), Near({0, 10})) << "without a width there is nothing to share";
    }
}

TEST_F(Layout, JustifiedTextAfterACentreOrRightTabSpreadsFromTheTab) {
    // "b c " follows the tab on the first line: a right stop's text keeps its end at the stop, a centred one's reaches
    // the column's edge.
    const struct {
        // The tab shrinks to nothing here. For the right stop, b starts at 10 and c has to end at
        // 70; the 30 that b, a space and c need leave 30 over, all of which goes to the one gap,
        // so c lies at 60. With the centred stop the text reaches 74 and the gap gets 34, which
        // puts c at 64.
        ETabKind kind;
        float stop;
        const wchar_t* text;
        std::vector<float> pens;
    } cases[] = {{ETabKind::Right, 70, L"a\tb c ddddddd", {0, 10, 20, 60, 70}},
                 {ETabKind::Center, 45, L"a\tb c dddddd", {0, 10, 20, 64, 74}}};
    for (const auto& [kind, stop, text, pens] : cases) {
        mParagraph.Alignment = AlignmentType::Justify;
        mParagraph.Tabstops = {{kind, stop}};
        EXPECT_THAT(PensOf(*Paragraph(text, 74), 0), Near(pens)) << int(kind);
    }
}

TEST_F(Layout, ANewLayoutForgetsTheOldSpacing) {
    BlockStyle block;
    block.Alignment = AlignmentType::Justify;
    const auto node = NodeOf(L"a b cccc", 50);
    node->DefaultBlockStyle(block);
    EXPECT_THAT(PensOf(*node, 0), Near({0, 10, 40, 50}));

    auto text = node->CopyInternalRepresentation();
    // Changed in the text and not through the node's default style, so the runs that were spread
    // are laid out again. The free 20 that had moved b from 20 to 40 must be gone.
    text->Blocks()[0].mStyle.Alignment = AlignmentType::Start;
    node->InternalRepresentation(std::move(text));
    node->InvalidStructure();
    EXPECT_THAT(PensOf(*node, 0), Near({0, 10, 20, 30}));
}

TEST_F(Layout, TabsGoToTheirStops) {
    // Without stops of its own a paragraph has one at each 100: abc ends at 30 and goes to 100, d
    // ends at 110, and two tabs lead on to 200 and 300.
    EXPECT_THAT(PensOf(*NodeOf(L"abc\td\t\te"), 0), Near({0, 10, 20, 100, 300}));

    const std::pair<ETabKind, float> cases[] = {
        {ETabKind::Left, 50}, {ETabKind::Center, 40}, {ETabKind::Right, 30}, {ETabKind::Decimal, 50}};
    // The text bc is 20 long, so for a stop at 50 it starts at 40 when centred and at 30 when it
    // ends there. Without a decimal point in it, the decimal stop acts as a left one.
    for (const auto& [kind, start] : cases) {
        mParagraph.Tabstops = {{kind, 50}};
        EXPECT_THAT(PensOf(*Paragraph(L"a\tbc"), 0), Near({0, start, start + 10}));
    }
    mParagraph.Tabstops = {{ETabKind::Right, 50}};
    EXPECT_THAT(PensOf(*Paragraph(L"a\tbcdefg"), 0), Near({0, 10, 20, 30, 40, 50, 60})) << "too long to end there";
    // The text has reached 60, past the stop at 50, so the next regular one at 100 is taken.
    EXPECT_THAT(PensOf(*Paragraph(L"abcdef\tg"), 0), Near({0, 10, 20, 30, 40, 50, 100})) << "a stop passed";

    TextGlobalSetting::Instance().DefaultTabInterval = 0;
    EXPECT_THAT(PensOf(*NodeOf(L"a\tb"), 0), Near({0, 10}));
}

TEST_F(Layout, LineSpacingAndTheSpaceAfterAParagraph) {
    UseStrokeFont();
    mStyle.Height = 3;
    const auto pitchOf = [](ATextNode& node, unsigned line) {
        return LaidOut(node).Blocks()[0].mLineElements[line].mUsed.y;
    };
    EXPECT_NEAR(pitchOf(*NodeOf(L"L\nL"), 0), 3, kTolerance);
    EXPECT_NEAR(pitchOf(*Paragraph(L"L"), 0), 5, kTolerance);
    EXPECT_NEAR(pitchOf(*Paragraph(L"\\psa2;L"), 0), 3.75, kTolerance);
    EXPECT_NEAR(pitchOf(*Paragraph(L"\\psa6;L"), 0), 10, kTolerance);
    EXPECT_NEAR(pitchOf(*Paragraph(L"\\pse6;L"), 0), 8.75, kTolerance);

    // LL has no space to break at, so this setting is needed to wrap it. The space of 7 then goes
    // to the paragraph's last line alone: 5 for the first line, 5 + 7 = 12 for the second.
    TextGlobalSetting::Instance().BreakAtAnyCharacter = true;
    mParagraph.SpaceAfter = 7;
    const auto wrapped = Paragraph(L"LL", 3);
    EXPECT_NEAR(pitchOf(*wrapped, 0), 5, kTolerance);
    EXPECT_NEAR(pitchOf(*wrapped, 1), 12, kTolerance);
}

TEST_F(Layout, ParagraphsOfOneStyleShareItsRecordAndAnotherStyleHasItsOwn) {
    UseStrokeFont();
    // The spacing stays in force past \P until another one is set, so d gets the 6 of c and shares
    // its record.
    const auto node = NodeOf(L"a\\Pb\\P\\psa6;c\\Pd\\P\\psa0;e");
    const auto stylesOf = [](const CommonFullText& text) {
        std::vector<const ParagraphStyle*> styles;
        for (const TextParagraph& paragraph : text.Paragraphs())
            styles.push_back(paragraph.mStyle.get());
        return styles;
    };
    const std::vector<const ParagraphStyle*> styles = stylesOf(LaidOut(*node));
    ASSERT_EQ(styles.size(), 5u);
    ASSERT_THAT(styles, Each(NotNull()));

    std::vector<float> spacings;
    for (const ParagraphStyle* style : styles)
        spacings.push_back(style->LineSpacing);
    EXPECT_THAT(spacings, ElementsAre(1, 1, 6, 6, 0));
    EXPECT_EQ(styles[1], styles[0]);
    EXPECT_EQ(styles[3], styles[2]);
    EXPECT_NE(styles[2], styles[0]);
    EXPECT_NE(styles[4], styles[2]);

    // The records never change, so a copy of the text may share them.
    const std::unique_ptr<CommonFullText> copy = node->CopyInternalRepresentation();
    ASSERT_TRUE(copy);
    EXPECT_EQ(stylesOf(*copy), styles);
}

TEST_F(Layout, LinesFlowThroughColumnsAndTheRestIsDropped) {
    UseStrokeFont();
    mStyle.Height = 3;
    auto node = NodeOf(L"L\\PO\\PC\\PLL\\POO\\PCC");
    // Lines of a paragraph take 5 here, so each column of 10 holds two; the fifth and sixth line
    // find no room.
    UseColumns(*node, 10);
    EXPECT_THAT(LinesOf(*node), ElementsAre(L"L", L"O", L"C", L"LL"));
    EXPECT_THAT(PensOf(*node, 1), Near({1}));
    EXPECT_THAT(PensOf(*node, 2), Near({13}));

    const auto copy = Make<SimpleTextNode>();
    copy->InternalRepresentation(node->CopyInternalRepresentation());
    // The first node is released before the copy is drawn, so nothing in the copied text may
    // depend on it.
    node.Reset();
    ASSERT_TRUE(copy->TextRealization(Context()));
    EXPECT_EQ(copy->OutlineCurves()->Count(), 5);
    copy->InvalidStructure();
    EXPECT_THAT(LinesOf(*copy), ElementsAre(L"L", L"O", L"C", L"LL"));

    // The second \N has no further column to go to, so C stays below O in the last one.
    copy->TextData(L"L\\NO\\NC");
    EXPECT_EQ(LaidOut(*copy).Blocks()[0].LineCount(), 1u);
    EXPECT_EQ(LaidOut(*copy).Blocks()[1].LineCount(), 2u);
}

TEST_F(Layout, MetricsPlaceLinesAndCharactersWhereTheGlyphsAreInEachColumn) {
    UseStrokeFont();
    mStyle.Height = 3;
    const auto node = NodeOf(L"L\\POL\\PCLO\\PLL");
    UseColumns(*node, 10);
    const CommonFullText& text = LaidOut(*node);
    const TextMetrics metrics = node->GetTextNodeMetrics();
    const float advance = 0.75f * mStyle.Height; // A cell of one, three quarters of the height above the baseline.
    ASSERT_EQ(metrics.LineCount(), 4u);
    EXPECT_EQ(metrics.BlockCount(), 2u);

    _Box2 extent;
    EXPECT_TRUE(metrics.Extent(extent));
    EXPECT_EQ(extent, node->Extent());

    // Line 2 is the first of the second column.
    for (unsigned line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        const std::vector<float> pens = PensOf(*node, line);
        const float baseline = text.GetLine(line)->mFirstRun->mAbsolutePosition.y;
        vec2f position, start, end;
        ASSERT_TRUE(metrics.LinePosition(line, position));
        ASSERT_TRUE(metrics.LineStartPosition(line, start));
        ASSERT_TRUE(metrics.LineEndPosition(line, end));
        EXPECT_NEAR(start.x, position.x, kTolerance);
        EXPECT_NEAR(start.y, baseline, kTolerance);
        EXPECT_NEAR(end.y, baseline, kTolerance);
        EXPECT_NEAR(end.x - start.x, advance * float(pens.size()), kTolerance);
        for (unsigned index = 0; index < pens.size(); ++index) {
            float offset = -1;
            ASSERT_TRUE(metrics.CharacterPositionInLine(line, index, offset));
            EXPECT_NEAR(start.x + offset, pens[index], kTolerance) << index;
        }
        float offset = -1;
        // One past the last character fails and leaves the output as it was.
        EXPECT_FALSE(metrics.CharacterPositionInLine(line, unsigned(pens.size()), offset));
        EXPECT_EQ(offset, -1);

        _Box2 lineBox, columnBox;
        ASSERT_TRUE(metrics.LineExtent(line, lineBox));
        ASSERT_TRUE(metrics.BlockBox(line < 2 ? 0 : 1, columnBox));
        EXPECT_TRUE(columnBox.Contains(lineBox.mMin) && columnBox.Contains(lineBox.mMax));
    }
    EXPECT_NEAR(PensOf(*node, 2).front(), 13, kTolerance);

    vec2f untouched{-1, -1};
    _Box2 box;
    EXPECT_FALSE(metrics.LinePosition(4, untouched));
    EXPECT_FALSE(metrics.LineEndPosition(4, untouched));
    EXPECT_FALSE(metrics.BlockBox(2, box));
    EXPECT_EQ(untouched, vec2f(-1, -1));
}

TEST_F(Layout, ALineStartsOnTheBaseLineBelowTheSpaceBeforeAndItsCharactersFollowTheIndent) {
    mParagraph.LeftIndent = 3;
    mParagraph.FirstLineIndent = 7;
    mParagraph.SpaceBefore = 4;
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "vertical" : "horizontal");
        BlockStyle block;
        block.IsHorizontal = !vertical;
        const auto node = Paragraph(L"ab cd ef", 35);
        node->DefaultBlockStyle(block);
        const CommonFullText& text = LaidOut(*node);
        const TextMetrics metrics = node->GetTextNodeMetrics();
        ASSERT_GE(metrics.LineCount(), 2u);
        for (unsigned line = 0; line < metrics.LineCount(); ++line) {
            SCOPED_TRACE(line);
            // A line without characters has no last one, and the count less one would wrap around
            // below.
            if (metrics.CharacterCountInLine(line) == 0) continue;
            const vec2f run = text.GetLine(line)->mFirstRun->mAbsolutePosition;
            vec2f start, end;
            ASSERT_TRUE(metrics.LineStartPosition(line, start));
            ASSERT_TRUE(metrics.LineEndPosition(line, end));
            EXPECT_NEAR(vertical ? start.x : start.y, vertical ? run.x : run.y, kTolerance) << "on the base line";

            // From the start, the first character lies after the indent, and the line ends with its last one.
            const unsigned last = metrics.CharacterCountInLine(line) - 1;
            float offset = 0;
            _Box2 first, final;
            ASSERT_TRUE(metrics.CharacterPositionInLine(line, 0, offset));
            ASSERT_TRUE(metrics.CharacterBoxInLine(line, 0, first));
            ASSERT_TRUE(metrics.CharacterBoxInLine(line, last, final));
            // The first line takes the first line's indent in place of the left one, not both
            // added.
            const float indent = line == 0 ? 7 : 3;
            // Down a vertical line y falls, so the offset is negative there.
            EXPECT_NEAR(offset, vertical ? -indent : indent, kTolerance);
            EXPECT_NEAR(offset, vertical ? first.mMax.y : first.mMin.x, kTolerance);
            EXPECT_NEAR(vertical ? end.y - start.y : end.x - start.x, vertical ? final.mMin.y : final.mMax.x,
                        kTolerance);
            if (!vertical) {
                EXPECT_NEAR(start.x + offset, PensOf(*node, line).front(), kTolerance);
            }
        }
    }
}

TEST_F(Layout, APlainTextsLineStartsOnTheBaseLineOfItsRunWhereverItsOriginIs) {
    for (const bool atBaseline : {false, true}) {
        SCOPED_TRACE(atBaseline);
        const auto node = NodeOf<PlainTextNode>(L"ab");
        node->RenderFlags(atBaseline ? ETextRenderFlags::OriginAtBaseline : ETextRenderFlags::None);
        const ATextRun& run = *LaidOut(*node).Runs().First();
        const float baseline = run.mAbsolutePosition.y;
        // Without the flag the origin lies at the top of the text, one ascent above the base line,
        // so y is negative.
        EXPECT_NEAR(baseline, atBaseline ? 0 : -run.Metrics()->Ascent(), kTolerance);

        const TextMetrics metrics = node->GetTextNodeMetrics();
        vec2f position, start, end;
        ASSERT_TRUE(metrics.LinePosition(0, position));
        ASSERT_TRUE(metrics.LineStartPosition(0, start));
        ASSERT_TRUE(metrics.LineEndPosition(0, end));
        EXPECT_NEAR(position.y, baseline + run.Metrics()->Ascent(), kTolerance);
        EXPECT_NEAR(start.y, baseline, kTolerance);
        EXPECT_NEAR(end.y, baseline, kTolerance);

        // A character's box is given from the start of its line, and from the text's origin.
        _Box2 inLine, inText;
        ASSERT_TRUE(metrics.CharacterBoxInLine(0, 0, inLine));
        ASSERT_TRUE(metrics.CharacterBox(0, inText));
        // A descent is given as a signed height from the base line, so it equals the lower edge of
        // the box as it stands.
        EXPECT_NEAR(inLine.mMin.y, run.Metrics()->Descent(), kTolerance);
        EXPECT_NEAR(inText.mMin.y, baseline + run.Metrics()->Descent(), kTolerance);
    }
}

TEST_F(Layout, ALineEndsWhereItsLastCharacterEndsAndACharacterIsPlacedWhereItsBoxBeginsInEitherDirection) {
    // Every cell is 10 along the line, 20 at twice the height, and a tab reaches the next stop, at 100. A vertical
    // line runs down from its start, but for outline glyphs in a right-to-left column, which are set upwards, and ends
    // at the far side of its last character's box.
    const struct {
        const wchar_t* text;
        float width;
        // A space that ends a wrapped line is part of its length: ab and its space give 30 in a
        // column of 35. At twice the height ab takes 40, too long for the column, and its space
        // makes 50.
        std::vector<float> lengths;
        bool vertical = false, strokes = false;
    } cases[] = {
        {L"ab cd ef", 35, {30, 30, 20}}, {L"{\\H2x;ab} cd", 35, {50, 20}}, {L"a\tb", 0, {110}}, {L"\tab", 0, {120}},
        {L"ab", 0, {20}, true},          {L"LO", 0, {33.33f}, true, true}};
    for (const auto& [text, width, lengths, vertical, strokes] : cases)
        for (const bool rightToLeft : {false, true}) {
            SCOPED_TRACE(ToUTF8(text) + (rightToLeft ? " right to left" : "") + (vertical ? " vertical" : "") +
                         (strokes ? " strokes" : ""));
            // This changes the style for the rest of the test as well, so the case with strokes
            // has to be the last.
            if (strokes) UseStrokeFont();
            BlockStyle block;
            block.RightToLeft = rightToLeft;
            block.IsHorizontal = !vertical;
            const auto node = NodeOf(text, width);
            node->DefaultBlockStyle(block);
            const TextMetrics metrics = node->GetTextNodeMetrics();
            ASSERT_EQ(metrics.LineCount(), lengths.size());

            for (unsigned line = 0; line < lengths.size(); ++line) {
                vec2f start, end;
                ASSERT_TRUE(metrics.LineStartPosition(line, start));
                ASSERT_TRUE(metrics.LineEndPosition(line, end));
                if (vertical) {
                    EXPECT_NEAR(end.x, start.x, kTolerance) << line;
                    const bool upwards = rightToLeft && !strokes;
                    EXPECT_NEAR(end.y - start.y, upwards ? lengths[line] : -lengths[line], kTolerance) << line;
                    _Box2 first, last;
                    ASSERT_TRUE(metrics.CharacterBoxInLine(line, 0, first));
                    ASSERT_TRUE(metrics.CharacterBoxInLine(line, metrics.CharacterCountInLine(line) - 1, last));
                    EXPECT_NEAR(end.y - start.y, upwards ? last.mMax.y - first.mMin.y : last.mMin.y - first.mMax.y,
                                kTolerance)
                        << line;
                } else {
                    EXPECT_NEAR(end.x - start.x, rightToLeft ? -lengths[line] : lengths[line], kTolerance) << line;
                }
                for (unsigned index = 0; index < metrics.CharacterCountInLine(line); ++index) {
                    float offset = -1;
                    _Box2 box;
                    ASSERT_TRUE(metrics.CharacterPositionInLine(line, index, offset));
                    ASSERT_TRUE(metrics.CharacterBoxInLine(line, index, box));
                    EXPECT_NEAR(offset, vertical ? box.mMax.y : box.mMin.x, kTolerance) << line << ", " << index;
                }
            }
        }
}

TEST_F(Layout, EmptyLinesOfOneStyleShareTheirMeasuresAndAreMeasuredAsTheirOwnWouldBeInEachColumn) {
    // The empty lines of the second text each have a colour of their own, so none shares what another measured.
    std::wstring shared = L"H", own = L"H";
    for (int line = 1; line < 12; ++line) {
        shared += L"\n";
        own += Format(L"\n\\C%d;", line);
    }
    shared += L"\nH";
    own += L"\nH";

    struct Measures {
        // The index of the line's column, found from its address in the array of blocks, as the
        // blocks of the two texts have different addresses.
        std::ptrdiff_t column;
        float ascent, descent;
        _Box2 extent, ink;
        vec2f origin;
        bool operator==(const Measures&) const = default;
    };
    const auto measuresOf = [&](const std::wstring& markup, const BlockStyle& second, unsigned& sharers) {
        const auto node = NodeOf(markup);
        // The first column is too low for all thirteen lines, so the later ones go on into the
        // second, where the style under test applies.
        float widths[] = {300, 300}, heights[] = {120, 400};
        const float gaps[] = {0, 10};
        const bool never[] = {false, false}, always[] = {true, true};
        const BlockStyle* styles[] = {nullptr, &second};
        node->SetColumn(2, widths, heights, gaps, never, always, styles);
        const CommonFullText& text = LaidOut(*node);

        std::vector<Measures> measures;
        sharers = 0;
        for (unsigned i = 0; i < text.TextLineCount(); ++i) {
            const TextLine& line = *text.GetLine(i);
            const ATextRun& run = *line.mFirstRun;
            measures.push_back({line.mBlock - text.Blocks().data(), line.mLineAscent, line.mLineDescent, line.mExtent,
                                run.Metrics()->Extent(), run.mAbsolutePosition});
            // The largest number of holders of one run's metrics: 1 means that nothing is shared.
            sharers = std::max(sharers, run.Metrics()->Holders());
        }
        return measures;
    };

    const struct {
        const char* name;
        void (*change)(BlockStyle&);
    } columns[] = {{"the same", [](BlockStyle&) {}},
                   {"turned", [](BlockStyle& block) { block.Rotation = 30; }},
                   {"vertical", [](BlockStyle& block) { block.IsHorizontal = false; }},
                   {"right to left", [](BlockStyle& block) { block.RightToLeft = true; }}};
    for (const auto& [name, change] : columns) {
        SCOPED_TRACE(name);
        BlockStyle second;
        change(second);
        unsigned sharers = 0, ownSharers = 0;
        const std::vector<Measures> measures = measuresOf(shared, second, sharers);
        EXPECT_EQ(measuresOf(own, second, ownSharers), measures);
        EXPECT_GT(sharers, 2u);
        EXPECT_EQ(ownSharers, 1u);
        ASSERT_EQ(measures.size(), 13u);
        EXPECT_EQ(measures.front().column, 0);
        EXPECT_EQ(measures.back().column, 1);
    }
}

TEST_F(Layout, BlockStylesPlaceTheLines) {
    UseStrokeFont();
    mStyle.Height = 4; // Three above the baseline.
    const struct {
        void (*change)(BlockStyle&);
        // Where the second O starts. Its column begins at x = 1 and lines are 4 apart, so the base
        // lines are at -3 and -7. Centred, the 14 less 8 leave 6, and half of that moves it down
        // to -10. In reverse the first line stands at the bottom with its base line at -13 and the
        // second above it at -9. From the right it starts at 1 + 10 = 11. A turn of 90 degrees
        // takes (1, -7) to (7, 1).
        vec2f second;
    } cases[] = {{[](BlockStyle&) {}, {1, -7}},
                 {[](BlockStyle& block) { block.FlowAlignment = AlignmentType::Center; }, {1, -10}},
                 {[](BlockStyle& block) { block.ReverseFlow = true; }, {1, -9}},
                 {[](BlockStyle& block) { block.RightToLeft = true; }, {11, -7}},
                 {[](BlockStyle& block) { block.Rotation = 90; }, {7, 1}},
                 {[](BlockStyle& block) { block.IsHorizontal = false; }, {8.75, 0}}};

    for (const auto& [change, second] : cases) {
        BlockStyle block;
        change(block);
        const auto node = NodeOf(L"O\nO");
        UseColumns(*node, 14, &block);
        const vec2f origin = LaidOut(*node).GetLine(1)->mFirstRun->mAbsolutePosition;
        EXPECT_LT(Length(origin - second), kTolerance) << origin.x << ", " << origin.y;
    }
}

TEST_F(Layout, ARunIsPlacedFromItsColumnAndLineAndTurnsWithTheBlock) {
    const auto node = NodeOf(L"a");
    LaidOut(*node);
    const auto text = node->CopyInternalRepresentation();
    TextColumn& column = text->Blocks()[0];
    column.mElement.mPosition = {10, 20};
    column.mElement.mInsetLeft = 1;
    column.mElement.mInsetTop = 2;
    LinePlacement& line = column.mLineElements.at(0);
    line.mPosition = {0, 0};
    line.mInsetLeft = 3;
    line.mInsetTop = 4;
    ATextRun& run = *text->Runs().First();
    run.mLinePosition = {5, -8};

    // The offsets add up along x to 10 + 1 + 3 + 5 = 19. A top inset counts downwards, so y is 20
    // - 2 - 4 - 8 = 6. The whole sum is then turned about the origin, the column's own position
    // included, which takes (19, 6) to (-6, 19).
    for (const auto& [rotation, expected] : {std::pair{0.0f, vec2f(19, 6)}, {90.0f, vec2f(-6, 19)}}) {
        column.mStyle.Rotation = rotation;
        // Only this step of the layout is run, since a full one would replace the values set by
        // hand.
        LayoutManager::GenerateAbsolutePositionsForTextRun(*text);
        EXPECT_LT(Length(run.mAbsolutePosition - expected), kTolerance) << rotation;
    }
}

TEST_F(Layout, AColumnBreakSurvivesALineThatOverflows) {
    // abc needs 30 in a column of 15 and has no space to break at, yet d still has to reach the
    // second column.
    const auto node = NodeOf(L"abc\\Nd");
    float sizes[] = {15, 15};
    const bool always[] = {true, true}, never[] = {false, false};
    node->SetColumn(2, sizes, sizes, sizes, always, never, nullptr);
    EXPECT_EQ(LaidOut(*node).Blocks()[1].LineCount(), 1u);
}

TEST_F(Layout, RandomTextsKeepTheirCharactersInAnyColumn) {
    const Lines tokens = {L"ab",
                          L"LO",
                          L" ",
                          L"  ",
                          L"\t",
                          L"\n",
                          L"\\P",
                          L"\\N",
                          L"\u4E00",
                          L"\\U+0041",
                          L"{}",
                          L"\\H0;",
                          L"\\H9;",
                          L"\\H2x;",
                          L"\\W-1;",
                          L"\\W1;",
                          L"\\Q40;",
                          L"\\T0;",
                          L"\\S1/2;",
                          L"\\Fpen;",
                          L"\\pse0;",
                          L"\\fNone;",
                          std::wstring(70, L'L')};
    // UseStrokeFont changes mStyle too. The style is put back afterwards so that the texts start
    // in outlines, while the rest of what the call sets up stays.
    const TextStyle outlines = mStyle;
    UseStrokeFont();
    mStyle = outlines;
    std::mt19937 random(3);

    for (int round = 0; round < 300; ++round) {
        TextGlobalSetting::Instance().SubstitutionFlags = ESubstitutionFlags(random() % 64);
        TextGlobalSetting::Instance().BreakAtAnyCharacter = random() % 2;
        std::wstring markup;
        for (auto count = random() % 20; count > 0; --count)
            markup += tokens[random() % tokens.size()];
        SCOPED_TRACE(ToUTF8(markup));

        BlockStyle block;
        block.IsHorizontal = random() % 2;
        block.RightToLeft = random() % 4 == 0;
        mParagraph.Alignment = block.Alignment = AlignmentType(random() % 6);
        mParagraph.LeftIndent = float(random() % 20);
        mParagraph.Tabstops = {{ETabKind(random() % 4), 40}};
        const auto node = NodeOf(markup);
        node->DefaultParagraphStyle(mParagraph);
        node->DefaultBlockStyle(block);
        node->Envelop(vec2f(1, 1) * float(random() % 200));

        const Lines lines = LinesOf(*node);
        const TextMetrics metrics = node->GetTextNodeMetrics();
        std::size_t placed = 0;
        for (const std::wstring& line : lines)
            placed += line.size();
        // Asserted and not just expected, because the last character is looked up by this count
        // next.
        ASSERT_EQ(placed, metrics.CharacterCount());

        _Box2 box;
        // With nothing placed, placed - 1 would wrap around.
        EXPECT_TRUE(placed == 0 || metrics.CharacterBox(unsigned(placed - 1), box));
        node->InvalidStructure();
        EXPECT_TRUE(node->TextRealization(Context()));
    }
}

TEST_F(Layout, WithoutColumnsThereIsNoLayout) {
    const auto node = NodeOf(L"a");
    node->Extent();
    auto text = node->CopyInternalRepresentation();
    text->SetColumn(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    text->AddLine(TextLineBreak::TextStart);
    text->MarkParsed();
    node->InternalRepresentation(std::move(text));

    // Asked ahead of TakeErrors, as this call is what attempts the layout and reports the error.
    EXPECT_TRUE(node->Extent().IsEmpty());
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("there is no text block.")));
}

} // namespace
} // namespace QEL::Testing
