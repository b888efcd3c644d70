/*
 * Parses the text of an effect into an EffectDescription. ParseEffect settles the macros, then
 * lets a Parser pull tokens from a Preprocessor; both work on the same description, which the
 * parser fills item by item as it reads. Shader bodies are not parsed but taken whole as blocks of
 * text. A syntax error is thrown from wherever it is found and caught in ParseEffect, which
 * returns a message with its location instead of the partly filled description.
 */
#include <qel/platform/devices/effects/format/EffectParser.h>

#include <qel/platform/devices/effects/format/EffectPreprocessor.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace QEL::Devices {
namespace {

using namespace EffectSyntax;

constexpr int kMaxArraySize = 1024;
constexpr size_t kMaxNames = 1024;
constexpr int kMaxColorTargets = 8;
constexpr int kMatrixOrder = 4;

/// The digit that follows `prefix` in a semantic such as "TEXCOORD3"; a bare prefix means 0.
std::optional<int> SemanticIndex(std::string_view semantic, std::string_view prefix, int count) {
    if (!semantic.starts_with(prefix) || semantic.size() > prefix.size() + 1) return std::nullopt;
    // "TEXCOORD3" gives '3' - '0' = 3. Any other last character falls outside 0 to count - 1 and
    // is refused below, so "TEXCOORD9" fails with a count of 8.
    const int index = semantic == prefix ? 0 : semantic.back() - '0';
    return index >= 0 && index < count ? std::optional(index) : std::nullopt;
}

std::optional<int> AttributeLocation(std::string_view semantic) {
    // The position in this list is the location, so NORMAL is 1 and BINORMAL is 4. Reordering the
    // list would move attributes to other locations.
    static constexpr std::string_view kByLocation[] = {"POSITION", "NORMAL", "COLOR", "TANGENT", "BINORMAL"};
    if (const auto found = std::ranges::find(kByLocation, semantic); found != std::end(kByLocation))
        return static_cast<int>(found - kByLocation);
    // TEXCOORD3 becomes location 8 + 3 = 11.
    if (const auto set = SemanticIndex(semantic, "TEXCOORD", EffectDescription::kTexCoordSets))
        return EffectDescription::kTexCoordLocation + *set;
    return std::nullopt;
}

std::optional<int> OutputTarget(std::string_view semantic) {
    // The blend factor shares target 0 with COLOR and COLOR0; the highest target is COLOR7.
    return semantic == EffectDescription::kBlendFactorSemantic ? 0 : SemanticIndex(semantic, "COLOR", kMaxColorTargets);
}

std::optional<EShaderStage> StageNamed(const Token& token) {
    if (token.Is("vertex")) return EShaderStage::Vertex;
    if (token.Is("geometry")) return EShaderStage::Geometry;
    if (token.Is("pixel")) return EShaderStage::Pixel;
    return std::nullopt;
}

/// Recursive descent with one token of look-ahead. No rule refers to itself, so the depth is fixed.
class Parser {
public:
    Parser(EffectDescription& effect, Preprocessor& tokens) : mEffect(effect), mTokens(tokens) {}

    void ParseFile() {
        // The first Take discards the empty initial token and loads the first real one. From then
        // on mToken is the token that has been read but not yet consumed.
        for (Take(); mToken.mKind != EToken::End;)
            ParseItem();
        if (mEffect.mTechniques.empty()) Fail("the effect has no technique");
    }

private:
    // Reports the location of the look-ahead token. Code that has already read past the culprit
    // throws SyntaxError itself, with a location it kept.
    [[noreturn]] void Fail(std::string message) const { throw SyntaxError{mToken.mLocation, std::move(message)}; }

    [[noreturn]] void FailExpecting(std::string_view expected) const {
        const std::string found = mToken.mKind == EToken::End ? "the end of the file" : '\'' + mToken.mText + '\'';
        Fail("expected " + std::string(expected) + ", found " + found);
    }

    // Returns the current token and loads the next one in its place.
    Token Take() { return std::exchange(mToken, mTokens.Next()); }

    bool Accept(std::string_view text) {
        if (!mToken.Is(text)) return false;
        Take();
        return true;
    }

    void Expect(std::string_view symbol) {
        if (!Accept(symbol)) FailExpecting('\'' + std::string(symbol) + '\'');
    }

    std::string ExpectName() {
        if (mToken.mKind != EToken::Name) FailExpecting("a name");
        return Take().mText;
    }

    // Uniforms, attributes, varyings, outputs, shaders and techniques share one set of names, so a
    // shader cannot be called like a uniform. Pass names are not entered. The name is inserted
    // before the size is checked: the 1024th passes and the 1025th fails.
    std::string ExpectNewName() {
        if (mToken.mKind == EToken::Name && !mNames.insert(mToken.mText).second)
            Fail('\'' + mToken.mText + "' is declared twice");
        if (mNames.size() > kMaxNames) Fail("too many declarations");
        return ExpectName();
    }

    void ParseItem() {
        if (Accept("uniform")) {
            mEffect.mUniforms.push_back(ParseDeclaration());
        } else if (Accept("attribute")) {
            mEffect.mAttributes.push_back(ParseSlotted(AttributeLocation));
        } else if (Accept("varying")) {
            mEffect.mVaryings.push_back(ParseStageVariable());
        } else if (Accept("flat")) {
            Expect("varying");
            mEffect.mVaryings.emplace_back(ParseStageVariable()).mFlat = true;
        } else if (Accept("output")) {
            mEffect.mOutputs.push_back(ParseSlotted(OutputTarget));
        } else if (Accept("code")) {
            mEffect.mSharedCode.push_back(ParseCode());
        } else if (Accept("technique")) {
            mEffect.mTechniques.push_back(ParseTechnique());
        } else if (const auto stage = StageNamed(mToken)) {
            Take();
            // Braces evaluate their elements from left to right, so the name is read before the
            // body. The arguments of an ordinary function call would have no such order.
            mEffect.mShaders.push_back({*stage, ExpectNewName(), ParseCode()});
        } else {
            FailExpecting("a declaration, a shader or a technique");
        }
    }

    CodeBlock ParseCode() {
        // The brace is only looked at, not taken: Take would read the next token out of the shader
        // text, which RestOfBlock must get untouched. The Take after it replaces the brace with
        // the token that follows the block.
        if (!mToken.Is("{")) FailExpecting("'{'");
        CodeBlock code = mTokens.RestOfBlock();
        Take();
        return code;
    }

    Declaration ParseDeclaration() {
        Declaration declaration{.mType = FindShaderType(mToken.mText), .mLocation = mToken.mLocation};
        // The kind is checked too, because a quoted "float" has the text of a type without being a
        // name.
        if (!declaration.mType || mToken.mKind != EToken::Name) FailExpecting("a type");
        Take();

        declaration.mName = ExpectNewName();
        // Textures and samplers take neither an array size nor a default; a "[" or "=" after one
        // fails at the ";" expected below.
        if (declaration.mType->IsNumeric() && Accept("[")) declaration.mArraySize = ParseArraySize();
        if (Accept(":")) declaration.mSemantic = ExpectName();
        declaration.mAnnotations = ParseAnnotations();
        if (declaration.mType->IsNumeric() && Accept("=")) ParseDefault(declaration);
        Expect(";");
        return declaration;
    }

    Declaration ParseStageVariable() {
        Declaration declaration = ParseDeclaration();
        const ShaderType& type = *declaration.mType;
        // The limit of four components rules out mat4, which has 16.
        const bool isVector = type.IsNumeric() && type.mScalar != EShaderScalar::Bool && type.mComponents <= 4;
        // The whole declaration has been read by now, so the error uses its stored location rather
        // than that of the look-ahead.
        if (!isVector || declaration.mArraySize > 0 || !declaration.mDefault.empty())
            throw SyntaxError{declaration.mLocation, "expected a single number or vector without a default"};
        return declaration;
    }

    Declaration ParseSlotted(std::optional<int> (*slotOf)(std::string_view)) {
        Declaration declaration = ParseStageVariable();
        // A semantic is mandatory here: an empty one matches neither the attribute nor the output
        // rules.
        const std::optional<int> slot = slotOf(declaration.mSemantic);
        if (!slot) throw SyntaxError{declaration.mLocation, "unknown semantic '" + declaration.mSemantic + '\''};
        declaration.mSlot = *slot;
        return declaration;
    }

    int ParseArraySize() {
        std::string expression;
        // Gathers the tokens up to "]" for evaluation as one expression, with spaces to keep
        // neighbours from running together. Stopping at ";" keeps a missing bracket from
        // swallowing the rest of the file.
        while (!mToken.Is("]")) {
            if (mToken.mKind == EToken::End || mToken.Is(";")) FailExpecting("']'");
            expression += Take().mText + ' ';
        }
        const int64_t size = EvaluateInteger(expression, mToken.mLocation, mEffect.mMacros);
        // Zero must be refused, since an mArraySize of 0 means a single value. The "]" is taken
        // only afterwards, so that an error points at it.
        if (size < 1 || size > kMaxArraySize) Fail("the array size is out of range");
        Take();
        return static_cast<int>(size);
    }

    // Reads entries such as <Min = 0; Max = 1>, where the semicolons are optional. When the list
    // ends in ">=", the token is left behind as "=", which ParseDeclaration then accepts as the
    // start of a default.
    std::vector<Annotation> ParseAnnotations() {
        std::vector<Annotation> annotations;
        if (!Accept("<")) return annotations;

        while (!mToken.Is(">") && !mToken.Is(">=")) {
            Annotation& annotation = annotations.emplace_back(Annotation{ExpectName()});
            Expect("=");
            if (mToken.mKind == EToken::String)
                annotation.mText = Take().mText;
            else
                annotation.mNumber = ParseNumber();
            Accept(";");
        }
        // The end of the annotations and the start of a default may have been read as one symbol.
        if (mToken.Is(">="))
            mToken.mText = "=";
        else
            Take();
        return annotations;
    }

    // Booleans become 1 and 0, so flags, bool defaults and numbers are all stored as doubles. A
    // minus is a token of its own and is applied here.
    double ParseNumber() {
        if (Accept("true")) return 1;
        if (Accept("false")) return 0;
        const double sign = Accept("-") ? -1 : 1;
        if (mToken.mKind != EToken::Number) FailExpecting("a number");
        return sign * Take().mNumber;
    }

    // An array needs a value for each element, and the components are appended one element after
    // another: a vec2 array of size 3 yields 6 numbers.
    void ParseDefault(Declaration& declaration) {
        if (declaration.mArraySize == 0) return ParseValue(*declaration.mType, declaration.mDefault);

        Expect("{");
        for (int i = 0; i < declaration.mArraySize; ++i) {
            if (i > 0) Expect(",");
            ParseValue(*declaration.mType, declaration.mDefault);
        }
        Expect("}");
    }

    /// A number or a constructor. As in GLSL, a lone argument fills a vector, or the diagonal of a matrix.
    void ParseValue(const ShaderType& type, std::vector<double>& components) {
        // Types with one component take a bare number; float(1) is refused.
        if (type.mComponents == 1) return components.push_back(ParseNumber());

        Expect(type.mName);
        Expect("(");
        const double first = ParseNumber();
        const bool alone = mToken.Is(")");
        const bool isMatrix = type.mComponents == kMatrixOrder * kMatrixOrder;
        components.push_back(first);
        for (int i = 1; i < type.mComponents; ++i) {
            if (alone) {
                // In a 4 by 4 matrix the diagonal lies at indices 0, 5, 10 and 15, the multiples
                // of 5. So mat4(2) puts 2 there and 0 elsewhere, while vec3(2) gives 2, 2, 2.
                components.push_back(isMatrix && i % (kMatrixOrder + 1) != 0 ? 0 : first);
            } else {
                Expect(",");
                components.push_back(ParseNumber());
            }
        }
        Expect(")");
    }

    TechniqueDescription ParseTechnique() {
        TechniqueDescription technique{ExpectNewName(), ParseAnnotations()};
        Expect("{");
        // The body runs before the first test for "}", so a technique without a pass is an error
        // and mPasses is never empty.
        do {
            Expect("pass");
            technique.mPasses.push_back(ParsePass());
        } while (!Accept("}"));
        return technique;
    }

    PassDescription ParsePass() {
        std::string name = ExpectName();
        std::optional<size_t> shaders[3];
        Expect("{");
        // The stages may come in any order, and a repeated one replaces the earlier choice. They
        // are stored by enum value, which the unpacking below relies on: vertex 0, geometry 1,
        // pixel 2.
        while (const auto stage = StageNamed(mToken)) {
            Take();
            Expect("=");
            shaders[static_cast<size_t>(*stage)] = ExpectShader(*stage);
            Expect(";");
        }

        const auto& [vertex, geometry, pixel] = shaders;
        // Missing shaders are reported only if the pass really ends here; otherwise Expect names
        // the unexpected token.
        if (mToken.Is("}") && !(vertex && pixel)) Fail("the pass needs a vertex and a pixel shader");
        Expect("}");
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): with the "}" taken, both are there.
        return {std::move(name), *vertex, geometry, *pixel};
    }

    // Finds only shaders already parsed, so a shader must precede the techniques that use it. An
    // index is returned because it stays valid while mShaders grows, unlike a pointer.
    size_t ExpectShader(EShaderStage stage) {
        const auto found = std::ranges::find_if(mEffect.mShaders, [&](const ShaderDescription& shader) {
            return shader.mStage == stage && mToken.Is(shader.mName);
        });
        if (found == mEffect.mShaders.end()) FailExpecting("a shader of that stage");
        const size_t index = found - mEffect.mShaders.begin();
        Take();
        return index;
    }

    EffectDescription& mEffect;
    Preprocessor& mTokens;
    Token mToken;
    std::unordered_set<std::string> mNames;
};

} // namespace

EffectParseResult ParseEffect(EffectText text, std::span<const ShaderMacro> macros, const IncludeResolver& resolver,
                              std::optional<EffectText> prelude) {
    EffectDescription effect;
    for (const ShaderMacro& macro : macros) {
        // The last definition of a name wins and moves to the end: A=1, B=1, A=2 leaves B=1, A=2.
        std::erase_if(effect.mMacros, [&](const ShaderMacro& earlier) { return earlier.mName == macro.mName; });
        effect.mMacros.push_back(macro);
    }

    try {
        Preprocessor tokens(std::move(text), effect, resolver);
        if (prelude) tokens.Open(std::move(*prelude));
        Parser(effect, tokens).ParseFile();
    } catch (const SyntaxError& error) {
        // The description is declared outside the try block because its file list is needed here
        // to name the location. Other exceptions pass through to the caller.
        return {std::nullopt, effect.Describe(error.mLocation) + ": " + error.mMessage};
    }
    // The parser and the preprocessor, which hold references to the description, are gone by now,
    // so it can be moved out.
    return {std::move(effect), {}};
}

} // namespace QEL::Devices
