/*
 * Turns a text's string into runs, lines and paragraphs, either through a markup parser that feeds
 * a TextSink, or as one run for plain text. Both ways drop an earlier parse first and end in
 * PostProcess, which alone marks the text as parsed here.
 */
#include <qel/text/markup/QELMarkupParser.h>

#include <qel/platform/objects/system/ObjModel.h>
#include <qel/text/markup/TextSink.h>

namespace QEL::Text {

ETextStatus QELMarkupParser::ParseInternalRepresentation(CommonFullText& text, ZOKA::IParser& parser) {
    text.InvalidParse();
    text.AddInitialColumn();

    ZOKA::IGenerator* const generator = ZOKA::BigBang().GetGenerator(kTextSinkName);
    const std::unique_ptr<ZOKA::ISink> sink = generator ? generator->CreateSink() : nullptr;
    // A missing generator leaves a null pointer, which the cast passes on, so that case and a sink
    // of another type end in the same report.
    auto* const textSink = dynamic_cast<TextSink*>(sink.get());
    if (!textSink) {
        ObjModel::Error(L"Error in QELMarkupParser::ParseInternalRepresentation: parser generation failure.");
        return ETextStatus::Failure;
    }

    textSink->FullText(&text);
    ZOKA::EmptyStyleTable styles;
    TextAmbient ambient;
    TextEnvironment environment(textSink, &styles, ZOKA::kOpaque, &ambient);
    if (Failed(parser.Parse(text.String(), environment))) {
        // The sink may have added runs and lines before the parser gave up; these are dropped.
        text.InvalidParse();
        text.MarkRefused();
        ObjModel::Error(L"Error in QELMarkupParser::ParseInternalRepresentation: parsing failure.",
                        textSink->Failure());
        return ETextStatus::Failure;
    }

    PostProcess(text);
    return ETextStatus::Success;
}

ETextStatus QELMarkupParser::ParsePlainText(CommonFullText& text) {
    text.InvalidParse();
    text.AddInitialColumn();

    TextLine& line = text.AddLine(TextLineBreak::TextStart);
    line.AddTextRun(text.Runs().Append(std::make_unique<ATextRun>(text.String())));
    text.Blocks().front().AddLine(line, 0, {});

    PostProcess(text);
    return ETextStatus::Success;
}

void QELMarkupParser::PostProcess(CommonFullText& text) {
    for (unsigned i = 0; i < text.TextLineCount(); ++i) {
        const TextLine* next = text.GetLine(i + 1);
        // Relies on GetLine answering null past the last line. That line ends the text, and does
        // not count as a paragraph's end.
        text.GetLine(i)->mEndBreak = next ? next->mStartBreak : TextLineBreak::TextEnd;
        text.GetLine(i)->mParagraphEnd = next && next->mParagraphStart;
    }
    text.MarkParsed();
}

} // namespace QEL::Text
