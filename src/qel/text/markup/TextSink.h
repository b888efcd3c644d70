#pragma once

#include <qel/text/model/CommonFullText.h>
#include <qel/text/richtext/TextEnvironment.h>

namespace QEL::Text {

/// The name of the generator of `TextSink`.
inline constexpr ZOKA::StRange kTextSinkName = L"QELTEXT";

/// Builds the runs, lines and paragraphs of a full text from parsed markup. Every run carries a change for each
/// property that the markup has set for it. Stacked text is set in line.
class TextSink final : public ZOKA::ISink {
public:
    explicit TextSink(ZOKA::IGenerator& generator) : ISink(generator) {}

    /// Before the parse: the unparsed text to fill, whose runs will borrow from the markup.
    void FullText(CommonFullText* text) { mText = text; }
    /// Where and why the last parse was abandoned, for a report; empty when it was not.
    const std::wstring& Failure() const { return mFailure; }

private:
    void OnInitialize(ZOKA::IEnvironment&) override;
    ZOKA::Status OnTextRun(ZOKA::ITextRun& source, ZOKA::IEnvironment&) override;
    void OnAbandon(const ZOKA::IAbandonment& abandonment, ZOKA::IEnvironment&) override;
    void OnTerminate(ZOKA::IEnvironment&) override;

    void HandleStructure(std::size_t depth);
    /// Adds the characters to the line's last run when they have its style and follow it.
    void AddTextRun(ZOKA::ITextRun& source);
    bool IsContinuedBy(const ATextRun& previous, const ATextRun& run) const;
    void HandleParticle(const ZOKA::StyleParticle& particle, ATextRun& run);
    void HandleCapSize(ZOKA::IStyleChange& style, ATextRun& run);
    void HandleLineHeight(ZOKA::IStyleChange& style);
    void HandleTransform(const ZOKA::ITransform& transform, ATextRun& run);
    void HandleLocation(const ZOKA::ILocation& location);
    void StartParagraph();
    /// Gives the last paragraph the style in force, shared with the paragraph before when that has the same.
    void EndParagraph();
    /// Applies to the style in force too.
    void Change(ATextRun& run, StyleChangeDescriptor change);

    CommonFullText* mText = nullptr;
    std::wstring mFailure;
    TextStyle mStyle;
    ParagraphStyle mParagraphStyle;
    /// The style that the last paragraph was given.
    std::shared_ptr<const ParagraphStyle> mGivenParagraphStyle;
    /// For each open group, the style that was in force outside it.
    std::vector<StyleKey> mOuterStyles;
};

} // namespace QEL::Text
