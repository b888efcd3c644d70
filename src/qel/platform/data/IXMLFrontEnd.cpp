#include <qel/platform/data/IXMLFrontEnd.h>

#include <qel/platform/objects/strings/KString.h>

#include <pugixml.hpp>

#include <bit>
#include <charconv>
#include <cstring>
#include <optional>

namespace QEL::Data {

using Objects::EqualsIgnoringCase;

namespace {

/// By `tValue` and by `EContainerKind`. A property without a type is a table.
constexpr std::string_view kTypeElements[] = {
    "Table",   "Binary",  "Uuid",    "String",    "Uri",       "Time",      "Version", "Bool",   "Int8",
    "Uint8",   "Int16",   "Uint16",  "Int32",     "Uint32",    "Int64",     "Uint64",  "Scalar", "Double",
    "Vector2", "Vector3", "Vector4", "Matrix2x2", "Matrix3x3", "Matrix4x4", "Struct"};
constexpr std::string_view kContainerElements[] = {"Node", "Group", "Link"};

/// Comes before the bits of a NaN, which no decimal form keeps.
constexpr char kBitsMark = '#';
constexpr int kHexadecimal = 16;

template <class T>
using BitsOf = std::conditional_t<sizeof(T) == sizeof(float), std::uint32_t, std::uint64_t>;

/// Calls `function` with a zero of the numbers that values of this type are made of.
template <class Function>
auto WithNumberOf(tValue type, const Function& function) {
    switch (type) {
    case tValue::Int8: return function(std::int8_t());
    case tValue::Int16: return function(std::int16_t());
    case tValue::Uint16: return function(std::uint16_t());
    case tValue::Int32: return function(std::int32_t());
    case tValue::Uint32: return function(std::uint32_t());
    case tValue::Int64: return function(std::int64_t());
    case tValue::Uint64: return function(std::uint64_t());
    case tValue::Scalar: return function(float());
    default: break;
    }
    const bool isDouble = type >= tValue::Double && type <= tValue::Matrix4x4;
    return isDouble ? function(double()) : function(std::uint8_t());
}

class Writer {
public:
    std::string Document(const IDataStore& store) {
        mOut = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        Open("Root", store.ID());
        Content(store.TopLevel());
        Close("Root");
        return std::move(mOut);
    }

private:
    /// XML can hold neither control characters nor U+FFFE and U+FFFF, so they go as %XX, and markup with them.
    static bool NeedsEscape(std::string_view rest) {
        const auto byte = static_cast<unsigned char>(rest.front());
        if (byte == 0xEF) return rest.starts_with("\xEF\xBF\xBE") || rest.starts_with("\xEF\xBF\xBF");
        return byte < ' ' || byte == '%' || byte == '<' || byte == '>' || byte == '&' || byte == '"';
    }

    void Text(std::string_view text) {
        constexpr std::size_t kNonCharacterBytes = 3;
        std::size_t plainFrom = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i < plainFrom || !NeedsEscape(text.substr(i))) continue;

            mOut += text.substr(plainFrom, i - plainFrom);
            plainFrom = i + (text[i] == '\xEF' ? kNonCharacterBytes : 1);
            for (const unsigned char byte : text.substr(i, plainFrom - i))
                mOut += {'%', "0123456789ABCDEF"[byte / kHexadecimal], "0123456789ABCDEF"[byte % kHexadecimal]};
        }
        mOut += text.substr(plainFrom);
    }

    template <class T>
    void Number(T value) {
        char digits[32];
        if constexpr (std::is_floating_point_v<T>) {
            if (value != value) {
                mOut += kBitsMark;
                mOut.append(digits,
                            std::to_chars(digits, std::end(digits), std::bit_cast<BitsOf<T>>(value), kHexadecimal).ptr);
                return;
            }
        }
        mOut.append(digits, std::to_chars(digits, std::end(digits), value).ptr);
    }

    template <class T>
    void Numbers(std::string_view bytes, T value) {
        for (std::size_t at = 0; at + sizeof value <= bytes.size(); at += sizeof value) {
            if (at > 0) mOut += ' ';
            std::memcpy(&value, bytes.data() + at, sizeof value);
            Number(value);
        }
    }

    void Attribute(std::string_view name, std::string_view value) {
        if (value.empty()) return;

        mOut += ' ';
        mOut += name;
        mOut += "=\"";
        Text(value);
        mOut += '"';
    }

    void Open(std::string_view element, std::string_view name, std::string_view schema = {},
              std::string_view target = {}) {
        mOut += '<';
        mOut += element;
        Attribute("name", name);
        Attribute("class", schema);
        Attribute("target", target);
        mOut += '>';
    }

    void Close(std::string_view element) {
        mOut += "</";
        mOut += element;
        mOut += ">\n";
    }

    void Properties(const ITable& table) {
        for (const IProperty& property : table.Properties()) {
            const std::string_view element = kTypeElements[static_cast<int>(property.Type())];
            const ITable* fields = property.Table();

            Open(element, property.Name(), fields ? fields->Class() : std::string_view());
            if (fields)
                Properties(*fields);
            else if (IsText(property.Type()))
                Text(property.Bytes());
            else
                WithNumberOf(property.Type(), [&](auto zero) { Numbers(property.Bytes(), zero); });
            Close(element);
        }
    }

    void Content(const IContainer& container) {
        mOut += '\n';
        Properties(container);
        for (const auto& child : container.Children()) {
            const std::string_view element = kContainerElements[static_cast<int>(child->Kind())];
            Open(element, child->Name(), child->Class(), child->Target());
            Content(*child);
            Close(element);
        }
    }

    std::string mOut;
};

std::string Unescaped(std::string_view text) {
    constexpr std::size_t kEscapeLength = 3;

    std::string plain;
    for (std::size_t at; (at = text.find('%')) != text.npos && at + kEscapeLength <= text.size();) {
        const char* end = text.data() + at + kEscapeLength;
        unsigned char byte = 0;
        const bool isEscape = std::from_chars(text.data() + at + 1, end, byte, kHexadecimal).ptr == end;

        plain += text.substr(0, at);
        plain += isEscape ? static_cast<char>(byte) : '%';
        text.remove_prefix(at + (isEscape ? kEscapeLength : 1));
    }
    plain += text;
    return plain;
}

template <class T>
std::from_chars_result ReadNumber(const char* first, const char* last, T& value) {
    if constexpr (std::is_floating_point_v<T>) {
        if (*first == kBitsMark) {
            BitsOf<T> bits = 0;
            const auto result = std::from_chars(first + 1, last, bits, kHexadecimal);
            value = std::bit_cast<T>(bits);
            return result;
        }
    }
    return std::from_chars(first, last, value);
}

template <class T>
bool ReadNumbers(std::string_view text, T value, std::string& bytes) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const char* last = text.data() + text.size();

    for (const char* at = text.data(); at != last;) {
        if (isBlank(*at)) {
            ++at;
            continue;
        }
        const auto [end, error] = ReadNumber(at, last, value);
        if (error != std::errc() || (end != last && !isBlank(*end))) return false;

        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
        at = end;
    }
    return true;
}

/// Elements may be spelled in any case.
template <class Enumeration, std::size_t N>
std::optional<Enumeration> LookUp(const std::string_view (&elements)[N], std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (elements[i].size() == name.size() && EqualsIgnoringCase(elements[i], name))
            return static_cast<Enumeration>(i);
    return std::nullopt;
}

class Reader {
public:
    explicit Reader(std::string& error) : mError(error) {}

    /// `container` is null within a table.
    bool Content(pugi::xml_node parent, ITable& table, IContainer* container, int depth) {
        if (depth > IXMLFrontEnd::kMaxDepth) return Refuse(parent, "is nested too deeply");

        for (pugi::xml_node element = parent.first_child(); element; element = element.next_sibling())
            if (element.type() == pugi::node_element && !Element(element, table, container, depth)) return false;
        return true;
    }

private:
    static std::string Attribute(pugi::xml_node element, const char* name) {
        return Unescaped(element.attribute(name).value());
    }

    bool Refuse(pugi::xml_node element, std::string_view reason) {
        mError = "the element <" + std::string(element.name()) + "> named \"" + element.attribute("name").value();
        mError += "\" ";
        mError += reason;
        return false;
    }

    bool Element(pugi::xml_node element, ITable& table, IContainer* container, int depth) {
        const std::string_view tag = element.name();
        if (const auto type = LookUp<tValue>(kTypeElements, tag))
            return Property(element, *type, table.AddProperty(Attribute(element, "name")), depth);

        const bool isDescription = depth == 0 && tag == "Name";
        if (isDescription) return true;

        const auto kind = LookUp<EContainerKind>(kContainerElements, tag);
        if (!kind || !container) return Refuse(element, "does not belong there");

        IContainer* child = container->AddChild(*kind, Attribute(element, "name"), Attribute(element, "class"));
        if (!child) return Refuse(element, "occurs twice");

        child->Target(Attribute(element, "target"));
        return Content(element, *child, child, depth + 1);
    }

    bool Property(pugi::xml_node element, tValue type, IProperty& property, int depth) {
        if (type == tValue::None) {
            property.MakeTable().Class(Attribute(element, "class"));
            return Content(element, *property.Table(), nullptr, depth + 1);
        }

        const bool isDeclaration = element.first_attribute().next_attribute();
        if (isDeclaration) property.Declare({element.attribute("dim").as_uint(), Attribute(element, "type")});

        const std::string_view text = element.text().get();
        if (IsText(type)) {
            property.Set(type, Unescaped(text));
            return true;
        }

        mNumbers.clear();
        if (!WithNumberOf(type, [&](auto zero) { return ReadNumbers(text, zero, mNumbers); }))
            return Refuse(element, "holds a malformed number");

        property.Set(type, mNumbers);
        return true;
    }

    std::string& mError;
    std::string mNumbers;
};

} // namespace

bool IXMLFrontEnd::Parse(IDataStore& store, std::string document, std::string& error) {
    constexpr unsigned kOptions = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;

    pugi::xml_document tree;
    const auto result = tree.load_buffer_inplace(document.data(), document.size(), kOptions, pugi::encoding_utf8);
    if (!result) {
        error = std::string(result.description()) + " at byte " + std::to_string(result.offset);
        return false;
    }

    const pugi::xml_node root = tree.child("Root");
    if (!root) {
        error = "the document is no data store";
        return false;
    }
    return Reader(error).Content(root, store.TopLevel(), &store.TopLevel(), 0);
}

bool IXMLFrontEnd::Parse(IDataStore& store, IReadDataStream& reader, std::string& error) {
    std::string document;
    if (reader.OpenForRead()) {
        char chunk[4096];
        while (const std::size_t count = reader.Read(chunk, sizeof chunk))
            document.append(chunk, count);
        reader.CloseForRead();
    }
    return Parse(store, std::move(document), error);
}

std::string IXMLFrontEnd::Serialize(const IDataStore& store) {
    return Writer().Document(store);
}

} // namespace QEL::Data
