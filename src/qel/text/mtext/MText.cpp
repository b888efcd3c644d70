#include <qel/text/mtext/MText.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/text/mtext/DciColorTable.h>
#include <qel/text/mtext/MTextParseInstance.h>

#include <cstdio>

namespace RichText::ZOKA {

using QEL::Objects::Format;
using QEL::Objects::HasAny;
using QEL::Objects::KString;

namespace {

class MTextGenerator final : public IGenerator {
public:
    StRange Name() const override { return kMTextName; }
    StRange Description() const override { return L"MTEXT RichText::ZOKA::IParser v1.0"; }
    std::unique_ptr<IParser> CreateParser() override { return std::make_unique<MTextParser>(*this); }
    std::unique_ptr<ISink> CreateSink() override { return std::make_unique<MTextSink>(*this); }
};

MTextGenerator LongLiveMText;

void Write(StRange text) {
    const std::string bytes = QEL::Objects::ToUTF8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

/// The unit of a written height: 72 points to a text unit, and a multiple stays one.
KString HeightCode(const Measure& height) {
    constexpr float kPointsPerUnit = 72;
    switch (height.unit) {
    case Measure::Unit::Absolute: return Format(L"\\H%f;", height.value);
    case Measure::Unit::Points: return Format(L"\\H%f;", height.value / kPointsPerUnit);
    case Measure::Unit::TextHeight:
    case Measure::Unit::Proportion: return Format(L"\\H%fx;", height.value);
    default: return {};
    }
}

/// Characters that would not read back as themselves: surrogates, which UTF-8 holds none of alone, and the line ends,
/// which the parser reads as breaks.
bool IsWrittenByNumber(wchar_t character) {
    return (character >= 0xD800 && character <= 0xDFFF) || character == L'\n' || character == L'\r';
}

/// Characters that the parser would read as the start of a code or a group.
bool IsEscapedWithBackslash(wchar_t character) {
    return character == L'\\' || character == L'{' || character == L'}';
}

bool IsUnexpandedReference(const IStyleChange& style) {
    return style.Find<ReferenceExpansionStyleParticle>() == ReferenceExpansion::Unexpanded;
}

} // namespace

Status MTextParser::Parse(StRange markup, IEnvironment& environment) {
    ISink* const sink = environment.Sink();
    if (!sink) return Status::InvalidArgument;
    if (const Status status = sink->Initialize(environment); Failed(status)) return status;

    const Status status = MTextParseInstance(markup, environment).Parse();
    sink->Terminate(environment);
    return status;
}

void MTextSink::OnInitialize(IEnvironment&) {
    mWritten = {};
    mOuter.clear();
    mPercents.clear();
}

Status MTextSink::OnTextRun(ITextRun& run, IEnvironment&) {
    ProcessGroups(std::size_t(run.Structure().Depth()));
    // A run without characters may carry changes that the next one keeps, or that the parser dropped from the deltas
    // while the description kept them: so the style in force is written with the characters it applies to.
    if (!run.Contents().empty()) {
        ProcessStyleChanges(run.Style());
        if (IsUnexpandedReference(run.Style()))
            WriteCode(Format(L"%%<%s>%%", run.Contents()));
        else
            WriteContents(run.Contents());
    }
    ProcessBreak(run.Location().Semantics());
    return Status::Ok;
}

void MTextSink::OnTerminate(IEnvironment&) {
    ProcessGroups(0);
}

void MTextSink::ProcessGroups(std::size_t depth) {
    for (; mOuter.size() < depth; mOuter.push_back(mWritten))
        WriteCode(L"{");
    for (; mOuter.size() > depth; mOuter.pop_back()) {
        WriteCode(L"}");
        mWritten = mOuter.back();
    }
}

/// A break comes after the run's characters. Only the break's own bit counts: those of stacked text may come with it.
void MTextSink::ProcessBreak(LocationSemantics semantics) {
    if (HasAny(semantics, LocationSemantics::ParagraphBreak))
        WriteCode(L"\\P");
    else if (HasAny(semantics, LocationSemantics::LineBreak))
        WriteCode(L"\n");
    else if (HasAny(semantics, LocationSemantics::ColumnBreak))
        WriteCode(L"\\N");
}

void MTextSink::ProcessStyleChanges(const IStyleDescription& style) {
    if (const std::optional<StRange> face = style.Find<TypefaceStyleParticle>()) ProcessFontChange(*face, style);
    if (const std::optional<Color> color = style.Find<FillColorStyleParticle>()) ProcessColorChange(*color);
    std::optional<Measure> height = style.Find<CapSizeStyleParticle>();
    if (!height) height = style.Find<SizeStyleParticle>();
    if (height) ProcessHeightChange(*height);
}

/// Restates the whole font that is in force.
void MTextSink::ProcessFontChange(StRange face, const IStyleDescription& style) {
    const Font font{.face = face,
                    .isSHX = style.Find<IsSHXStyleParticle>().value_or(false),
                    .bold = style.Find<FontWeightStyleParticle>() >= FontWeight::Bold,
                    .italic = style.Find<ItalicStyleParticle>().value_or(false),
                    .pitch =
                        style.Find<PitchFamilyStyleParticle>().value_or(PitchFamily::Variable | PitchFamily::Roman),
                    .characterSet = style.Find<CharacterSetStyleParticle>()};
    if (std::exchange(mWritten.font, font) == font) return;

    if (font.isSHX) {
        const KString characterSet = font.characterSet ? Format(L"|c%d", *font.characterSet) : KString();
        return WriteCode(Format(L"\\F%s%s;", font.face, characterSet));
    }
    WriteCode(Format(L"\\f%s|b%d|i%d|p%d|c%d;", font.face, int(font.bold), int(font.italic), int(font.pitch),
                     font.characterSet.value_or(0)));
}

void MTextSink::ProcessColorChange(Color color) {
    const Color rgb = color & 0xFFFFFF;
    if (std::exchange(mWritten.color, rgb) == rgb) return;

    const int index = DciColorTable::RgbToDci(rgb);
    WriteCode(index >= 0 ? Format(L"\\C%d;", index) : Format(L"\\c%d;", int(SwapRedAndBlue(rgb))));
}

void MTextSink::ProcessHeightChange(const Measure& height) {
    const std::optional<Measure> previous = std::exchange(mWritten.height, height);
    if (previous == height) return;

    // The parser multiplies a multiple by the one written before it.
    const bool isMultipleOfPrevious = height.unit == Measure::Unit::Proportion && previous &&
                                      previous->unit == Measure::Unit::Proportion && previous->value != 0;
    WriteCode(HeightCode(isMultipleOfPrevious ? Measure{height.value / previous->value, height.unit} : height));
}

void MTextSink::WriteCode(StRange code) {
    Write(code);
    mPercents.clear();
}

/// Backslashes and braces are escaped, line ends and surrogates written by their numbers. A "%" is a code only with
/// what follows it, which may be in a later run: so the character that would make one with the percent signs written
/// just before is written by its number.
void MTextSink::WriteContents(StRange contents) {
    std::wstring text;
    for (const wchar_t character : contents) {
        const bool makesPercentCode =
            (!mPercents.empty() && character == L'<') ||
            (mPercents == L"%%" && !MTextParseInstance::PercentSymbol(StRange(&character, 1)).empty());
        if (IsWrittenByNumber(character) || makesPercentCode) {
            text += Format(L"\\U+%04X", unsigned(character));
            mPercents.clear();
        } else if (IsEscapedWithBackslash(character)) {
            text += {L'\\', character};
            mPercents.clear();
        } else {
            mPercents = character == L'%' ? (mPercents.empty() ? L"%" : L"%%") : L"";
            text += character;
        }
    }
    Write(text);
}

} // namespace RichText::ZOKA
