#pragma once

// The symbol-definition reader in the form that callers of the symbol library name: narrow paths, texts with their
// length, and the definition handed over as a pointer that the caller owns.

#include <qel/platform/symbols/QrmModel.h>
#include <qel/platform/symbols/SAX2Parser.h>

#include <cstddef>
#include <string>

namespace QrmParser {

/// Reads with `QEL::Symbols::SAX2Parser`, whose refusals and messages it keeps. One thread at a time uses a parser.
class SAX2Parser {
public:
    /// A path in UTF-8: a file on disk, or a built-in one.
    void ParseFile(const std::string& path);
    /// `length` characters of `text`; null reads nothing and fails.
    void ParseString(const char* text, std::size_t length);
    void ParseString(const wchar_t* text, std::size_t length);

    /// True only when the last parse gave a symbol definition.
    bool GetSucceeded() const { return mParser.GetSucceeded(); }
    const std::string& GetErrorMessage() const { return mParser.GetErrorMessage(); }

    /// Hands over the result of the last parse, which the caller deletes; null when there is none.
    QrmModel::SymbolDefinition* DetachSymbolDefinition();

private:
    QEL::Symbols::SAX2Parser mParser;
};

} // namespace QrmParser
