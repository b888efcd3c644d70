#pragma once

#include <string>

namespace QEL::Devices {

/// A preprocessor definition handed to an effect. The definition may be empty.
struct ShaderMacro {
    std::string mName;
    std::string mDefinition;

    bool operator==(const ShaderMacro&) const = default;
};

} // namespace QEL::Devices
