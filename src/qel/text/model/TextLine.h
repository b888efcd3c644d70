#pragma once

// The records that layout fills. Lengths are in text units; x grows to the right and y upwards. "Advance" is the
// direction along a line, "flow" the one in which lines follow each other.

#include <qel/platform/objects/math/Box2.h>
#include <qel/text/model/ATextRun.h>
#include <qel/text/styles/ParagraphStyle.h>

#include <memory>

namespace QEL::Text {

inline constexpr unsigned kNoLine = 0xFFFFFFFF;

/// The place of a line in its column. A text may have a line for each of its characters, so a line is given no box
/// of its own, which would be zero.
struct LinePlacement {
    vec2f mPosition;
    /// The size that layout has assigned.
    vec2f mUsed;
    float mInsetLeft = 0, mInsetRight = 0, mInsetTop = 0, mInsetBottom = 0;

    /// The width and the height that the insets take.
    vec2f Insets() const { return {mInsetLeft + mInsetRight, mInsetTop + mInsetBottom}; }
    /// From the position to the corner within the insets.
    vec2f InsetOffset() const { return {mInsetLeft, -mInsetTop}; }
    vec2f ContentOrigin() const { return mPosition + InsetOffset(); }
};

/// The place of a column in its text.
struct LayoutElement : LinePlacement {
    /// The size that the column was given.
    vec2f mBox;
};

/// Holds consecutive lines of a text. It keeps its style, box and constraints from one layout to the next, and the
/// placement records of its lines too, which each layout overwrites in place.
struct TextColumn {
    /// The only kind of text block.
    static constexpr int kColumnType = 1;

    TextColumn() = default;
    /// With the line range of an earlier layout, and its elements.
    TextColumn(unsigned firstLine, unsigned lineCount, std::vector<LinePlacement> elements = {})
        : mFirstLine(firstLine), mLineCount(lineCount), mLineElements(std::move(elements)) {}

    BlockStyle mStyle;
    LayoutElement mElement;
    /// Whether the box limits the length of the lines, and their number.
    bool mAdvanceConstraint = false;
    bool mFlowConstraint = false;

    /// Of the lines, relative to the column's position.
    _Box2 mExtent;
    unsigned mFirstLine = kNoLine;
    unsigned mLineCount = 0;
    /// One for each line, in line order; those beyond the line count are left from earlier layouts.
    std::vector<LinePlacement> mLineElements;

    int Type() const { return kColumnType; }
    /// A deep copy, with its own style and elements.
    std::unique_ptr<TextColumn> clone() const { return std::make_unique<TextColumn>(*this); }
    unsigned LineCount() const { return mLineCount; }
    void LineCount(unsigned count) { mLineCount = count; }
    unsigned FirstLineIndexInFullText() const { return mFirstLine; }
    void FirstLineIndexInFullText(unsigned index) { mFirstLine = index; }

    /// Forgets the lines; their elements stay.
    void InitializeLayout();
    /// `index` is that of the line in its text. Answers as `SetLayoutElement`.
    ETextStatus AddLine(TextLine& line, unsigned index, const LinePlacement& element);
    /// Replaces the element at `position`, or appends zero elements up to it and then `element`. `OutOfMemory` when
    /// the list cannot grow; the elements appended before stay.
    ETextStatus SetLayoutElement(unsigned position, const LinePlacement& element);
    /// Appends zero elements until there is one at `position`. Null when the list cannot grow.
    LinePlacement* GetLayoutElement(unsigned position);
};

using ATextBlock = TextColumn;

enum class TextLineBreak : std::uint8_t {
    None = 0,
    TextStart = 1,
    TextEnd = 2,
    HardBreak = 3,   ///< A line or paragraph break in the markup.
    ColumnBreak = 4, ///< The next line starts the next column.
    WrapBreak = 5,   ///< Made by layout.
};

/// Whether a line holds characters. A closed line has given its runs to another and takes none.
enum class ELineState : std::uint8_t { Filled = 0, Empty = 1, Closed = 2 };

/// A stretch of the run chain of a text, from `mFirstOffset` of its first run to `mLastEnd` of its last. Its own
/// coordinates start at its beginning, on its top edge.
///
/// The splices below set the line's ends and make each run they add record the line as its owner; the links of the
/// chain are the caller's. Each answers `Failure` on a closed line, which they leave unchanged. A line that gains a
/// character is filled and stays so.
class TextLine {
public:
    explicit TextLine(TextLineBreak startBreak, bool paragraphStart = false)
        : mStartBreak(startBreak), mParagraphStart(paragraphStart) {}

    /// Names the same runs and block.
    std::unique_ptr<TextLine> clone() const { return std::make_unique<TextLine>(*this); }

    TextRunRange Runs() const { return {mFirstRun, mLastRun}; }

    /// The run follows the line's last in the chain.
    ETextStatus AddTextRun(ATextRun& run);
    /// The same for the chain from `first` to `last`.
    ETextStatus AddTextRun(ATextRun& first, ATextRun& last);
    /// Puts `run` in the line after `before` and ahead of `after`: it becomes the last run when the last is `before`,
    /// and the first when the first is `after`. Null `before` and the first run as `after` put it at the front.
    ETextStatus InsertTextRun(ATextRun& run, ATextRun* before, ATextRun* after);
    ETextStatus InsertTextRun(ATextRun& first, ATextRun& last, ATextRun* before, ATextRun* after);
    /// Puts `replacement` where `old` was first or last run.
    ETextStatus ReplaceTextRun(ATextRun& replacement, ATextRun& old);
    ETextStatus ReplaceTextRun(ATextRun& first, ATextRun& last, ATextRun& old);

    /// Takes on the runs and the end of the line that follows. It is filled when either was.
    void BorrowLine(const TextLine& next);
    /// Its runs have gone into another line.
    void Close();

    ELineState LineState() const { return mLineState; }
    bool IsClosed() const { return mLineState == ELineState::Closed; }
    /// True without characters, also when closed.
    bool IsEmpty() const { return mLineState != ELineState::Filled; }
    unsigned CharacterCount() const;

    /// That of its column; null without one.
    const BlockStyle* Style() const { return mBlock ? &mBlock->mStyle : nullptr; }
    bool IsVertical() const { return mBlock && !mBlock->mStyle.IsHorizontal; }

    /// What is added at each expansion point of a justified line.
    float JustifySpacing() const { return mIsDistributed ? 0 : mAddedSpacing; }
    /// What is added after each character of a distributed line.
    float DistributeSpacing() const { return mIsDistributed ? mAddedSpacing : 0; }
    /// A line is justified or distributed, or neither.
    void Justify(float spacing) { SetSpacing(spacing, false); }
    void Distribute(float spacing) { SetSpacing(spacing, true); }

    // A text may have a line for each of its characters, so the fields are ordered to leave no gaps, and the flags
    // are bits.

    TextColumn* mBlock = nullptr;
    ATextRun* mFirstRun = nullptr;
    ATextRun* mLastRun = nullptr;
    /// Of the first character in the first run.
    unsigned mFirstOffset = 0;
    /// Just after the last character in the last run.
    unsigned mLastEnd = 0;

    /// With and without the trailing spaces.
    float mAdvanceLength = 0, mVisibleLength = 0;
    /// Of the glyphs.
    _Box2 mExtent;
    /// The descent is negative.
    float mLineAscent = 0, mLineDescent = 0;

    TextLineBreak mStartBreak;
    TextLineBreak mEndBreak = TextLineBreak::None;
    ELineState mLineState = ELineState::Empty;
    bool mParagraphStart : 1;
    bool mParagraphEnd : 1 = false;

private:
    /// Owner and state for the runs from `first` to `last`.
    void Adopt(ATextRun& first, ATextRun& last);
    void SetSpacing(float spacing, bool isDistributed) {
        mAddedSpacing = spacing;
        mIsDistributed = isDistributed;
    }

    bool mIsDistributed : 1 = false;
    /// By justification or distribution.
    float mAddedSpacing = 0;
};

struct TextParagraph {
    unsigned mFirstLine = 0;
    unsigned mLineCount = 0;
    /// Null for none. Never changed once given, so that paragraphs of the same style, and copies, share one.
    std::shared_ptr<const ParagraphStyle> mStyle;
};

} // namespace QEL::Text
