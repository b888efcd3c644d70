#pragma once

// The records that layout fills. Lengths are in text units; x grows to the right and y upwards. "Advance" is the
// direction along a line, "flow" the one in which lines follow each other.

#include <qel/platform/objects/math/Box2.h>
#include <qel/text/model/ATextRun.h>
#include <qel/text/styles/ParagraphStyle.h>

#include <optional>

namespace QEL::Text {

inline constexpr unsigned kNoLine = 0xFFFFFFFF;

/// The place of a column in its text, or of a line in its column.
struct LayoutElement {
    vec2f mPosition;
    /// The size that a column was given; zero for a line.
    vec2f mBox;
    /// The size that layout has assigned.
    vec2f mUsed;
    float mInsetLeft = 0, mInsetRight = 0, mInsetTop = 0, mInsetBottom = 0;

    /// The width and the height that the insets take.
    vec2f Insets() const { return {mInsetLeft + mInsetRight, mInsetTop + mInsetBottom}; }
    /// From the position to the corner within the insets.
    vec2f InsetOffset() const { return {mInsetLeft, -mInsetTop}; }
    vec2f ContentOrigin() const { return mPosition + InsetOffset(); }
};

/// Holds consecutive lines of a text. It keeps its style, box and constraints from one layout to the next.
struct TextColumn {
    BlockStyle mStyle;
    LayoutElement mElement;
    /// Whether the box limits the length of the lines, and their number.
    bool mAdvanceConstraint = false;
    bool mFlowConstraint = false;

    /// Of the lines, relative to the column's position.
    _Box2 mExtent;
    unsigned mFirstLine = kNoLine;
    /// One for each line.
    std::vector<LayoutElement> mLineElements;

    unsigned LineCount() const { return unsigned(mLineElements.size()); }
    /// Forgets the lines.
    void InitializeLayout();
    /// `index` is that of the line in its text.
    void AddLine(TextLine& line, unsigned index, const LayoutElement& element);
};

using ATextBlock = TextColumn;

enum class TextLineBreak : int {
    None = 0,
    TextStart = 1,
    TextEnd = 2,
    HardBreak = 3,   ///< A line or paragraph break in the markup.
    ColumnBreak = 4, ///< The next line starts the next column.
    WrapBreak = 5,   ///< Made by layout.
};

/// A stretch of whole runs of a text. Its own coordinates start at its beginning, on its top edge.
class TextLine {
public:
    explicit TextLine(TextLineBreak startBreak, bool paragraphStart = false)
        : mStartBreak(startBreak), mParagraphStart(paragraphStart) {}

    TextRunRange Runs() const { return {mFirstRun, mLastRun}; }
    /// The run must follow the line's last in the chain.
    void AddTextRun(ATextRun& run);
    /// Takes on the runs and the end of the line that follows.
    void BorrowLine(const TextLine& next);

    /// True without characters.
    bool IsEmpty() const;
    unsigned CharacterCount() const;

    /// That of its column; null without one.
    const BlockStyle* Style() const { return mBlock ? &mBlock->mStyle : nullptr; }
    bool IsVertical() const { return mBlock && !mBlock->mStyle.IsHorizontal; }

    TextColumn* mBlock = nullptr;
    ATextRun* mFirstRun = nullptr;
    ATextRun* mLastRun = nullptr;

    TextLineBreak mStartBreak;
    TextLineBreak mEndBreak = TextLineBreak::None;
    bool mParagraphStart;
    bool mParagraphEnd = false;

    /// With and without the trailing spaces.
    float mAdvanceLength = 0, mVisibleLength = 0;
    /// What is added at each expansion point of a justified line, and after each character of a distributed one.
    float mJustifySpacing = 0, mDistributeSpacing = 0;
    /// The descent is negative.
    float mLineAscent = 0, mLineDescent = 0;
    /// Of the glyphs.
    _Box2 mExtent;
};

struct TextParagraph {
    unsigned mFirstLine = 0;
    unsigned mLineCount = 0;
    std::optional<ParagraphStyle> mStyle;
};

} // namespace QEL::Text
