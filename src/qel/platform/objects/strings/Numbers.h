#pragma once

// Numbers from and to text. Nothing here looks at the C locale: a host that sets a decimal comma changes no file.

#include <qel/platform/objects/strings/KString.h>

#include <optional>

namespace QEL::Objects {

// `T` is float, double, or a signed or unsigned int, long or long long.

/// Reads the decimal number at the front of `text`, after optional white space and sign, and takes it off.
/// Nothing, and `text` unchanged, when there is none or it does not fit in `T`.
template <class T>
std::optional<T> TakeNumber(std::string_view& text);
template <class T>
std::optional<T> TakeNumber(std::wstring_view& text);

/// The number that is all of `text`, apart from white space around it.
template <class T>
std::optional<T> ParseNumber(std::string_view text);
template <class T>
std::optional<T> ParseNumber(std::wstring_view text);

/// The shortest text that reads back as exactly `value`.
template <class T>
KStringA ToTextA(T value);
template <class T>
KString ToText(T value);

} // namespace QEL::Objects

namespace QEL::OS {

/// The finite decimal number at the front of `text`, or 0.
double wtof(std::wstring_view text);
int wtoi(std::wstring_view text);

} // namespace QEL::OS
