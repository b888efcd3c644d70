#pragma once

#include <qel/text/layout/BreakTable.h>

#include <limits>

namespace QEL::Text {

class CommonFullText;

/// What a column leaves for its next line.
struct LineRoom {
    static constexpr float kUnlimited = std::numeric_limits<float>::max();

    float advance = kUnlimited;
    float flow = kUnlimited;
};

/// Sets one line into the room that its column leaves: `BreakTest`, and if the line then `Fits`, `BreakLine` and
/// `Place`. Lives on the stack for that one attempt.
class LayoutManagerForLine {
public:
    /// The line must know its column. `paragraph` may be null.
    LayoutManagerForLine(CommonFullText& text, TextLine& line, const ParagraphStyle* paragraph, const LineRoom& room);

    /// Measures as much of the line as has room, and finds where it must break. Runs beyond are not looked at.
    bool BreakTest();
    /// Whether the column has room for the measured height.
    bool Fits() const { return !IsFlowOverflow(mMeasures.ascent - mMeasures.descent); }
    /// Answers a new line with what had no room; null when all had.
    TextLine* BreakLine();
    /// Applies line spacing and alignment, and positions the runs and their glyphs.
    bool Place();

    /// The line's margins and, once it is placed, its size.
    const LinePlacement& LineElement() const { return mElement; }

private:
    /// The measures of a line up to some character.
    struct AccumulateParameterSet {
        /// The kind of the last tab governs the rest of the line; the gap is that of the current run.
        TabRecord tab;
        /// With and without trailing spaces.
        float length = 0, visibleLength = 0;
        float runStart = 0;
        float ascent = 0, descent = 0;
    };

    /// The line as it would be if it ended after `count` characters of `run`.
    struct Ending {
        ATextRun* run = nullptr;
        unsigned count = 0;
        AccumulateParameterSet measures;
    };

    bool IsHorizontal() const { return mBlock.IsHorizontal; }
    float AdvanceInsets() const { return mElement.Insets()[IsHorizontal() ? 0 : 1]; }
    bool IsBaselineOverflow(float length) const;
    bool IsFlowOverflow(float height) const;
    void SetMargins();

    bool Measure(ATextRun& run);
    bool MeasureAllRuns();
    bool MeasureWhatMayFit(ATextRun& run, unsigned start, const AccumulateParameterSet& before);
    Ending EndAt(ATextRun& run, unsigned count, const AccumulateParameterSet& before) const;
    void AccumulateLength(const ATextRun& run, float visible, float withSpaces, AccumulateParameterSet& line) const;
    TabRecord FindTabstop(float length) const;
    Ending FindBreakOffset(ATextRun& run, unsigned start, const AccumulateParameterSet& before);
    void Accept(const Ending& ending);

    void ModifyLayoutElement();
    void CalculateExtent();

    CommonFullText& mText;
    TextLine& mLine;
    const ParagraphStyle* mParagraph;
    const BlockStyle& mBlock;
    LineRoom mRoom;
    LinePlacement mElement;
    BreakTable mBreaks;

    AccumulateParameterSet mMeasures;
    /// No run when the whole line has room.
    Ending mBreak;
};

} // namespace QEL::Text
