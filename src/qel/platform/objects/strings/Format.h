#pragma once

#include <qel/platform/objects/strings/KString.h>

#include <initializer_list>
#include <type_traits>
#include <variant>

namespace QEL::Objects {
namespace Detail {

using FormatArgument = std::variant<int, unsigned, long long, unsigned long long, double, const void*,
                                    std::wstring_view, std::string_view>;

template <class T>
FormatArgument ToFormatArgument(const T& value) {
    if constexpr (std::is_enum_v<T>)
        return ToFormatArgument(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_integral_v<T> && sizeof(T) > sizeof(int)) // NOLINT(bugprone-sizeof-expression)
        return static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(value);
    else if constexpr (std::is_arithmetic_v<T>)
        return +value;
    else if constexpr (std::is_convertible_v<T, const UString*>)
        return TextOf(value);
    else if constexpr (std::is_same_v<T, const wchar_t*>)
        return std::wstring_view(value ? value : L"");
    else if constexpr (std::is_same_v<T, const char*>)
        return std::string_view(value ? value : "");
    else if constexpr (std::is_convertible_v<T, std::wstring_view>)
        return std::wstring_view(value);
    else if constexpr (std::is_convertible_v<T, std::string_view>)
        return std::string_view(value);
    else
        return static_cast<const void*>(value);
}

KString Format(std::wstring_view format, std::initializer_list<FormatArgument> arguments);

} // namespace Detail

/// printf that knows its arguments' types and ignores the C locale. "%s" takes wide text, UTF-8 text and names (null
/// is empty); "%d" an integer or enumerator of any size. A format that does not fit its arguments comes back as it is.
template <class... Arguments>
KString Format(std::wstring_view format, const Arguments&... arguments) {
    return Detail::Format(format, {Detail::ToFormatArgument(arguments)...});
}

/// The same in UTF-8.
template <class... Arguments>
KStringA FormatA(std::string_view format, const Arguments&... arguments) {
    return ToUTF8(Detail::Format(FromUTF8(format), {Detail::ToFormatArgument(arguments)...}));
}

} // namespace QEL::Objects
