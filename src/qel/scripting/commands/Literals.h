#pragma once

// What the commands share in reading their arguments.

#include <qel/platform/devices/parameters/ParameterValue.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

inline bool IsGlobalName(const UString* name) {
    return TextOf(name).starts_with(L"::");
}

inline bool IsInputName(const UString* name) {
    return TextOf(name).starts_with(L'@');
}

inline const UString* NullIfEmpty(const UString* text) {
    return TextOf(text).empty() ? nullptr : text;
}

/// Sets a bool, an int, or one to four floats; components that the text lacks keep their values. Answers what is wrong
/// with the text, or "".
std::wstring_view ReadNumbers(std::wstring_view text, ParameterValue& value);

} // namespace QEL::Graphics
