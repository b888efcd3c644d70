#pragma once

#include <qel/platform/objects/lifetime/AutoPtr.h>
#include <qel/text/model/StyleChangeDescriptor.h>
#include <qel/text/model/TextStatus.h>
#include <qel/text/styles/ParagraphStyle.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace QEL::Text {

class ATextRunMetrics;
class TextLine;
class TextRunList;

/// Where a run's leading tab has led.
struct TabRecord {
    ETabKind kind{};
    /// The length that the tab takes.
    float gap = 0;
};

/// Characters of one style: that of the text, with the run's own changes laid over it. Any change of style drops the
/// metrics. Belongs to one `TextRunList`.
class ATextRun {
public:
    /// Borrows the characters, which normally lie in the string of the run's full text.
    explicit ATextRun(std::wstring_view text = {});
    /// A run with a copy of the characters.
    static std::unique_ptr<ATextRun> Owning(std::wstring_view text);

    /// The copy is in no list. Borrowed characters are borrowed again.
    ATextRun(const ATextRun& source);
    ATextRun& operator=(const ATextRun&) = delete;
    ~ATextRun();

    // Characters.

    std::wstring_view Text() const { return {mTextData, mTextLength}; }
    unsigned Length() const { return mTextLength; }
    bool OwnsText() const { return OwnedText() != nullptr; }
    /// 1 once layout has seen that the run begins with a tab.
    unsigned TabCount() const { return mTabCount; }
    /// Those after the leading tab: the ones that have glyphs.
    std::wstring_view MeasuredText() const { return Text().substr(mTabCount); }
    void MarkLeadingTab();

    /// A new run of the same style with `count` characters from `start`, which must lie within this one.
    std::unique_ptr<ATextRun> Piece(unsigned start, unsigned count) const;
    /// Drops characters from the end, or takes back some that were dropped.
    void Resize(unsigned length);
    /// Adds characters at the end, as a copy unless they follow the borrowed ones in the same string. For a run that
    /// is still being built: pieces and copies made before do not see them.
    void AppendText(std::wstring_view text);
    /// If the characters are borrowed from `from`, borrows those at the same place of `to`.
    void Rebase(std::wstring_view from, std::wstring_view to);

    // Style.

    /// Replaces a change of the same type. Two typefaces are merged, since a stroke font is written "main,wide" and
    /// either half may be given alone: "main," or ",wide".
    void AddTextStyleChange(StyleChangeDescriptor change);
    ETextStatus RemoveTextStyleChangeByIndex(unsigned index);
    void RemoveTextStyleChangeByType(TextStyleType type);
    /// Null when there is none.
    const StyleChangeDescriptor* GetTextStyleChangeByIndex(unsigned index) const;
    const StyleChangeDescriptor* GetTextStyleChangeByType(TextStyleType type) const;
    void CopyStyle(const ATextRun& source);
    /// Whether the run has the same changes, in the same order.
    bool HasStyleOf(const ATextRun& other) const { return std::ranges::equal(StyleChanges(), other.StyleChanges()); }

    /// The key of the style `baseKey` with the run's changes.
    StyleKey GetTextStyleKey(StyleKey baseKey) const;

    // Layout.

    /// Null until they are created. Those of a run without characters may be shared with other such runs.
    ATextRunMetrics* Metrics() const { return mMetrics.get(); }
    /// New metrics, of the kind that the style needs. A stand-in for a missing face is recorded as a change of style.
    /// Null when no font device serves the style.
    ATextRunMetrics* CreateTextRunMetrics(StyleKey baseKey);
    /// The same, unless the run has metrics. Shared metrics that were measured for a column of another orientation
    /// become the run's own first.
    ATextRunMetrics* EnsureMetrics(StyleKey baseKey);
    /// Holds the metrics of `other` too, if both runs have the same characters, none of them a tab, and the same
    /// style: a text of many empty lines, or of many lines of one letter, then measures one. Where a stand-in measured
    /// `other`, this run takes the same one, as `CreateTextRunMetrics` would give it. False, and nothing changes,
    /// otherwise or when this run has metrics.
    bool ShareMetricsOf(const ATextRun& other, StyleKey baseKey);
    /// The metrics, made the run's own first if other runs hold them too: for a change that is this run's alone.
    ATextRunMetrics* OwnedMetrics() {
        OwnMetrics();
        return Metrics();
    }

    /// After layout, null for a run that has found no room: such a run is not drawn.
    TextLine* Line() const { return mLine; }
    void Line(TextLine* line) { mLine = line; }
    /// That of the column which holds the run; null without one.
    const BlockStyle* Block() const;
    /// In degrees: the column's rotation, and 270 more if it is vertical.
    float BlockAngle() const;

    /// None for a run without a leading tab.
    const TabRecord& TabInfo() const;
    void TabInfo(const TabRecord& record);

    /// Runs that stand for this one where backgrounds are made. May be null.
    const TextRunList* SubTextRunList() const;
    void SubTextRunList(std::unique_ptr<TextRunList> runs);

    ATextRun* Next() const { return mNext; }

    // The origin of the run, which layout decides.

    /// In its line.
    vec2f mLinePosition;
    /// In its text: the line's start and the position in the line, turned with the column.
    vec2f mAbsolutePosition;

private:
    friend class TextRunList;

    /// What few runs have, apart, since a text may have a run for each of its characters.
    struct Extras;

    /// A copy, without the metrics unless `withMetrics`.
    ATextRun(const ATextRun& source, bool withMetrics);
    /// Holds the metrics that `other` holds, which it measured or shares.
    void HoldMetricsOf(const ATextRun& other);

    /// The changes of a run's style, which runs of the same changes share: never changed while another run holds
    /// them, since a text of a million lines in a face that is not installed has a million runs of the same stand-in.
    struct ChangeRecord {
        std::vector<StyleChangeDescriptor> changes;
        mutable std::atomic<unsigned> holders = 0;

        void AddRef() const { holders.fetch_add(1, std::memory_order_relaxed); }
        void ReleaseRef() const {
            if (holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
        }
    };

    /// None when the run has its text's style.
    std::span<const StyleChangeDescriptor> StyleChanges() const {
        return mStyleChanges ? std::span<const StyleChangeDescriptor>(mStyleChanges->changes)
                             : std::span<const StyleChangeDescriptor>();
    }
    /// The run's own, made when there are none yet, or copied when other runs hold them too.
    std::vector<StyleChangeDescriptor>& ChangesToEdit();
    /// Records the stand-in `served` for the face of the run's style, which no installed face serves.
    void TakeStandIn(const TextStyle& served);

    /// Null when the characters are borrowed.
    std::wstring* OwnedText() const;
    /// Makes them when there are none yet.
    Extras& Extra();
    /// Lets go of the metrics, which are deleted unless another run holds them.
    void DropMetrics();
    /// Before the metrics change for this run alone.
    void OwnMetrics();
    /// For the metrics of a run whose characters have changed.
    void CharactersChanged();

    void SetText(std::wstring_view text) {
        mTextData = text.data();
        mTextLength = unsigned(text.size());
    }

    // The characters as a pointer and a length, which leaves room for the tab count beside them.
    const wchar_t* mTextData = nullptr;
    unsigned mTextLength = 0;
    unsigned mTabCount = 0;
    /// Apart, and null while there are none, since many runs have none: an empty line has a run of its own.
    Objects::AutoPtr<ChangeRecord> mStyleChanges;
    std::unique_ptr<ATextRunMetrics> mMetrics;
    std::unique_ptr<Extras> mExtras;
    TextLine* mLine = nullptr;
    ATextRun* mNext = nullptr;
};

/// The face that a typeface change to `face` gives a run of `style`. A stroke style keeps its main font for a change
/// that names only a second one, ",name", and its second font for one that ends in a comma; other styles take the face
/// up to its comma.
TextString FaceAfterChange(const TextStyle& style, const TextString& face);

/// Consecutive runs, for a range-based loop. A run that is inserted ahead of the loop, before its end, is visited.
class TextRunRange {
public:
    struct Iterator {
        ATextRun* run;

        ATextRun& operator*() const { return *run; }
        void operator++() { run = run->Next(); }
        bool operator==(const Iterator&) const = default;
    };

    /// Both inclusive; both null for no run.
    TextRunRange(ATextRun* first, ATextRun* last) : mFirst(first), mEnd(last ? last->Next() : nullptr) {}

    Iterator begin() const { return {mFirst}; }
    Iterator end() const { return {mEnd}; }

private:
    ATextRun* mFirst;
    ATextRun* mEnd;
};

/// Owns a chain of runs, which keep their addresses. Copies are deep.
class TextRunList {
public:
    TextRunList() = default;
    TextRunList(const TextRunList& source);
    TextRunList& operator=(const TextRunList&) = delete;
    ~TextRunList() { Clear(); }

    ATextRun* First() const { return mFirst; }
    ATextRun* Last() const { return mLast; }
    TextRunRange::Iterator begin() const { return {mFirst}; }
    TextRunRange::Iterator end() const { return {nullptr}; }

    ATextRun& Append(std::unique_ptr<ATextRun> run);
    /// Leaves `run` its first `length` characters, and answers a new run after it with the others.
    ATextRun& Split(ATextRun& run, unsigned length);
    /// Deletes the run after `previous` (the first, for null), and moves `runs`, at least one, into its place.
    void ReplaceAfter(ATextRun* previous, TextRunList& runs);
    void Clear();

private:
    ATextRun* mFirst = nullptr;
    ATextRun* mLast = nullptr;
};

} // namespace QEL::Text
