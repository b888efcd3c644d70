/*
 * Writes the GLSL source for each stage of an effect and translates compiler messages back to the
 * effect's own files. The constructor settles the macro list and gives per-draw uniforms their
 * places in one array of vec4; the other methods only read that state. Source puts the text
 * together from macros, uniforms, stage inputs and outputs, and the effect's code blocks. On the
 * way LineDirective packs file and line into one number, which LocateCompilerLog unpacks from the
 * driver's log, so both must use the same packing.
 */
#include <qel/platform/devices/effects/format/ShaderGenerator.h>

#include <qel/platform/devices/device/resources/ShaderProgram.h>
#include <qel/platform/objects/strings/KString.h>

#include <algorithm>
#include <charconv>

namespace QEL::Devices {
namespace {

/// Words that hosts like to call their parameters, and that GLSL keeps for itself without using them.
constexpr std::string_view kReservedWords[] = {"input", "output", "filter", "common", "active", "resource"};

// Source indexes this with the value of EShaderStage, so the order has to follow that enumeration.
constexpr const char* kStageMacros[] = {"QEL_VERTEX", "QEL_GEOMETRY", "QEL_PIXEL"};

std::string Define(std::string_view name, std::string_view definition = {}) {
    // As in the conditions between declarations, a macro without a definition counts as 1.
    return "#define " + std::string(name) + ' ' + std::string(definition.empty() ? "1" : definition) + '\n';
}

/// The compiler is told the file as part of the line number: Mesa drops the source number from some of its messages.
constexpr int kLinesPerFile = 1000000;

std::string LineDirective(SourceLocation location) {
    return "#line " + std::to_string(location.mFile * kLinesPerFile + location.mLine % kLinesPerFile) + '\n';
}

std::string Located(const CodeBlock& code) {
    return LineDirective(code.mLocation) + code.mText + '\n';
}

// Moves text past the digits it read. On failure value keeps what it held, which ArraySize relies
// on for its fallback.
bool TakeInteger(std::string_view& text, int& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    text.remove_prefix(end - text.data());
    return error == std::errc();
}

/// Drivers start a message with "source:line(column)" or "source(line)", some after the word "ERROR".
std::string LocateMessage(std::string_view message, const EffectDescription& effect) {
    // A message without digits leaves rest empty, and the first TakeInteger then fails.
    std::string_view rest = message.substr(std::min(message.find_first_of("0123456789"), message.size()));
    const std::string_view before = message.substr(0, message.size() - rest.size());

    int number = 0;
    // Text that merely contains a number, such as 'x1' in quotes, is passed on unchanged, because
    // neither ':' nor '(' follows the digits.
    if (!TakeInteger(rest, number) || !(rest.starts_with(':') || rest.starts_with('('))) return std::string(message);
    const bool parenthesised = rest.starts_with('(');
    rest.remove_prefix(1);
    if (!TakeInteger(rest, number) || number < 0) return std::string(message);
    const SourceLocation location{number / kLinesPerFile, number % kLinesPerFile};
    if (location.mFile >= std::ssize(effect.mFiles)) return std::string(message);
    if (parenthesised && rest.starts_with(')')) rest.remove_prefix(1);

    return std::string(before) + effect.Describe(location) + std::string(rest);
}

} // namespace

// A variant macro is added when its name is still free, so the effect's own definition wins and no
// name is defined twice.
ShaderGenerator::ShaderGenerator(const EffectDescription& effect, std::span<const ShaderMacro> variant,
                                 std::span<const int> perDrawWidths)
    : mEffect(effect), mMacros(effect.mMacros) {
    for (const ShaderMacro& macro : variant)
        if (!FindMacro(macro.mName)) mMacros.push_back(macro);

    // The widths run parallel to the effect's uniforms, so there may not be more of them. A width
    // is the number of vec4 slots per element; zero or less leaves an ordinary uniform.
    for (std::size_t index = 0; index < perDrawWidths.size(); ++index) {
        const Declaration& uniform = effect.mUniforms[index];
        if (perDrawWidths[index] <= 0 || !Declares(uniform)) continue;
        if (mPerDrawSlots.empty()) mPerDrawSlots.assign(effect.mUniforms.size(), -1);
        // With widths 4, 0 and 1 for a mat4, some other uniform and a vec4[3], the slots are 0, -1
        // and 4, and the total size is 7.
        mPerDrawSlots[index] = mPerDrawSize;
        mPerDrawSize += perDrawWidths[index] * std::max(ArraySize(uniform), 1);
    }
}

const ShaderMacro* ShaderGenerator::FindMacro(std::string_view name) const {
    const auto found = std::ranges::find(mMacros, name, &ShaderMacro::mName);
    return found == mMacros.end() ? nullptr : &*found;
}

// Being defined is enough: a macro with the value 0 still switches the declaration on.
bool ShaderGenerator::Declares(const Declaration& declaration) const {
    const std::string_view condition = declaration.Text("When");
    return condition.empty() || FindMacro(condition);
}

// Zero means that the declaration is no array, and a macro cannot turn it into one. Otherwise the
// macro's integer replaces the declared size, held to 1 to 1024, so 5000 gives 1024. A definition
// that does not start with an integer leaves the declared size.
int ShaderGenerator::ArraySize(const Declaration& declaration) const {
    constexpr int kLargest = 1024;
    int size = declaration.mArraySize;
    if (const ShaderMacro* macro = size > 0 ? FindMacro(declaration.Text("Size")) : nullptr) {
        std::string_view definition = macro->mDefinition;
        if (TakeInteger(definition, size)) size = std::clamp(size, 1, kLargest);
    }
    return size;
}

std::string ShaderGenerator::NameInSource(const Declaration& declaration) {
    const bool reserved = std::ranges::find(kReservedWords, declaration.mName) != std::end(kReservedWords);
    return reserved ? "qelReserved_" + declaration.mName : declaration.mName;
}

std::string ShaderGenerator::PerDrawUniforms(EShaderStage stage) const {
    // Past this point mPerDrawSlots has an entry for each uniform, so the loop below can index it.
    if (mPerDrawSize == 0) return {};
    const std::string size = std::to_string(mPerDrawSize);
    // Values are fetched through this macro, so the three storage layouts below differ only in how
    // they define it.
    const auto vector = [&](int slot) { return std::string(kPerDrawVectorMacro) + '(' + std::to_string(slot) + ')'; };

    // Where the device draws in runs, the vertex stage reads the values of each draw of a run from inputs that the
    // device feeds once a draw, or where it has no room for them from a block, at the draw's place in the run; the
    // other stages keep the plain array, which such a program must not read.
    std::string text;
    if (stage == EShaderStage::Vertex) {
        // The choice is left to the GLSL preprocessor, so one source serves all three cases. The
        // input macro also supplies the first location; in the block, with a size of 7, slot 4 of
        // draw 2 is element 2 * 7 + 4 = 18.
        text += std::string("#if defined(") + kDrawRunInputsMacro + ") && defined(" + kDrawRunsMacro + ")\n" +
                "layout(location = " + kDrawRunInputsMacro + ") in vec4 " + kDrawRunInputs + '[' + size + "];\n" +
                Define(std::string(kPerDrawVectorMacro) + "(slot)", std::string(kDrawRunInputs) + "[slot]") +
                "#elif defined(" + kDrawRunsMacro + ")\nlayout(std140) uniform " + kDrawRunBlock + " { vec4 " +
                kDrawRunValues + '[' + kDrawRunsMacro + " * " + size + "]; };\n" +
                Define(std::string(kPerDrawVectorMacro) + "(slot)",
                       std::string(kDrawRunValues) + "[gl_DrawIDARB * " + size + " + (slot)]") +
                "#else\n";
    }
    text += "uniform vec4 " + std::string(kPerDrawUniform) + '[' + size + "];\n" +
            Define(std::string(kPerDrawVectorMacro) + "(slot)", std::string(kPerDrawUniform) + "[slot]");
    // Closes the #if that the vertex stage alone has opened.
    if (stage == EShaderStage::Vertex) text += "#endif\n";

    for (std::size_t index = 0; index < mEffect.mUniforms.size(); ++index) {
        const int first = mPerDrawSlots[index];
        if (first < 0) continue;
        const Declaration& uniform = mEffect.mUniforms[index];
        const std::string_view type = uniform.mType->mName;
        const int size = ArraySize(uniform);

        // Each element as an expression of the array: a matrix from its rows, a vector from its first components.
        std::vector<std::string> elements;
        // An array advances slot by slot: a vec4[3] at slot 4 reads 4, 5 and 6. The max gives a
        // uniform that is no array its single element.
        for (int slot = first; std::ssize(elements) < std::max(size, 1);) {
            if (type == "mat4") {
                // The mat4 constructor takes columns while the slots hold rows, hence the
                // transpose. It reads four slots, so the width passed for a mat4 must be 4.
                elements.push_back("transpose(mat4(" + vector(slot) + ", " + vector(slot + 1) + ", " +
                                   vector(slot + 2) + ", " + vector(slot + 3) + "))");
                slot += 4;
            } else {
                // A vec3 still occupies a whole slot, and its fourth component goes unread.
                elements.push_back(vector(slot++) + (type == "vec3" ? ".xyz" : ""));
            }
        }
        // An array constructor lets shader code go on indexing the name as if it were a declared
        // array.
        std::string value = size > 0 ? std::string(type) + '[' + std::to_string(size) + "](" : std::string("(");
        for (std::size_t element = 0; element < elements.size(); ++element)
            value += (element == 0 ? "" : ", ") + elements[element];

        const std::string name = NameInSource(uniform);
        if (name != uniform.mName) text += Define(uniform.mName, name);
        // The uniform becomes a macro for a parenthesised expression, so a following ".x" or "[i]"
        // applies to the whole value. Shader code can read it but not assign to it.
        text += Define(name, '(' + value + "))");
    }
    return text;
}

std::string ShaderGenerator::Declare(const Declaration& declaration, std::string_view qualifiers) const {
    // Callers append the result unconditionally, so a declaration that is switched off, like a
    // sampler, adds nothing.
    if (!Declares(declaration) || declaration.mType->mScalar == EShaderScalar::Sampler) return {};

    const std::string name = NameInSource(declaration);
    const int size = ArraySize(declaration);
    std::string text = name == declaration.mName ? std::string() : Define(declaration.mName, name);
    // Comes after the alias, since the number applies to the line that follows the directive.
    text += LineDirective(declaration.mLocation);
    text += std::string(qualifiers) + ' ' + std::string(declaration.mType->mName) + ' ' + name;
    return text + (size > 0 ? '[' + std::to_string(size) + "];\n" : ";\n");
}

// Stages are linked by the block name and matching members, so the in and out sides are built from
// the same list. GLSL demands flat for integers that reach the pixel stage.
std::string ShaderGenerator::VaryingBlock(std::string_view direction, std::string_view instance) const {
    std::string members;
    for (const Declaration& varying : mEffect.mVaryings) {
        const bool flat = varying.mFlat || varying.mType->mScalar == EShaderScalar::Int ||
                          (varying.mSemantic.starts_with("COLOR") && FindMacro(kFlatColorsMacro));
        members += Declare(varying, flat ? "flat" : "");
    }
    // GLSL does not allow a block without members.
    if (members.empty()) return {};
    return std::string(direction) + " QelVaryings {\n" + members + "} " + std::string(instance) + ";\n";
}

std::string ShaderGenerator::StageInterface(EShaderStage stage) const {
    // Both blocks have the same member names. The instance name on the input side keeps them
    // apart: code reads vertices[i].name and writes plain name.
    if (stage == EShaderStage::Geometry) return VaryingBlock("in", "vertices[]") + VaryingBlock("out", "");

    std::string text;
    if (stage == EShaderStage::Vertex) {
        for (const Declaration& attribute : mEffect.mAttributes)
            text += Declare(attribute, "layout(location = " + std::to_string(attribute.mSlot) + ") in");
        return text + VaryingBlock("out", "");
    }

    for (const Declaration& output : mEffect.mOutputs) {
        // A blend factor shares its location with a colour output and is told apart by index 1, as
        // dual-source blending requires.
        const bool isFactor = output.mSemantic == EffectDescription::kBlendFactorSemantic;
        text += Declare(output, "layout(location = " + std::to_string(output.mSlot) +
                                    (isFactor ? ", index = 1) out" : ") out"));
        // The macro exists only when a declared vec4 colour sits in slot 0, so shader code can
        // test for it.
        if (output.mSlot == 0 && !isFactor && output.mType->mName == "vec4" && Declares(output))
            text += Define("QEL_OUTPUT_ALPHA", output.mName + ".a");
    }
    return text + VaryingBlock("in", "");
}

// The order matters: #version has to lead, macros must precede the text that uses them, and
// declarations must precede the shared code, which in turn comes before the stage's own code.
std::string ShaderGenerator::Source(const ShaderDescription& shader) const {
    std::string text = "#version 450 core\n" + Define(kStageMacros[static_cast<size_t>(shader.mStage)]);
    // An extension is named before the first declaration.
    if (mPerDrawSize > 0 && shader.mStage == EShaderStage::Vertex)
        text +=
            std::string("#ifdef ") + kDrawRunsMacro + "\n#extension GL_ARB_shader_draw_parameters : require\n#endif\n";
    for (const ShaderMacro& macro : mMacros)
        text += Define(macro.mName, macro.mDefinition);

    // Uniforms with a slot are left out here, because PerDrawUniforms defines their names as
    // macros.
    for (std::size_t index = 0; index < mEffect.mUniforms.size(); ++index)
        if (PerDrawSlot(index) < 0) text += Declare(mEffect.mUniforms[index], "uniform");
    text += PerDrawUniforms(shader.mStage) + StageInterface(shader.mStage);

    for (const CodeBlock& code : mEffect.mSharedCode)
        text += Located(code);
    return text + Located(shader.mCode);
}

// Handles each line of the log by itself and joins the results with '\n', whichever line ending
// the driver used.
std::string LocateCompilerLog(std::string_view log, const EffectDescription& effect) {
    std::string located;
    for (const std::string_view message : Objects::Tokens(log, "\r\n"))
        located += (located.empty() ? "" : "\n") + LocateMessage(message, effect);
    return located;
}

} // namespace QEL::Devices
