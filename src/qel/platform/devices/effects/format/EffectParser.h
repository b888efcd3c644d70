#pragma once

#include <qel/platform/devices/effects/format/EffectDescription.h>

#include <functional>
#include <span>

namespace QEL::Devices {

struct EffectText {
    std::string mPath; ///< Names the text in messages, and tells one included file from another.
    std::string mContents;
};

/// Why a resolver will not read the file that an include names. The include fails with it, and no text of the file
/// reaches the error.
struct IncludeRefused {
    std::string mReason;
};

/// Finds the file that an `#include` in the file `includer` names: none when there is no such file, and it throws
/// `IncludeRefused` for a file that the effect may not read.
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
