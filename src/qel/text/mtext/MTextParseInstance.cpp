/*
 * Turns MText markup into runs for the sink, in one pass with a cursor that steps back only over
 * an unknown code. Ordinary characters lengthen the pending run; a code, symbol or break has that
 * run sent first, then changes the style, transform or location of the run to come, or sends text
 * of its own. `ParseNext` picks the handler by the character at the cursor. Malformed markup goes
 * to `mSender.Abandon`, and the loop in `Parse` ends once the sender has failed.
 */
#include <qel/text/mtext/MTextParseInstance.h>

#include <qel/platform/objects/strings/KString.h>
#include <qel/platform/objects/strings/Numbers.h>
#include <qel/text/mtext/DciColorTable.h>
#include <qel/text/mtext/MText.h>
#include <qel/text/mtext/StackedText.h>

#include <algorithm>
#include <cfloat>

namespace RichText::ZOKA {

using QEL::OS::wtof;
using QEL::OS::wtoi;

namespace {

// Clamped while still a double, because converting a double beyond the range of float is
// undefined: 1e300 becomes FLT_MAX.
float GetNumber(StRange text) {
    return float(std::clamp<double>(wtof(text), -FLT_MAX, FLT_MAX));
}

/// A multiple of the value in force. The run's description holds that value, and also one set by a code since the last
/// run, which the sink sees no more once a multiple replaces it: so `\H8;\H2x;` is made a height of 16 here. Only a
/// multiple of the sink's own style, with nothing in the description, stays one.
Measure InForce(const Measure& measure, const std::optional<Measure>& inForce) {
    if (measure.unit != Measure::Unit::Proportion || !inForce) return measure;
    // The result takes the unit in force: 2x after an absolute 8 is an absolute 16, and 3x after
    // 2x is 6x. The product is formed in double, so a large one ends at FLT_MAX instead of
    // infinity.
    return {float(std::clamp<double>(double(inForce->value) * measure.value, -FLT_MAX, FLT_MAX)), inForce->unit,
            measure.source};
}

/// -1 for anything but a hexadecimal digit.
int HexChar(wchar_t digit) {
    if (digit >= L'0' && digit <= L'9') return digit - L'0';
    if (digit >= L'A' && digit <= L'F') return digit - L'A' + 10;
    if (digit >= L'a' && digit <= L'f') return digit - L'a' + 10;
    return -1;
}

/// Takes the text up to the separator off `rest`, and the separator too.
StRange TakeField(StRange& rest, wchar_t separator) {
    const StRange field = rest.substr(0, rest.find(separator));
    // "b1|i0" gives "b1" and leaves "i0". Without a separator the field is all of `rest`, and the
    // minimum keeps the removal from passing its end.
    rest.remove_prefix(std::min(field.size() + 1, rest.size()));
    return field;
}

} // namespace

// Empty for anything but one of these single letters, also for an empty `letter`. `MTextSink` asks
// here too which characters it must write by number, so a new letter is escaped there without
// further change.
StRange MTextParseInstance::PercentSymbol(StRange letter) {
    if (letter == L"c" || letter == L"C") return L"\u00D8";
    if (letter == L"d" || letter == L"D") return L"\u00B0";
    if (letter == L"p" || letter == L"P") return L"\u00B1";
    return {};
}

// The sender is built from the member `mMarkup`, already cut at the NUL, so `mMarkup` has to be
// declared before `mSender`.
MTextParseInstance::MTextParseInstance(StRange markup, IEnvironment& environment)
    : mMarkup(markup.substr(0, markup.find(L'\0'))), mEnvironment(environment), mSender(mMarkup, environment) {}

Status MTextParseInstance::Parse() {
    // Each call of `ParseNext` must move the cursor or make the sender fail, or this would not
    // end.
    while (mCursor < mMarkup.size() && !mSender.HasFailed())
        ParseNext();

    mSender.Send();
    // Names the innermost open brace, the second one in "{a{b". After an earlier failure, open
    // groups are not reported as well.
    if (!mSender.HasFailed() && !mOpenBraces.empty()) mSender.Abandon(Status::NotClosed, mOpenBraces.back());
    return mSender.HasFailed() ? Status::Abandoned : Status::Ok;
}

// Gives fewer characters than asked for near the end, so callers check what they got. The cursor
// never passes the end, which `substr` and `Rest` rely on. A count of `npos` takes all that is
// left.
StRange MTextParseInstance::Take(std::size_t count) {
    const StRange taken = mMarkup.substr(mCursor, count);
    mCursor += taken.size();
    return taken;
}

void MTextParseInstance::ParseNext() {
    switch (mMarkup[mCursor]) {
    case L'\\': return ParseCode();
    case L'%': return ParsePercent();
    case L'}': return CloseGroup();
    // The brace itself is kept, so that `Parse` can point to it if it stays open. Each push here
    // goes with an `OpenGroup`, each pop with a `CloseGroup`.
    case L'{': mOpenBraces.push_back(Take(1)); return mSender.OpenGroup();
    case L'\r':
        // A line end written as two characters is one newline; a carriage return alone is an ordinary character.
        if (!Rest().starts_with(L"\r\n")) return AddCharacter();
        [[fallthrough]];
    case L'\n':
        Take(Rest().starts_with(L"\r\n") ? 2 : 1);
        mSender.Run().Location().SetSemantics(LocationSemantics::LineBreak);
        return SendBreak();
    default: return AddCharacter();
    }
}

/// Whatever is not an ordinary character sends the run, so pending contents always end at the cursor.
void MTextParseInstance::AddCharacter() {
    // With 3 characters pending and the cursor at 10, the contents become the 4 characters from 7.
    // This needs the pending contents to be an unbroken stretch of the markup, so text from
    // elsewhere must be sent before the next character arrives.
    const std::size_t pending = mSender.Run().Contents().size();
    mSender.Run().SetContents(mMarkup.substr(mCursor - pending, pending + 1));
    Take(1);
}

void MTextParseInstance::SendMetacharacter(StRange text) {
    // Sends what is pending, since `ParsePercent` comes here without having done so. The symbol
    // then goes as a run of its own, as it need not be part of the markup.
    mSender.Flush();
    mSender.Flush(text);
}

// The caller has set the kind of break on the current run before this sends it.
void MTextParseInstance::SendBreak() {
    mSender.AddOperation({LineBreakLocationParticle()});
    mSender.Send();
}

void MTextParseInstance::CloseGroup() {
    const StRange brace = Take(1);
    if (mOpenBraces.empty()) {
        // The characters ahead of the stray brace are sent before the failure is reported.
        mSender.Flush();
        return mSender.Abandon(Status::UnexpectedCharacter, brace);
    }
    mOpenBraces.pop_back();
    mSender.CloseGroup();
}

void MTextParseInstance::ParsePercent() {
    if (Rest().starts_with(L"%<")) return ParseField();

    const StRange symbol = Rest().starts_with(L"%%") ? PercentSymbol(Rest().substr(2, 1)) : StRange();
    // Only one percent sign is taken as a character, so the next one may still begin a code:
    // "%%%d" gives "%" and then the degree sign.
    if (symbol.empty()) return AddCharacter();

    Take(3);
    SendMetacharacter(symbol);
}

void MTextParseInstance::ParseField() {
    const std::size_t end = Rest().find(L">%");
    if (end == StRange::npos) return mSender.Abandon(Status::NotClosed, Take(1));

    mSender.Flush();
    // The search cannot match before index 2, as the text starts with "%<", so the prefix is
    // always there to remove. "%<a>%" has its end at 3 and gives "a"; "%<>%" gives an empty code.
    const StRange code = Take(end).substr(2);
    Take(2);

    StRange expansion;
    IReferenceResolver* const resolver = mEnvironment.References();
    const Status status =
        resolver ? resolver->ResolveReference(kMTextName, code, expansion, mEnvironment) : Status::NotImplemented;
    const bool expanded = !Failed(status) && status != Status::NotPresent;

    // Three outcomes: a resolved field sends its expansion; a failed one sends its code, marked
    // unexpanded, from which `MTextSink` can write the field again; with `NotPresent` the
    // resolver's text is sent, also marked unexpanded unless the status counts as failed.
    mSender.AddDelta(
        ReferenceExpansionStyleParticle(expanded ? ReferenceExpansion::Expanded : ReferenceExpansion::Unexpanded));
    mSender.Flush(Failed(status) ? code : expansion);
    // Ends the mark, which would otherwise carry over to the text after the field.
    mSender.AddDelta(ReferenceExpansionStyleParticle(ReferenceExpansion::None));
}

// Backslash codes.

void MTextParseInstance::ParseCode() {
    using Self = MTextParseInstance;

    // Characters before the code must go out with the style they were read under, before a delta
    // changes it. The sink may refuse them, and then the code is not read.
    mSender.Flush();
    if (mSender.HasFailed()) return;
    const StRange code = Take(2);
    // A backslash as the last character of the markup.
    if (code.size() < 2) return mSender.Abandon(Status::InvalidParameter, code);

    switch (code[1]) {
    case L'A': return ParseWithParameter(&Self::SetAlignment, Status::UnexpectedCharacter);
    case L'C': return ParseWithParameter(&Self::SetIndexedColor, Status::InvalidParameter);
    case L'c': return ParseWithParameter(&Self::SetTrueColor, Status::UnexpectedCharacter);
    case L'F': return ParseWithParameter(&Self::SetStrokeFont, Status::InvalidParameter);
    case L'f': return ParseWithParameter(&Self::SetTrueTypeFont, Status::InvalidParameter);
    case L'H': return ParseWithParameter(&Self::SetHeight, Status::InvalidParameter);
    case L'p': return ParseWithParameter(&Self::SetParagraph, Status::InvalidParameter);
    case L'Q': return ParseWithParameter(&Self::SetOblique, Status::InvalidParameter);
    case L'S': return ParseWithParameter(&Self::SetStack, Status::InvalidParameter);
    case L'T': return ParseWithParameter(&Self::SetTracking, Status::InvalidParameter);
    case L'W': return ParseWithParameter(&Self::SetWidth, Status::InvalidParameter);
    case L'L': return mSender.AddDelta(UnderlineStyleParticle(TextLine::Single));
    case L'l': return mSender.AddDelta(UnderlineStyleParticle(TextLine::None));
    case L'O': return mSender.AddDelta(OverlineStyleParticle(TextLine::Single));
    case L'o': return mSender.AddDelta(OverlineStyleParticle(TextLine::None));
    case L'N': mSender.Run().Location().SetSemantics(LocationSemantics::ColumnBreak); return SendBreak();
    case L'P': mSender.Mark(LocationSemantics::ParagraphBreak); return SendBreak();
    case L'U': return ParseUnicode();
    case L'~': return SendMetacharacter(L"\u00A0");
    case L'\\':
    case L'{':
    case L'}': return SendMetacharacter(code.substr(1));
    // An unknown code is plain text. Only the backslash is added and the next character is read
    // afresh, so in `\%%d` the backslash is followed by a degree sign.
    default: mCursor -= code.size(); return AddCharacter();
    }
}

void MTextParseInstance::ParseWithParameter(ParameterCode handle, Status whenUnterminated) {
    const StRange rest = Rest();
    // A doubled backslash is stepped over and stays doubled in the parameter. A single one stops
    // the search just as the semicolon does, but then counts as unterminated.
    std::size_t end = rest.find_first_of(L";\\");
    while (end != StRange::npos && rest.substr(end).starts_with(L"\\\\"))
        end = rest.find_first_of(L";\\", end + 2);

    const StRange parameter = Take(end);
    // If nothing was found, the parameter is the rest of the markup and this takes an empty text,
    // which is no semicolon either.
    if (Take(1) == L";") return (this->*handle)(parameter);

    mSender.Abandon(Status::UnexpectedCharacter, parameter);
    mSender.Abandon(whenUnterminated, parameter);
}

void MTextParseInstance::ParseUnicode() {
    constexpr std::size_t kLength = 5;
    const StRange escape = Take(kLength);
    if (!escape.starts_with(L'+')) return mSender.Abandon(Status::UnexpectedCharacter, escape);

    const StRange digits = escape.substr(1);
    // Four digits are required, so the value is at most FFFF and fits a `wchar_t` of 16 bits too.
    if (escape.size() < kLength || std::ranges::any_of(digits, [](wchar_t digit) { return HexChar(digit) < 0; }))
        return mSender.Abandon(Status::InvalidArgument, escape);

    wchar_t character = 0;
    for (const wchar_t digit : digits)
        character = character * 16 + HexChar(digit);
    // The text is a view of a local variable, valid only during this call. `\U+0000` gives an
    // empty text instead of a NUL.
    mSender.Flush(StRange(&character, character != 0), true);
}

void MTextParseInstance::SetAlignment(StRange parameter) {
    // Only the first character counts; anything but 1 or 2, also an empty parameter, gives 0.
    const float share = parameter.starts_with(L'1') ? 0.5f : parameter.starts_with(L'2') ? 1.0f : 0.0f;
    mSender.AddDelta(AdvanceAlignmentStyleParticle({share, Measure::Unit::None, parameter}));
}

void MTextParseInstance::SetIndexedColor(StRange parameter) {
    // Both limits lie just outside the table, so 300 becomes 257 and reads the foreground, as does
    // any negative number from -1 down.
    const int index = int(std::clamp<double>(wtof(parameter), -1, DciColorTable::kSize));
    mSender.AddDelta(FillColorStyleParticle(DciColorTable::Entry(index)));
}

void MTextParseInstance::SetTrueColor(StRange parameter) {
    constexpr double kLargestInteger = 0x1p62;
    const Color number = Color(std::clamp(wtof(parameter), -kLargestInteger, kLargestInteger));
    // The swap drops the alpha, so it is set here. The number 255 is pure red in markup and
    // becomes 0xFF0000.
    mSender.AddDelta(FillColorStyleParticle(kOpaque | SwapRedAndBlue(number)));
}

void MTextParseInstance::SetStrokeFont(StRange parameter) {
    SetFont(parameter, true);
}

void MTextParseInstance::SetTrueTypeFont(StRange parameter) {
    SetFont(parameter, false);
}

void MTextParseInstance::SetFont(StRange parameter, bool isSHX) {
    const StRange face = TakeField(parameter, L'|');
    mSender.AddDelta(TypefaceStyleParticle(isSHX ? face : QEL::Objects::UnPad(face)));
    // Set for both kinds of font, so `\f` undoes an earlier `\F`. Weight, slant, pitch and
    // character set stay as they were unless a field names them.
    mSender.AddDelta(IsSHXStyleParticle(isSHX));

    // Stops at an empty field, which `SetFontField` could not index: "Arial|b1||i1" sets bold and
    // ignores the "i1".
    while (!parameter.empty() && !parameter.starts_with(L'|')) {
        const StRange fromField = parameter;
        if (!SetFontField(TakeField(parameter, L'|'), isSHX)) return mSender.Abandon(Status::UnknownField, fromField);
    }
}

bool MTextParseInstance::SetFontField(StRange field, bool isSHX) {
    // A stroke font takes no field but the character set; `field` must not be empty.
    if (isSHX && field[0] != L'c') return false;

    const StRange value = field.substr(1);
    const bool isOn = value.starts_with(L'1');
    switch (field[0]) {
    case L'b': mSender.AddDelta(FontWeightStyleParticle(isOn ? FontWeight::Bold : FontWeight::Normal)); return true;
    case L'i': mSender.AddDelta(ItalicStyleParticle(isOn)); return true;
    case L'c': mSender.AddDelta(CharacterSetStyleParticle(wtoi(value))); return true;
    case L'p': mSender.AddDelta(PitchFamilyStyleParticle(PitchFamily(wtoi(value)))); return true;
    default: return false;
    }
}

void MTextParseInstance::SetHeight(StRange parameter) {
    const Measure::Unit unit = parameter.ends_with(L'x') ? Measure::Unit::Proportion : Measure::Unit::Absolute;
    const Measure height{GetNumber(parameter), unit, parameter};
    // The height is kept as a cap size, and a multiple looks only at a cap size in force, not at
    // one given by `SizeStyleParticle`.
    mSender.AddDelta(CapSizeStyleParticle(InForce(height, mSender.Run().Style().Find<CapSizeStyleParticle>())));
}

void MTextParseInstance::SetParagraph(StRange parameter) {
    constexpr StRange kFieldsWithoutEffect = L"abilqrt";
    const bool isRelative = parameter.starts_with(L'x');
    if (isRelative) parameter.remove_prefix(1);

    // An empty parameter is one empty field, and so malformed like any other.
    for (bool hasField = true; hasField;) {
        const StRange fromField = parameter;
        const StRange field = TakeField(parameter, L',');
        // The field is shorter than what it was taken from only if a comma followed it. So "i0,"
        // has a second, empty field, which is refused.
        hasField = field.size() < fromField.size();

        if (field.starts_with(L's'))
            SetLineSpacing(field.substr(1), isRelative ? Measure::Unit::Proportion : Measure::Unit::Absolute);
        else if (field.find_first_of(kFieldsWithoutEffect) != 0)
            return mSender.Abandon(Status::UnknownField, fromField);
    }
}

void MTextParseInstance::SetLineSpacing(StRange field, Measure::Unit unit) {
    using enum LineHeightMeasure::Kind;
    // The letters exclude each other, so at most one delta is added; a field that starts with none
    // of them changes nothing.
    for (const auto& [letter, kind] : {std::pair{L'a', AtLeast}, {L'e', Exactly}, {L'm', Multiple}}) {
        if (!field.starts_with(letter)) continue;
        const StRange number = field.substr(1);
        const std::optional<LineHeightMeasure> spacing = mSender.Run().Style().Find<LineHeightStyleParticle>();
        // Only the height of the spacing in force enters the product; its kind gives way to the
        // new one.
        const Measure value =
            InForce({GetNumber(number), unit, number}, spacing ? std::optional(spacing->height) : std::nullopt);
        mSender.AddDelta(LineHeightStyleParticle({value, kind}));
    }
}

void MTextParseInstance::SetOblique(StRange parameter) {
    // Markup gives degrees, the skew takes radians: 45 becomes about 0.785.
    const float radians = float(GetNumber(parameter) * QEL::kPi<double> / 180);
    SetTransform({SkewTransformParticle{radians, 0}, TransformParticleSemantics::Oblique});
}

void MTextParseInstance::SetWidth(StRange parameter) {
    SetTransform({ScaleTransformParticle{GetNumber(parameter), 1}, TransformParticleSemantics::Width});
}

// `\W1;` and `\Q0;` are identities and take the earlier transform of their type away. Other values
// replace it, so widths do not multiply as heights do.
void MTextParseInstance::SetTransform(const TransformParticle& particle) {
    if (particle.IsIdentity())
        mSender.Run().Transform().RemoveSameTypeTransform(particle);
    else
        mSender.Run().Transform().ReplaceTransform(particle);
}

void MTextParseInstance::SetStack(StRange parameter) {
    if (!SendStackedText(mSender, parameter)) mSender.Abandon(Status::InvalidArgument, parameter);
}

void MTextParseInstance::SetTracking(StRange parameter) {
    // Proportional, but not passed through `InForce`: `\T2;\T3;` ends at 3, not 6.
    mSender.AddDelta(TrackingAugmentStyleParticle({GetNumber(parameter), Measure::Unit::Proportion, parameter}));
}

} // namespace RichText::ZOKA
