#pragma once

#include <qel/platform/devices/effects/format/EffectDescription.h>

#include <functional>
#include <span>

namespace QEL::Devices {

struct EffectText {
    std::string mPath; ///< Names the text in messages, and tells one included file from another.
    std::string mContents;
};

/// Finds the file that an `#include` in the file `includer` names.
using IncludeResolver = std::function<std::optional<EffectText>(std::string_view name, std::string_view includer)>;

struct EffectParseResult {
    std::optional<EffectDescription> mEffect;
    std::string mError; ///< "file:line: message" when there is no effect.
};

/// Reads an effect. Needs no device, and takes any text: nesting, sizes and macro expansion are bounded.
/// The prelude is read as if the text included it first.
EffectParseResult ParseEffect(EffectText text, std::span<const ShaderMacro> macros, const IncludeResolver& resolver,
                              std::optional<EffectText> prelude = {});

} // namespace QEL::Devices
