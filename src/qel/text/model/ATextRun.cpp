#include <qel/text/model/ATextRun.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/fonts/FontDeviceCache.h>
#include <qel/text/metrics/SHXTextRunMetrics.h>
#include <qel/text/metrics/TrueTypeTextRunMetrics.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/model/TextLine.h>
#include <qel/text/styles/TextStyleCache.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <tuple>
#include <unordered_map>

namespace QEL::Text {
namespace {

std::wstring MainFontOf(const TextString& face) {
    return face.substr(0, face.find(L','));
}

// A face with a comma at one end names only one of the two fonts, and the other is kept from
// `old`. With "a,b" as the old face, ",c" gives "a,c", "x," gives "x,b", and "x" replaces the
// whole.
TextString MergeFaces(const TextString& old, const TextString& face) {
    if (face.starts_with(L',')) return MainFontOf(old) + face;

    const std::size_t comma = old.find(L',');
    return face.ends_with(L',') && comma != old.npos ? face + old.substr(comma + 1) : face;
}

} // namespace

TextString FaceAfterChange(const TextStyle& style, const TextString& face) {
    if (!style.IsSHX) return MainFontOf(face);

    // A lone comma would otherwise count as a leading one and turn "a,b" into "a,", losing the
    // second font.
    const bool namesNothing = face == L"," && style.Typeface.find(L',') != face.npos;
    return namesNothing ? style.Typeface : MergeFaces(style.Typeface, face);
}

// Made by `Extra` when first needed, so a run without any of these has a null `mExtras`, which the
// readers take as none.
struct ATextRun::Extras {
    /// Shared by the pieces and copies of a run that owns its characters.
    std::shared_ptr<std::wstring> ownedText;
    std::unique_ptr<TextRunList> subRuns;
    TabRecord tabInfo;
};

ATextRun::ATextRun(std::wstring_view text) {
    SetText(text);
}

std::unique_ptr<ATextRun> ATextRun::Owning(std::wstring_view text) {
    auto run = std::make_unique<ATextRun>();
    run->Extra().ownedText = std::make_shared<std::wstring>(text);
    // The run must view the shared string, not `text`, whose characters may be gone once the
    // caller returns.
    run->SetText(*run->OwnedText());
    return run;
}

ATextRun::ATextRun(const ATextRun& source) : ATextRun(source, true) {}

// The copy views the same characters and shares the record of style changes, but sub-runs are
// copied in depth. It is not linked to a following run. Without `withMetrics` it starts
// unmeasured, which lets the list's copy constructor attach metrics already cloned for another
// run.
ATextRun::ATextRun(const ATextRun& source, bool withMetrics)
    : mLinePosition(source.mLinePosition),
      mAbsolutePosition(source.mAbsolutePosition),
      mTextData(source.mTextData),
      mTextLength(source.mTextLength),
      mTabCount(source.mTabCount),
      mStyleChanges(source.mStyleChanges),
      mMetrics(source.mMetrics && withMetrics ? source.mMetrics->Clone(*this) : nullptr),
      mLine(source.mLine) {
    if (!source.mExtras) return;
    Extra().ownedText = source.mExtras->ownedText;
    mExtras->tabInfo = source.mExtras->tabInfo;
    if (source.mExtras->subRuns) mExtras->subRuns = std::make_unique<TextRunList>(*source.mExtras->subRuns);
}

std::wstring* ATextRun::OwnedText() const {
    return mExtras ? mExtras->ownedText.get() : nullptr;
}

ATextRun::Extras& ATextRun::Extra() {
    if (!mExtras) mExtras = std::make_unique<Extras>();
    return *mExtras;
}

ATextRun::~ATextRun() {
    // Left to the smart pointer alone, metrics that other runs still hold would be deleted with
    // this run.
    DropMetrics();
}

// The last holder deletes the metrics; any other only lowers the count and lets go of the pointer.
// If the metrics refer to this run, they pass to the next holder found along `mNext`, so a run
// being destroyed must still have its link, and the runs after it must still exist.
void ATextRun::DropMetrics() {
    if (!mMetrics || mMetrics->mHolders == 1) {
        mMetrics.reset();
        return;
    }
    // The others follow the first in the chain, since they share what it was given.
    ATextRunMetrics* const shared = mMetrics.release();
    --shared->mHolders;
    if (shared->mRun != this) return;
    ATextRun* next = mNext;
    while (next && next->Metrics() != shared)
        next = next->mNext;
    shared->mRun = next;
}

// The clone is made while the shared metrics are still held, and only then is this run's hold
// given up. The other holders keep what they had.
void ATextRun::OwnMetrics() {
    if (!mMetrics || mMetrics->mHolders == 1) return;
    std::unique_ptr<ATextRunMetrics> own = mMetrics->Clone(*this);
    DropMetrics();
    mMetrics = std::move(own);
}

void ATextRun::CharactersChanged() {
    if (!mMetrics) return;
    OwnMetrics();
    mMetrics->CharactersChanged();
}

void ATextRun::MarkLeadingTab() {
    if (mTabCount > 0 || !Text().starts_with(L'\t')) return;
    mTabCount = 1;
    CharactersChanged();
}

// The piece views the same characters and shares ownership of them, but starts without metrics.
// Leading tabs are divided by position: with 3 tabs, a piece of 2 characters from index 1 gets
// min(3 - 1, 2) = 2, and one from index 3 on gets none.
std::unique_ptr<ATextRun> ATextRun::Piece(unsigned start, unsigned count) const {
    auto piece = std::make_unique<ATextRun>(Text().substr(start, count));
    if (OwnedText()) piece->Extra().ownedText = mExtras->ownedText;
    piece->mLine = mLine;
    piece->CopyStyle(*this);

    if (start < mTabCount) {
        piece->mTabCount = std::min(mTabCount - start, count);
        piece->TabInfo(TabInfo());
    }
    return piece;
}

void ATextRun::Resize(unsigned length) {
    if (length == Length()) return;
    mTextLength = length;
    CharactersChanged();
}

void ATextRun::AppendText(std::wstring_view text) {
    if (text.empty()) return;
    CharactersChanged();
    // When the new characters directly follow the run's own in memory, widening the view is enough
    // and nothing is copied.
    if (!OwnedText() && mTextData + mTextLength == text.data()) {
        mTextLength += unsigned(text.size());
        return;
    }

    // The string grows geometrically, so a run that takes on many short ones costs no more than their length.
    std::shared_ptr<std::wstring>& owned = Extra().ownedText;
    // Appending in place is allowed only if no piece or copy shares the string and the run covers
    // all of it. Otherwise growth could move characters that others view, or put the new text
    // after characters that are not this run's.
    const bool ownsAll = owned && owned.use_count() == 1 && owned->data() == mTextData && owned->size() == mTextLength;
    if (!ownsAll) owned = std::make_shared<std::wstring>(Text());
    owned->append(text);
    // Appending may have moved the string's buffer, so the view is set anew.
    SetText(*owned);
}

void ATextRun::Rebase(std::wstring_view from, std::wstring_view to) {
    // The run may lie in an unrelated buffer, for which the built-in pointer comparison gives no
    // dependable order; `std::less_equal` does.
    const std::less_equal<const wchar_t*> notAfter;
    // Only a run wholly inside `from` moves, and it keeps its offset: 3 characters at index 5
    // become those at index 5 of `to`, which must therefore be laid out alike.
    if (notAfter(from.data(), mTextData) && notAfter(mTextData + mTextLength, from.data() + from.size()))
        SetText(to.substr(std::size_t(mTextData - from.data()), mTextLength));

    if (!mExtras || !mExtras->subRuns) return;
    for (ATextRun& run : *mExtras->subRuns)
        run.Rebase(from, to);
}

// Copy on write: a record with other holders is duplicated, so that an edit does not restyle their
// runs. The copy is complete before it replaces the shared record, so a failed allocation leaves
// the run as it was.
std::vector<StyleChangeDescriptor>& ATextRun::ChangesToEdit() {
    if (!mStyleChanges || mStyleChanges->holders.load(std::memory_order_acquire) > 1) {
        auto own = std::make_unique<ChangeRecord>();
        if (mStyleChanges) own->changes = mStyleChanges->changes;
        mStyleChanges = own.release();
    }
    return mStyleChanges->changes;
}

// Keeps at most one change of a type. A new typeface is merged with the old one, so ",c" after
// "a,b" is stored as "a,c"; other types are simply replaced.
void ATextRun::AddTextStyleChange(StyleChangeDescriptor change) {
    std::vector<StyleChangeDescriptor>& changes = ChangesToEdit();
    const auto old = std::ranges::find(changes, change.Type(), &StyleChangeDescriptor::Type);
    if (old == changes.end())
        changes.push_back(std::move(change));
    else if (change.Type() == TextStyleType::Typeface)
        *old = TypefaceChangeDescriptor(MergeFaces(old->Typeface(), change.Typeface()));
    else
        *old = std::move(change);
    DropMetrics();
}

// A run without changes reports success whatever the index; otherwise an index past the end is a
// reported failure.
ETextStatus ATextRun::RemoveTextStyleChangeByIndex(unsigned index) {
    if (StyleChanges().empty()) return ETextStatus::Success;
    if (index >= StyleChanges().size()) {
        ObjModel::Error(L"Error in ATextRun::RemoveTextStyleChangeByIndex: fail in removing IStyleChangeDescriptor.");
        return ETextStatus::Failure;
    }

    // Changes that other runs hold too are copied first, which may find no memory: the run then keeps them all.
    try {
        std::vector<StyleChangeDescriptor>& changes = ChangesToEdit();
        changes.erase(changes.begin() + index);
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory(L"Error in ATextRun::RemoveTextStyleChangeByIndex: out of memory.");
        return ETextStatus::OutOfMemory;
    }
    DropMetrics();
    return ETextStatus::Success;
}

void ATextRun::RemoveTextStyleChangeByType(TextStyleType type) {
    const auto isOfType = [&](const StyleChangeDescriptor& change) { return change.Type() == type; };
    // Looking first avoids copying a shared record and discarding metrics when there is nothing to
    // remove.
    if (std::ranges::any_of(StyleChanges(), isOfType)) {
        std::erase_if(ChangesToEdit(), isOfType);
        DropMetrics();
    }
}

// Null when the index is past the end. The pointer leads into the run's record, so it must not be
// kept across an edit of the changes.
const StyleChangeDescriptor* ATextRun::GetTextStyleChangeByIndex(unsigned index) const {
    const std::span<const StyleChangeDescriptor> changes = StyleChanges();
    return index < changes.size() ? &changes[index] : nullptr;
}

const StyleChangeDescriptor* ATextRun::GetTextStyleChangeByType(TextStyleType type) const {
    const std::span<const StyleChangeDescriptor> changes = StyleChanges();
    const auto change = std::ranges::find(changes, type, &StyleChangeDescriptor::Type);
    return change != changes.end() ? &*change : nullptr;
}

void ATextRun::CopyStyle(const ATextRun& source) {
    if (source.StyleChanges().empty())
        mStyleChanges.Reset();
    else
        mStyleChanges = source.mStyleChanges;
    DropMetrics();
}

StyleKey ATextRun::GetTextStyleKey(StyleKey baseKey) const {
    if (StyleChanges().empty()) return baseKey;

    TextStyle style = StyleOf(baseKey);
    // Applied first so that `IsSHX` is settled: `FaceAfterChange` merges font pairs for an SHX
    // style, but keeps only the part before the comma for the other kind.
    for (const StyleChangeDescriptor& change : StyleChanges())
        if (change.Type() != TextStyleType::Typeface) change.ApplyTo(style);

    // Last, because what a face name means depends on the kind of font.
    const StyleChangeDescriptor* face = GetTextStyleChangeByType(TextStyleType::Typeface);
    if (face && !face->Typeface().empty()) style.Typeface = FaceAfterChange(style, face->Typeface());
    return KeyOf(style);
}

namespace {

/// Whether `changes` are just those that record the stand-in `served` for a run of the text's style.
bool IsStandInAlone(std::span<const StyleChangeDescriptor> changes, const TextStyle& served) {
    return changes.size() == 2 && changes[0].Type() == TextStyleType::Typeface &&
           changes[0].Typeface() == served.Typeface && changes[1] == IsSHXChangeDescriptor(served.IsSHX);
}

} // namespace

void ATextRun::TakeStandIn(const TextStyle& served) {
    AddTextStyleChange(TypefaceChangeDescriptor(served.Typeface));
    AddTextStyleChange(IsSHXChangeDescriptor(served.IsSHX));
}

ATextRunMetrics* ATextRun::CreateTextRunMetrics(StyleKey baseKey) {
    const StyleKey wanted = GetTextStyleKey(baseKey);
    StyleKey served = wanted;
    FontDeviceCache& devices = FontDeviceCache::Instance();
    if (!devices.CheckTextStyleValid(wanted, served)) {
        // The run measures as nothing and draws nothing, which the host must hear of: on a machine without outline
        // fonts every text would vanish without a word. Once for each face, not at every frame.
        if (const TextStyle* style = TextStyleCache::Instance().Find(wanted); style && devices.IsFirstRefusalOf(*style))
            DumpInformation(Format(L"Warning in ATextRun::CreateTextRunMetrics: no installed face can show the text "
                                   L"in \"%s\", which is not drawn.",
                                   style->Typeface));
        return nullptr;
    }

    const TextStyle& style = StyleOf(served);
    if (served != wanted) TakeStandIn(style);

    // Assigning the new metrics straight over the old would delete an object that other runs may
    // still hold.
    DropMetrics();
    if (style.IsSHX)
        mMetrics = std::make_unique<SHXTextRunMetrics>(*this, served);
    else
        mMetrics = std::make_unique<TrueTypeTextRunMetrics>(*this, served);
    mMetrics->mWantedKey = wanted;
    return Metrics();
}

namespace {

/// Whether runs in the two columns, either of which may be none, are measured alike.
bool HasOrientationOf(const BlockStyle* block, const BlockStyle* other) {
    if (block == other) return true;
    // A run in no column counts as one with angle 0, left to right and horizontal, so it matches a
    // column with just these values.
    const auto orientation = [](const BlockStyle* style) {
        return style ? std::tuple(style->GlyphAngle(), style->RightToLeft, style->IsHorizontal)
                     : std::tuple(0.0f, false, true);
    };
    return orientation(block) == orientation(other);
}

} // namespace

// Shared metrics were worked out for the column of the run they refer to. If that run is gone, or
// its column is oriented differently, this run takes its own copy and has it adjusted, leaving the
// other holders alone.
ATextRunMetrics* ATextRun::EnsureMetrics(StyleKey baseKey) {
    if (!mMetrics) return CreateTextRunMetrics(baseKey);
    const ATextRun* const measured = mMetrics->mRun;
    if (measured != this && (!measured || !HasOrientationOf(Block(), measured->Block()))) {
        OwnMetrics();
        mMetrics->ColumnChanged();
    }
    return Metrics();
}

// `other` must have metrics. Several smart pointers then own one object, which is sound only
// because `mHolders` counts them and `DropMetrics` releases the pointer while others remain.
void ATextRun::HoldMetricsOf(const ATextRun& other) {
    DropMetrics();
    mMetrics.reset(other.Metrics());
    ++mMetrics->mHolders;
}

// Shares only between runs of equal text without tabs, and only if this one is still unmeasured.
// Columns are not compared here; `EnsureMetrics` does that later.
bool ATextRun::ShareMetricsOf(const ATextRun& other, StyleKey baseKey) {
    ATextRunMetrics* const shared = other.Metrics();
    if (mMetrics || !shared || !shared->IsShareable() || mTabCount > 0 || other.mTabCount > 0 ||
        Text() != other.Text() || Text().find(L'\t') != std::wstring_view::npos)
        return false;

    const StyleKey wanted = GetTextStyleKey(baseKey);
    if (shared->Key() != wanted) {
        // The stand-in that served the other run's style serves this one's too.
        if (shared->mWantedKey != wanted) return false;
        const TextStyle& served = StyleOf(shared->Key());
        if (StyleChanges().empty() && IsStandInAlone(other.StyleChanges(), served))
            mStyleChanges = other.mStyleChanges;
        else
            TakeStandIn(served);
        // The same changes: the neighbour's record serves both.
        if (mStyleChanges != other.mStyleChanges && HasStyleOf(other)) mStyleChanges = other.mStyleChanges;
    }
    mMetrics.reset(shared);
    ++shared->mHolders;
    return true;
}

const BlockStyle* ATextRun::Block() const {
    return mLine ? mLine->Style() : nullptr;
}

float ATextRun::BlockAngle() const {
    const BlockStyle* block = Block();
    return block ? block->GlyphAngle() : 0;
}

const TabRecord& ATextRun::TabInfo() const {
    static const TabRecord kNone;
    return mExtras ? mExtras->tabInfo : kNone;
}

void ATextRun::TabInfo(const TabRecord& record) {
    // A default record is not worth allocating `Extras` for, but must overwrite an earlier one if
    // they exist. A gap of -0.0 equals 0, so its sign is tested for it to be stored too.
    const bool isNone = record.kind == TabRecord().kind && record.gap == 0 && !std::signbit(record.gap);
    if (!isNone || mExtras) Extra().tabInfo = record;
}

const TextRunList* ATextRun::SubTextRunList() const {
    return mExtras ? mExtras->subRuns.get() : nullptr;
}

void ATextRun::SubTextRunList(std::unique_ptr<TextRunList> runs) {
    if (runs || mExtras) Extra().subRuns = std::move(runs);
}

// Delegating makes the list whole before the first copy, so that a copy that runs out of memory frees the runs made.
TextRunList::TextRunList(const TextRunList& source) : TextRunList() {
    // Copies of runs that share their metrics share one copy of them, as many as the runs of the source.
    std::unordered_map<const ATextRunMetrics*, ATextRun*> sharedBy;
    for (const ATextRun& run : source) {
        const ATextRunMetrics* const metrics = run.Metrics();
        const bool isShared = metrics && metrics->Holders() > 1;
        // If runs A and B share metrics, A's copy clones them and is remembered here; B's copy is
        // then made without metrics and holds those of A's copy.
        const auto first = isShared ? sharedBy.find(metrics) : sharedBy.end();
        const bool isCopied = first != sharedBy.end();
        ATextRun& copy = Append(std::unique_ptr<ATextRun>(new ATextRun(run, !isCopied)));
        if (isCopied)
            copy.HoldMetricsOf(*first->second);
        else if (isShared)
            sharedBy.emplace(metrics, &copy);
    }
}

ATextRun& TextRunList::Append(std::unique_ptr<ATextRun> run) {
    // Bound before `mLast` changes: it is the old last run's link, or the head of an empty list.
    ATextRun*& link = mLast ? mLast->mNext : mFirst;
    link = mLast = run.release();
    return *mLast;
}

ATextRun& TextRunList::Split(ATextRun& run, unsigned length) {
    // The rest is taken before the run is shortened, since `Piece` reads the characters beyond
    // `length`. Splitting 10 characters at 4 leaves 4 in `run` and 6 in the new one.
    ATextRun* const rest = run.Piece(length, run.Length() - length).release();
    run.Resize(length);

    rest->mNext = std::exchange(run.mNext, rest);
    if (mLast == &run) mLast = rest;
    return *rest;
}

// Puts all of `runs`, which must not be empty, in place of the run after `previous`, or of the
// first if that is null; such a run must exist. The old run is destroyed on return with its link
// intact, so shared metrics can still find their next holder.
void TextRunList::ReplaceAfter(ATextRun* previous, TextRunList& runs) {
    const std::unique_ptr<ATextRun> old(std::exchange(previous ? previous->mNext : mFirst, runs.mFirst));
    runs.mLast->mNext = old->mNext;
    if (mLast == old.get()) mLast = runs.mLast;
    runs.mFirst = runs.mLast = nullptr;
}

void TextRunList::Clear() {
    // Runs are deleted from the front, each with its followers still alive, as `DropMetrics` needs
    // when it hands shared metrics on.
    while (mFirst)
        delete std::exchange(mFirst, mFirst->mNext);
    mLast = nullptr;
}

} // namespace QEL::Text
