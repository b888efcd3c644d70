#include <qel/platform/data/IXMLFrontEnd.h>

#include <qel/platform/data/XMLPieces.h>

#include <qel/platform/objects/memory/FreshMemory.h>
#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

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

    /// The same text, in pieces: the runs of a container of many children are not joined.
    std::vector<std::string> Pieces(const IDataStore& store) {
        std::vector<std::string> pieces;
        mPieces = &pieces;
        pieces.push_back(Document(store));
        mPieces = nullptr;
        return pieces;
    }

private:
    /// XML cannot hold every character, so all but printable ASCII goes as %XX, and markup with it.
    void Text(std::string_view text) {
        constexpr char kDigits[] = "0123456789ABCDEF";
        const auto isPlain = [](unsigned char byte) {
            const bool isMarkup = byte == '%' || byte == '<' || byte == '>' || byte == '&' || byte == '"';
            return byte >= ' ' && byte <= '~' && !isMarkup;
        };
        while (!text.empty()) {
            const auto plain = std::ranges::find_if_not(text, isPlain);
            mOut.append(text.begin(), plain);
            text.remove_prefix(plain - text.begin());
            if (text.empty()) break;

            const auto byte = static_cast<unsigned char>(text.front());
            mOut += {'%', kDigits[byte / kHexadecimal], kDigits[byte % kHexadecimal]};
            text.remove_prefix(1);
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

        const auto& children = container.Children();
        if (children.size() < kChildrenWorthSplitting) {
            for (const auto& child : children)
                Child(*child);
            return;
        }

        // Many children, such as the nodes of a world, are written in runs on several threads and joined in order.
        const std::size_t runs = std::min(kMostRuns, children.size() / (kChildrenWorthSplitting / 2));
        std::vector<std::string> texts(runs);
        Objects::ParallelFor(0, runs, [&](std::size_t run) {
            Writer writer;
            const std::size_t first = children.size() * run / runs, end = children.size() * (run + 1) / runs;
            for (std::size_t i = first; i < end; ++i) {
                writer.Child(*children[i]);
                // Children of one container are mostly alike, so the first tells how much room the run takes,
                // which then never grows by copying what it holds.
                if (i == first) writer.mOut.reserve(RoomFor(writer.mOut.size(), end - first));
            }
            texts[run] = std::move(writer.mOut);
        });
        if (mPieces) {
            mPieces->push_back(std::exchange(mOut, {}));
            std::ranges::move(texts, std::back_inserter(*mPieces));
            return;
        }

        // The runs are copied into place on several threads, after one pass that sizes the whole.
        std::vector<std::size_t> starts(runs + 1, mOut.size());
        for (std::size_t run = 0; run < runs; ++run)
            starts[run + 1] = starts[run] + texts[run].size();
        // Room too for the ends of the elements around, which would else move the whole to append them.
        constexpr std::size_t kRoomForEnds = std::size_t(1) << 16;
        mOut.reserve(starts.back() + kRoomForEnds);
        // Filling the fresh memory of the whole with zeros would fault in each of its pages on this thread.
        Objects::MapInFreshMemory(mOut.data() + mOut.size(), starts.back() - mOut.size());
        mOut.resize(starts.back());
        Objects::ParallelFor(0, runs, [&](std::size_t run) {
            std::memcpy(mOut.data() + starts[run], texts[run].data(), texts[run].size());
            std::string().swap(texts[run]);
        });
    }

    void Child(const IContainer& child) {
        const std::string_view element = kContainerElements[static_cast<int>(child.Kind())];
        Open(element, child.Name(), child.Class(), child.Target());
        Content(child);
        Close(element);
    }

    static constexpr std::size_t kChildrenWorthSplitting = 1024;
    static constexpr std::size_t kMostRuns = 256;
    /// Room for `count` children somewhat larger than the first, of `firstSize`, but not for a run of untold size.
    static std::size_t RoomFor(std::size_t firstSize, std::size_t count) {
        constexpr std::size_t kMostRoom = std::size_t(1) << 26;
        return std::min(kMostRoom, firstSize * count / 4 * 5);
    }

    std::string mOut;
    /// Where the text goes, piece by piece, when it is not joined.
    std::vector<std::string>* mPieces = nullptr;
};

/// Replaces each %XX of `Writer::Text` by its byte. Answers `text` itself when it has none, else `plain`.
std::string_view Unescaped(std::string_view text, std::string& plain) {
    constexpr std::size_t kEscapeLength = 3;
    if (text.find('%') == text.npos) return text;

    plain.clear();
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

/// What an element of a data store stands for: a property of a type, or a container of a kind.
struct ElementMeaning {
    std::optional<tValue> type;
    std::optional<EContainerKind> kind;
};

/// The spellings that the writer uses, in slots found from their length and ends, the next one taken on a collision:
/// every element of a document is looked up here.
class WrittenElements {
public:
    WrittenElements() {
        for (std::size_t i = 0; i < std::size(kTypeElements); ++i)
            Enter(kTypeElements[i]).meaning.type = static_cast<tValue>(i);
        for (std::size_t i = 0; i < std::size(kContainerElements); ++i)
            Enter(kContainerElements[i]).meaning.kind = static_cast<EContainerKind>(i);
    }

    const ElementMeaning* Find(std::string_view tag) const {
        if (tag.empty()) return nullptr;
        for (std::size_t at = SlotOf(tag); !mSlots[at].tag.empty(); at = (at + 1) % kSlots)
            if (mSlots[at].tag == tag) return &mSlots[at].meaning;
        return nullptr;
    }

private:
    struct Slot {
        std::string_view tag;
        ElementMeaning meaning;
    };

    static constexpr std::size_t kSlots = 128;

    static std::size_t SlotOf(std::string_view tag) {
        constexpr std::size_t kLengthWeight = 7, kFirstWeight = 3;
        return (tag.size() * kLengthWeight + static_cast<unsigned char>(tag.front()) * kFirstWeight +
                static_cast<unsigned char>(tag.back())) %
               kSlots;
    }

    Slot& Enter(std::string_view tag) {
        std::size_t at = SlotOf(tag);
        while (!mSlots[at].tag.empty())
            at = (at + 1) % kSlots;
        mSlots[at].tag = tag;
        return mSlots[at];
    }

    std::array<Slot, kSlots> mSlots{};
};

/// Looks up the spellings that the writer uses in a table, and others case by case.
ElementMeaning MeaningOf(std::string_view tag) {
    static const WrittenElements kWritten;
    if (const ElementMeaning* found = kWritten.Find(tag)) return *found;
    return {LookUp<tValue>(kTypeElements, tag), LookUp<EContainerKind>(kContainerElements, tag)};
}

constexpr bool IsXMLCharacter(char32_t code) {
    constexpr char32_t kLastBasic = 0xD7FF, kFirstPrivate = 0xE000, kLastPrivate = 0xFFFD,
                       kFirstSupplementary = 0x10000, kLast = 0x10FFFF;
    return code == '\t' || code == '\n' || code == '\r' || (code >= ' ' && code <= kLastBasic) ||
           (code >= kFirstPrivate && code <= kLastPrivate) || (code >= kFirstSupplementary && code <= kLast);
}

/// Past the printable ASCII that `at` starts with, eight bytes at a time where it can.
const unsigned char* SkipPrintableASCII(const unsigned char* at, const unsigned char* end) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080, kBlanks = 0x2020202020202020;
    constexpr unsigned char kFirstNonASCII = 0x80;
    for (std::uint64_t word = 0; end - at >= std::ptrdiff_t(sizeof word); at += sizeof word) {
        std::memcpy(&word, at, sizeof word);
        // Once no byte has its high bit, the subtraction borrows into a high bit exactly where a byte is below ' '.
        if ((word & kHighBits) != 0 || ((word - kBlanks) & ~word & kHighBits) != 0) break;
    }
    while (at != end && *at >= ' ' && *at < kFirstNonASCII)
        ++at;
    return at;
}

/// Whether the bytes are UTF-8, without overlong forms, of characters that XML allows. The parser looks at neither.
bool HoldsOnlyXMLCharactersInOneRun(std::string_view text) {
    // By the number of bytes of a character.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    constexpr unsigned char kFirstLead = 0xC2, kFirstLeadOf3 = 0xE0, kFirstLeadOf4 = 0xF0, kLastLead = 0xF4;
    constexpr unsigned kPayloadBits = 6, kPayload = 0x3F, kFollowerMask = 0xC0, kFollower = 0x80, kLeadBits = 0x7F;

    const auto* at = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = at + text.size();
    while ((at = SkipPrintableASCII(at, end)) != end) {
        const unsigned lead = *at;
        if (lead < kFollower) {
            if (!IsXMLCharacter(lead)) return false;
            ++at;
            continue;
        }

        const int length = lead >= kFirstLeadOf4 ? 4 : lead >= kFirstLeadOf3 ? 3 : lead >= kFirstLead ? 2 : 0;
        if (length == 0 || lead > kLastLead || end - at < length) return false;

        char32_t code = lead & (kLeadBits >> length);
        for (int i = 1; i < length; ++i) {
            if ((at[i] & kFollowerMask) != kFollower) return false;
            code = code << kPayloadBits | (at[i] & kPayload);
        }
        if (code < kLeast[length] || !IsXMLCharacter(code)) return false;
        at += length;
    }
    return true;
}

/// The same for a large text, in pieces on several threads. A piece starts at an ASCII byte, which no character of
/// several bytes holds.
bool HoldsOnlyXMLCharacters(std::string_view text) {
    constexpr std::size_t kPieceSize = std::size_t(1) << 22;
    constexpr unsigned char kFirstNonASCII = 0x80;
    if (text.size() < 2 * kPieceSize) return HoldsOnlyXMLCharactersInOneRun(text);

    std::vector<std::size_t> starts{0};
    for (std::size_t at = kPieceSize; at < text.size(); at += kPieceSize) {
        while (at < text.size() && static_cast<unsigned char>(text[at]) >= kFirstNonASCII)
            ++at;
        if (at > starts.back() && at < text.size()) starts.push_back(at);
    }
    starts.push_back(text.size());

    std::vector<char> sound(starts.size() - 1, 0);
    Objects::ParallelFor(0, sound.size(), [&](std::size_t i) {
        sound[i] = HoldsOnlyXMLCharactersInOneRun(text.substr(starts[i], starts[i + 1] - starts[i]));
    });
    return std::ranges::find(sound, 0) == sound.end();
}

void AppendUTF8(char32_t code, std::string& out) {
    constexpr char32_t kLastOf1 = 0x7F, kLastOf2 = 0x7FF, kLastOf3 = 0xFFFF;
    constexpr unsigned kPayloadBits = 6, kPayload = 0x3F, kFollower = 0x80;
    constexpr unsigned char kLeadOf2 = 0xC0, kLeadOf3 = 0xE0, kLeadOf4 = 0xF0;

    const auto follower = [&](int shift) { return char(kFollower | ((code >> (shift * kPayloadBits)) & kPayload)); };
    if (code <= kLastOf1)
        out += char(code);
    else if (code <= kLastOf2)
        out += {char(kLeadOf2 | (code >> kPayloadBits)), follower(0)};
    else if (code <= kLastOf3)
        out += {char(kLeadOf3 | (code >> (2 * kPayloadBits))), follower(1), follower(0)};
    else
        out += {char(kLeadOf4 | (code >> (3 * kPayloadBits))), follower(2), follower(1), follower(0)};
}

/// Appends what `&name;` stands for: one of the five entities that need no definition, or a character by its number.
bool AppendReference(std::string_view name, std::string& out) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& [entity, character] : kEntities)
        if (name == entity) {
            out += character;
            return true;
        }

    if (!name.starts_with('#')) return false;
    name.remove_prefix(1);
    const int base = name.starts_with('x') ? kHexadecimal : 10;
    if (base == kHexadecimal) name.remove_prefix(1);

    if (name.empty()) return false;

    std::uint32_t code = 0;
    const char* end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(&name.front(), end, code, base);
    if (error != std::errc() || stop != end || !IsXMLCharacter(code)) return false;

    AppendUTF8(code, out);
    return true;
}

/// Appends `text` with its references replaced. False for one that stands for nothing.
bool AppendResolved(std::string_view text, std::string& out) {
    for (std::size_t at; (at = text.find('&')) != text.npos;) {
        out += text.substr(0, at);
        text.remove_prefix(at + 1);

        const std::size_t end = text.find(';');
        if (end == text.npos || !AppendReference(text.substr(0, end), out)) return false;
        text.remove_prefix(end + 1);
    }
    out += text;
    return true;
}

/// Ends the reading of a document.
struct Refusal {
    std::string reason;
};

// References are resolved by the reader, which refuses those to entities that are not defined. As a fragment, the
// document keeps the text outside its top element, which the reader refuses too.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol |
                                   pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_fragment;

/// A child container read apart from its parent, or why it could not be: `own` for a fault of its element, found
/// before the container is added, `inner` for one of its content.
struct Detached {
    bool isContainer = false;
    std::unique_ptr<IContainer> container;
    /// Of its element, for a fault found once the parsed piece that held it is gone: the text that it was parsed from
    /// in place holds it for longer.
    const char* tag = nullptr;
    std::optional<Refusal> own;
    std::optional<Refusal> inner;
};

/// The children of one element of a document that were parsed apart, in pieces, from where a mark now stands among
/// the element's other children. When the element is a container, the containers among the children of each piece
/// are read apart as soon as it is parsed, and the piece is let go unless it holds another child before a fault: such
/// a piece is kept, and its other children are read from their elements in their turn. So the memory of one piece's
/// parsed elements serves the next, rather than all of them lying side by side.
struct Splice {
    pugi::xml_node holder;
    pugi::xml_node mark;
    /// Null where let go.
    std::vector<std::unique_ptr<pugi::xml_document>> pieces;
    /// The element children of each piece.
    std::vector<std::vector<pugi::xml_node>> children;
    /// One for each child, or none for a holder that is no container.
    std::vector<std::vector<Detached>> detached;
};

/// Turns the elements of a parsed document into containers and properties.
class Reader {
public:
    /// Keeps what it reads apart in `memory`, by default the store's own.
    explicit Reader(IDataStore& store, StoreMemory* memory = nullptr, Splice* splice = nullptr)
        : mStore(store), mMemory(memory), mSplice(splice) {}
    /// Reads the pieces of `splice` where its mark stands, as if they had been parsed there.
    Reader(IDataStore& store, Splice& splice) : mStore(store), mMemory(nullptr), mSplice(&splice) {}

    void Document(const pugi::xml_document& document) {
        pugi::xml_node root;
        for (const pugi::xml_node node : document.children()) {
            switch (node.type()) {
            case pugi::node_element:
                if (root) throw Refusal{"the document has more than one top element"};
                root = node;
                break;
            case pugi::node_declaration: RequireUTF8(node); break;
            case pugi::node_doctype: throw Refusal{"the document declares a document type"};
            case pugi::node_pcdata:
            case pugi::node_cdata: throw Refusal{"the document holds text outside its top element"};
            default: break;
            }
        }
        if (!root) throw Refusal{"the document has no element"};
        Open(root, {}, 0);
    }

private:
    /// Where the content of an open element goes.
    struct Element {
        ITable* table = nullptr;
        IContainer* container = nullptr;
        IProperty* value = nullptr;
        tValue type = tValue::None;
    };

    static void RequireUTF8(const pugi::xml_node declaration) {
        const std::string_view encoding = declaration.attribute("encoding").value();
        if (!encoding.empty() && !EqualsIgnoringCase(encoding, "UTF-8")) throw Refusal{"the document is not in UTF-8"};
    }

    [[noreturn]] void Refuse(std::string_view reason) const {
        throw Refusal{"the element <" + std::string(mTag) + "> named \"" + std::string(mName) + "\" " +
                      std::string(reason)};
    }

    /// Resolves the references of an XML text, then the escapes of `Writer::Text`. Answers `text` itself when it has
    /// neither, else `plain`.
    std::string_view Decoded(std::string_view text, std::string& plain) {
        if (text.find('&') == text.npos) return Unescaped(text, plain);

        mResolved.clear();
        if (!AppendResolved(text, mResolved)) Refuse("holds a reference to no character or known entity");
        // The next text resolves into the same buffer.
        if (const std::string_view unescaped = Unescaped(mResolved, plain); unescaped.data() != plain.data())
            plain = unescaped;
        return plain;
    }

    /// The attributes that mean something to a data store.
    enum class EAttribute : std::uint8_t { Name, Class, Target, Length, Type };
    static constexpr std::size_t kMeaningfulAttributes = 5;

    static std::optional<EAttribute> MeaningOfAttribute(const char* name) {
        static constexpr std::pair<std::string_view, EAttribute> kNames[] = {{"name", EAttribute::Name},
                                                                             {"class", EAttribute::Class},
                                                                             {"target", EAttribute::Target},
                                                                             {"dim", EAttribute::Length},
                                                                             {"type", EAttribute::Type}};
        for (const auto& [spelling, attribute] : kNames)
            if (name[0] == spelling[0] && name == spelling) return attribute;
        return std::nullopt;
    }

    /// The value of that attribute of the element that entered last, with its references and escapes resolved.
    std::string_view Attribute(EAttribute attribute, std::string& plain) {
        const char* value = mAttributes[static_cast<std::size_t>(attribute)];
        return Decoded(value ? value : "", plain);
    }

    /// Takes in one pass over the attributes the values of those that mean something, and whether any holds a '<'.
    bool GatherAttributes(const pugi::xml_node element) {
        mAttributes.fill(nullptr);
        mAttributeNames.clear();
        bool holdsLessThan = false;
        for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
             attribute = attribute.next_attribute()) {
            const char* value = attribute.value();
            holdsLessThan = holdsLessThan || std::strchr(value, '<');
            mAttributeNames.push_back(attribute.name());
            if (const auto meaning = MeaningOfAttribute(attribute.name())) {
                const char*& slot = mAttributes[static_cast<std::size_t>(*meaning)];
                if (!slot) slot = value;
            }
        }
        return holdsLessThan;
    }

    /// The names are compared sorted, since a forged element may have a great many.
    bool RepeatsAnAttribute() {
        if (mAttributeNames.size() < 2) return false;
        const auto less = [](const char* a, const char* b) { return std::strcmp(a, b) < 0; };
        const auto same = [](const char* a, const char* b) { return std::strcmp(a, b) == 0; };
        std::ranges::sort(mAttributeNames, less);
        return std::ranges::adjacent_find(mAttributeNames, same) != mAttributeNames.end();
    }

    /// The checks that an element passes before it means anything. The parser takes a repeated attribute and a '<' in
    /// a value, which XML does not.
    void Enter(const pugi::xml_node element, std::size_t depth) {
        mTag = element.name();
        mName = {};
        const bool holdsLessThan = GatherAttributes(element);
        mName = Attribute(EAttribute::Name, mPlainName);
        if (holdsLessThan) Refuse("has a '<' in an attribute");
        if (RepeatsAnAttribute()) Refuse("repeats an attribute");
        if (depth > IXMLFrontEnd::kMaxDepth) Refuse("is nested too deeply");
    }

    void Open(const pugi::xml_node element, const Element& parent, std::size_t depth) {
        Enter(element, depth);
        const Element opened = Begin(parent, depth);
        if (opened.table) opened.table->ReserveProperties(PropertiesBelow(element));
        // Most elements are values, with nothing but their text.
        if (!opened.value || element.first_child()) OpenChildren(element, opened, depth + 1);

        // A value holds no elements, so the tag and the name are its own again.
        if (opened.value) SetValue(*opened.value, opened.type, Text(element));
    }

    void OpenChildren(const pugi::xml_node element, const Element& opened, std::size_t depth) {
        if (mSplice && element == mSplice->holder) return OpenSplicedChildren(opened, depth);

        std::size_t count = 0;
        for (pugi::xml_node child = element.first_child(); child && count < kChildrenWorthSplitting;
             child = child.next_sibling())
            count += child.type() == pugi::node_element ? 1 : 0;
        if (count < kChildrenWorthSplitting || !opened.container) {
            for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
                if (child.type() == pugi::node_element) Open(child, opened, depth);
            return;
        }
        std::vector<pugi::xml_node> children;
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element) children.push_back(child);
        OpenManyChildren(children, *opened.container, depth);
    }

    /// The children of the splice's holder, with those of the pieces in place of the mark.
    void OpenSplicedChildren(const Element& opened, std::size_t depth) {
        const bool wasReadApart = !mSplice->detached.empty();
        // The pieces were read apart only for a holder that opens as a container, as `DepthOfContainerChildren`
        // tells: a guard that no document reaches.
        if (wasReadApart && !opened.container) throw Refusal{"the pieces of the document were read for no container"};
        if (wasReadApart) {
            std::size_t count = opened.container->Children().size();
            for (const auto& children : mSplice->children)
                count += children.size();
            opened.container->ReserveChildren(count);
        }
        // Those outside the pieces are read as any others, those before the mark ahead of the pieces.
        std::vector<pugi::xml_node> children;
        for (pugi::xml_node child = mSplice->holder.first_child(); child; child = child.next_sibling()) {
            if (child == mSplice->mark && wasReadApart) {
                OpenAll(children, opened, depth);
                children.clear();
                for (std::size_t piece = 0; piece < mSplice->children.size(); ++piece)
                    AddInOrder(mSplice->children[piece], mSplice->detached[piece], *opened.container, depth);
            } else if (child == mSplice->mark) {
                for (const auto& inner : mSplice->children)
                    children.insert(children.end(), inner.begin(), inner.end());
            } else if (child.type() == pugi::node_element) {
                children.push_back(child);
            }
        }
        OpenAll(children, opened, depth);
    }

    /// Reads the children in order, in runs when there are many.
    void OpenAll(const std::vector<pugi::xml_node>& children, const Element& opened, std::size_t depth) {
        if (children.size() >= kChildrenWorthSplitting && opened.container)
            return OpenManyChildren(children, *opened.container, depth);
        for (const pugi::xml_node child : children)
            Open(child, opened, depth);
    }

public:
    /// Parses the pieces of `document` that lie between the cuts, on several threads, into the splice, whose holder
    /// and mark were found. False when a piece does not parse on its own.
    static bool ParsePieces(IDataStore& store, std::string& document, const std::vector<std::size_t>& cuts,
                            Splice& splice) {
        const std::size_t count = cuts.size() - 1;
        const std::optional<std::size_t> depth = DepthOfContainerChildren(splice.holder);
        splice.pieces.resize(count);
        splice.children.resize(count);
        if (depth) splice.detached.resize(count);
        std::vector<char> parsed(count, 0);
        Objects::ParallelFor(0, count, [&](std::size_t i) {
            auto piece = std::make_unique<pugi::xml_document>();
            const std::size_t size = cuts[i + 1] - cuts[i];
            if (!piece->load_buffer_inplace(document.data() + cuts[i], size, kParseOptions, pugi::encoding_utf8))
                return;
            parsed[i] = 1;
            std::vector<pugi::xml_node>& children = splice.children[i];
            for (pugi::xml_node child = piece->first_child(); child; child = child.next_sibling())
                if (child.type() == pugi::node_element) children.push_back(child);
            if (!depth || !ReadPieceApart(store, children, *depth, splice.detached[i]))
                splice.pieces[i] = std::move(piece);
        });
        return std::ranges::find(parsed, 0) == parsed.end();
    }

private:
    /// Of the children of `holder` when it is opened as a container, by where it stands.
    static std::optional<std::size_t> DepthOfContainerChildren(const pugi::xml_node holder) {
        std::size_t depth = 0;
        for (pugi::xml_node above = holder.parent(); above.type() == pugi::node_element; above = above.parent())
            ++depth;
        const bool isContainer =
            depth == 0 ? std::string_view(holder.name()) == "Root" : IsContainerElement(holder, depth);
        return isContainer ? std::optional(depth + 1) : std::nullopt;
    }

    /// Reads the containers among the children apart, up to the first fault, and passes over the other children, which
    /// are read from their elements in their turn. True when no child needs its element any more: none but containers
    /// came before a fault.
    static bool ReadPieceApart(IDataStore& store, const std::vector<pugi::xml_node>& children, std::size_t depth,
                               std::vector<Detached>& detached) {
        detached.resize(children.size());
        Reader reader(store, &store.NewMemory());
        bool keep = false;
        for (std::size_t i = 0; i < children.size(); ++i) {
            detached[i].isContainer = IsContainerElement(children[i], depth);
            if (!detached[i].isContainer) {
                keep = true;
                continue;
            }
            if (!reader.ReadDetached(children[i], nullptr, depth, detached[i])) break;
        }
        return !keep;
    }

    /// Whether the element of a child is a container, which may be read apart.
    static bool IsContainerElement(const pugi::xml_node child, std::size_t depth) {
        if (child.type() != pugi::node_element) return false;
        const std::string_view tag = child.name();
        const auto [type, kind] = MeaningOf(tag);
        return !type && kind && !(depth == 1 && tag == "Name");
    }

    /// Reads the child containers of a container that has many, such as the nodes of a world, in runs on several
    /// threads, then adds them and reads the other children in the order of the document, so that the store and the
    /// first fault are those of reading one by one.
    void OpenManyChildren(const std::vector<pugi::xml_node>& children, IContainer& container, std::size_t depth) {
        std::vector<Detached> detached(children.size());
        const std::size_t runs = std::min(kMostRuns, children.size() / (kChildrenWorthSplitting / 2));
        // The holder of a splice may be among them.
        Objects::ParallelFor(0, runs, [&](std::size_t run) {
            Reader reader(mStore, &mStore.NewMemory(), mSplice);
            for (std::size_t i = children.size() * run / runs; i < children.size() * (run + 1) / runs; ++i) {
                detached[i].isContainer = IsContainerElement(children[i], depth);
                if (detached[i].isContainer && !reader.ReadDetached(children[i], &container, depth, detached[i])) break;
            }
        });
        container.ReserveChildren(container.Children().size() + children.size());
        AddInOrder(children, detached, container, depth);
    }

    /// Adds the children read apart, and reads the others, in the order of the document.
    void AddInOrder(const std::vector<pugi::xml_node>& children, std::vector<Detached>& detached, IContainer& container,
                    std::size_t depth) {
        const Element opened{&container, &container};
        // The children were made on other threads, and the table of names is large: both are fetched a few ahead.
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (i + 2 * kAhead < children.size() && detached[i + 2 * kAhead].container)
                __builtin_prefetch(detached[i + 2 * kAhead].container.get());
            if (i + kAhead < children.size() && detached[i + kAhead].container)
                container.PrefetchChild(detached[i + kAhead].container->Name());
            Detached& child = detached[i];
            if (!child.isContainer) {
                Open(children[i], opened, depth);
                continue;
            }
            if (child.own) throw *child.own;
            if (!container.AdoptChild(std::move(child.container))) {
                mTag = child.tag;
                mName = child.container->Name();
                Refuse("occurs twice");
            }
            if (child.inner) throw *child.inner;
        }
    }

    /// False after a fault, which `detached` then holds.
    /// `parent` may be left for the container that adopts it.
    bool ReadDetached(const pugi::xml_node element, IContainer* parent, std::size_t depth, Detached& detached) {
        try {
            Enter(element, depth);
            const std::optional<EContainerKind> kind = MeaningOf(mTag).kind;
            if (!kind) Refuse("does not belong there");
            detached.container = std::make_unique<IContainer>(mStore, parent, *kind, mName, mMemory);
            detached.tag = element.name();
            detached.container->Class(Attribute(EAttribute::Class, mPlain));
        } catch (Refusal& refusal) {
            detached.own = std::move(refusal);
            return false;
        }
        try {
            IContainer& child = *detached.container;
            child.Target(Attribute(EAttribute::Target, mPlain));
            child.ReserveProperties(PropertiesBelow(element));
            OpenChildren(element, {&child, &child}, depth + 1);
        } catch (Refusal& refusal) {
            detached.inner = std::move(refusal);
            return false;
        }
        return true;
    }

    static constexpr std::size_t kChildrenWorthSplitting = 1024;
    static constexpr std::size_t kMostRuns = 256;

    /// The elements below, but no more than a node has properties, since a world may hold a great many containers.
    static std::size_t PropertiesBelow(const pugi::xml_node element) {
        constexpr std::size_t kMostReserved = 48;
        std::size_t count = 0;
        for (pugi::xml_node child = element.first_child(); child && count < kMostReserved; child = child.next_sibling())
            count += child.type() == pugi::node_element ? 1 : 0;
        return count;
    }

    /// Of the element that entered last.
    Element Begin(const Element& parent, std::size_t depth) {
        if (depth == 0) {
            if (mTag != "Root") Refuse("starts no data store");
            return {&mStore.TopLevel(), &mStore.TopLevel()};
        }

        const bool isDescription = depth == 1 && mTag == "Name";
        if (isDescription) return {};

        const auto [type, kind] = MeaningOf(mTag);
        if (type && parent.table) return BeginProperty(parent.table->AddProperty(mName), *type);
        if (!kind || !parent.container) Refuse("does not belong there");

        IContainer* child = parent.container->AddChild(*kind, mName, Attribute(EAttribute::Class, mPlain));
        if (!child) Refuse("occurs twice");

        child->Target(Attribute(EAttribute::Target, mPlain));
        return {child, child};
    }

    Element BeginProperty(IProperty& property, tValue type) {
        if (type == tValue::None) {
            property.MakeTable().Class(Attribute(EAttribute::Class, mPlain));
            return {property.Table()};
        }

        const bool isDeclaration = mAttributeNames.size() > 1;
        if (isDeclaration) {
            const auto length = Objects::ParseNumber<unsigned>(Attribute(EAttribute::Length, mPlain));
            property.Declare({length.value_or(0), std::string(Attribute(EAttribute::Type, mPlain))});
        }
        return {.value = &property, .type = type};
    }

    /// The character data of a value, with its references resolved. The parser keeps character data that comes first
    /// in the element itself, and what follows a comment or a section in nodes of its own.
    std::string_view Text(const pugi::xml_node element) {
        const std::string_view first = element.value();
        const pugi::xml_node rest = element.first_child();
        if (!rest && first.find('&') == first.npos) return CharacterData(first);

        mText.clear();
        if (!AppendResolved(CharacterData(first), mText)) Refuse("holds a reference to no character or known entity");
        for (pugi::xml_node part = rest; part; part = part.next_sibling())
            if (part.type() == pugi::node_cdata)
                mText += part.value();
            else if (part.type() == pugi::node_pcdata && !AppendResolved(CharacterData(part.value()), mText))
                Refuse("holds a reference to no character or known entity");
        return mText;
    }

    /// The parser takes the end of a section of character data outside one, which XML does not.
    std::string_view CharacterData(std::string_view text) const {
        if (text.find("]]>") != text.npos) Refuse("holds \"]]>\" outside a section of character data");
        return text;
    }

    void SetValue(IProperty& property, tValue type, std::string_view text) {
        if (IsText(type)) return property.Set(type, Unescaped(text, mPlain));

        mNumbers.clear();
        if (!WithNumberOf(type, [&](auto zero) { return ReadNumbers(text, zero, mNumbers); }))
            Refuse("holds a malformed number");
        property.Set(type, mNumbers);
    }

    IDataStore& mStore;
    StoreMemory* mMemory;
    Splice* mSplice = nullptr;
    // Of the element that began last, in the parsed document or in `mPlainName`.
    std::string_view mTag;
    std::string_view mName;
    // Reused from value to value.
    std::string mPlainName;
    std::string mPlain;
    std::string mText;
    std::string mResolved;
    std::string mNumbers;
    // Of the element that entered last.
    std::array<const char*, kMeaningfulAttributes> mAttributes{};
    std::vector<const char*> mAttributeNames;
};

std::size_t LineAt(std::string_view document, std::ptrdiff_t offset) {
    const std::size_t end = std::min(document.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(offset, 0)));
    return 1 + std::count(document.begin(), document.begin() + static_cast<std::ptrdiff_t>(end), '\n');
}

} // namespace

namespace {

bool CheckCharacters(std::string_view document, std::string& error) {
    if (HoldsOnlyXMLCharacters(document)) return true;
    error = "the document holds a byte that is no character of XML in UTF-8";
    return false;
}

/// Fills the store from a parsed document.
template <class... Splice>
bool Read(IDataStore& store, const pugi::xml_document& parsed, std::string& error, Splice&... splice) {
    try {
        Reader(store, splice...).Document(parsed);
        return true;
    } catch (const Refusal& refusal) {
        error = refusal.reason;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    return false;
}

/// Parses a document whose characters were checked, in place when `buffer` is its own mutable copy. Parsing in place
/// changes the document, so a malformed one is then reported without its line, and where it fails is put in
/// `failedAt`.
bool ParseChecked(IDataStore& store, std::string_view document, std::string* buffer, std::string& error,
                  std::size_t* failedAt = nullptr) {
    pugi::xml_document parsed;
    const pugi::xml_parse_result result =
        buffer ? parsed.load_buffer_inplace(buffer->data(), buffer->size(), kParseOptions, pugi::encoding_utf8)
               : parsed.load_buffer(document.data(), document.size(), kParseOptions, pugi::encoding_utf8);
    if (!result) {
        error = result.description();
        if (buffer && failedAt)
            *failedAt = static_cast<std::size_t>(std::max<std::ptrdiff_t>(result.offset, 0));
        else
            error += " in line " + std::to_string(LineAt(document, result.offset));
        return false;
    }
    return Read(store, parsed, error);
}

enum class EPieces { Read, Refused, Malformed, Unsuited };

/// The element that stands at `at` in the text that `document` was parsed from in place, or none. At each level it is
/// below the last element that starts before it, since those before that one have ended.
pugi::xml_node ElementAt(const pugi::xml_document& document, const char* at) {
    for (pugi::xml_node level = document; level;) {
        pugi::xml_node last;
        for (pugi::xml_node child = level.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && std::less_equal<>()(child.name(), at)) last = child;
        if (last && last.name() == at) return last;
        level = last;
    }
    return {};
}

/// Parses a large document, checked and in place, in pieces on several threads: the children of the element that holds
/// most of it apart, and the rest with a mark in their place, which the reader then fills. `Malformed` when a piece
/// does not parse on its own, or the document not at all, which has then changed; `Unsuited` before any change.
EPieces ParseInPieces(IDataStore& store, std::string& document, std::string& error) {
    constexpr std::size_t kLeastPiece = std::size_t(1) << 20;
    constexpr std::size_t kPiecesPerThread = 4, kLargestPiece = std::size_t(1) << 23;
    if (document.size() < IXMLFrontEnd::kLeastCutDocument) return EPieces::Unsuited;

    // A few pieces a thread, yet none so large that the last ones to finish leave the other threads idle for long.
    const std::size_t most =
        std::min(std::max(kPiecesPerThread * static_cast<std::size_t>(Objects::DefaultThreadCount()),
                          document.size() / kLargestPiece),
                 document.size() / kLeastPiece);
    const std::vector<std::size_t> cuts = CutsBetweenChildren(document, most);
    if (cuts.size() < 2) return EPieces::Unsuited;

    // The mark is an element of its own, found by where its name lies.
    constexpr std::string_view kMark = "<Mark/>";
    std::string rest = document.substr(0, cuts.front());
    rest += kMark;
    rest.append(document, cuts.back());

    // The rest comes first, to tell where the pieces go. The store's containers are changed only once every piece has
    // parsed, though the memory of the containers read from the pieces is taken from the store as they are read.
    pugi::xml_document parsedRest;
    if (!parsedRest.load_buffer_inplace(rest.data(), rest.size(), kParseOptions, pugi::encoding_utf8))
        return EPieces::Malformed;
    // A mark that is no element, or no child of one, stood where the pieces cannot have been.
    Splice splice;
    splice.mark = ElementAt(parsedRest, rest.data() + cuts.front() + 1);
    splice.holder = splice.mark.parent();
    if (!splice.mark || splice.holder.type() != pugi::node_element) return EPieces::Malformed;
    try {
        if (!Reader::ParsePieces(store, document, cuts, splice)) return EPieces::Malformed;
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        return EPieces::Refused;
    }
    return Read(store, parsedRest, error, splice) ? EPieces::Read : EPieces::Refused;
}

} // namespace

bool IXMLFrontEnd::Parse(IDataStore& store, std::string_view document, std::string& error) {
    return CheckCharacters(document, error) && ParseChecked(store, document, nullptr, error);
}

bool IXMLFrontEnd::Parse(IDataStore& store, IResource& resource, std::string& error) {
    std::string document;
    if (!resource.TakeBytes(document)) return false;
    if (!CheckCharacters(document, error)) return false;

    switch (ParseInPieces(store, document, error)) {
    case EPieces::Read: return true;
    case EPieces::Refused: return false;
    case EPieces::Malformed:
        // Parsed as one from the bytes as they were, it fails as it would have without the pieces.
        if (!resource.TakeBytes(document)) return false;
        break;
    case EPieces::Unsuited: break;
    }

    constexpr std::size_t kNowhere = std::string::npos;
    std::size_t failedAt = kNowhere;
    if (ParseChecked(store, document, &document, error, &failedAt)) return true;

    // Nothing was read from a malformed document; its line is counted in the bytes as they were.
    if (failedAt != kNowhere && resource.TakeBytes(document))
        error += " in line " + std::to_string(LineAt(document, static_cast<std::ptrdiff_t>(failedAt)));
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

std::vector<std::string> IXMLFrontEnd::SerializeInPieces(const IDataStore& store) {
    return Writer().Pieces(store);
}

} // namespace QEL::Data
