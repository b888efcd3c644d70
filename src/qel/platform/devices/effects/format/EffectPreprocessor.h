#pragma once

#include <qel/platform/devices/effects/format/EffectParser.h>
#include <qel/platform/devices/effects/format/EffectTokens.h>

#include <deque>

namespace QEL::Devices::EffectSyntax {

/// The tokens of an effect and of what it includes, with the directives between declarations carried out. It keeps the
/// description's list of files and macros. Directives inside GLSL blocks are left to the shader compiler.
class Preprocessor {
public:
    Preprocessor(EffectText text, EffectDescription& effect, const IncludeResolver& resolver);

    /// Goes on in another text, and returns to this one at its end.
    void Open(EffectText text);

    Token Next();
    /// The text up to the brace that closes the one just read.
    CodeBlock RestOfBlock() { return mOpenFiles.back().mLexer.RestOfBlock(); }

private:
    struct OpenFile {
        Lexer mLexer;
        int mOpenConditions = 0;
    };

    struct Directive {
        std::string mName;
        std::string mArgument;
        SourceLocation mLocation;
    };

    Directive ReadDirective();
    void Execute(const Directive& directive);
    bool Holds(const Directive& condition) const;
    void SkipBranches(bool enterNextTrueBranch, SourceLocation start);
    void Define(const Directive& directive);
    void Include(const Directive& directive);

    EffectDescription& mEffect;
    const IncludeResolver& mResolver;
    std::deque<std::string> mTexts; ///< What the lexers look at.
    std::vector<OpenFile> mOpenFiles;
};

} // namespace QEL::Devices::EffectSyntax
