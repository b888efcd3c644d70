// From the texts of a script to values.

#include <qel/scripting/ScriptInterpreter.h>

#include <qel/platform/devices/system/Sys.h>

#include <algorithm>
#include <climits>

namespace QEL::Graphics {
namespace {

// Accepts 0 to 9 only, because the converters below turn a digit into its value by subtracting
// L'0'.
bool IsDigit(wchar_t character) {
    return character >= L'0' && character <= L'9';
}

// Converts as many tokens as there are numbers to fill: surplus tokens are ignored, and numbers
// without a token keep their values. A failure leaves the earlier ones written, so the tokens 1, x
// and 3 store the 1 and then answer false.
template <class T, class Convert>
bool ConvertList(std::wstring_view text, std::span<T> numbers, Convert convert) {
    const std::vector<std::wstring_view> tokens = Tokens(text, gSeparators);
    for (std::size_t i = 0; i < std::min(tokens.size(), numbers.size()); ++i) {
        const std::optional<T> number = convert(tokens[i]);
        if (!number) return false;
        numbers[i] = *number;
    }
    return true;
}

template <class T>
std::optional<T> OrWarn(const std::optional<T>& value, std::wstring_view warning) {
    if (!value) Sys::Warning(warning);
    return value;
}

// A variable of that name goes before reading the text as a number, and both are held to the same
// range. The test comes before the cast, so nothing is cut off: 300 for an unsigned char warns and
// gives no value, not 44. A null text gives no value without a warning.
template <class T>
std::optional<T> IntWithin(ScriptInterpreter& interpreter, const UString* text, int least, int most,
                           std::wstring_view warning) {
    if (!text) return std::nullopt;

    const AParameter* parameter = interpreter.FindParam(text);
    const std::optional<int> value = parameter ? parameter->AsInt() : ScriptInterpreter::ConvertInt(text->View());
    const bool fits = value && *value >= least && *value <= most;
    return OrWarn(fits ? std::optional(static_cast<T>(*value)) : std::nullopt, warning);
}

} // namespace

// Spaces are skipped only while the value is still 0, so " 12" reads as 12 but "12 " is refused.
// An empty text gives 0. "4294967295" fills all 32 bits and comes back as -1.
std::optional<int> ScriptInterpreter::ConvertInt(std::wstring_view text) {
    std::uint32_t value = 0; // Wraps, so that all 32 bits of a mask can be written.
    bool isNegative = false;
    for (const wchar_t character : text) {
        if (IsDigit(character))
            value = value * 10 + static_cast<std::uint32_t>(character - L'0');
        else if (character == L'-')
            isNegative = true;
        else if (character != L' ' || value != 0)
            return std::nullopt;
    }
    // Negated while unsigned, where wrapping is defined; "-2147483648" gets through this way,
    // though its positive counterpart fits no int.
    return static_cast<int>(isNegative ? 0u - value : value);
}

std::optional<float> ScriptInterpreter::ConvertFloat(std::wstring_view text) {
    // Further decimals change no float, and would at last overflow both numbers.
    constexpr double kLargestDivisor = 1e100;

    double value = 0;
    // Also tells whether the point was seen: while it is 0, multiplying by 10 leaves it 0. For
    // "-2.75" the value goes 2, 27, 275 and the divisor 0, 1, 10, 100, which gives 275 / 100, then
    // negated.
    double divisor = 0; // Until the point.
    bool isNegative = false;
    for (const wchar_t character : text) {
        if (IsDigit(character)) {
            if (divisor > kLargestDivisor) continue;
            value = value * 10 + (character - L'0');
            divisor *= 10;
        } else if (character == L'.') {
            divisor = 1;
        } else if (character == L'-') {
            isNegative = true;
        } else if (character != L' ' || value != 0 || divisor != 0) {
            // Any other character ends the reading, and so does a space after a nonzero digit or
            // the point: " 1.5" is read, "1.5 " is not.
            return std::nullopt;
        }
    }

    // Without a point the divisor is still 0, and the value is whole already.
    if (divisor != 0) value /= divisor;
    return static_cast<float>(isNegative ? -value : value);
}

// Takes the two words in any case, but no numbers: "1" gives no value.
std::optional<bool> ScriptInterpreter::ConvertBool(std::wstring_view text) {
    if (EqualsIgnoringCase(text, L"true")) return true;
    if (EqualsIgnoringCase(text, L"false")) return false;
    return std::nullopt;
}

bool ScriptInterpreter::ConvertIntCSL(std::wstring_view text, std::span<int> numbers) {
    return ConvertList(text, numbers, ConvertInt);
}

bool ScriptInterpreter::ConvertFloatCSL(std::wstring_view text, std::span<float> numbers) {
    return ConvertList(text, numbers, ConvertFloat);
}

// Keeps the order and any duplicates. The tokens are only views into the text, so they are
// interned to give names that don't depend on it.
std::vector<const UString*> ScriptInterpreter::ConvertStringCSL(std::wstring_view text) {
    std::vector<Text> names;
    for (const std::wstring_view token : Tokens(text, gSeparators))
        names.push_back(Intern(token));
    return names;
}

// A text that names no variable stands for itself and is returned as the same pointer.
const UString* ScriptInterpreter::GetStringFromParameter(Text text) {
    const AParameter* parameter = FindParam(text);
    return parameter ? Intern(parameter->AsString()) : text;
}

// No value can mean two things: a null text, which is silent, or a text that is neither a variable
// nor a bool, which warns. Callers that need a default must handle the missing argument
// beforehand, as RenderQuad does.
std::optional<bool> ScriptInterpreter::GetBoolFromParameter(Text text) {
    if (!text) return std::nullopt;
    if (const AParameter* parameter = FindParam(text)) return parameter->AsBool();
    return OrWarn(ConvertBool(text->View()), L"bad bool");
}

std::optional<int> ScriptInterpreter::GetIntFromParameter(Text text) {
    return IntWithin<int>(*this, text, INT_MIN, INT_MAX, L"bad int");
}

std::optional<unsigned> ScriptInterpreter::GetUIntFromParameter(Text text) {
    // The upper bound is INT_MAX because the number passes through an int: "3000000000" wraps to a
    // negative one and is refused.
    return IntWithin<unsigned>(*this, text, 0, INT_MAX, L"bad unsigned int");
}

std::optional<unsigned char> ScriptInterpreter::GetUCharFromParameter(Text text) {
    return IntWithin<unsigned char>(*this, text, 0, UCHAR_MAX, L"bad unsigned char");
}

std::optional<float> ScriptInterpreter::GetFloatFromParameter(Text text) {
    if (!text) return std::nullopt;
    if (const AParameter* parameter = FindParam(text)) return parameter->AsFloat();
    return OrWarn(ConvertFloat(text->View()), L"bad float");
}

std::optional<vec4f> ScriptInterpreter::GetFloat4FromParameter(Text text) {
    if (!text) return std::nullopt;
    if (const AParameter* parameter = FindParam(text)) return parameter->AsFloat4();

    // A text with fewer than four numbers still succeeds, and the other components stay as the
    // default constructor left them.
    vec4f value;
    return OrWarn(ConvertFloatCSL(text->View(), {value.Data(), 4}) ? std::optional(value) : std::nullopt,
                  L"bad float4");
}

EParameterType stringToParamType(const UString* name) {
    using Type = EParameterType;
    // Compared exactly, case included, and before the search for parts of words below. The int
    // vectors are held as floats, so "int3" gives Float3.
    static constexpr std::pair<std::wstring_view, Type> kTypes[] = {
        {L"bool", Type::Bool},     {L"int", Type::Int},
        {L"int2", Type::Float2},   {L"int3", Type::Float3},
        {L"int4", Type::Float4},   {L"float", Type::Float},
        {L"float2", Type::Float2}, {L"float3", Type::Float3},
        {L"float4", Type::Float4}, {L"target", Type::Target},
        {L"world", Type::World},   {L"camera", Type::Camera},
        {L"string", Type::String}, {L"stateSetter", Type::ExtendedStateSetter},
    };

    const std::wstring_view text = TextOf(name);
    for (const auto& [known, type] : kTypes)
        if (text == known) return type;

    // Class names are recognized by a part of them, so "ScriptPipeRenderer" gives Renderer. That
    // test goes first and wins for a text that contains both words.
    const auto contains = [&](std::wstring_view word) { return text.find(word) != text.npos; };
    if (contains(L"Renderer") || contains(L"renderer")) return Type::Renderer;
    return contains(L"TraversalStateList") ? Type::CountedObject : Type::None;
}

// Gives the variable name under which FindOrLoadTexture keeps an image: "wall.dds" becomes
// "wall_dds". Characters other than the point stay as they are.
const UString* PathToParameterName(const UString* path) {
    KString name(TextOf(path));
    std::ranges::replace(name, L'.', L'_');
    return Intern(name);
}

} // namespace QEL::Graphics
