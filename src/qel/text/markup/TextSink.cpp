/*
 * Builds a text's runs, lines and paragraphs from the events of a markup parser. For each run it
 * returns to the style of the group depth, records the style changes on a new run while keeping
 * the current style in step, and then carries out the break that follows. OnInitialize resets what
 * is carried between runs, OnTerminate closes the last paragraph, and OnAbandon turns a failure
 * into a message for the caller. The text must be set beforehand, or the first run abandons the
 * parse.
 */
#include <qel/text/markup/TextSink.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/text/metrics/TextUtilities.h>
#include <qel/text/model/StyleKeys.h>

namespace QEL::Text {
namespace {

using Unit = ZOKA::Measure::Unit;

class TextGenerator final : public ZOKA::IGenerator {
public:
    ZOKA::StRange Name() const override { return kTextSinkName; }
    ZOKA::StRange Description() const override {
        return L"Convert to QEL text intermediate structure.\nVersion: 1.0\nParser: Unsupport\nSink: Support\n";
    }
    std::unique_ptr<ZOKA::ISink> CreateSink() override { return std::make_unique<TextSink>(*this); }
};

// Nothing here refers to this object by its variable: the markup parser asks ZOKA for a generator
// of its name. Being static, it outlives the parses that create sinks from it.
TextGenerator LongLiveQELZOKA;

// One value holds both pitch and family, so each conversion masks out its own part before
// comparing. What has no counterpart becomes the default.
EFontPitch ZOKAPitch2TSPitch(ZOKA::PitchFamily value) {
    switch (value & ZOKA::PitchFamily::PitchMask) {
    case ZOKA::PitchFamily::Fixed: return EFontPitch::Fixed;
    case ZOKA::PitchFamily::Variable: return EFontPitch::Variable;
    default: return EFontPitch::Default;
    }
}

EFontFamily ZOKAFamily2TSFamily(ZOKA::PitchFamily value) {
    switch (value & ZOKA::PitchFamily::FamilyMask) {
    case ZOKA::PitchFamily::Modern: return EFontFamily::Modern;
    case ZOKA::PitchFamily::Roman: return EFontFamily::Roman;
    case ZOKA::PitchFamily::Swiss: return EFontFamily::Swiss;
    case ZOKA::PitchFamily::Script: return EFontFamily::Script;
    case ZOKA::PitchFamily::Decorative: return EFontFamily::Decorative;
    default: return EFontFamily::Any;
    }
}

// The lowest three bytes come out from high to low, and the top byte goes last: 0xFF800000 gives
// about (0.5, 0, 0, 1).
vec4f Unpack(ZOKA::Color color) {
    const auto channel = [&](int shift) { return float(color >> shift & 0xFF) / 255; };
    return {channel(16), channel(8), channel(0), channel(24)};
}

// The text's style knows such a line only as on or off, so every kind but None counts as on.
template <class Particle>
bool IsDrawn(const ZOKA::StyleParticle& line) {
    return line.As<Particle>() != ZOKA::TextLine::None;
}

/// As much of a text as a report shows.
std::wstring Excerpt(ZOKA::StRange text) {
    constexpr std::size_t kLongest = 40;
    return text.size() <= kLongest ? std::wstring(text) : std::wstring(text.substr(0, kLongest)) + L"...";
}

} // namespace

void TextSink::OnInitialize(ZOKA::IEnvironment&) {
    mFailure.clear();
    if (!mText) return;
    // Runs record changes against the text's own style, so the current style starts from that.
    mStyle = StyleOf(mText->mStyleKey);
    mParagraphStyle = mText->mDefaultParagraphStyle;
    mGivenParagraphStyle.reset();
    mOuterStyles.clear();
}

ZOKA::Status TextSink::OnTextRun(ZOKA::ITextRun& source, ZOKA::IEnvironment&) {
    if (!mText) return ZOKA::Status::Abandoned;
    if (mText->Lines().empty()) mText->AddLine(TextLineBreak::TextStart);

    // Comes before the run is built, so that its changes apply to the style of its own group and
    // not to that of a group just left.
    HandleStructure(source.Structure().Depth());
    // An empty run is worth keeping only to give an empty line its height. So a line's last run tells whether it is
    // empty, without a walk that would make many empty groups quadratic.
    const ATextRun* const last = mText->Lines().back()->mLastRun;
    if (!source.Contents().empty() || !last || last->Length() == 0) AddTextRun(source);
    // Comes after the run, because a break opens the line for what follows it.
    HandleLocation(source.Location());
    return ZOKA::Status::Ok;
}

void TextSink::OnAbandon(const ZOKA::IAbandonment& abandonment, ZOKA::IEnvironment&) {
    const ZOKA::StRange markup = abandonment.Markup();
    const ZOKA::StRange position = abandonment.Position();
    // Comparing pointers into different strings with the plain operator has no specified result;
    // std::less_equal orders them all.
    const std::less_equal<const wchar_t*> notAfter;
    // The position may be null or point outside the markup. Then no line or column can be told,
    // and the position's own text is reported.
    const bool isInMarkup = position.data() && notAfter(markup.data(), position.data()) &&
                            notAfter(position.data() + position.size(), markup.data() + markup.size());
    // The position tells what was wrong, the rest of the markup where: that is shown only as far as a report holds.
    const ZOKA::StRange rest = isInMarkup ? markup.substr(std::size_t(position.data() - markup.data())) : position;

    if (abandonment.Reason() == ZOKA::Status::Abandoned)
        DumpInformation(Format(L"Sink Error: %s\n", Excerpt(rest)));
    else
        DumpInformation(Format(L"Parser Error: %s\nError code: %d\n", Excerpt(rest), int(abandonment.Reason())));

    // The message that remains when the place is unknown; otherwise it goes into the longer one
    // below.
    mFailure = Format(L"code 0x%08x", unsigned(abandonment.Reason()));
    if (!isInMarkup) return;
    const ZOKA::StRange before = markup.substr(0, std::size_t(position.data() - markup.data()));
    const std::size_t lineStart = before.rfind(L'\n') + 1; // 0 without a newline
    mFailure = Format(L"at line %d, column %d (%s): \"%s\"", int(std::ranges::count(before, L'\n')) + 1,
                      int(before.size() - lineStart) + 1, mFailure, Excerpt(position));
}

void TextSink::OnTerminate(ZOKA::IEnvironment&) {
    // A text without a paragraph break has no paragraphs, and EndParagraph needs a last one.
    if (mText && !mText->Paragraphs().empty()) EndParagraph();
    mGivenParagraphStyle.reset();
}

void TextSink::HandleStructure(std::size_t depth) {
    // Entry d holds the style to return to at depth d. Going from depth 0 to 2 stores the current
    // style in entries 0 and 1; coming back to 1 restores entry 1 and keeps entry 0. Only the
    // character style is restored, while the paragraph style carries on across groups.
    if (depth > mOuterStyles.size()) {
        mOuterStyles.resize(depth, KeyOf(mStyle));
    } else if (depth < mOuterStyles.size()) {
        mStyle = StyleOf(mOuterStyles[depth]);
        mOuterStyles.resize(depth);
    }
}

void TextSink::Change(ATextRun& run, StyleChangeDescriptor change) {
    // Applied first, since the move below leaves `change` spent. Both steps are needed: later runs
    // and the size conversions build on the current style.
    change.ApplyTo(mStyle);
    run.AddTextStyleChange(std::move(change));
}

void TextSink::AddTextRun(ZOKA::ITextRun& source) {
    std::unique_ptr<ATextRun> run =
        source.IsLiteral() ? ATextRun::Owning(source.Contents()) : std::make_unique<ATextRun>(source.Contents());
    for (const ZOKA::StyleParticle& particle : source.Style().Description())
        HandleParticle(particle, *run);
    HandleLineHeight(source.Style());
    // Must follow the particles: the conversion between cap height and height uses the current
    // style, which by now has the run's own typeface.
    HandleCapSize(source.Style(), *run);
    HandleTransform(source.Transform(), *run);

    TextLine& line = *mText->Lines().back();
    if (ATextRun* previous = line.mLastRun; previous && IsContinuedBy(*previous, *run)) {
        // The new run is then discarded. The style changes it made to `mStyle` do no harm, as both
        // runs have the same style.
        previous->AppendText(run->Text());
        line.mLastEnd = previous->Length();
    } else {
        line.AddTextRun(mText->Runs().Append(std::move(run)));
    }
}

/// Escapes, fields and groups that change nothing end runs of the markup. Each would cost a run with its metrics and
/// glyphs, so a markup of many would take many times its size.
bool TextSink::IsContinuedBy(const ATextRun& previous, const ATextRun& run) const {
    // Text can be appended only to the last run of the whole text. Empty runs are left out of
    // this, since they stand for the height of an empty line.
    return &previous == mText->Runs().Last() && previous.Length() > 0 && run.Length() > 0 && run.HasStyleOf(previous);
}

void TextSink::HandleParticle(const ZOKA::StyleParticle& particle, ATextRun& run) {
    using namespace ZOKA;
    switch (particle.Type()) {
    case TypefaceStyleParticle::kType:
        return Change(run, TypefaceChangeDescriptor(TextString(particle.As<TypefaceStyleParticle>())));
    case IsSHXStyleParticle::kType: return Change(run, IsSHXChangeDescriptor(particle.As<IsSHXStyleParticle>()));
    case PitchFamilyStyleParticle::kType:
        // One particle carries two properties and so makes two changes.
        Change(run, PitchChangeDescriptor(ZOKAPitch2TSPitch(particle.As<PitchFamilyStyleParticle>())));
        return Change(run, FamilyChangeDescriptor(ZOKAFamily2TSFamily(particle.As<PitchFamilyStyleParticle>())));
    case CharacterSetStyleParticle::kType:
        return Change(run, CharsetChangeDescriptor(ECharSet(particle.As<CharacterSetStyleParticle>())));
    case ItalicStyleParticle::kType: return Change(run, ItalicChangeDescriptor(particle.As<ItalicStyleParticle>()));
    case FontWeightStyleParticle::kType:
        return Change(run, WeightChangeDescriptor(int(particle.As<FontWeightStyleParticle>())));
    case UnderlineStyleParticle::kType:
        return Change(run, UnderlineChangeDescriptor(IsDrawn<UnderlineStyleParticle>(particle)));
    case OverlineStyleParticle::kType:
        return Change(run, OverlineChangeDescriptor(IsDrawn<OverlineStyleParticle>(particle)));
    case StrikethroughStyleParticle::kType:
        return Change(run, StrikethroughChangeDescriptor(IsDrawn<StrikethroughStyleParticle>(particle)));
    case TrackingAugmentStyleParticle::kType:
        return Change(run, CharacterSpaceChangeDescriptor(particle.As<TrackingAugmentStyleParticle>().value));
    case FillColorStyleParticle::kType:
        return Change(run, ColorChangeDescriptor(Unpack(particle.As<FillColorStyleParticle>())));
    case BackgroundColorStyleParticle::kType:
        return Change(run, BackgroundColorChangeDescriptor(Unpack(particle.As<BackgroundColorStyleParticle>())));
    // Cap size and line height end up here too; they have handlers of their own, because relative
    // values must be worked out and written back.
    default: return;
    }
}

// A relative value is written back as an absolute one, so that the group's later runs do not multiply again.

void TextSink::HandleCapSize(ZOKA::IStyleChange& style, ATextRun& run) {
    const std::optional<ZOKA::Measure> size = style.Find<ZOKA::CapSizeStyleParticle>();
    if (!size) return;

    float height = size->value;
    if (size->unit == Unit::Proportion) {
        // A proportion refers to the current height: 0.5 of 10 gives 5. The particle holds cap
        // heights, so 5 is converted before it is written back, and the next run of the group
        // finds an absolute size.
        height *= mStyle.Height;
        float capHeight = height;
        TextUtilities::HeightToCapHeight(mStyle, height, capHeight);
        style.AddToDescription(ZOKA::CapSizeStyleParticle({capHeight, Unit::Absolute}));
    } else {
        // An absolute size is a cap height, while the style keeps the full height.
        TextUtilities::CapHeightToHeight(mStyle, size->value, height);
    }
    Change(run, HeightChangeDescriptor(height));
}

// The paragraph takes its style when it ends, so the last line height met in it governs all its
// lines, and later paragraphs inherit it.
void TextSink::HandleLineHeight(ZOKA::IStyleChange& style) {
    std::optional<ZOKA::LineHeightMeasure> line = style.Find<ZOKA::LineHeightStyleParticle>();
    if (!line) return;

    switch (line->kind) {
        using enum ZOKA::LineHeightMeasure::Kind;
    case Exactly: mParagraphStyle.LineSpacingStyle = ELineSpacingStyle::Exactly; break;
    case AtLeast: mParagraphStyle.LineSpacingStyle = ELineSpacingStyle::AtLeast; break;
    case Multiple: mParagraphStyle.LineSpacingStyle = ELineSpacingStyle::Multiple; break;
    }

    if (line->height.unit == Unit::Proportion) {
        // A proportion of 1.5 on a spacing of 2 becomes an absolute 3. Left relative, it would
        // make 4.5 of it at the group's next run.
        line->height = {line->height.value * mParagraphStyle.LineSpacing, Unit::Absolute};
        style.AddToDescription(ZOKA::LineHeightStyleParticle(*line));
    }
    mParagraphStyle.LineSpacing = line->height.value;
}

void TextSink::HandleTransform(const ZOKA::ITransform& transform, ATextRun& run) {
    for (const ZOKA::TransformParticle& particle : transform.Description()) {
        const auto* skew = std::get_if<ZOKA::SkewTransformParticle>(&particle.value);
        // The semantics are checked as well as the kind, so a skew or scale meant for something
        // else is passed over. The angle changes from radians to degrees: a sixth of pi becomes
        // 30.
        if (skew && particle.semantics == ZOKA::TransformParticleSemantics::Oblique)
            Change(run, ObliqueAngleChangeDescriptor(180 * skew->skewX / kPi<float>));

        const auto* scale = std::get_if<ZOKA::ScaleTransformParticle>(&particle.value);
        if (scale && particle.semantics == ZOKA::TransformParticleSemantics::Width)
            Change(run, WidthChangeDescriptor(scale->scaleX));
    }
}

void TextSink::HandleLocation(const ZOKA::ILocation& location) {
    // Only the break's own bit counts: those of stacked text may come with it.
    if (HasAny(location.Semantics(), ZOKA::LocationSemantics::ParagraphBreak)) {
        // Each line break among the operations starts a paragraph, so two of them leave an empty
        // paragraph in between.
        for (const ZOKA::LocationParticle& operation : location.Operations())
            if (operation.Type() == ZOKA::LocationParticleType::LineBreak) StartParagraph();
    } else if (HasAny(location.Semantics(), ZOKA::LocationSemantics::LineBreak)) {
        mText->AddLine(TextLineBreak::HardBreak);
    } else if (HasAny(location.Semantics(), ZOKA::LocationSemantics::ColumnBreak)) {
        mText->AddLine(TextLineBreak::ColumnBreak);
    }
}

void TextSink::StartParagraph() {
    std::vector<TextParagraph>& paragraphs = mText->Paragraphs();
    if (paragraphs.empty()) {
        paragraphs.emplace_back().mLineCount = mText->TextLineCount();
        mText->GetLine(0)->mParagraphStart = true;
    }

    // Must come before the new paragraph is added, because it gives its style to the last one in
    // the list.
    EndParagraph();
    paragraphs.emplace_back();
    mText->AddLine(TextLineBreak::HardBreak, true);
}

void TextSink::EndParagraph() {
    // Successive paragraphs of equal style share one object, and a new one is made only when the
    // style differs. It is a copy, so later changes to `mParagraphStyle` do not reach paragraphs
    // already closed.
    if (!mGivenParagraphStyle || !(*mGivenParagraphStyle == mParagraphStyle))
        mGivenParagraphStyle = std::make_shared<const ParagraphStyle>(mParagraphStyle);
    mText->Paragraphs().back().mStyle = mGivenParagraphStyle;
}

} // namespace QEL::Text
