/*
 * Checks the widths, offsets, extents and outlines that laid-out text runs report, by comparing
 * them with the font's own design units, with TextUtilities, or with a second layout of the same
 * letters. A test sets mStyle, builds a node from markup, lays it out and reads the metrics from
 * its runs. Measured keeps that node in mNode, because the metrics it returns belong to the node's
 * runs. Outline curves are absent until TextRealization has run. Two tests lay out lines that can
 * share metrics, then again with colour changes that prevent it, and demand identical glyph boxes.
 */
#include <qel/platform/objects/models/curves/Circle.h>
#include <qel/platform/objects/models/curves/Linear.h>
#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/text/metrics/SHXTextRunMetrics.h>
#include <qel/text/metrics/TextUtilities.h>
#include <support/CapturedReports.h>
#include <support/Pictures.h>
#include <support/TextNodeTest.h>

#include "DesignFace.h"

namespace QEL::Testing {
namespace {

using namespace Text;
using namespace testing;

// In the units of the text. IsBox allows four times as much, since it sums the errors of two
// corners.
constexpr float kTolerance = 1e-2f;

class RunMetrics : public TextNodeTest {
protected:
    /// Of the last run. They last until the next call.
    const ATextRunMetrics& Measured(const std::wstring& markup) {
        // Replacing mNode lets go of the node measured before, so a test that compares two markups
        // must copy the first number out before it measures the second.
        mNode = NodeOf(markup);
        return *LaidOut(*mNode).Runs().Last()->Metrics();
    }

    // Keeps the metrics that Measured returned alive. Tests also draw it or copy its layout.
    AutoPtr<ATextNode> mNode;
};

/// The pen before each character and after the last, in ems, straight from the font's file.
std::vector<float> DesignOffsets(const char* name, std::wstring_view text) {
    const DesignFace face(name);
    // The leading 0 is the pen before the first character, so n characters give n + 1 offsets: the
    // six of "Wij, m" give seven.
    std::vector<float> offsets{0};
    // The advances are summed as the font states them, with no kerning between pairs. An advance
    // of 1229 units in an em of 2048 would move the pen by about 0.6.
    for (const wchar_t character : text)
        offsets.push_back(offsets.back() + float(face.Glyph(character).metrics.horiAdvance) / face.Em());
    return offsets;
}

// Matches when the distances between the lower corners and between the upper corners add up to
// less than 0.04. The expected box is captured by value, as callers pass temporaries.
auto IsBox(const _Box2& expected) {
    return Truly([=](const _Box2& box) {
        return Length(box.mMin - expected.mMin) + Length(box.mMax - expected.mMax) < 4 * kTolerance;
    });
}

TEST_F(RunMetrics, OffsetsAreTheDesignAdvances) {
    mStyle.Typeface = L"Liberation Sans";
    // This height is that of the em, so an advance in ems times 20 is the advance in the text's
    // units. The markup's \H counts the height of capitals instead, as the next test shows.
    mStyle.Height = 20;
    const std::vector<float> ems = DesignOffsets("Liberation Sans", L"Wij, m");

    // The width factor of 2 doubles the advances, hence a scale of 2 * 20 = 40.
    for (const auto& [markup, scale] : {std::pair{L"Wij, m", 20.0f}, {L"\\W2;Wij, m", 40.0f}}) {
        const std::vector<float>& offsets = Measured(markup).CharacterOffsets();
        ASSERT_EQ(offsets.size(), ems.size());
        for (std::size_t i = 0; i < ems.size(); ++i)
            EXPECT_NEAR(offsets[i], ems[i] * scale, kTolerance);
    }

    float width = 0;
    // ems[0] is 0, so ems[1] is the advance of W alone. Three of them at a height of 20 make
    // ems[1] * 60.
    ASSERT_TRUE(TextUtilities::GetCharWidth(mStyle, L'W', 3, width));
    EXPECT_NEAR(width, ems[1] * 60, kTolerance);
    EXPECT_FALSE(TextUtilities::GetCharWidth(mStyle, L'\u4E00', 1, width));
}

TEST_F(RunMetrics, HeightsAreThoseOfCapitalsAndSlantsAreDegrees) {
    EXPECT_NEAR(Measured(L"\\H10;H").Extent().Height(), 10, 0.1);
    // Drawn, a column through a stem holds ten pixels of ink.
    const auto weight = mStyle.Weight;
    // A bold stem is wider, which leaves room for a pixel column that lies wholly inside it. A
    // column only partly covered would sum to less than the height.
    mStyle.Weight = TextStyle::kBoldWeight;
    mNode = NodeOf(L"\\H10;H");
    mNode->RenderFlags(ETextRenderFlags::Smooth);
    const Devices::PixelImage picture = Draw(*ListWorldOf({mNode}));
    float tallest = 0;
    for (int x = 0; x < kSide; ++x) {
        // Smoothed pixels count by their coverage, so nine full ones and two halves still make 10.
        float ink = 0;
        for (int y = 0; y < kSide; ++y)
            ink += Devices::ReadPixel(picture, x, y).x;
        tallest = std::max(tallest, ink);
    }
    EXPECT_NEAR(tallest, 10, 0.6);
    // The widths below are those of the ordinary weight.
    mStyle.Weight = weight;

    const ATextRunMetrics& right = Measured(L"\\Q15;H");
    // 15 degrees are pi / 12. The slant shifts the top of the run sideways by the tangent of that
    // angle times the ascent, and the run's width of 10 grows by the shift.
    const float lean = std::tan(kPi<float> / 12) * right.Ascent();
    EXPECT_NEAR(right.Width(), 10 + lean, kTolerance);

    // Taken as a number before the next call of Measured replaces the node. A slant to the left
    // moves the left edge out by the same lean.
    const float left = Measured(L"H").Extent().mMin.x;
    EXPECT_NEAR(Measured(L"\\Q-15;H").Extent().mMin.x, left - lean, kTolerance);
}

TEST_F(RunMetrics, ARunThatLosesAStyleChangeIsMeasuredAfresh) {
    const float plain = Measured(L"ab").Width();
    // Twice the height and three times the width factor make the letters 2 * 3 = 6 times as wide.
    ASSERT_NEAR(Measured(L"\\H2x;\\W3;ab").Width(), 6 * plain, kTolerance);

    // The style changes are removed from a copy of the layout, which leaves the one held by mNode
    // as it was.
    const auto text = mNode->CopyInternalRepresentation();
    ATextRun& run = *text->Runs().Last();
    // Gives the run's present width. Metrics that are not yet calculated get their indices first
    // and their measures after that.
    const auto measured = [&] {
        ATextRunMetrics& metrics = *run.EnsureMetrics(text->mStyleKey);
        if (!metrics.HasAll(RunMetricsFlags::MetricsCalculated)) {
            EXPECT_EQ(metrics.AcquireIndices(), ETextStatus::Success);
            EXPECT_EQ(metrics.CalculateMetrics(), ETextStatus::Success);
        }
        return metrics.Width();
    };
    // Counts up to the first index without a change, so count ends one past the last and is no
    // valid index.
    unsigned count = 0;
    while (run.GetTextStyleChangeByIndex(count))
        ++count;
    // The refused removal reports one error, which is taken here, and the width that follows must
    // still be six times the plain one.
    EXPECT_EQ(run.RemoveTextStyleChangeByIndex(count), ETextStatus::Failure);
    EXPECT_THAT(TakeErrors(), SizeIs(1));
    ASSERT_NEAR(measured(), 6 * plain, kTolerance);

    // Without the height change only the width factor of 3 is left.
    run.RemoveTextStyleChangeByType(TextStyleType::Height);
    EXPECT_EQ(run.GetTextStyleChangeByType(TextStyleType::Height), nullptr);
    EXPECT_NEAR(measured(), 3 * plain, kTolerance);
    // Index 0 is removed again and again, since the changes behind it move up. With none left the
    // run is as wide as plain text.
    while (run.GetTextStyleChangeByIndex(0))
        ASSERT_EQ(run.RemoveTextStyleChangeByIndex(0), ETextStatus::Success);
    EXPECT_NEAR(measured(), plain, kTolerance);
}

TEST_F(RunMetrics, AnUnusableHeightMeasuresAsNothing) {
    // Too small to be used, though not zero. Two characters still give three offsets, all of them
    // 0.
    mStyle.Height = 1e-5f;
    EXPECT_THAT(Measured(L"ab").CharacterOffsets(), ElementsAre(0, 0, 0));
}

TEST_F(RunMetrics, AHeightOfNoughtInEitherKindOfFaceIsSaidAndMeasuresAsNothing) {
    for (const bool strokes : {false, true}) {
        // The stroke font comes second because nothing in the loop switches back to outlines.
        if (strokes) UseStrokeFont();
        // The last markup multiplies 1e30 by 1e30, which overflows a float, although either number
        // alone would fit.
        for (const wchar_t* markup : {L"\\H0;LO", L"\\Hinf;LO", L"\\H1e30;\\H1e30x;LO"}) {
            // Made anew for each markup and before measuring, so that a warning from an earlier
            // case cannot satisfy this one.
            const CapturedReports reports;
            EXPECT_THAT(Measured(markup).CharacterOffsets(), Each(0)) << strokes << ToUTF8(markup);
            EXPECT_THAT(reports.Warnings(), Contains(HasSubstr("invalid text height"))) << strokes << ToUTF8(markup);
        }
    }
}

TEST_F(RunMetrics, SuppliedOffsetsCountWithTheirFlag) {
    // A plain text node takes no markup, so the braces are characters too and there are three of
    // them.
    const auto node = NodeOf<PlainTextNode>(L"{a}");
    node->RenderFlags(ETextRenderFlags::SuppliedPositions);
    // Returns a copy of the offsets, because the layout they come from may be replaced when the
    // positions change.
    const auto offsets = [&] { return LaidOut(*node).Runs().First()->Metrics()->CharacterOffsets(); };
    // The flag alone changes nothing: until positions are supplied the usual advances of 10 hold.
    EXPECT_THAT(offsets(), Pointwise(FloatNear(kTolerance), {0, 10, 20, 30}));

    // Three characters need four positions, so two are refused.
    EXPECT_FALSE(node->SetGlyphPositions(std::vector<float>{1, 2}));
    // The second round supplies the same positions again and must give the same offsets.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(node->SetGlyphPositions(std::vector<float>{1, 30, 70, 99}));
        // The last offset is the last glyph's position plus its own advance, 70 + 10 = 80, and not
        // the supplied 99.
        EXPECT_THAT(offsets(), Pointwise(FloatNear(kTolerance), {1, 30, 70, 80}));
    }

    // By default the text hangs below its origin, with y pointing up. With the origin at the
    // baseline the letters rise above it.
    EXPECT_LT(node->Extent().mMax.y, 0);
    node->RenderFlags(ETextRenderFlags::OriginAtBaseline);
    EXPECT_GT(node->Extent().mMax.y, 0);
}

TEST_F(RunMetrics, OutlinesFillTheExtent) {
    for (const float escapement : {0.0f, 90.0f}) {
        mStyle.Escapement = escapement;
        // Letters with a descender, a run of double width and a second line make the extent depend
        // on more than one run.
        const auto node = NodeOf(L"Hg \\W2;E\nL");
        EXPECT_FALSE(node->OutlineCurves());
        ASSERT_TRUE(node->TextRealization(Context()));

        const SBox3 box = node->OutlineCurves()->BoundingBox();
        EXPECT_THAT(_Box2(vec2f(box.mMin.XY()), vec2f(box.mMax.XY())), IsBox(node->Extent()));

        // The change of colour drops the realized curves, which would have to be realized again.
        node->SetLayerColor(1);
        EXPECT_FALSE(node->OutlineCurves());
    }
}

TEST_F(RunMetrics, LinesOfTheSameLettersShareTheirMeasuresAndEachKeepsItsPlace) {
    // In the second text of each pair every line has a colour of its own, so that none shares what another measured.
    const struct {
        const char* name;
        std::wstring shared, own;
        float width;
        AlignmentType alignment = AlignmentType::Start;
        /// The most runs that hold one measure, where the lines do not wrap.
        unsigned sharers = 0;
    } cases[] = {
        {"lines", L"Hg\nHg\nHg", L"Hg\n\\C1;Hg\n\\C2;Hg", 0, AlignmentType::Start, 3},
        // As many letters, but others.
        {"lines of other letters", L"Hg\nab\nHg", L"Hg\n\\C1;ab\n\\C2;Hg", 0, AlignmentType::Start, 1},
        {"wrapped lines", L"ab cd\nab cd\nab cd", L"ab cd\n\\C1;ab cd\n\\C2;ab cd", 30},
        // Each line spreads its letters by a spacing of its own.
        {"distributed lines", L"ab\nab{\\C3;cd}\nab", L"ab\n\\C1;ab{\\C3;cd}\n\\C2;ab", 74, AlignmentType::Distribute},
    };
    for (const auto& [name, shared, own, width, alignment, sharers] : cases) {
        SCOPED_TRACE(name);
        // Runs with sharing and without must agree under the same block style, as the alignment
        // moves the glyphs.
        BlockStyle block;
        block.Alignment = alignment;
        // Lays out the markup, sets holders to the largest number of runs on one metrics object
        // and returns the box of each outline glyph.
        const auto glyphBoxes = [&](const std::wstring& markup, unsigned& holders) {
            const auto node = NodeOf(markup, width);
            node->DefaultBlockStyle(block);
            holders = 0;
            for (const ATextRun& run : LaidOut(*node).Runs())
                holders = std::max(holders, run.Metrics()->Holders());
            EXPECT_TRUE(node->TextRealization(Context()));
            const auto curves = node->OutlineCurves();
            std::vector<SBox3> boxes;
            // Without curves the list stays empty, which the size check below catches.
            if (!curves) return boxes;
            for (const auto& glyph : *curves)
                boxes.push_back(glyph->BoundingBox());
            return boxes;
        };
        unsigned sharing = 0, owning = 0;
        const std::vector<SBox3> boxes = glyphBoxes(shared, sharing);
        // Three lines of at least two letters give six glyphs or more. Without this, two empty
        // lists would count as equal.
        EXPECT_THAT(boxes, SizeIs(Ge(6u)));
        // Compared exactly, without tolerance: shared measures must place the glyphs just where
        // measures of their own do.
        EXPECT_EQ(boxes, glyphBoxes(own, owning));
        // Confirms that the colours really kept the runs apart, without which the comparison would
        // prove nothing.
        EXPECT_EQ(owning, 1u);
        // A case that leaves sharers at 0 makes no claim about how many runs share.
        if (sharers > 0) {
            EXPECT_EQ(sharing, sharers);
        }
    }
}

TEST_F(RunMetrics, ALineInAColumnOfTheOtherDirectionIsPlacedThatWayAfterTheLineThatMeasuredItWraps) {
    // The first line wraps in the first column, which holds two lines; the second fills the other, right to left.
    BlockStyle backwards;
    backwards.RightToLeft = true;
    const auto glyphBoxes = [&](const std::wstring& markup) {
        const auto node = NodeOf(markup);
        // At 10 a letter "ab cd" is 50 wide, so it breaks in the column of 30 and stays whole in
        // that of 300.
        float widths[] = {30, 300}, heights[] = {25, 300};
        const float gaps[] = {0, 10};
        const bool wraps[] = {true, false}, always[] = {true, true};
        // A null entry gives the first column no block style of its own.
        const BlockStyle* styles[] = {nullptr, &backwards};
        node->SetColumn(2, widths, heights, gaps, wraps, always, styles);
        const CommonFullText& text = LaidOut(*node);
        // The lines are "ab" and "cd" in the first column and "ab cd" in the second.
        EXPECT_EQ(text.TextLineCount(), 3u);
        EXPECT_TRUE(text.GetLine(2)->Style() && text.GetLine(2)->Style()->RightToLeft);
        EXPECT_TRUE(node->TextRealization(Context()));
        std::vector<SBox3> boxes;
        const auto curves = node->OutlineCurves();
        if (!curves) return boxes;
        for (const auto& glyph : *curves)
            boxes.push_back(glyph->BoundingBox());
        return boxes;
    };
    const std::vector<SBox3> boxes = glyphBoxes(L"ab cd\nab cd");
    EXPECT_THAT(boxes, SizeIs(Ge(8u)));
    // The colour change makes the second line measure for itself, and its glyphs must land in the
    // same places.
    EXPECT_EQ(boxes, glyphBoxes(L"ab cd\n\\C1;ab cd"));
}

TEST_F(RunMetrics, EmptyLinesInAFaceThatIsNotInstalledShareTheirStandIn) {
    mStyle.Typeface = L"A face that no machine has";
    // In the second, each line's run has a change of its own beside the stand-in.
    for (const wchar_t* markup : {L"\n\n\n", L"\\C1;\n\n\n"}) {
        SCOPED_TRACE(ToUTF8(markup));
        const auto node = NodeOf(markup);
        const CommonFullText& text = LaidOut(*node);
        ASSERT_EQ(text.TextLineCount(), 4u);
        const ATextRun& first = *text.Runs().First();
        const StyleChangeDescriptor* face = first.GetTextStyleChangeByType(TextStyleType::Typeface);
        ASSERT_TRUE(face);
        EXPECT_NE(face->Typeface(), mStyle.Typeface);
        for (const ATextRun& run : text.Runs()) {
            ASSERT_TRUE(run.GetTextStyleChangeByType(TextStyleType::Typeface));
            EXPECT_EQ(run.GetTextStyleChangeByType(TextStyleType::Typeface)->Typeface(), face->Typeface());
            // The same object, not merely equal values. All four lines therefore count as its
            // holders below.
            EXPECT_EQ(run.Metrics(), first.Metrics());
            EXPECT_TRUE(run.HasStyleOf(first));
        }
        EXPECT_EQ(first.Metrics()->Holders(), 4u);
        EXPECT_FALSE(node->Extent().IsEmpty());
    }
}

TEST_F(RunMetrics, StrokeCellsAndTheirCurves) {
    UseStrokeFont();
    mStyle.Height = 4;
    // The cast is unchecked and holds only because the stroke font was chosen before measuring.
    // The width factor halves the cell from 3 to 1.5, and the spacing factor of 2 brings the
    // advance back to 3.
    const auto& narrow = static_cast<const SHXTextRunMetrics&>(Measured(L"\\W0.5;\\T2;LO"));
    EXPECT_EQ(narrow.CellScale(), vec2f(1.5, 3));
    EXPECT_THAT(narrow.CharacterOffsets(), ElementsAre(0, 3, 6));

    const auto node = NodeOf(L"LOC");
    ASSERT_TRUE(node->TextRealization(Context()));
    const auto glyphs = node->OutlineCurves();
    ASSERT_EQ(glyphs->Count(), 3);
    // Each glyph is itself a list of curves, of which this gives the first.
    const auto firstOf = [&](int glyph) { return (*InterfaceCast<ListOfCurves<float>>((*glyphs)[glyph]))[0]; };

    const auto* stem = InterfaceCast<LineSegment<float>>(firstOf(0));
    const auto* circle = InterfaceCast<Circle<float>>(firstOf(1));
    const auto* arc = InterfaceCast<CircleArc<float>>(firstOf(2));
    ASSERT_TRUE(stem && circle && arc);
    // The origin is at the top of the line, so the stem ends at y = -3. With advances of 3, O is
    // centred at 3 + 1.5 = 4.5 and C starts at 6.
    EXPECT_LT(Length(stem->End() - vec3f(0, -3, 0)), kTolerance);
    EXPECT_LT(Length(circle->Center() - vec3f(4.5, -1.5, 0)), kTolerance);
    EXPECT_EQ(circle->Radius(), 0.75f);
    const SBox3 box = arc->BoundingBox();
    EXPECT_THAT(_Box2(vec2f(box.mMin.XY()), vec2f(box.mMax.XY())), IsBox({6, -3, 7.5, 0}));
}

TEST_F(RunMetrics, AnEmptyTextSpansTheHeightOfALine) {
    for (const bool isStrokeFont : {false, true}) {
        if (isStrokeFont) UseStrokeFont();
        _Box2 along, ink, down;
        ASSERT_TRUE(TextUtilities::GetTextExtents(mStyle, true, L"", 1, 0, &along, &ink, nullptr));
        ASSERT_TRUE(TextUtilities::GetTextExtents(mStyle, false, L"", 1, 0, &down, nullptr, nullptr));
        EXPECT_EQ(ink, along);
        // The expected box borrows the measured heights, so this checks only that the width is 0.
        // The next two lines check that the line reaches to both sides of the baseline.
        EXPECT_THAT(along, IsBox({0, along.mMin.y, 0, along.mMax.y})) << isStrokeFont;
        EXPECT_LT(along.mMin.y, 0) << isStrokeFont;
        EXPECT_GT(along.mMax.y, 0) << isStrokeFont;
        // Outline faces turn the line for a column; stroke fonts keep it.
        const _Box2 across(along.mMin.y, 0, along.mMax.y, 0);
        EXPECT_THAT(down, IsBox(isStrokeFont ? along : across)) << isStrokeFont;
    }
}

/// An empty line is given its height by an empty run, whose metrics hold no glyph lists; they answer as any run's.
TEST_F(RunMetrics, TheEmptyRunOfAnEmptyLineIsMeasuredAndPlacedInACopyToo) {
    for (const bool isStrokeFont : {false, true}) {
        SCOPED_TRACE(isStrokeFont);
        if (isStrokeFont) UseStrokeFont();
        // Two paragraph breaks in a row leave the middle one of three lines empty.
        const auto node = NodeOf(isStrokeFont ? L"LO\\P\\PC" : L"ab\\P\\Pc");
        LaidOut(*node);
        const std::unique_ptr<CommonFullText> copy = node->CopyInternalRepresentation();
        ASSERT_TRUE(copy);

        // The same checks run on the node's layout and on its copy.
        const CommonFullText* const texts[] = {node->InternalRepresentation(), copy.get()};
        for (const CommonFullText* text : texts) {
            ASSERT_EQ(text->TextLineCount(), 3u);
            const ATextRunMetrics* const full = text->GetLine(0)->mFirstRun->Metrics();
            const ATextRunMetrics* const empty = text->GetLine(1)->mFirstRun->Metrics();
            const ATextRunMetrics* const last = text->GetLine(2)->mFirstRun->Metrics();
            ASSERT_TRUE(full && empty && last);
            EXPECT_EQ(text->GetLine(1)->mFirstRun->Length(), 0u);
            // With no characters there is still one offset, the pen's start.
            EXPECT_THAT(empty->CharacterOffsets(), ElementsAre(0));
            EXPECT_THAT(empty->GlyphPositions(), IsEmpty());
            EXPECT_EQ(empty->Width(), 0);
            EXPECT_EQ(empty->StretchedWidth(), 0);
            EXPECT_EQ(empty->Ascent(), full->Ascent());
            EXPECT_EQ(empty->Descent(), full->Descent());
            EXPECT_THAT(empty->Extent(), IsBox({0, full->Descent(), 0, full->Ascent()}));
            // y falls from line to line, so the empty line must lie strictly between its
            // neighbours.
            EXPECT_LT(text->GetLine(1)->mFirstRun->mAbsolutePosition.y,
                      text->GetLine(0)->mFirstRun->mAbsolutePosition.y);
            EXPECT_GT(text->GetLine(1)->mFirstRun->mAbsolutePosition.y,
                      text->GetLine(2)->mFirstRun->mAbsolutePosition.y);
        }
    }
}

TEST_F(RunMetrics, ACopyOfRunsThatShareTheirMeasuresSharesOneCopyOfThemAndOutlinesAlike) {
    const auto node = NodeOf(L"Hg\n\nHg\n\nHg");
    const CommonFullText& source = LaidOut(*node);
    // Realized before the copy is made, so that the copy can be asked for outlines as well.
    EXPECT_TRUE(node->TextRealization(Context()));
    const std::unique_ptr<CommonFullText> copy = node->CopyInternalRepresentation();
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->TextLineCount(), 5u);

    for (unsigned first : {0u, 1u}) {
        SCOPED_TRACE(first);
        const ATextRunMetrics* const shared = copy->GetLine(first)->mFirstRun->Metrics();
        ASSERT_TRUE(shared);
        // The copy has metrics of its own, shared among its runs in the same numbers as in the
        // source.
        EXPECT_NE(shared, source.GetLine(first)->mFirstRun->Metrics());
        EXPECT_EQ(shared->Holders(), source.GetLine(first)->mFirstRun->Metrics()->Holders());
        EXPECT_GT(shared->Holders(), 1u);
        for (unsigned line = first; line < 5; line += 2)
            EXPECT_EQ(copy->GetLine(line)->mFirstRun->Metrics(), shared);
    }
    const auto boxesOf = [](const CommonFullText& text) {
        std::vector<SBox3> boxes;
        if (const auto curves = text.OutlineCurves())
            for (const auto& glyph : *curves)
                boxes.push_back(glyph->BoundingBox());
        return boxes;
    };
    // Three lines of two letters; the empty lines add no boxes.
    EXPECT_THAT(boxesOf(*copy), SizeIs(6u));
    EXPECT_EQ(boxesOf(*copy), boxesOf(source));
}

/// Measuring remembers the font of the style it measured last; a text system started afresh hands out the same keys
/// for other styles.
TEST_F(RunMetrics, AStyleOfAKeyUsedBeforeARestartIsMeasuredAfresh) {
    std::vector<std::pair<StyleKey, float>> measured;
    for (const wchar_t* face : {L"Liberation Serif", L"Liberation Mono", L"Liberation Serif"}) {
        // The node is released before the text system it was laid out with is shut down.
        mNode.Reset();
        ASSERT_TRUE(TextSystem::ShutDown());
        ASSERT_TRUE(TextSystem::Initialize(&Device()));
        mStyle.Typeface = face;
        const ATextRunMetrics& metrics = Measured(L"x");
        // Key and width are stored as values, since the metrics go with the node in the next
        // round.
        measured.emplace_back(metrics.Key(), metrics.Width());
    }
    // The test means something only if the key does come back for another face. The third round,
    // with the first face again, must then repeat the first result.
    ASSERT_EQ(measured[0].first, measured[1].first);
    EXPECT_NE(measured[1].second, measured[0].second);
    EXPECT_EQ(measured[2], measured[0]);
}

TEST_F(RunMetrics, TextExtentsAgreeWithANode) {
    // Turned glyphs stand across the line, as in a column of East Asian text.
    const std::pair<const wchar_t*, float> cases[] = {{L"Lj ", 0}, {L"Lj ", 90}, {L"LOC", 0}};
    for (const auto& [text, escapement] : cases) {
        // Only the last case has an O in second place, and the stroke font chosen here stays to
        // the end.
        if (text[1] == L'O') UseStrokeFont();
        mStyle.WidthFactor = 2;
        mStyle.Escapement = escapement;
        const ATextRunMetrics& run = Measured(text);

        _Box2 cell, ink;
        ASSERT_TRUE(TextUtilities::GetTextExtents(mStyle, true, text, 1, 1, &cell, &ink, nullptr));
        // The trailing space of "Lj " widens the cell but leaves no ink, which is why the two
        // boxes are compared with different measures.
        EXPECT_THAT(ink, IsBox(run.Extent())) << escapement;
        EXPECT_NEAR(cell.mMax.x, run.Width(), kTolerance) << escapement;

        _Box2 column;
        ASSERT_TRUE(TextUtilities::GetTextExtents(mStyle, false, text, 1, 0, &column, nullptr, nullptr));
        EXPECT_LT(column.mMin.y, -20) << escapement;
        // The missing character is refused in both kinds of font, even when no box is asked for.
        EXPECT_FALSE(TextUtilities::GetTextExtents(mStyle, true, L"L\u4E00", 1, 0, nullptr, nullptr, nullptr));
    }

    FontBasicInfoList fonts;
    ASSERT_TRUE(TextUtilities::EnumAllFonts(fonts));
    EXPECT_THAT(fonts, Contains(Field(&FontBasicInfo::Typeface, L"Liberation Mono")));
}

} // namespace
} // namespace QEL::Testing
