/*
 * Forwards to the inner parser and changes only the form of arguments and results.
 */
#include <qel/platform/symbols/QrmParser.h>

#include <qel/platform/objects/strings/KString.h>

namespace QrmParser {
void SAX2Parser::ParseFile(const std::string& path) {
    mParser.ParseFile(QEL::Objects::FromUTF8(path));
}

void SAX2Parser::ParseString(const char* text, std::size_t length) {
    if (text) return mParser.ParseString(std::string_view(text, length));

    // Null is still parsed, as an empty text, so that the outcome of an earlier parse is replaced.
    mParser.ParseString(std::string_view());
}

void SAX2Parser::ParseString(const wchar_t* text, std::size_t length) {
    if (text) return mParser.ParseString(std::wstring_view(text, length));

    mParser.ParseString(std::wstring_view());
}

QrmModel::SymbolDefinition* SAX2Parser::DetachSymbolDefinition() {
    std::optional<QrmModel::SymbolDefinition> definition = mParser.DetachSymbolDefinition();
    // The inner parser has given its result up by now, so a second call returns null.
    return definition ? new QrmModel::SymbolDefinition(std::move(*definition)) : nullptr;
}

} // namespace QrmParser
