#pragma once

// Parameters as they are written in a fragment's XML.

#include <qel/platform/devices/parameters/AParameter.h>

#include <optional>

namespace QEL::Devices {

/// "bool", "float3", "color", "texture2", "target" and so on. A text that names no type gives `None`.
AParameter::EType StringAToParamType(std::string_view text);
std::string_view ParamTypeToStringA(AParameter::EType type);

/// A decimal number, or words between commas, bars or blanks, of which "unique" has a meaning.
EParameterFlags StringToParamFlags(std::string_view text);

/// Numbers and the strings of a list stand between commas; a bool is "true" or "false". False, and the parameter
/// unchanged, for a text that does not fit its type.
bool ConvertStringToParamValue(std::string_view text, AParameter& parameter);

/// Nothing for a parameter without a value, and for objects, which have no text.
std::optional<KStringA> ConvertParamValueToString(const AParameter& parameter);

} // namespace QEL::Devices
