#pragma once

#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/text/model/TextLine.h>

#include <span>

namespace QEL::Objects {
template <class T>
class ListOfCurves;
}

namespace QEL::Text {

enum class ETextState : int { Unparsed = 0, Parsed = 1, LaidOut = 2 };

enum class FullTextConsistency : int {
    Current = 0,
    /// The string is yet to be supplied.
    NotReady = 1,
};

/// What a full text is made from. After changing a field, invalidate what depends on it.
struct FullTextSettings {
    static constexpr std::int64_t kBlack = 0xFF000000;

    /// From the global settings.
    FullTextSettings();

    FullTextConsistency mConsistency = FullTextConsistency::NotReady;
    /// Null is the identity.
    AutoPtr<SharedMatrix> mMatrix;
    StyleKey mStyleKey;
    /// Where the paragraphs of a markup start from. A text without a paragraph break has no paragraph style.
    ParagraphStyle mDefaultParagraphStyle;
    /// For the host; layout does not read it.
    AlignmentType mGlobalAlignment;

    // These reach a column only when it is made.

    BlockStyle mDefaultBlockStyle;
    /// In degrees, added to the rotation.
    float mGlobalEscapement = 0;
    /// The box of the initial column, whose lines wrap if it has both a width and a height.
    vec2f mSize;

    /// What the markup's colours 256, 0 and 7 mean: 0xFFRRGGBB, or another index of its colour table.
    std::int64_t mLayerColor = kBlack, mBlockColor = kBlack, mForegroundColor = kBlack;
};

/// Holds the lines of one text in blocks of many, so that a line, of which a text may have one for each character,
/// costs no allocation of its own. The blocks grow with the text, and go with the store. A freed line's place is
/// reused.
class LineStore {
public:
    LineStore() = default;
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    /// Throws `std::bad_alloc` when a new block cannot be had.
    template <class... Arguments>
    TextLine* Make(Arguments&&... arguments) {
        return new (Place()) TextLine(std::forward<Arguments>(arguments)...);
    }
    /// The line must be of this store.
    void Free(TextLine* line);
    /// Frees every line.
    void Clear();

private:
    union Slot {
        Slot* next;
        alignas(TextLine) unsigned char line[sizeof(TextLine)];
    };
    /// The first block is small, for the many texts of a line or two; each after it twice the last, up to the largest.
    static constexpr std::size_t kFirstBlock = 4, kLargestBlock = 1024;

    void* Place();

    std::vector<std::unique_ptr<Slot[]>> mBlocks;
    std::size_t mLastBlockSize = 0;
    /// Of the last block.
    std::size_t mUsed = 0;
    Slot* mFreed = nullptr;
};

/// All that one text node knows: its string, the runs, lines and paragraphs that parsing makes of it, and the columns
/// into which layout sets them. Used by one thread at a time.
class CommonFullText : public FullTextSettings {
public:
    /// The lines live in the text's store; a line that leaves the list for good goes back to it (`FreeLine`).
    using LineList = std::vector<TextLine*>;

    CommonFullText() = default;
    /// Copies the matrix, which may be null.
    CommonFullText(TextString string, const ADevMatrix* matrix, const vec2f& size, FullTextConsistency consistency);
    /// The copy refers to nothing of its source that can change: paragraphs share their styles, which never do.
    CommonFullText(const CommonFullText& source);
    CommonFullText& operator=(const CommonFullText&) = delete;

    std::unique_ptr<CommonFullText> clone() const { return std::make_unique<CommonFullText>(*this); }

    const TextString& String() const { return mString; }
    /// Leaves the text unparsed, and current.
    void String(TextString string);
    /// Switches the base style to or from its fixed-size form.
    void IsFixedSize(bool fixedSize);

    // State.

    ETextState TextState() const { return mState; }
    void MarkParsed() { mState = ETextState::Parsed; }
    void MarkLaidOut(const _Box2& extent);
    /// Also forgets a refusal.
    void InvalidLayout();
    /// Drops the runs, lines and paragraphs. The columns stay. Also forgets a refusal.
    void InvalidParse();

    /// Whether the markup was found malformed, or the lengths unplaceable, and that reported: until the text is
    /// invalidated, another try would fail and report alike, in every frame that draws it.
    bool IsRefused() const { return mIsRefused; }
    void MarkRefused() { mIsRefused = true; }

    const _Box2& Extent() const { return mExtent; }
    /// Stands until the next invalidation or layout.
    void Extent(const _Box2& extent);
    bool HasExtent() const { return mHasExtent; }

    // Parts.

    TextRunList& Runs() { return mRuns; }
    const TextRunList& Runs() const { return mRuns; }

    LineList& Lines() { return mLines; }
    unsigned TextLineCount() const { return unsigned(mLines.size()); }
    /// Null beyond the last.
    TextLine* GetLine(unsigned index) const { return index < mLines.size() ? mLines[index] : nullptr; }
    TextLine& AddLine(TextLineBreak startBreak, bool paragraphStart = false);
    /// A line of the text's store that is in no list yet. Throws `std::bad_alloc` as `new` does.
    TextLine* MakeLine(TextLineBreak startBreak) { return mLineStore.Make(startBreak); }
    /// Gives a line that is in no list back to the store.
    void FreeLine(TextLine* line) { mLineStore.Free(line); }

    std::vector<TextParagraph>& Paragraphs() { return mParagraphs; }
    const std::vector<TextParagraph>& Paragraphs() const { return mParagraphs; }
    unsigned TextParagraphCount() const { return unsigned(mParagraphs.size()); }

    std::span<TextColumn> Blocks() { return mBlocks; }
    std::span<const TextColumn> Blocks() const { return mBlocks; }
    unsigned TextBlockCount() const { return unsigned(mBlocks.size()); }

    /// Makes one column of `mSize`, unless there are columns.
    void AddInitialColumn();
    /// Replaces the columns by `count` new ones, left to right, each after its gap, and leaves the text unparsed.
    /// A width or height that is not positive becomes `epsilon`, in the caller's array too. `styles`, or any of them,
    /// may be null for the default.
    void SetColumn(unsigned count, float* widths, float* heights, const float* gaps, const bool* advanceConstraints,
                   const bool* flowConstraints, const BlockStyle* const* styles);

    // Services.

    /// Gives each character of a parsed text of one run its offset along the line. False for any other text, and for
    /// too few offsets.
    bool SetGlyphPositions(std::span<const float> offsets);
    /// A list of curves for each glyph that is drawn. Null unless the text is laid out and has any.
    AutoPtr<ListOfCurves<float>> OutlineCurves() const;

private:
    TextColumn& AddColumn(const BlockStyle& style, const vec2f& position, const vec2f& size);
    void CopyLines(const CommonFullText& source);

    /// Runs borrow from it.
    TextString mString;
    TextRunList mRuns;
    LineStore mLineStore;
    LineList mLines;
    std::vector<TextParagraph> mParagraphs;
    std::vector<TextColumn> mBlocks;

    _Box2 mExtent;
    ETextState mState = ETextState::Unparsed;
    bool mHasExtent = false;
    /// Not copied: a copy tries afresh.
    bool mIsRefused = false;
};

using AFullText = CommonFullText;

} // namespace QEL::Text
