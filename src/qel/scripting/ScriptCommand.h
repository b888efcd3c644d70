#pragma once

#include <qel/platform/objects/math/Vector.h>
#include <qel/platform/objects/strings/KString.h>
#include <qel/toolkit/Forward.h>

#include <array>
#include <optional>

namespace QEL::Devices {
struct XMLElement;
}

namespace QEL::Graphics {

class ScriptInterpreter;

struct SScriptArgument {
    bool operator==(const SScriptArgument&) const = default;

    bool IsPresent() const { return !TextOf(text).empty(); }

    /// As it was given; null when it was not.
    const UString* text = nullptr;
    /// Where the command expects numbers: those of a literal, or else the defaults.
    vec4f floats;
    int integer = 0;
    /// Numbers are expected, and the text is no literal: it names a parameter, which is read at every run.
    bool isParameter = false;
};

/// One command of a script. docs/scripting.md lists the commands and their arguments.
struct SScriptCommand {
    static constexpr int kMaxArguments = 6;
    using Texts = std::array<const UString*, kMaxArguments>;

    /// Nothing for a name that is no command.
    static std::optional<SScriptCommand> Parse(const UString* name, const Texts& arguments);
    static std::optional<SScriptCommand> FromXML(const XMLElement& element);

    bool operator==(const SScriptCommand&) const = default;

    KStringA ToXML() const;
    /// As in "SetEffect( a, b)".
    KString ToText() const;

    /// Whether it is left out once the frame has been aborted.
    bool IsAbortable() const;
    /// Does nothing in a skipped block, unless it is a command that runs there too.
    void Execute(ScriptInterpreter& interpreter) const;

    const UString* name = nullptr;
    /// Its place in the table of commands.
    int id = 0;
    std::array<SScriptArgument, kMaxArguments> args;
};

} // namespace QEL::Graphics
