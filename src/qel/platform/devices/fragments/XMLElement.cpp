#include <qel/platform/devices/fragments/XMLElement.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <tinyxml.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

constexpr int kMaxDepth = 64;

/// The parser descends by recursion, at up to 300 bytes of stack a level, and has no limit of its own. Only the number
/// of elements bounds that depth without relying on how it reads a damaged text.
constexpr std::size_t kMaxElements = 8192;

/// Of a UTF-8 sequence, in bytes.
constexpr std::size_t kMaxSequenceLength = 4;

/// At least the number of elements.
std::size_t CountStartTags(std::string_view document) {
    constexpr std::string_view kBeginsNoName = "/!?= ";
    std::size_t count = 0;
    for (std::size_t next = 1; next < document.size(); ++next)
        count += document[next - 1] == '<' && kBeginsNoName.find(document[next]) == std::string_view::npos;
    return count;
}

bool NestsWithin(const TiXmlElement& element, int levels) {
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        if (levels == 0 || !NestsWithin(*child, levels - 1)) return false;
    return true;
}

std::nullopt_t Refuse(std::wstring_view reason) {
    ObjModel::Warning(L"The fragment's XML cannot be read.", reason);
    return std::nullopt;
}

XMLElement Convert(const TiXmlElement& source) {
    XMLElement element;
    element.name = source.Value();

    for (const TiXmlAttribute* attribute = source.FirstAttribute(); attribute; attribute = attribute->Next())
        element.attributes.push_back({attribute->Name(), attribute->Value()});

    for (const TiXmlNode* node = source.FirstChild(); node; node = node->NextSibling()) {
        if (const TiXmlElement* child = node->ToElement()) element.children.push_back(Convert(*child));
        if (node->ToText()) element.text += node->Value();
    }
    return element;
}

} // namespace

std::optional<XMLElement> XMLElement::Parse(const KStringA& document) {
    if (CountStartTags(document) > kMaxElements) return Refuse(L"It has too many elements.");

    // The parser steps over a UTF-8 sequence by the length that its first byte announces, even past the end of the
    // text when the sequence is cut short there. Zeros behind the end keep it from reading whatever lies beyond.
    KStringA padded;
    padded.reserve(document.size() + kMaxSequenceLength);
    padded.append(document).append(kMaxSequenceLength, '\0');

    TiXmlDocument parsed;
    parsed.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (parsed.Error() || !parsed.RootElement())
        return Refuse(Format(L"Line %d: %s", parsed.ErrorRow(), parsed.Error() ? parsed.ErrorDesc() : "No element."));

    if (!NestsWithin(*parsed.RootElement(), kMaxDepth)) return Refuse(L"Its elements are nested too deeply.");
    return Convert(*parsed.RootElement());
}

const KStringA* XMLElement::Find(std::string_view attribute) const {
    const auto found = std::ranges::find(attributes, attribute, &Attribute::name);
    return found == attributes.end() ? nullptr : &found->value;
}

const UString* XMLElement::Interned(std::string_view attribute) const {
    const KStringA* value = Find(attribute);
    return value ? InternA(*value) : nullptr;
}

KStringA EscapeXML(std::string_view text) {
    KStringA escaped;
    for (const char character : text) {
        switch (character) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\t': escaped += "&#9;"; break;
        case '\n': escaped += "&#10;"; break;
        case '\r': escaped += "&#13;"; break;
        default: escaped += character;
        }
    }
    return escaped;
}

KStringA XMLAttribute(std::string_view name, std::string_view value) {
    return ' ' + KStringA(name) + "=\"" + EscapeXML(value) + '"';
}

KStringA XMLAttribute(std::string_view name, const UString* value) {
    return XMLAttribute(name, ToUTF8(value));
}

KStringA XMLCData(std::string_view text) {
    constexpr std::string_view kEndMark = "]]>";
    const std::size_t mark = text.find(kEndMark);
    const std::size_t length = mark == std::string_view::npos ? text.size() : mark + kEndMark.size() - 1;

    const KStringA section = "<![CDATA[" + KStringA(text.substr(0, length)) + KStringA(kEndMark);
    return length == text.size() ? section : section + XMLCData(text.substr(length));
}

void AppendXMLLine(StringBuilderA& out, int level, std::string_view line) {
    constexpr std::size_t kIndent = 4;
    out.append(kIndent * static_cast<std::size_t>(level), ' ').append(line).append(kXMLLineEnd);
}

} // namespace QEL::Devices
