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

/// Writes runs to standard output as MText, in UTF-8: their groups, the font, colour and height in force where they
/// change, the characters, escaped so that they read back as themselves, and the line, paragraph and column breaks.
/// It writes no other code.
class MTextSink final : public ISink {
public:
    explicit MTextSink(IGenerator& generator) : ISink(generator) {}

private:
    /// What a font code sets.
    struct Font {
        StRange face;
        bool isSHX = false, bold = false, italic = false;
        PitchFamily pitch{};
        std::optional<std::int32_t> characterSet;
        bool operator==(const Font&) const = default;
    };

    /// What has been written, as far as the next run depends on it.
    struct Written {
        std::optional<Font> font;
        /// Without alpha.
        std::optional<Color> color;
        std::optional<Measure> height;
    };

    void OnInitialize(IEnvironment&) override;
    Status OnTextRun(ITextRun& run, IEnvironment&) override;
    /// Closes the groups left open by an abandoned parse.
    void OnTerminate(IEnvironment&) override;

    void ProcessGroups(std::size_t depth);
    void ProcessBreak(LocationSemantics semantics);
    void ProcessStyleChanges(const IStyleDescription& style);
    void ProcessFontChange(StRange face, const IStyleDescription& style);
    void ProcessColorChange(Color color);
    void ProcessHeightChange(const Measure& height);
    void WriteCode(StRange code);
    void WriteContents(StRange contents);

    /// The parse starts from none.
    Written mWritten;
    /// What was written outside each open group, in force again once it closes.
    std::vector<Written> mOuter;
    /// The percent signs that end what was written since the last code, as far as they may still begin a percent code:
    /// "", "%" or "%%".
    std::wstring mPercents;
};

} // namespace RichText::ZOKA
