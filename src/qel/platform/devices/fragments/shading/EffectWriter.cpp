/*
 * Generates the text of an effect from up to five fragment outputs. For each stage in use, a
 * StageWriter follows the output back through its connected inputs, and writes a function and a
 * call for each fragment on the way. Inputs that nothing feeds go to the one Preamble, which
 * answers with a field of fragAt or a uniform, and gathers the macros. Its text comes first but is
 * complete only after the last stage, so Finish runs at the end. Helpers throw Unwritable, which
 * WriteEffect turns into a report and an empty result.
 */
#include <qel/platform/devices/fragments/shading/EffectWriter.h>

#include <qel/platform/devices/effects/format/EffectTokens.h>
#include <qel/platform/devices/fragments/ParameterText.h>
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/strings/Format.h>

#include <algorithm>
#include <map>
#include <set>

namespace QEL::Devices {
namespace {

using EType = AParameter::EType;

/// A field of the frame's FragSurface, by the semantic that asks for it.
struct Channel {
    std::string_view semantic;
    std::string_view field;
    EType type;
    /// Makes the frame read the vertex attribute behind it.
    std::string_view macro;
};

// Semantics are matched exactly, including case. An empty macro means that the field needs no
// switch in the frame.
constexpr Channel kChannels[] = {
    {"Position", "position", EType::Float3, ""},
    {"Normal", "normal", EType::Float3, "FRAG_USES_NORMAL"},
    {"WorldPosition", "worldPosition", EType::Float3, ""},
    {"WorldNormal", "worldNormal", EType::Float3, "FRAG_USES_NORMAL"},
    {"FaceNormal", "faceNormal", EType::Float3, "FRAG_USES_NORMAL"},
    {"ToEye", "toEye", EType::Float3, ""},
    {"TexCoord", "uv", EType::Float2, "FRAG_USES_UV"},
    {"VertexColor", "color", EType::Float4, "FRAG_USES_COLOR"},
    {"Gloss", "gloss", EType::Float, ""},
};

/// A function that the frame calls.
struct Stage {
    // A pointer to member, so that one loop in WriteEffect can read the matching field of
    // StageOutputs for every row.
    OutParameter* StageOutputs::* output;
    std::string_view macro;
    std::string_view function;
    std::string_view shader;
    EType result;
};

// Normal, gloss and pixel all land in the pixel shader. Their function names also begin the names
// of their steps, which keeps fragGlossStep0 and fragPixelStep0 apart.
constexpr Stage kStages[] = {
    {&StageOutputs::vertex, "FRAG_VERTEX", "fragVertex", "QEL_VERTEX", EType::Float3},
    {&StageOutputs::geometry, "FRAG_GEOMETRY", "fragGeometry", "QEL_GEOMETRY", EType::Float3},
    {&StageOutputs::normal, "FRAG_NORMAL", "fragNormal", "QEL_PIXEL", EType::Float3},
    {&StageOutputs::gloss, "FRAG_GLOSS", "fragGloss", "QEL_PIXEL", EType::Float},
    {&StageOutputs::pixel, "FRAG_PIXEL", "fragPixel", "QEL_PIXEL", EType::Float4},
};

/// Whether statements, pasted into a function's braces, end within them. The effect's parser reads a code block up to
/// the brace that closes it, past comments, as this does; so statements that closed more than they opened would write
/// the rest of the effect themselves, includes of any file and images of any name among it. Within the function, a
/// directive reaches only the shading language's compiler, which reads no file.
bool StaysInItsFunction(std::string_view statements) {
    // The line break keeps a line comment at the end of the statements from swallowing the added
    // brace. For "x = 1; } void f() {" the block ends at the first closing brace, the next token
    // is "void" instead of the end, and the answer is false. Statements that leave a brace open
    // use up the added one and run out of text.
    const std::string body = std::string(statements) + "\n}";
    EffectSyntax::Lexer lexer(body, {});
    try {
        lexer.RestOfBlock();
        return lexer.Next().mKind == EffectSyntax::EToken::End;
    } catch (const EffectSyntax::SyntaxError&) {
        return false;
    }
}

/// Thrown within this file only.
struct Unwritable {
    // A view, so it must refer to a literal that outlives the throw.
    std::wstring_view reason;
    const UString* name;
};

/// Empty for a type that shaders lack.
std::string_view ShaderTypeOf(EType type) {
    // These two are matched by their exact type. Below, RealType first reduces a type to a plainer
    // one, which is why colours have no case of their own.
    if (type == EType::Texture3) return "sampler3D";
    if (type == EType::TextureCube) return "samplerCube";

    switch (AParameter::RealType(type)) {
    case EType::Bool: return "bool";
    case EType::Int: return "int";
    case EType::Int2: return "ivec2";
    case EType::Int3: return "ivec3";
    case EType::Int4: return "ivec4";
    case EType::Float: return "float";
    case EType::Float2: return "vec2";
    case EType::Float3: return "vec3";
    case EType::Float4: return "vec4";
    case EType::Matrix: return "mat4";
    case EType::Texture2: return "sampler2D";
    case EType::Lighting: return "QelLight";
    default: return "";
    }
}

// ASCII only, whatever the locale: "uv2" passes, while "2uv", "my uv" and an empty text fail.
bool IsIdentifier(std::string_view text) {
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    return !text.empty() && isLetter(text[0]) &&
           std::ranges::all_of(text, [&](char c) { return isLetter(c) || (c >= '0' && c <= '9'); });
}

// Uses the internal name, by which the statements know the parameter, but reports the shown one.
KStringA IdentifierOf(const AParameter& parameter) {
    KStringA name = ToUTF8(parameter.InternalName());
    if (!IsIdentifier(name)) throw Unwritable{L"A shader cannot have a parameter of this name.", parameter.Name()};
    return name;
}

KStringA Declarator(const AParameter& parameter, std::string_view identifier) {
    const std::string_view type = ShaderTypeOf(parameter.Type());
    if (type.empty()) throw Unwritable{L"A shader cannot have a parameter of this type.", parameter.Name()};

    // Size 0 means a single value: a Float3 "dirs" of size 4 becomes "vec3 dirs[4]", one of size 0
    // "vec3 dirs".
    return FormatA("%s %s", type, identifier) + (parameter.Size() > 0 ? FormatA("[%d]", parameter.Size()) : "");
}

/// One number fills a vector; a vector is cut or padded with zeros; a missing fourth component is 1.
KStringA Converted(const KStringA& value, EType from, EType to) {
    const unsigned have = AParameter::ComponentCount(from);
    const unsigned want = AParameter::ComponentCount(to);
    const bool areVectors = std::min(have, want) >= 1 && std::max(have, want) <= 4;
    // Types outside one to four components stay as they are, and so do two types that are the same
    // to a shader.
    if (!areVectors || ShaderTypeOf(from) == ShaderTypeOf(to)) return value;

    // The value is first widened to a vec4, chosen by its component count, and then cut by the
    // target's constructor. A Float x becomes "vec3(vec4(vec3(x), 1))" for a Float3, and a Float2
    // v becomes "vec4(vec4(v, 0, 1))" for a Float4.
    constexpr std::string_view kWidened[] = {"vec4(vec3(%s), 1)", "vec4(%s, 0, 1)", "vec4(%s, 1)", "%s"};
    return FormatA("%s(%s)", ShaderTypeOf(to), FormatA(kWidened[have - 1], value));
}

// An input without a leader is its own last leader. The chain must not loop.
const InParameter& LastLeader(const InParameter& input) {
    return input.Leader() ? LastLeader(*input.Leader()) : input;
}

/// The declarations that all stages of an effect share.
class Preamble {
public:
    explicit Preamble(bool hasGloss) : mHasGloss(hasGloss) {}

    void Define(std::string_view macro) {
        if (!macro.empty()) mMacros.insert(macro);
    }

    /// The expression for an input that nothing feeds.
    KStringA OpenInput(const InParameter& input) {
        // Tested before the semantic, which therefore has no effect on a light.
        if (input.Type() == EType::Lighting) return "QelLight(vec3(0), vec3(0), vec3(0))";

        const KStringA semantic = ToUTF8(input.Semantic());
        const auto* channel = std::ranges::find(kChannels, semantic, &Channel::semantic);
        // Without a gloss stage there is no result to read, so a Gloss input falls back to a
        // uniform with its own value, as one with an unknown semantic does.
        if (channel == std::end(kChannels) || (semantic == "Gloss" && !mHasGloss)) return UniformFor(input);

        Define(channel->macro);
        return Converted("fragAt." + KStringA(channel->field), channel->type, input.Type());
    }

    // Callable only on an expiring Preamble, because the uniforms are moved out. The macros stand
    // before the includes so that the included text can test them, and the uniforms before the
    // code that uses them.
    GeneratedEffect Finish(const KStringA& code) && {
        KStringA text;
        for (const std::string_view macro : mMacros)
            text += FormatA("#define %s 1\n", macro);
        text += "#include \"qel/Lighting.fxh\"\n#include \"qel/Fragments.fxh\"\n\n";

        for (const auto& uniform : mUniforms)
            text += Declaration(uniform);
        return {text + code, std::move(mUniforms)};
    }

private:
    using Uniform = GeneratedEffect::Uniform;

    /// Inputs that a graph has merged share a uniform, for as long as their values agree.
    KStringA UniformFor(const InParameter& input) {
        // Equal leaders are not enough, since a merged input may have been given another value:
        // two that both hold 0.5 share a uniform, but one set to 0.7 gets its own. Objects are
        // compared by identity. The input that came first supplies the name and the default.
        const auto shared = std::ranges::find_if(mUniforms, [&](const Uniform& uniform) {
            const InParameter& other = *uniform.input;
            return &LastLeader(other) == &LastLeader(input) && other.Size() == input.Size() &&
                   ConvertParamValueToString(other) == ConvertParamValueToString(input) &&
                   other.AsObject<ARefCounted>() == input.AsObject<ARefCounted>();
        });
        if (shared != mUniforms.end()) return shared->identifier;

        const KStringA shownName = ToUTF8(input.Name());
        // A shown name with a blank in it, say, gives way to the internal name, and IdentifierOf
        // throws if that will not do either. Further uniforms with the same stem are numbered from
        // 2: tint, tint2, tint3.
        const KStringA stem = IsIdentifier(shownName) ? shownName : IdentifierOf(input);
        KStringA identifier = stem;
        for (int number = 2; std::ranges::count(mUniforms, identifier, &Uniform::identifier) > 0; ++number)
            identifier = stem + std::to_string(number);

        // The input is borrowed, so the fragments must outlive the generated effect's use of it.
        mUniforms.push_back({identifier, &input});
        return identifier;
    }

    static KStringA Declaration(const Uniform& uniform) {
        const InParameter& input = *uniform.input;
        const KStringA semantic = ToUTF8(input.Semantic());
        const bool isColor = input.Type() == EType::Color || input.Type() == EType::ColorAlpha;

        return "uniform " + Declarator(input, uniform.identifier) + (IsIdentifier(semantic) ? " : " + semantic : "") +
               (isColor ? " <UIWidget = \"Color\">" : "") + ";\n";
    }

    bool mHasGloss;
    // Views of literals, which outlive this object. As a set, it yields one definition however
    // many inputs ask for a macro.
    std::set<std::string_view> mMacros;
    std::vector<Uniform> mUniforms;
};

/// Writes one function for each fragment that a stage needs, and the stage's own, which calls them upstream first.
class StageWriter {
public:
    StageWriter(const Stage& stage, Preamble& preamble) : mStage(stage), mPreamble(preamble) {}

    KStringA Write(OutParameter& output) {
        // Must come before the text is put together, because following the output is what fills
        // mFunctions and mCalls.
        const KStringA result = Converted(VariableOf(output), output.Type(), mStage.result);
        return FormatA("\ncode {\n#ifdef %s\n%s%s %s(FragSurface fragAt) {\n%s    return %s;\n}\n#endif\n}\n",
                       mStage.shader, mFunctions, ShaderTypeOf(mStage.result), mStage.function, mCalls, result);
    }

private:
    /// The two lists of one call.
    struct Call {
        void Add(const KStringA& parameter, const KStringA& argument) {
            const char* comma = parameters.empty() ? "" : ", ";
            parameters += comma + parameter;
            arguments += comma + argument;
        }

        KStringA parameters;
        KStringA arguments;
    };

    // The reference stays valid while further variables are added, as a map does not move its
    // entries. WriteFragment gives every output of the fragment a variable, so the lookup at the
    // end succeeds.
    const KStringA& VariableOf(const OutParameter& output) {
        if (!mVariables.contains(&output)) {
            const auto* fragment = InterfaceCast<ShadeFragment>(output.Owner());
            if (!fragment || !fragment->Outputs().Contains(&output))
                throw Unwritable{L"Only shade fragments can be part of a shader.", output.Name()};
            WriteFragment(*fragment);
        }
        return mVariables.at(&output);
    }

    KStringA ValueOf(const InParameter& input) {
        const OutParameter* source = input.Source();
        // Following the source writes its fragment first, so its call precedes that of the
        // fragment being written.
        return source ? Converted(VariableOf(*source), source->Type(), input.Type()) : mPreamble.OpenInput(input);
    }

    KStringA NewVariable(const OutParameter& output, const KStringA& initialValue) {
        // The map only grows, so its size is a number not used before in this stage.
        KStringA variable = FormatA("fragValue%d", mVariables.size());
        mCalls += "    " + Declarator(output, variable) + (initialValue.empty() ? "" : " = " + initialValue) + ";\n";
        mVariables.emplace(&output, variable);
        return variable;
    }

    static const AliasParameter* AliasOf(const ShadeFragment& fragment, const InParameter& input) {
        for (const auto& output : fragment.Outputs()) {
            const auto* alias = InterfaceCast<AliasParameter>(output.Get());
            if (alias && alias->Original() == &input) return alias;
        }
        return nullptr;
    }

    void WriteFragment(const ShadeFragment& fragment) {
        if (!StaysInItsFunction(fragment.Source()))
            throw Unwritable{L"A shade fragment's statements must stay within their function.", fragment.Name()};

        Call call;
        for (int index = 0; index < fragment.InputCount(); ++index) {
            const InParameter* input = fragment.Input(index);
            if (!input) continue;

            const KStringA parameter = Declarator(*input, IdentifierOf(*input));
            // To the statements, an alias and its input are one name, hence one inout parameter.
            // It gets a fresh variable that starts with the input's value, because GLSL cannot
            // write back into a uniform or a converted expression, and a write into the source's
            // variable would change what other fragments read.
            if (const AliasParameter* alias = AliasOf(fragment, *input))
                call.Add("inout " + parameter, NewVariable(*alias, ValueOf(*input)));
            else
                call.Add(parameter, ValueOf(*input));
        }

        for (int index = 0; index < fragment.OutputCount(); ++index) {
            const OutParameter* output = fragment.Output(index);
            // Aliases of the inputs above have their variables already; adding them again would
            // declare a parameter twice.
            if (output && !mVariables.contains(output))
                call.Add("out " + Declarator(*output, IdentifierOf(*output)), NewVariable(*output, ""));
        }

        // Numbered only after the inputs have been followed: a light that feeds a surface is
        // fragPixelStep0, the surface fragPixelStep1.
        const KStringA function = FormatA("%sStep%d", mStage.function, mStepCount++);
        mFunctions += FormatA("void %s(%s) {\n%s\n}\n\n", function, call.parameters, fragment.Source());
        mCalls += FormatA("    %s(%s);\n", function, call.arguments);
    }

    const Stage& mStage;
    Preamble& mPreamble;
    // Also the record of what is written: a fragment that feeds two inputs is found here the
    // second time, and so is called once.
    std::map<const OutParameter*, KStringA> mVariables;
    int mStepCount = 0;
    KStringA mFunctions;
    KStringA mCalls;
};

} // namespace

std::optional<GeneratedEffect> WriteEffect(const StageOutputs& stages) {
    try {
        Preamble preamble(stages.gloss != nullptr);
        if (!stages.pixel) preamble.Define("FRAG_USES_NORMAL"); // The frame then shades by the angle to the eye.

        KStringA code;
        for (const Stage& stage : kStages) {
            OutParameter* output = stages.*stage.output;
            if (!output) continue;

            preamble.Define(stage.macro);
            // Variables and steps start afresh for each stage, so a fragment used by two stages is
            // written in both, while the shared preamble lets them use the same uniforms.
            code += StageWriter(stage, preamble).Write(*output);
        }
        return std::move(preamble).Finish(code);
    } catch (const Unwritable& fault) {
        Sys::Error(fault.reason, TextOf(fault.name));
        return std::nullopt;
    }
}

} // namespace QEL::Devices
