#pragma once

#include <qel/text/richtext/Interfaces.h>

/// MText: plain characters mixed with backslash codes, groups in braces, percent codes and fields.
namespace RichText::ZOKA {

/// The name of the generator of `MTextParser` and `MTextSink`.
inline constexpr StRange kMTextName = L"TEXT_MTEXT";

/// Reads up to the markup's end or its first NUL; groups may nest to any depth. Keeps nothing between parses.
class MTextParser final : public IParser {
public:
    explicit MTextParser(IGenerator& generator) : mGenerator(generator) {}

    /// `Abandoned` for malformed markup and when the sink refuses a run; the sink has then been told why.
    Status Parse(StRange markup, IEnvironment& environment) override;
    IGenerator& GetGenerator() const override { return mGenerator; }

private:
    IGenerator& mGenerator;
};

/// Writes runs to standard output as MText, in UTF-8: fonts, colours, heights and the characters, which it does not
/// escape. It writes no other code.
class MTextSink final : public ISink {
public:
    explicit MTextSink(IGenerator& generator) : ISink(generator) {}

private:
    void OnInitialize(IEnvironment&) override { mColor.reset(); }
    Status OnTextRun(ITextRun& run, IEnvironment&) override;

    void ProcessStyleChanges(const IStyleChange& style);
    void ProcessColorChange(Color color);

    /// The last one written, without alpha.
    std::optional<Color> mColor;
};

} // namespace RichText::ZOKA
