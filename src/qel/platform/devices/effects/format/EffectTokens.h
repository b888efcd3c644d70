#pragma once

#include <qel/platform/devices/effects/format/EffectDescription.h>

#include <span>

namespace QEL::Devices::EffectSyntax {

/// Ends a parse. Never leaves ParseEffect.
struct SyntaxError {
    SourceLocation mLocation;
    std::string mMessage;
};

enum class EToken { End, Name, Number, String, Symbol };

struct Token {
    EToken mKind = EToken::End;
    std::string mText; ///< Of a string: without its quotes.
    double mNumber = 0;
    SourceLocation mLocation;

    bool Is(std::string_view text) const { return mKind != EToken::String && mText == text; }
};

/// Cuts one text into tokens, past blanks and comments. The text must outlive it.
class Lexer {
public:
    Lexer(std::string_view text, SourceLocation start) : mText(text), mLocation(start) {}

    Token Next();
    /// The rest of the line with its continuation lines, less comments and outer blanks.
    std::string RestOfLine();
    /// The text up to the brace that closes the one just read.
    CodeBlock RestOfBlock();
    /// Moves past the next '#' that starts a line, whatever lies between; false at the end of the text.
    bool SkipToDirective();

    SourceLocation Location() const { return mLocation; }

private:
    bool AtEnd() const { return mPosition >= mText.size(); }
    char Peek(size_t ahead = 0) const { return mPosition + ahead < mText.size() ? mText[mPosition + ahead] : '\0'; }
    char Take();
    bool SkipComment();
    void SkipBlanks();
    void ReadNumber(Token& token);
    void ReadString(Token& token);
    void ReadSymbol(Token& token);

    std::string_view mText;
    size_t mPosition = 0;
    SourceLocation mLocation;
};

/// The value of a preprocessor condition or an array size. Names that are no macro count as 0.
int64_t EvaluateInteger(std::string_view text, SourceLocation location, std::span<const ShaderMacro> macros);

} // namespace QEL::Devices::EffectSyntax
