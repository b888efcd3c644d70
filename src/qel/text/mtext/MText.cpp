#include <qel/text/mtext/MText.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/text/mtext/DciColorTable.h>
#include <qel/text/mtext/MTextParseInstance.h>

#include <cstdio>

namespace RichText::ZOKA {

using QEL::Objects::Format;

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

/// Restates the whole font that is in force.
void ProcessFontChange(const IStyleChange& style) {
    const bool bold = style.Find<FontWeightStyleParticle>() >= FontWeight::Bold;
    const bool italic = style.Find<ItalicStyleParticle>().value_or(false);
    const PitchFamily pitch =
        style.Find<PitchFamilyStyleParticle>().value_or(PitchFamily::Variable | PitchFamily::Roman);
    Write(Format(L"\\f%s|b%d|i%d|p%d|c%d;", style.Find<TypefaceStyleParticle>().value_or(StRange()), int(bold),
                 int(italic), int(pitch), style.Find<CharacterSetStyleParticle>().value_or(0)));
}

void ProcessHeightChange(const Measure& height) {
    constexpr float kPointsPerUnit = 72;
    switch (height.unit) {
    case Measure::Unit::Absolute: return Write(Format(L"\\H%f;", height.value));
    case Measure::Unit::Points: return Write(Format(L"\\H%f;", height.value / kPointsPerUnit));
    case Measure::Unit::TextHeight:
    case Measure::Unit::Proportion: return Write(Format(L"\\H%fx;", height.value));
    default: return Write(L"\\H;");
    }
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

Status MTextSink::OnTextRun(ITextRun& run, IEnvironment&) {
    ProcessStyleChanges(run.Style());
    Write(IsUnexpandedReference(run.Style()) ? StRange(Format(L"%%<%s>%%", run.Contents())) : run.Contents());
    return Status::Ok;
}

void MTextSink::ProcessStyleChanges(const IStyleChange& style) {
    bool fontWritten = false;
    for (const StyleParticle& delta : style.Deltas()) {
        switch (delta.Type()) {
        case TypefaceStyleParticle::kType:
        case PitchFamilyStyleParticle::kType:
        case CharacterSetStyleParticle::kType:
        case FontWeightStyleParticle::kType:
            if (!std::exchange(fontWritten, true)) ProcessFontChange(style);
            break;
        case FillColorStyleParticle::kType: ProcessColorChange(delta.As<FillColorStyleParticle>()); break;
        case SizeStyleParticle::kType: ProcessHeightChange(delta.As<SizeStyleParticle>()); break;
        case CapSizeStyleParticle::kType: ProcessHeightChange(delta.As<CapSizeStyleParticle>()); break;
        default: break;
        }
    }
}

void MTextSink::ProcessColorChange(Color color) {
    const Color rgb = color & 0xFFFFFF;
    if (std::exchange(mColor, rgb) == rgb) return;

    const int index = DciColorTable::RgbToDci(rgb);
    Write(index >= 0 ? Format(L"\\C%d;", index) : Format(L"\\c%d;", int(SwapRedAndBlue(rgb))));
}

} // namespace RichText::ZOKA
