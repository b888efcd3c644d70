#pragma once

#include <string>
#include <string_view>

namespace QEL::Testing {

/// `text` as one word for a POSIX shell, whatever characters it holds: in single quotes, within which the shell reads
/// every character as itself, and each single quote of its own closed, escaped and opened again ('\'').
inline std::string ShellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string_view("'\\''") : std::string_view(&c, 1);
    return quoted + '\'';
}

} // namespace QEL::Testing
