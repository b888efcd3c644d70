#include <qel/platform/data/IXMLFrontEnd.h>

#include <qel/platform/data/XercesLibrary.h>
#include <qel/platform/objects/strings/Numbers.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/TransService.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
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
    // Each branch calls another instantiation, though some functions answer alike for all.
    // NOLINTBEGIN(bugprone-branch-clone)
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
    // NOLINTEND(bugprone-branch-clone)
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
    /// XML cannot hold every character, so all but printable ASCII goes as %XX, and markup with it.
    void Text(std::string_view text) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        for (const unsigned char byte : text) {
            const bool isMarkup = byte == '%' || byte == '<' || byte == '>' || byte == '&' || byte == '"';
            if (byte >= ' ' && byte <= '~' && !isMarkup)
                mOut += char(byte);
            else
                mOut += {'%', kDigits[byte / kHexadecimal], kDigits[byte % kHexadecimal]};
        }
    }

    template <class T>
    void Number(T value) {
        char digits[32];
        if constexpr (std::is_floating_point_v<T>) {
            if (std::isnan(value)) {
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

void AppendUTF8(std::u16string_view text, std::string& out) {
    if (std::ranges::all_of(text, [](char16_t unit) { return unit <= '~'; }))
        out.append(text.begin(), text.end());
    else
        out += reinterpret_cast<const char*>(xercesc::TranscodeToStr(text.data(), text.size(), "UTF-8").str());
}

std::string Narrow(std::u16string_view text) {
    std::string narrow;
    AppendUTF8(text, narrow);
    return narrow;
}

/// Ends the parsing of a document.
struct Refusal {
    std::string reason;
};

class Reader : public xercesc::DefaultHandler {
public:
    explicit Reader(IDataStore& store) : mStore(store) {}

    void startElement(const XMLCh*, const XMLCh*, const XMLCh* name, const xercesc::Attributes& attributes) override {
        mTag = Narrow(name);
        mName = Attribute(attributes, u"name");
        if (mOpen.size() > IXMLFrontEnd::kMaxDepth) Refuse("is nested too deeply");

        mOpen.push_back(Begin(attributes));
        mText.clear();
    }

    void characters(const XMLCh* text, XMLSize_t length) override {
        if (!mOpen.empty() && mOpen.back().value) AppendUTF8({text, length}, mText);
    }

    void endElement(const XMLCh*, const XMLCh*, const XMLCh*) override {
        if (const Element& element = mOpen.back(); element.value) SetValue(*element.value, element.type);
        mOpen.pop_back();
    }

    void fatalError(const xercesc::SAXParseException& fault) override {
        throw Refusal{Narrow(fault.getMessage()) + " in line " + std::to_string(fault.getLineNumber())};
    }

private:
    /// Where the content of an open element goes.
    struct Element {
        ITable* table = nullptr;
        IContainer* container = nullptr;
        IProperty* value = nullptr;
        tValue type = tValue::None;
    };

    static std::string Attribute(const xercesc::Attributes& attributes, const XMLCh* name) {
        const XMLCh* value = attributes.getValue(name);
        return value ? Unescaped(Narrow(value)) : std::string();
    }

    [[noreturn]] void Refuse(std::string_view reason) const {
        throw Refusal{"the element <" + mTag + "> named \"" + mName + "\" " + std::string(reason)};
    }

    Element Begin(const xercesc::Attributes& attributes) {
        if (mOpen.empty()) {
            if (mTag != "Root") Refuse("starts no data store");
            return {&mStore.TopLevel(), &mStore.TopLevel()};
        }

        const bool isDescription = mOpen.size() == 1 && mTag == "Name";
        if (isDescription) return {};

        const Element& parent = mOpen.back();
        if (const auto type = LookUp<tValue>(kTypeElements, mTag); type && parent.table)
            return BeginProperty(parent.table->AddProperty(mName), *type, attributes);

        const auto kind = LookUp<EContainerKind>(kContainerElements, mTag);
        if (!kind || !parent.container) Refuse("does not belong there");

        IContainer* child = parent.container->AddChild(*kind, mName, Attribute(attributes, u"class"));
        if (!child) Refuse("occurs twice");

        child->Target(Attribute(attributes, u"target"));
        return {child, child};
    }

    static Element BeginProperty(IProperty& property, tValue type, const xercesc::Attributes& attributes) {
        if (type == tValue::None) {
            property.MakeTable().Class(Attribute(attributes, u"class"));
            return {property.Table()};
        }

        const bool isDeclaration = attributes.getLength() > 1;
        if (isDeclaration) {
            const auto length = Objects::ParseNumber<unsigned>(Attribute(attributes, u"dim"));
            property.Declare({length.value_or(0), Attribute(attributes, u"type")});
        }
        return {.value = &property, .type = type};
    }

    void SetValue(IProperty& property, tValue type) {
        if (IsText(type)) return property.Set(type, Unescaped(mText));

        mNumbers.clear();
        if (!WithNumberOf(type, [&](auto zero) { return ReadNumbers(mText, zero, mNumbers); }))
            Refuse("holds a malformed number");
        property.Set(type, mNumbers);
    }

    IDataStore& mStore;
    std::vector<Element> mOpen;
    // Of the element that began last.
    std::string mTag;
    std::string mName;
    std::string mText;
    std::string mNumbers;
};

void Read(IDataStore& store, std::string_view document) {
    using xercesc::XMLUni;

    Reader reader(store);
    const std::unique_ptr<xercesc::SAX2XMLReader> parser(xercesc::XMLReaderFactory::createXMLReader());
    // This scanner skips a document type, so no entity can be defined or fetched.
    parser->setProperty(XMLUni::fgXercesScannerName, const_cast<XMLCh*>(XMLUni::fgWFXMLScanner));
    parser->setFeature(XMLUni::fgSAX2CoreNameSpaces, false);
    parser->setContentHandler(&reader);
    parser->setErrorHandler(&reader);

    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(document.data()), document.size(), u"store");
    source.setCopyBufToStream(false);
    parser->parse(source);
}

} // namespace

bool IXMLFrontEnd::Parse(IDataStore& store, std::string_view document, std::string& error) {
    RequireXerces();
    try {
        Read(store, document);
        return true;
    } catch (const Refusal& refusal) {
        error = refusal.reason;
    } catch (const xercesc::XMLException& fault) {
        error = Narrow(fault.getMessage());
    } catch (const xercesc::OutOfMemoryException&) {
        error = "out of memory";
    }
    return false;
}

bool IXMLFrontEnd::Parse(IDataStore& store, IReadDataStream& reader, std::string& error) {
    std::string document;
    if (reader.OpenForRead()) {
        char chunk[4096];
        while (const std::size_t count = reader.Read(chunk, sizeof chunk))
            document.append(chunk, count);
        reader.CloseForRead();
    }
    return Parse(store, document, error);
}

std::string IXMLFrontEnd::Serialize(const IDataStore& store) {
    return Writer().Document(store);
}

} // namespace QEL::Data
