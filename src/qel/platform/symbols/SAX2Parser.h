#pragma once

#include <qel/platform/symbols/SymbolDefinition.h>

#include <optional>
#include <string_view>

namespace QEL::Symbols {

/// Reads symbol definitions in the format of docs/symbols.md. It refuses a document type declaration, so it expands no
/// entity and opens no file but the one it is given. It reports nothing. One thread at a time uses a parser.
class SAX2Parser {
public:
    /// A file on disk, or a built-in one.
    void ParseFile(std::wstring_view path);
    /// In the encoding that the text declares; UTF-8 if it declares none.
    void ParseString(std::string_view text);
    /// A declared encoding is ignored.
    void ParseString(std::wstring_view text);

    bool GetSucceeded() const { return mDefinition.has_value(); }
    /// Why the last parse failed, such as `line 3: <Polyline> needs "points"`.
    const std::string& GetErrorMessage() const { return mError; }

    /// Hands over the result of the last parse.
    std::optional<SymbolDefinition> DetachSymbolDefinition();

private:
    void Parse(std::string_view bytes, bool isUTF8);

    std::optional<SymbolDefinition> mDefinition;
    std::string mError;
};

} // namespace QEL::Symbols
