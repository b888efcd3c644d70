/*
 * Converts between wide text and UTF-8, and cuts text into tokens, trimmed views and path parts.
 * Both conversions copy the leading ASCII run in bulk, then go on one code point at a time, with
 * AppendUTF8 and TakeCodePoint sharing the tables below. Splitting and trimming return views, so
 * the caller's text must outlive the results.
 */
#include <qel/platform/objects/strings/KString.h>

#include <algorithm>
#include <array>
#include <bit>

namespace QEL::Objects {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr int kBitsPerContinuation = 6;
constexpr unsigned kContinuationMark = 0x80;
constexpr unsigned kContinuationPayload = 0x3F;

/// The smallest code point that needs as many continuation bytes as the index.
constexpr std::array<char32_t, 4> kFirstCodePoint = {0, 0x80, 0x800, 0x10000};
// The high bits of a first byte, indexed like the table above.
constexpr std::array<unsigned, 4> kLeadMark = {0, 0xC0, 0xE0, 0xF0};

bool IsScalarValue(char32_t c) {
    return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF);
}

// Expects a scalar value. U+20AC is at least 0x800 and below 0x10000, so it takes two
// continuations and becomes 0xE2 0x82 0xAC.
void AppendUTF8(KStringA& out, char32_t c) {
    int continuations = 3;
    while (c < kFirstCodePoint[continuations])
        --continuations;

    out += static_cast<char>(kLeadMark[continuations] | c >> (continuations * kBitsPerContinuation));
    while (continuations-- > 0)
        out +=
            static_cast<char>(kContinuationMark | (c >> (continuations * kBitsPerContinuation) & kContinuationPayload));
}

/// Takes one sequence off the front of a non-empty text.
char32_t TakeCodePoint(std::string_view& text) {
    const auto lead = static_cast<unsigned char>(text.front());
    text.remove_prefix(1);

    // The leading one bits of the first byte count the bytes of the sequence. ASCII has none and
    // gives -1, a stray continuation byte gives 0, and 0xE2 gives 2.
    const int continuations = std::countl_one(lead) - 1;
    if (continuations < 0) return lead;
    if (continuations == 0 || continuations > 3) return kReplacement;

    char32_t c = lead & ~kLeadMark[continuations];
    for (int i = 0; i < continuations; ++i) {
        // The byte that breaks the sequence stays in the text and is read next as a first byte, so
        // a truncated sequence does not swallow the character after it.
        if (text.empty() || std::countl_one(static_cast<unsigned char>(text.front())) != 1) return kReplacement;
        c = c << kBitsPerContinuation | (text.front() & kContinuationPayload);
        text.remove_prefix(1);
    }
    // Rejects overlong forms: 0xC0 0x80 decodes to 0, which is below 0x80 and so needed no
    // continuation.
    return c >= kFirstCodePoint[continuations] && IsScalarValue(c) ? c : kReplacement;
}

template <class View>
std::vector<View> SplitAt(View text, View separators) {
    std::vector<View> tokens;
    for (auto start = text.find_first_not_of(separators); start != View::npos;) {
        const auto end = text.find_first_of(separators, start);
        tokens.push_back(text.substr(start, end - start));
        // After the last token `end` is npos, from where nothing is found, and the loop ends.
        start = text.find_first_not_of(separators, end);
    }
    return tokens;
}

template <class View>
View Trim(View text) {
    const auto isSpace = [](auto c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

constexpr auto kLower = []<class Char>(Char c) { return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c; };

} // namespace

KStringA ToUTF8(std::wstring_view text) {
    constexpr char32_t kFirstNonASCII = 0x80;
    KStringA out;
    out.reserve(text.size());
    // ASCII, as names and numbers mostly are, goes over as it is.
    const auto ascii = std::ranges::find_if(text, [](wchar_t c) { return char32_t(c) >= kFirstNonASCII; });
    out.resize(ascii - text.begin());
    std::transform(text.begin(), ascii, out.begin(), [](wchar_t c) { return static_cast<char>(c); });
    // Where wchar_t is signed, a negative one turns into a huge char32_t, which IsScalarValue
    // turns down.
    for (const char32_t c : text.substr(ascii - text.begin()))
        AppendUTF8(out, IsScalarValue(c) ? c : kReplacement);
    return out;
}

KString FromUTF8(std::string_view text) {
    constexpr unsigned char kFirstNonASCII = 0x80;
    KString out;
    // Each character takes at least one byte, so this is enough room for the whole result.
    out.reserve(text.size());
    // ASCII goes over as it is.
    const auto ascii =
        std::ranges::find_if(text, [](char c) { return static_cast<unsigned char>(c) >= kFirstNonASCII; });
    out.resize(ascii - text.begin());
    std::transform(text.begin(), ascii, out.begin(), [](char c) { return static_cast<wchar_t>(c); });
    text.remove_prefix(ascii - text.begin());
    while (!text.empty())
        out += static_cast<wchar_t>(TakeCodePoint(text));
    return out;
}

std::vector<std::wstring_view> Tokens(std::wstring_view text, std::wstring_view separators) {
    return SplitAt(text, separators);
}

std::vector<std::string_view> Tokens(std::string_view text, std::string_view separators) {
    return SplitAt(text, separators);
}

std::wstring_view UnPad(std::wstring_view text) {
    return Trim(text);
}

std::string_view UnPad(std::string_view text) {
    return Trim(text);
}

bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return std::ranges::equal(a, b, {}, kLower, kLower);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, kLower, kLower);
}

// "a/b.tar.gz" gives "a/", "b.tar" and ".gz". Without a dot the stem is the whole file name and
// the extension is empty; ".cfg" has an empty stem.
PathParts SplitPath(std::wstring_view path) {
    const auto separator = path.find_last_of(L"/\\");
    const auto folder = path.substr(0, separator == path.npos ? 0 : separator + 1);
    const auto file = path.substr(folder.size());
    const auto stem = file.substr(0, file.rfind(L'.'));
    return {folder, stem, file.substr(stem.size())};
}

} // namespace QEL::Objects
