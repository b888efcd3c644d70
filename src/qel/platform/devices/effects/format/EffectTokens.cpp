/*
 * Turns effect text into tokens and computes the integer expressions of conditions and array
 * sizes. All reading methods of a Lexer advance one shared position and line count, so the caller
 * chooses from moment to moment whether to take a token, the rest of a line, a raw block or a jump
 * to the next directive. EvaluateInteger runs an IntegerExpression on a lexer of its own, with one
 * token of lookahead; a macro in it is evaluated by a nested IntegerExpression that draws on the
 * same budget. Malformed input ends in a SyntaxError with a location.
 */
#include <qel/platform/devices/effects/format/EffectTokens.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace QEL::Devices::EffectSyntax {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

constexpr std::string_view kBlanks = " \t\r\n";

bool IsBlank(char c) {
    return kBlanks.find(c) != std::string_view::npos;
}

/// Evaluates by precedence climbing. Every value is kept within 32 bits, so no operation overflows.
class IntegerExpression {
public:
    IntegerExpression(std::string_view text, SourceLocation location, std::span<const ShaderMacro> macros, int& budget)
        : mLexer(text, location), mToken(mLexer.Next()), mMacros(macros), mBudget(budget) {}

    // The whole text has to be used up: "1 2" fails at the 2 instead of yielding 1.
    int64_t Evaluate() {
        const int64_t value = Binary(0);
        if (mToken.mKind != EToken::End) Fail("unexpected '" + mToken.mText + "' in an expression");
        return value;
    }

private:
    struct Operator {
        std::string_view mSymbol;
        int mPrecedence;
        int64_t (*mApply)(int64_t, int64_t);
    };

    // Gives null for a closing parenthesis or the end, which is what stops the loop in Binary.
    static const Operator* FindOperator(const Token& token) {
        using I = int64_t;
        static constexpr Operator kOperators[] = {
            {"||", 1, [](I a, I b) -> I { return a || b; }}, {"&&", 2, [](I a, I b) -> I { return a && b; }},
            {"==", 3, [](I a, I b) -> I { return a == b; }}, {"!=", 3, [](I a, I b) -> I { return a != b; }},
            {"<", 4, [](I a, I b) -> I { return a < b; }},   {"<=", 4, [](I a, I b) -> I { return a <= b; }},
            {">", 4, [](I a, I b) -> I { return a > b; }},   {">=", 4, [](I a, I b) -> I { return a >= b; }},
            {"+", 5, [](I a, I b) { return a + b; }},        {"-", 5, [](I a, I b) { return a - b; }},
            {"*", 6, [](I a, I b) { return a * b; }},        {"/", 6, [](I a, I b) { return a / b; }},
        };
        const auto found = std::ranges::find_if(kOperators, [&](const Operator& op) { return token.Is(op.mSymbol); });
        return found == std::end(kOperators) ? nullptr : found;
    }

    [[noreturn]] void Fail(std::string message) const { throw SyntaxError{mToken.mLocation, std::move(message)}; }

    // Returns the current token and reads the next, so mToken is the one not yet consumed.
    Token Take() { return std::exchange(mToken, mLexer.Next()); }

    void ExpectClosingParenthesis() {
        if (!Take().Is(")")) Fail("expected ')'");
    }

    // Accepts -2147483647 to 2147483647 and cuts off fractions, so 2.7 becomes 2. Operands within
    // this range cannot overflow 64 bits: 65536 * 65536 is computed exactly and then refused here.
    // The range is symmetric, so a unary minus cannot leave it.
    int64_t InRange(double value) const {
        if (std::abs(value) > std::numeric_limits<int32_t>::max()) Fail("the integer is too large");
        return static_cast<int64_t>(value);
    }

    const ShaderMacro* FindMacro(std::string_view name) const {
        const auto found = std::ranges::find(mMacros, name, &ShaderMacro::mName);
        return found == mMacros.end() ? nullptr : &*found;
    }

    // Takes operators that bind tighter than abovePrecedence. In 1 + 2 * 3 the call for the right
    // side of + has level 5, takes the * of level 6 and returns 6, giving 7. In 8 - 3 - 2 the
    // right side stops at the second minus, so the loop here computes (8 - 3) - 2 = 3.
    int64_t Binary(int abovePrecedence) {
        int64_t left = Operand();
        for (const Operator* op; (op = FindOperator(mToken)) && op->mPrecedence > abovePrecedence;) {
            Take();
            // The right side is evaluated even when || or && is already decided, so "0 && 1 / 0"
            // is an error.
            const int64_t right = Binary(op->mPrecedence);
            if (op->mSymbol == "/" && right == 0) Fail("division by zero");
            left = InRange(static_cast<double>(op->mApply(left, right)));
        }
        return left;
    }

    int64_t Operand() {
        if (--mBudget < 0) Fail("the expression is too complex");

        const Token token = Take();
        if (token.mKind == EToken::Number) return InRange(token.mNumber);
        // Unary operators apply to one operand, so "!A == B" means "(!A) == B".
        if (token.Is("!")) return !Operand();
        if (token.Is("-")) return -Operand();
        // Has to come before the test for names, because "defined" is itself a Name token.
        if (token.Is("defined")) return Defined();
        if (token.mKind == EToken::Name) return ValueOfMacro(token);
        if (!token.Is("(")) Fail("expected a value");

        const int64_t value = Binary(0);
        ExpectClosingParenthesis();
        return value;
    }

    bool Defined() {
        const bool parenthesised = mToken.Is("(");
        if (parenthesised) Take();
        if (mToken.mKind != EToken::Name) Fail("expected a macro name");
        // The name is looked up without being expanded, so a macro whose value is 0 still counts
        // as defined.
        const bool defined = FindMacro(Take().mText) != nullptr;
        if (parenthesised) ExpectClosingParenthesis();
        return defined;
    }

    int64_t ValueOfMacro(const Token& name) {
        const ShaderMacro* macro = FindMacro(name.mText);
        if (!macro) return 0;
        if (macro->mDefinition.empty()) return 1;
        // The definition is evaluated as a unit: with A defined as "1 + 2", "A * 3" is 9, not the
        // 7 of textual replacement. A macro that names itself stops at the 257th operand, thanks
        // to the shared budget.
        return IntegerExpression(macro->mDefinition, name.mLocation, mMacros, mBudget).Evaluate();
    }

    // Must be declared before mToken, whose initialiser reads from it.
    Lexer mLexer;
    Token mToken;
    std::span<const ShaderMacro> mMacros;
    int& mBudget;
};

} // namespace

int64_t EvaluateInteger(std::string_view text, SourceLocation location, std::span<const ShaderMacro> macros) {
    // Counts operands, those of macros included, and so bounds both the time and the depth of the recursion.
    int budget = 256;
    return IntegerExpression(text, location, macros, budget).Evaluate();
}

// Does not check for the end, so callers do. Text that may hold a newline has to be consumed
// through here to keep the line count right.
char Lexer::Take() {
    const char c = mText[mPosition++];
    if (c == '\n') ++mLocation.mLine;
    return c;
}

bool Lexer::SkipComment() {
    if (Peek() != '/') return false;
    // The newline stays unread, so that RestOfLine still sees the end of the line.
    if (Peek(1) == '/') {
        while (!AtEnd() && Peek() != '\n')
            Take();
        return true;
    }
    if (Peek(1) != '*') return false;

    const size_t end = mText.find("*/", mPosition + 2);
    if (end == std::string_view::npos) throw SyntaxError{mLocation, "the comment is not closed"};
    while (mPosition < end + 2)
        Take();
    return true;
}

void Lexer::SkipBlanks() {
    while (!AtEnd()) {
        if (IsBlank(Peek()))
            Take();
        else if (!SkipComment())
            return;
    }
}

Token Lexer::Next() {
    SkipBlanks();
    Token token{.mLocation = mLocation};
    if (AtEnd()) return token;

    if (IsLetter(Peek())) {
        token.mKind = EToken::Name;
        while (IsLetter(Peek()) || IsDigit(Peek()))
            token.mText += Take();
    } else if (IsDigit(Peek()) || (Peek() == '.' && IsDigit(Peek(1)))) {
        ReadNumber(token);
    } else if (Peek() == '"') {
        ReadString(token);
    } else {
        ReadSymbol(token);
    }
    return token;
}

void Lexer::ReadNumber(Token& token) {
    const char* first = mText.data() + mPosition;
    // Needs no terminator behind the view. In "1.5f" it stops at the f, which is then dropped and
    // does not appear in mText.
    const auto [last, error] = std::from_chars(first, mText.data() + mText.size(), token.mNumber);
    if (error != std::errc() || token.mNumber > std::numeric_limits<float>::max())
        throw SyntaxError{mLocation, "the number is out of range"};

    token.mKind = EToken::Number;
    token.mText.assign(first, last);
    // Skips Take, as a number holds no newline to count.
    mPosition += token.mText.size();
    if (Peek() == 'f') Take();
}

// There are no escapes: a backslash is an ordinary character, and the next quote ends the string.
void Lexer::ReadString(Token& token) {
    Take();
    while (Peek() != '"') {
        if (AtEnd() || Peek() == '\n') throw SyntaxError{token.mLocation, "the string is not closed"};
        token.mText += Take();
    }
    Take();
    token.mKind = EToken::String;
}

void Lexer::ReadSymbol(Token& token) {
    static constexpr std::string_view kPairs[] = {"==", "!=", "<=", ">=", "&&", "||"};
    // At the last character substr yields just one, which matches no pair.
    const bool isPair = std::ranges::find(kPairs, mText.substr(mPosition, 2)) != std::end(kPairs);

    token.mKind = EToken::Symbol;
    token.mText += Take();
    if (isPair) token.mText += Take();
}

std::string Lexer::RestOfLine() {
    std::string line;
    while (!AtEnd() && Peek() != '\n') {
        if (Peek() == '\\' && (Peek(1) == '\n' || (Peek(1) == '\r' && Peek(2) == '\n'))) {
            // Drops the backslash and the line break, with or without '\r', so the next line is
            // read as part of this one.
            while (Take() != '\n') {
            }
        } else {
            // A comment leaves one blank, which keeps the words on either side of it apart.
            line += SkipComment() ? ' ' : Take();
        }
    }
    // For a blank line npos + 1 wraps to 0, and everything is erased.
    line.erase(line.find_last_not_of(kBlanks) + 1);
    return line.erase(0, line.find_first_not_of(kBlanks));
}

// Expects the opening brace to be consumed already, hence a depth of 1. Braces in comments do not
// count, though the comments stay in the returned text.
CodeBlock Lexer::RestOfBlock() {
    const SourceLocation start = mLocation;
    const size_t first = mPosition;
    for (size_t depth = 1; depth > 0;) {
        SkipBlanks();
        if (AtEnd()) throw SyntaxError{start, "the block is not closed"};
        const char c = Take();
        if (c == '{') ++depth;
        if (c == '}') --depth;
    }
    return {std::string(mText.substr(first, mPosition - 1 - first)), start};
}

bool Lexer::SkipToDirective() {
    do {
        // Discarding the current line first means that a '#' in the middle of a line is passed
        // over.
        RestOfLine();
        SkipBlanks();
    } while (!AtEnd() && Peek() != '#');

    if (AtEnd()) return false;
    Take();
    return true;
}

} // namespace QEL::Devices::EffectSyntax
