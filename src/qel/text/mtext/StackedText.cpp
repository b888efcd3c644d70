/*
 * Splits a text at its first separator and sends the two parts as runs of their own, one raised
 * and one lowered by half a text height. Marks, moves and style deltas gather on the sender's
 * current run until a flush sends it, so what is added after a part takes effect on the run that
 * follows. The forms in rows also set bookmarks, to start the lower part where the upper one
 * began.
 */
#include <qel/text/mtext/StackedText.h>

#include <algorithm>

namespace RichText::ZOKA {

namespace {

using enum LocationSemantics;

// In text heights.
constexpr float kRise = 0.5f;
constexpr float kSlashOverlap = 0.4f;

// Every stack uses the same two bookmark numbers and sets them before it returns to them.
constexpr int kStartOfStack = 0;
constexpr int kEndOfUpperPart = 1;

class Stack {
public:
    // The justification is read here, before the stack adds deltas of its own, so that it can be
    // put back at the end.
    Stack(RunSender& sender, StRange upper, StRange lower)
        : mSender(sender),
          mUpper(upper),
          mLower(lower),
          mHasBoth(!upper.empty() && !lower.empty()),
          mJustification(sender.Run().Style().Find<JustificationStyleParticle>().value_or(Justification::Start)) {}

    // For "1#2", "1" goes out at +0.5; the -0.5 that follows it waits for the slash, which is
    // therefore back on the baseline and 0.4 to the left. "2" moves left by another 0.4 and down
    // by 0.5. A part without its partner is just raised or lowered, with no slash.
    void SendDiagonal() {
        if (!mUpper.empty()) {
            if (mHasBoth) mSender.Mark(StackStart);
            Enter(UpperPart, kRise);
            mSender.Flush(mUpper);
            Enter(AfterUpperPart, -kRise);
        }
        if (mHasBoth) {
            Move(-kSlashOverlap, 0);
            mSender.Flush(L"/");
            Move(-kSlashOverlap, 0);
        }
        if (!mLower.empty()) {
            Enter(LowerPart, -kRise);
            mSender.Flush(mLower);
            Enter(AfterLowerPart, kRise);
            if (mHasBoth) mSender.Mark(StackEnd);
        }
    }

    /// The bar of a fraction is the underline or overline of its longer part.
    void SendInRows(Justification justification, bool withBar) {
        // Length is counted in characters. "100/7" underlines the upper part, since 1 < 3; "1/10"
        // and the tie "1/2" overline the lower one.
        const bool underlinesUpper = withBar && mHasBoth && mLower.size() < mUpper.size();
        const bool overlinesLower = withBar && mHasBoth && !underlinesUpper;
        if (mJustification != justification) Justify(justification);

        if (!mUpper.empty()) {
            if (mHasBoth) BeginUpperRow(None);
            if (underlinesUpper) mSender.AddDelta(UnderlineStyleParticle(TextLine::Single));
            Enter(UpperPart, kRise);
            mSender.Flush(mUpper);
            Enter(AfterUpperPart, -kRise);
        }
        if (!mLower.empty()) {
            if (mHasBoth) BeginLowerRow();
            if (overlinesLower) mSender.AddDelta(OverlineStyleParticle(TextLine::Single));
            Enter(LowerPart, -kRise);
            mSender.Flush(mLower);
            Enter(AfterLowerPart, kRise);
            if (mHasBoth) EndRows(None);
        }
        if (underlinesUpper) mSender.AddDelta(UnderlineStyleParticle(TextLine::None));
        if (overlinesLower) mSender.AddDelta(OverlineStyleParticle(TextLine::None));
        if (mJustification != justification) Justify(mJustification);
    }

    void SendAlignedAt(StRange decimalCharacter) {
        if (!mUpper.empty()) {
            if (mHasBoth) BeginUpperRow(TableStart);
            Enter(UpperPart, kRise);
            SendInTwoCells(mUpper, decimalCharacter, mHasBoth);
            Enter(AfterUpperPart, -kRise);
        }
        if (!mLower.empty()) {
            if (mHasBoth) BeginLowerRow();
            Enter(LowerPart, -kRise);
            SendInTwoCells(mLower, decimalCharacter, true);
            Enter(AfterLowerPart, kRise);
            if (mHasBoth) EndRows(TableEnd);
        }
        // Needed whatever the justification was, because `SendInTwoCells` leaves it at `Start`.
        Justify(mJustification);
    }

private:
    void Move(float advance, float rise) {
        constexpr Measure::Unit kUnit = Measure::Unit::TextHeight;
        mSender.AddOperation({RelativeLocationParticle{{advance, kUnit}, {rise, kUnit}}});
    }

    void Enter(LocationSemantics part, float rise) {
        mSender.Mark(part);
        Move(0, rise);
    }

    void Justify(Justification justification) { mSender.AddDelta(JustificationStyleParticle(justification)); }

    void BeginUpperRow(LocationSemantics further) {
        mSender.Mark(StackStart | Row | Cell | further);
        mSender.AddOperation({BookmarkLocationParticle{kStartOfStack}});
    }

    // The upper part's end is bookmarked before the return to the start; the other way round, both
    // numbers would stand for the same place.
    void BeginLowerRow() {
        mSender.Mark(Row | Cell);
        mSender.AddOperation({BookmarkLocationParticle{kEndOfUpperPart}});
        mSender.AddOperation({ReturnToBookmarkLocationParticle{kStartOfStack}});
    }

    /// Writing goes on after the longer row.
    void EndRows(LocationSemantics further) {
        mSender.Mark(StackEnd | further);
        mSender.AddOperation({ConditionalReturnToBookmarkLocationParticle{kEndOfUpperPart}});
    }

    void SendInTwoCells(StRange number, StRange decimalCharacter, bool marksCell) {
        // "3.25" with "." splits at 1 into "3" and ".25". Without the character the search gives
        // `npos`, which is cut to the size: the whole number goes into the first cell and the
        // second is empty.
        const std::size_t point = std::min(number.find_first_of(decimalCharacter), number.size());
        if (mHasBoth) Justify(Justification::End);
        mSender.Flush(number.substr(0, point));

        LocationElement& location = mSender.Run().Location();
        // Set directly, because `Mark` would also clear `Normal`.
        if (marksCell) location.SetSemantics(location.Semantics() | Cell);
        Justify(Justification::Start);
        mSender.Flush(number.substr(point));
    }

    RunSender& mSender;
    StRange mUpper, mLower;
    bool mHasBoth;
    /// The one in force around the stack.
    Justification mJustification;
};

} // namespace

bool SendStackedText(RunSender& sender, StRange text) {
    // Later separators are ordinary contents: "1/2^3" has the lower part "2^3".
    const std::size_t separator = text.find_first_of(L"#/^~");
    if (separator == StRange::npos) return false;

    const StRange rest = text.substr(separator + 1);
    // In "1.5~.2.25" the "." after "~" is taken off, which leaves "2.25" as the lower part. If "~"
    // ends the text, both are empty.
    const StRange decimalCharacter = rest.substr(0, text[separator] == L'~' ? 1 : 0);
    Stack stack(sender, text.substr(0, separator), rest.substr(decimalCharacter.size()));
    switch (text[separator]) {
    case L'#': stack.SendDiagonal(); break;
    case L'/': stack.SendInRows(Justification::Center, true); break;
    case L'^': stack.SendInRows(Justification::Start, false); break;
    default: stack.SendAlignedAt(decimalCharacter); break;
    }
    return true;
}

} // namespace RichText::ZOKA
