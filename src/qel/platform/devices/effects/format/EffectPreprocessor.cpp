/*
 * Feeds a parser one stream of tokens drawn from an effect text and the files it includes. Next
 * reads from the innermost open file, carries out a directive as soon as its '#' turns up, and
 * drops back to the including file when the inner one ends. ReadDirective cuts the line apart,
 * Execute acts on it, and a condition that fails makes SkipBranches move the same lexer forward.
 * Macros and file names live in the caller's EffectDescription, so a directive affects what is
 * read after it. Errors leave as SyntaxError.
 */
#include <qel/platform/devices/effects/format/EffectPreprocessor.h>

#include <algorithm>

namespace QEL::Devices::EffectSyntax {
namespace {

constexpr size_t kMaxFiles = 64;
constexpr size_t kMaxMacros = 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool OpensCondition(std::string_view directive) {
    return directive == "if" || directive == "ifdef" || directive == "ifndef";
}

/// Splits off the leading name of a line.
std::pair<std::string, std::string> SplitAfterName(std::string_view line) {
    const auto isInName = [](char c) {
        return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    const auto end = std::ranges::find_if_not(line, isInName);
    return {{line.begin(), end}, {end, line.end()}};
}

// A text of nothing but blanks comes back empty: the search gives npos, and erase then takes the
// whole string.
std::string WithoutLeadingBlanks(std::string text) {
    return text.erase(0, text.find_first_not_of(" \t"));
}

} // namespace

// Keeps references to the effect and the resolver, so both must outlive the preprocessor.
Preprocessor::Preprocessor(EffectText text, EffectDescription& effect, const IncludeResolver& resolver)
    : mEffect(effect), mResolver(resolver) {
    Open(std::move(text));
}

void Preprocessor::Open(EffectText text) {
    // The lexer holds a view of this string. A deque leaves its elements in place when it grows at
    // the end, so the views of files opened earlier stay valid.
    std::string_view contents = mTexts.emplace_back(std::move(text.mContents));
    if (contents.starts_with(kByteOrderMark)) contents.remove_prefix(kByteOrderMark.size());
    // A host may count the terminator into the length of its text.
    contents = contents.substr(0, contents.find('\0'));

    // The file's index is the length of mFiles before its path is added, so these two lines must
    // keep their order.
    mOpenFiles.push_back({Lexer(contents, {static_cast<int>(mEffect.mFiles.size()), 1})});
    mEffect.mFiles.push_back(std::move(text.mPath));
}

Token Preprocessor::Next() {
    for (;;) {
        Token token = mOpenFiles.back().mLexer.Next();
        if (token.Is("#")) {
            Execute(ReadDirective());
            continue;
        }
        if (token.mKind != EToken::End) return token;
        // Conditions are counted per file, so an included file cannot leave one open for its
        // includer to close.
        if (mOpenFiles.back().mOpenConditions > 0) throw SyntaxError{token.mLocation, "#endif is missing"};
        // The outermost file is not popped, so mOpenFiles keeps an entry and further calls return
        // End again.
        if (mOpenFiles.size() == 1) return token;
        mOpenFiles.pop_back();
    }
}

Preprocessor::Directive Preprocessor::ReadDirective() {
    Lexer& lexer = mOpenFiles.back().mLexer;
    // Taken before the line is read, since continuation lines would move the location past the
    // directive's start.
    const SourceLocation location = lexer.Location();
    auto [name, argument] = SplitAfterName(lexer.RestOfLine());
    return {std::move(name), WithoutLeadingBlanks(std::move(argument)), location};
}

void Preprocessor::Execute(const Directive& directive) {
    const std::string& name = directive.mName;
    // Include may grow mOpenFiles and invalidate this reference, so nothing may use it after that
    // call.
    int& openConditions = mOpenFiles.back().mOpenConditions;

    if (OpensCondition(name)) {
        ++openConditions;
        if (!Holds(directive)) SkipBranches(true, directive.mLocation);
    } else if (name == "elif" || name == "else" || name == "endif") {
        if (openConditions == 0) throw SyntaxError{directive.mLocation, '#' + name + " without #if"};
        // An #elif or #else met in normal reading follows a branch that was taken, so the rest is
        // skipped to its #endif without evaluating any condition.
        if (name == "endif")
            --openConditions;
        else
            SkipBranches(false, directive.mLocation);
    } else if (name == "define" || name == "undef") {
        Define(directive);
    } else if (name == "include") {
        Include(directive);
    } else {
        throw SyntaxError{directive.mLocation, name == "error" ? directive.mArgument : "unknown directive #" + name};
    }
}

bool Preprocessor::Holds(const Directive& condition) const {
    if (condition.mName == "else") return true;
    // The short forms become expressions: "#ifndef FOO" is evaluated as "!defined FOO".
    const char* test = condition.mName == "ifdef" ? "defined " : condition.mName == "ifndef" ? "!defined " : "";
    return EvaluateInteger(test + condition.mArgument, condition.mLocation, mEffect.mMacros) != 0;
}

void Preprocessor::SkipBranches(bool enterNextTrueBranch, SourceLocation start) {
    for (size_t nested = 0; mOpenFiles.back().mLexer.SkipToDirective();) {
        const Directive directive = ReadDirective();
        if (OpensCondition(directive.mName)) {
            ++nested;
        } else if (directive.mName == "endif") {
            // Nested conditions are counted here and not in mOpenConditions, which still holds the
            // one being skipped. Only the #endif that belongs to that one lowers it.
            if (nested-- > 0) continue;
            --mOpenFiles.back().mOpenConditions;
            return;
        } else if (nested == 0 && enterNextTrueBranch && (directive.mName == "elif" || directive.mName == "else")) {
            // The condition stays open on this return, so the #endif after the entered branch
            // finds its count.
            if (Holds(directive)) return;
        }
    }
    throw SyntaxError{start, "#endif is missing"};
}

void Preprocessor::Define(const Directive& directive) {
    auto [name, definition] = SplitAfterName(directive.mArgument);
    if (name.empty()) throw SyntaxError{directive.mLocation, "expected a macro name"};
    // The blank after the name is still there, so "#define A (1)" passes while "#define A(x)" is
    // refused.
    if (definition.starts_with('('))
        throw SyntaxError{directive.mLocation, "a macro with arguments belongs in a code block"};

    // A new definition replaces the old one, which keeps names unique. Removal comes before the
    // limit check, so redefining works even when the list is full.
    std::erase_if(mEffect.mMacros, [&name = name](const ShaderMacro& macro) { return macro.mName == name; });
    if (directive.mName == "undef") return;
    if (mEffect.mMacros.size() >= kMaxMacros) throw SyntaxError{directive.mLocation, "too many macros"};
    mEffect.mMacros.push_back({std::move(name), WithoutLeadingBlanks(std::move(definition))});
}

void Preprocessor::Include(const Directive& directive) {
    const std::string& argument = directive.mArgument;
    const bool delimited = argument.size() > 2 && ((argument.front() == '"' && argument.back() == '"') ||
                                                   (argument.front() == '<' && argument.back() == '>'));
    if (!delimited) throw SyntaxError{directive.mLocation, "expected a file name in quotes or angle brackets"};

    // For "a.h" with its quotes the size is 5, and the 3 characters from index 1 are the name.
    const std::string name = argument.substr(1, argument.size() - 2);
    std::optional<EffectText> text;
    try {
        if (mResolver) text = mResolver(name, mEffect.mFiles[directive.mLocation.mFile]);
    } catch (const IncludeRefused& refused) {
        throw SyntaxError{directive.mLocation, "may not include \"" + name + "\": " + refused.mReason};
    }
    if (!text) throw SyntaxError{directive.mLocation, "cannot find \"" + name + '"'};

    // A path already listed is not read twice, which also ends circular includes. This rests on
    // the resolver giving one file the same path each time.
    if (std::ranges::find(mEffect.mFiles, text->mPath) != mEffect.mFiles.end()) return;
    if (mEffect.mFiles.size() >= kMaxFiles) throw SyntaxError{directive.mLocation, "too many included files"};
    Open(std::move(*text));
}

} // namespace QEL::Devices::EffectSyntax
