#pragma once

#include <qel/text/model/TextStatus.h>

namespace RichText::ZOKA {
class IParser;
}

namespace QEL::Text {

class CommonFullText;

/// Makes the runs, lines and paragraphs of a full text from its string, and gives it a column if it has none.
class QELMarkupParser {
public:
    QELMarkupParser() = delete;

    /// Malformed markup is reported, and leaves the text unparsed.
    static ETextStatus ParseInternalRepresentation(CommonFullText& text, RichText::ZOKA::IParser& parser);
    /// One line of one run: the string as it stands.
    static ETextStatus ParsePlainText(CommonFullText& text);

private:
    /// Lets each line end as the next begins.
    static void PostProcess(CommonFullText& text);
};

} // namespace QEL::Text
