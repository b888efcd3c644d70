#pragma once

#include <qel/platform/objects/strings/UString.h>

#include <string>
#include <string_view>
#include <vector>

namespace QEL::Objects {

/// Owned text, one code point per character.
using KString = std::wstring;
/// Owned UTF-8 text.
using KStringA = std::string;

/// Text that a callee appends to.
using StringBuilder = std::wstring;
using StringBuilderA = std::string;

/// Malformed sequences, surrogates and values beyond Unicode become U+FFFD.
KStringA ToUTF8(std::wstring_view text);
KString FromUTF8(std::string_view text);

/// Empty for null.
inline KStringA ToUTF8(const UString* name) {
    return ToUTF8(TextOf(name));
}

/// The non-empty pieces of `text` between any of the `separators`, as views into it.
std::vector<std::wstring_view> Tokens(std::wstring_view text, std::wstring_view separators);
std::vector<std::string_view> Tokens(std::string_view text, std::string_view separators);

/// `text` without the ASCII white space at both ends.
std::wstring_view UnPad(std::wstring_view text);
std::string_view UnPad(std::string_view text);

/// Only ASCII letters are folded, whatever the C locale: these are for keywords and file extensions.
bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

/// Views that together make up a path.
struct PathParts {
    std::wstring_view folder; ///< With its closing separator.
    std::wstring_view stem;
    std::wstring_view extension; ///< With its dot.
};

/// Slash and backslash both separate folders.
PathParts SplitPath(std::wstring_view path);

} // namespace QEL::Objects
