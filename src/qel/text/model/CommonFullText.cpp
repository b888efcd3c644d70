/*
 * Keeps one text's string, runs, lines and columns consistent while its state moves from unparsed
 * through parsed to laid out and back. Runs borrow characters from the string, and lines point
 * into the run chain and the column list, so the dependants are dropped before the string or the
 * columns are replaced. A copy has to redirect those pointers to its own parts. The lines
 * themselves sit in the blocks of the line store, and the list holds only their addresses.
 */
#include <qel/text/model/CommonFullText.h>

#include <qel/platform/objects/models/curves/ListOfCurves.h>
#include <qel/text/metrics/ATextRunMetrics.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/styles/TextGlobalSetting.h>

namespace QEL::Text {

static_assert(std::is_trivially_destructible_v<TextLine>, "the line store frees its blocks without destroying lines");

void* LineStore::Place() {
    if (mFreed) return std::exchange(mFreed, mFreed->next);
    // Both are 0 in a fresh or cleared store, so the first call makes a block too. Sizes run 4, 8,
    // 16 and so on up to 1024: the fifth line finds 4 of 4 places used and takes the first of a
    // block of 8.
    if (mUsed == mLastBlockSize) {
        const std::size_t size = mBlocks.empty() ? kFirstBlock : std::min(2 * mLastBlockSize, kLargestBlock);
        mBlocks.reserve(mBlocks.size() + 1);
        mBlocks.push_back(std::make_unique_for_overwrite<Slot[]>(size));
        // Set only once the block is in the list, so that a failed allocation leaves the store as
        // it was.
        mLastBlockSize = size;
        mUsed = 0;
    }
    return &mBlocks.back()[mUsed++];
}

void LineStore::Free(TextLine* line) {
    if (!line) return;
    line->~TextLine();
    Slot* const slot = reinterpret_cast<Slot*>(line);
    // The link overwrites the bytes of the dead line, which must not be read after this. The place
    // freed last is reused first.
    slot->next = mFreed;
    mFreed = slot;
}

// Pointers to the store's lines dangle afterwards, so the list of lines must be emptied along with
// it.
void LineStore::Clear() {
    mBlocks.clear();
    mLastBlockSize = mUsed = 0;
    mFreed = nullptr;
}

FullTextSettings::FullTextSettings()
    : mStyleKey(KeyOf(TextGlobalSetting::Instance().DefaultTextStyle)),
      mDefaultParagraphStyle(TextGlobalSetting::Instance().DefaultParagraphStyle),
      mGlobalAlignment(TextGlobalSetting::Instance().DefaultAlignment),
      mDefaultBlockStyle(TextGlobalSetting::Instance().DefaultBlockStyle) {}

CommonFullText::CommonFullText(TextString string, const ADevMatrix* matrix, const vec2f& size,
                               FullTextConsistency consistency)
    : mString(std::move(string)) {
    mConsistency = consistency;
    mSize = size;
    if (matrix) mMatrix = Make<SharedMatrix>(*matrix);
}

CommonFullText::CommonFullText(const CommonFullText& source)
    : FullTextSettings(source),
      mString(source.mString),
      mRuns(source.mRuns),
      mParagraphs(source.mParagraphs),
      mBlocks(source.mBlocks),
      mExtent(source.mExtent),
      mState(source.mState),
      mHasExtent(source.mHasExtent) {
    // The copied settings still hold the source's matrix; the clone keeps a change of one from
    // reaching the other.
    if (mMatrix) mMatrix = mMatrix->Clone();

    // The line is cleared here because `CopyLines` sets it only for runs that some line holds. A
    // run that found no room thus stays without one.
    for (ATextRun& run : mRuns) {
        run.Rebase(source.mString, mString);
        run.Line(nullptr);
    }
    CopyLines(source);
}

void CommonFullText::CopyLines(const CommonFullText& source) {
    // The lines share out the chain from its start, so both chains are walked in step.
    ATextRun* run = mRuns.First();
    mLines.reserve(source.mLines.size());
    for (const TextLine* original : source.mLines) {
        TextLine& line = *mLines.emplace_back(mLineStore.Make(*original));
        // Carries the column over by its index: a line in the source's second column has the
        // difference 1 and gets `&mBlocks[1]`.
        if (line.mBlock) line.mBlock = &mBlocks[original->mBlock - source.mBlocks.data()];

        line.mFirstRun = line.mLastRun = nullptr;
        // The twin only counts the steps; it is this text's own run that is linked.
        for ([[maybe_unused]] const ATextRun& twin : original->Runs()) {
            if (!line.mFirstRun) line.mFirstRun = run;
            line.mLastRun = run;
            run->Line(&line);
            run = run->Next();
        }
    }
}

void CommonFullText::String(TextString string) {
    // Must come before the assignment, since the runs borrow from the old string.
    InvalidParse();
    mString = std::move(string);
    mConsistency = FullTextConsistency::Current;
}

void CommonFullText::IsFixedSize(bool fixedSize) {
    // A copy is changed, since other texts may use the cached style under the same key.
    TextStyle style = StyleOf(mStyleKey);
    style.FixedSize = fixedSize;
    mStyleKey = KeyOf(style);
}

void CommonFullText::MarkLaidOut(const _Box2& extent) {
    mState = ETextState::LaidOut;
    Extent(extent);
}

void CommonFullText::InvalidLayout() {
    // An unparsed text stays unparsed, as it has no runs to lay out.
    if (mState == ETextState::LaidOut) mState = ETextState::Parsed;
    mHasExtent = false;
    mIsRefused = false;
}

void CommonFullText::InvalidParse() {
    mState = ETextState::Unparsed;
    mHasExtent = false;
    mIsRefused = false;
    mRuns.Clear();
    mLines.clear();
    mLineStore.Clear();
    mParagraphs.clear();
    // A column knows its first line by index, which means nothing once the list is empty.
    for (TextColumn& column : mBlocks)
        column.InitializeLayout();
}

void CommonFullText::Extent(const _Box2& extent) {
    mExtent = extent;
    mHasExtent = true;
}

TextLine& CommonFullText::AddLine(TextLineBreak startBreak, bool paragraphStart) {
    // A line whose place in the list cannot be had stays in the store until the store is cleared.
    return *mLines.emplace_back(mLineStore.Make(startBreak, paragraphStart));
}

// Growing the list may move the columns, so no line may point at one when this is called, and the
// reference holds only until the next column is added.
TextColumn& CommonFullText::AddColumn(const BlockStyle& style, const vec2f& position, const vec2f& size) {
    TextColumn& column = mBlocks.emplace_back();
    column.mStyle = style;
    column.mStyle.Rotation += mGlobalEscapement;
    column.mElement.mPosition = position;
    column.mElement.mBox = size;
    return column;
}

void CommonFullText::AddInitialColumn() {
    if (!mBlocks.empty()) return;
    AddColumn(mDefaultBlockStyle, {}, mSize).mAdvanceConstraint = mSize.x > epsilon && mSize.y > epsilon;
}

void CommonFullText::SetColumn(unsigned count, float* widths, float* heights, const float* gaps,
                               const bool* advanceConstraints, const bool* flowConstraints,
                               const BlockStyle* const* styles) {
    InvalidParse();
    // A given style may be that of an old column.
    const std::vector<TextColumn> old = std::exchange(mBlocks, {});

    float x = 0;
    for (unsigned i = 0; i < count; ++i) {
        // Written as a negation so that a value that is not a number is replaced too.
        if (!(widths[i] > 0)) widths[i] = epsilon;
        if (!(heights[i] > 0)) heights[i] = epsilon;

        // With gaps 0 and 5 and widths 10 and 20, the columns start at 0 and 15.
        x += gaps[i];
        const BlockStyle& style = styles && styles[i] ? *styles[i] : mDefaultBlockStyle;
        TextColumn& column = AddColumn(style, {x, 0}, {widths[i], heights[i]});
        column.mAdvanceConstraint = advanceConstraints[i];
        column.mFlowConstraint = flowConstraints[i];
        x += widths[i];
    }
}

bool CommonFullText::SetGlyphPositions(std::span<const float> offsets) {
    if (mState == ETextState::Unparsed) return false;
    InvalidLayout();

    ATextRun* const run = mRuns.First();
    if (!run) return true;
    // Surplus offsets are ignored. The layout is already invalid by now, even when the answer is
    // false.
    if (!run->EnsureMetrics(mStyleKey) || run->Next() || offsets.size() < run->Length()) return false;

    // Other runs may hold the same metrics, and these offsets are for this run alone.
    run->OwnedMetrics()->SupplyOffsets(offsets.first(run->Length()));
    return true;
}

AutoPtr<ListOfCurves<float>> CommonFullText::OutlineCurves() const {
    if (mState != ETextState::LaidOut) return nullptr;

    auto curves = Make<ListOfCurves<float>>();
    // One drawn run that has no metrics, or whose metrics yield no outlines, voids the whole
    // result, so a caller never gets part of a text.
    for (const ATextRun& run : mRuns)
        if (run.Line() && !(run.Metrics() && run.Metrics()->OutlineCurves(run.mAbsolutePosition, *curves)))
            return nullptr;
    return curves->Count() > 0 ? curves : nullptr;
}

} // namespace QEL::Text
