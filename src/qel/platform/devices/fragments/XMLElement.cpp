#include <qel/platform/devices/fragments/XMLElement.h>

#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <ranges>
#include <unordered_map>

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

/// How the parser steps over a character in text and in attribute values: by the length that the first byte of a UTF-8
/// sequence announces, and by one byte for any other.
std::size_t CharacterLength(char first) {
    const auto byte = static_cast<unsigned char>(first);
    if (byte >= 0xC2 && byte <= 0xDF) return 2;
    if (byte >= 0xE0 && byte <= 0xEF) return 3;
    if (byte >= 0xF0 && byte <= 0xF4) return 4;
    return 1;
}

/// As the parser reads names: every byte above the ASCII letters counts as a letter.
bool BeginsName(char character) {
    const auto byte = static_cast<unsigned char>(character);
    return byte >= 127 || std::isalpha(byte) || character == '_';
}

bool ContinuesName(char character) {
    const auto byte = static_cast<unsigned char>(character);
    return BeginsName(character) || std::isdigit(byte) || character == '-' || character == '.' || character == ':';
}

bool IsBlank(char character) {
    return std::isspace(static_cast<unsigned char>(character)) != 0;
}

/// Rewrites each start tag in which an attribute occurs more than once so that it occurs once, at its first place,
/// with its last value; the parser would refuse the whole document. Everything else stays as it is, byte for byte,
/// and a rewritten tag keeps its line ends, so that lines named in later messages stay where they were.
/// The text is read as the parser reads it, so that nothing inside a comment, a section of character data, another
/// kind of markup or a quoted value counts as a tag. At the first thing that is not a well-formed start tag where the
/// parser would expect one, the rest is left alone for the parser to refuse.
class RepeatedAttributes {
public:
    static KStringA KeepLast(std::string_view text) {
        RepeatedAttributes reader(text);
        reader.ReadAll();
        return std::move(reader.mOut);
    }

private:
    struct Attribute {
        std::string_view name;
        std::string_view value; ///< As written, in its quotation marks.
    };

    explicit RepeatedAttributes(std::string_view text) : mText(text) { mOut.reserve(text.size()); }

    bool StartsWith(std::string_view prefix) const { return mText.substr(mAt).starts_with(prefix); }

    /// Copies up to and including `end`, or to the end of the text.
    void CopyThrough(std::string_view end) {
        const std::size_t found = mText.find(end, mAt);
        CopyTo(found == std::string_view::npos ? mText.size() : found + end.size());
    }

    void CopyTo(std::size_t end) {
        mOut.append(mText.substr(mAt, end - mAt));
        mAt = end;
    }

    void ReadAll() {
        while (mAt < mText.size()) {
            if (mText[mAt] != '<')
                CopyTo(std::min(mText.size(), mAt + CharacterLength(mText[mAt])));
            else if (StartsWith("<!--"))
                CopyThrough("-->");
            else if (StartsWith("<![CDATA["))
                CopyThrough("]]>");
            else if (mAt + 1 < mText.size() && BeginsName(mText[mAt + 1])) {
                if (!ReadStartTag()) return CopyTo(mText.size());
            } else
                CopyThrough(">"); // An end tag, a declaration, a processing instruction, or markup the parser skips.
        }
    }

    /// The parser also takes the marks of byte order for blanks.
    void SkipBlanks(std::size_t& at) const {
        constexpr std::string_view kMarks[] = {"\xEF\xBB\xBF", "\xEF\xBF\xBE", "\xEF\xBF\xBF"};
        while (at < mText.size()) {
            const auto mark =
                std::ranges::find_if(kMarks, [&](std::string_view m) { return mText.substr(at).starts_with(m); });
            if (mark != std::end(kMarks))
                at += mark->size();
            else if (IsBlank(mText[at]))
                ++at;
            else
                break;
        }
    }

    std::string_view ReadName(std::size_t& at) const {
        const std::size_t begin = at;
        if (at < mText.size() && BeginsName(mText[at]))
            while (at < mText.size() && ContinuesName(mText[at]))
                ++at;
        return mText.substr(begin, at - begin);
    }

    /// Nothing when the value is not well formed.
    std::optional<std::string_view> ReadValue(std::size_t& at) const {
        const std::size_t begin = at;
        if (at >= mText.size()) return std::nullopt;
        const char quote = mText[at];
        if (quote == '"' || quote == '\'') {
            for (++at; at < mText.size() && mText[at] != quote; at += CharacterLength(mText[at])) {
            }
            if (at >= mText.size()) return std::nullopt;
            return mText.substr(begin, ++at - begin);
        }
        // The parser also takes a value without quotation marks, up to a blank or the end of the tag.
        for (; at < mText.size() && !IsBlank(mText[at]) && mText[at] != '/' && mText[at] != '>'; ++at)
            if (mText[at] == '"' || mText[at] == '\'') return std::nullopt;
        return mText.substr(begin, at - begin);
    }

    /// Reads the tag at `mAt` and writes it, merged where it must be. False when it is not well formed.
    bool ReadStartTag() {
        std::size_t at = mAt + 1;
        const std::string_view name = ReadName(at);
        std::vector<Attribute> attributes;
        for (;;) {
            SkipBlanks(at);
            if (at >= mText.size()) return false;
            if (mText[at] == '>' || mText[at] == '/') break;

            const std::string_view attribute = ReadName(at);
            SkipBlanks(at);
            if (attribute.empty() || at >= mText.size() || mText[at] != '=') return false;
            SkipBlanks(++at);
            const std::optional<std::string_view> value = ReadValue(at);
            if (!value) return false;
            attributes.push_back({attribute, *value});
        }
        const std::string_view close = mText[at] == '>' ? ">" : "/>";
        if (mText.substr(at, close.size()) != close) return false;
        at += close.size();

        const std::string_view tag = mText.substr(mAt, at - mAt);
        mAt = at;
        if (!AppendMerged(tag, name, attributes, close)) mOut.append(tag);
        return true;
    }

    /// False, writing nothing, when no attribute repeats.
    bool AppendMerged(std::string_view tag, std::string_view name, const std::vector<Attribute>& attributes,
                      std::string_view close) {
        if (attributes.size() < 2) return false;
        std::unordered_map<std::string_view, std::string_view> lastValues;
        for (const Attribute& attribute : attributes)
            lastValues[attribute.name] = attribute.value;
        if (lastValues.size() == attributes.size()) return false;

        const std::size_t begin = mOut.size();
        mOut.append("<").append(name);
        for (const Attribute& attribute : attributes) {
            const auto last = lastValues.find(attribute.name);
            if (last == lastValues.end()) continue; // Written already.
            mOut.append(" ").append(attribute.name).append("=").append(last->second);
            lastValues.erase(last);
        }
        const auto lineEnds = [](std::string_view text) { return std::ranges::count(text, '\n'); };
        mOut.append(static_cast<std::size_t>(lineEnds(tag) - lineEnds(std::string_view(mOut).substr(begin))), '\n');
        mOut.append(close);
        return true;
    }

    std::string_view mText;
    std::size_t mAt = 0;
    KStringA mOut;
};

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
    KStringA padded = RepeatedAttributes::KeepLast(document);
    padded.append(kMaxSequenceLength, '\0');

    TiXmlDocument parsed;
    parsed.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (parsed.Error() || !parsed.RootElement())
        return Refuse(Format(L"Line %d: %s", parsed.ErrorRow(), parsed.Error() ? parsed.ErrorDesc() : "No element."));

    if (!NestsWithin(*parsed.RootElement(), kMaxDepth)) return Refuse(L"Its elements are nested too deeply.");
    return Convert(*parsed.RootElement());
}

const KStringA* XMLElement::Find(std::string_view attribute) const {
    // The reader merges repeated attributes; should an element be built with one twice, the last one counts too.
    const auto found = std::ranges::find(attributes | std::views::reverse, attribute, &Attribute::name);
    return found == attributes.rend() ? nullptr : &found->value;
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
