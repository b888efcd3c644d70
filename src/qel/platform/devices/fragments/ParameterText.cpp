/*
 * Translates parameter types, flags and values to and from the text used in a fragment's XML. Both
 * value conversions switch on the parameter's RealType: types with a notation of their own come
 * first, then integers, then whatever has float components. When reading numbers, the whole text
 * is parsed before the parameter is touched.
 */
#include <qel/platform/devices/fragments/ParameterText.h>

#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <array>

namespace QEL::Devices {
namespace {

using EType = AParameter::EType;

// clang-format off
/// By type code.
constexpr auto kTypeNames = std::to_array<std::string_view>({
    "none", "struct", "bool", "int", "longLong", "float", "float2", "float3", "float4", "float4x4",
    "columnMatrix", "color", "colorAlpha", "texture1", "texture2", "texture3", "textureCube", "sampler", "object",
    "countedObject", "string", "enum", "button", "label", "box2", "camera", "lighting", "world", "stateSetter",
    "extendedStateSetter", "effectInstance", "effectInstanceArray", "target", "stringArray", "renderer", "simpleMesh",
    "ustring", "pointStream", "lineStream", "triStream", "box3", "int2", "int3", "int4"});
// clang-format on
static_assert(kTypeNames.size() == ToUnderlying(EType::Int4) + 1);

// The lower corner's x, y and z, then the upper corner's, in the order BoxText writes them.
constexpr std::size_t kBox3Numbers = 6;

/// Nothing unless there is at least one, and all are numbers or bools.
template <class T>
std::optional<std::vector<T>> ParseNumbers(std::string_view text) {
    std::vector<T> numbers;
    for (const std::string_view token : Tokens(text, ", \t\r\n")) {
        // The words become 1 and 0 in the target type, so "true, 2, false" gives 1, 2, 0. A single
        // bad token discards the whole list.
        const bool isTrue = EqualsIgnoringCase(token, "true");
        const auto number = isTrue || EqualsIgnoringCase(token, "false") ? T(isTrue) : ParseNumber<T>(token);
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers.empty() ? std::nullopt : std::optional(std::move(numbers));
}

// The count is only a lower bound: for a box, five numbers fail, while of seven the first six are
// used.
template <class T, class Setter>
bool SetFromNumbers(std::string_view text, std::size_t leastCount, const Setter& set) {
    const auto numbers = ParseNumbers<T>(text);
    if (!numbers || numbers->size() < leastCount) return false;

    set(*numbers);
    return true;
}

// Only commas separate here, so a name may contain blanks: "a b,c" holds two names.
std::vector<const UString*> ParseNames(std::string_view text) {
    std::vector<const UString*> names;
    for (const std::string_view token : Tokens(text, ","))
        names.push_back(InternA(token));
    return names;
}

template <class Range, class Printer>
KStringA Join(const Range& values, const Printer& print) {
    KStringA text;
    for (const auto& value : values)
        text.append(print(value)).append(",");
    // Drops the comma after the last value: 1, 2 and 3 give "1,2,3", and no values give an empty
    // text.
    if (!text.empty()) text.pop_back();
    return text;
}

std::optional<KStringA> BoxText(const SBox3& box) {
    // An empty box yields no text, so no value is written for it.
    if (box.IsEmpty()) return std::nullopt;
    return Join(std::array{box.mMin.x, box.mMin.y, box.mMin.z, box.mMax.x, box.mMax.y, box.mMax.z}, ToTextA<double>);
}

} // namespace

EType StringAToParamType(std::string_view text) {
    // A name that is not found has a negative index, which max turns into 0, the code of "none".
    return static_cast<EType>(std::max(IndexOf(kTypeNames, text), 0));
}

std::string_view ParamTypeToStringA(EType type) {
    // A negative code becomes a huge unsigned one, so the range check below catches it too and
    // gives "none".
    const auto code = static_cast<std::size_t>(type);
    return kTypeNames[code < kTypeNames.size() ? code : 0];
}

// A number is tried first and taken as the flag bits, which is the form SettingsOf writes.
// Otherwise "foo|unique" gives Unique, and words without "unique" give None.
EParameterFlags StringToParamFlags(std::string_view text) {
    if (const auto number = ParseNumber<unsigned>(text)) return static_cast<EParameterFlags>(*number);
    return Contains(Tokens(text, ",| "), "unique") ? EParameterFlags::Unique : EParameterFlags::None;
}

bool ConvertStringToParamValue(std::string_view text, AParameter& parameter) {
    const EType type = AParameter::RealType(parameter.Type());
    switch (type) {
    case EType::String: parameter.AsString(FromUTF8(text)); return true;
    case EType::StringArray: parameter.AsStringList(ParseNames(text)); return true;
    case EType::LongLong: return SetFromNumbers<long long>(text, 1, [&](const auto& n) { parameter.AsLongLong(n[0]); });
    case EType::Box3:
        return SetFromNumbers<double>(
            text, kBox3Numbers, [&](const auto& n) { parameter.AsBox3({{n[0], n[1], n[2]}, {n[3], n[4], n[5]}}); });
    default: break;
    }

    // Bool has no case above because ParseNumbers already accepts its words.
    if (AParameter::IsInteger(type))
        return SetFromNumbers<int>(text, 1, [&](const auto& numbers) { parameter.AsIntArray(numbers); });

    // Types without components, such as objects, are refused here.
    return AParameter::ComponentCount(type) > 0 &&
           SetFromNumbers<float>(text, 1, [&](const auto& numbers) { parameter.AsFloatArray(numbers); });
}

std::optional<KStringA> ConvertParamValueToString(const AParameter& parameter) {
    if (!parameter.HasValue()) return std::nullopt;

    const EType type = AParameter::RealType(parameter.Type());
    switch (type) {
    case EType::String: return ToUTF8(parameter.AsString());
    case EType::StringArray: return Join(parameter.AsStringList(), [](const UString* name) { return ToUTF8(name); });
    case EType::LongLong: return ToTextA(parameter.AsLongLong());
    case EType::Box3: return BoxText(parameter.AsBox3());
    // Bool needs its own case for writing, or 1 and 0 would appear instead of "true,false".
    case EType::Bool: return Join(parameter.AsIntArray(), [](int value) { return value ? "true" : "false"; });
    default: break;
    }

    if (AParameter::IsInteger(type)) return Join(parameter.AsIntArray(), ToTextA<int>);
    if (AParameter::ComponentCount(type) > 0) return Join(parameter.AsFloatArray(), ToTextA<float>);
    return std::nullopt;
}

} // namespace QEL::Devices
