#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/strings/KString.h>

#include <optional>

namespace QEL::Devices {

/// An element of a fragment's XML, with all that is below it. Texts are UTF-8.
struct XMLElement {
    struct Attribute {
        KStringA name;
        KStringA value;
    };

    /// The root of a document; nothing, after a warning, when the text is not well formed, or has so many elements
    /// or levels that reading it could overflow the stack. An attribute that occurs more than once in an element is
    /// read once, at its first place, with its last value.
    static std::optional<XMLElement> Parse(const KStringA& document);

    /// The value of the last attribute of that name; null when absent.
    const KStringA* Find(std::string_view attribute) const;
    const UString* Interned(std::string_view attribute) const;

    KStringA name;
    /// In document order.
    std::vector<Attribute> attributes;
    std::vector<XMLElement> children;
    /// Its own character data. White space is condensed, except in CDATA sections.
    KStringA text;
};

inline constexpr std::string_view kXMLLineEnd = "\r\n";

KStringA EscapeXML(std::string_view text);

/// A blank, the name, and the escaped value in quotation marks.
KStringA XMLAttribute(std::string_view name, std::string_view value);
/// Null is written as empty.
KStringA XMLAttribute(std::string_view name, const UString* value);

/// Reads back verbatim, even if it holds the mark that ends a section.
KStringA XMLCData(std::string_view text);

/// Appends one line, indented by four blanks for each level.
void AppendXMLLine(StringBuilderA& out, int level, std::string_view line);

} // namespace QEL::Devices
