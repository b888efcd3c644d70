/*
 * Reads numbers from the front or the whole of a text and writes them back, with std::from_chars
 * and std::to_chars. Wide text goes through the narrow TakeNumber: its first word is narrowed,
 * read, and the view moved on by what was used. ParseNumber also demands that only white space is
 * left.
 */
#include <qel/platform/objects/strings/Numbers.h>

#include <array>
#include <charconv>
#include <cmath>

namespace QEL::Objects {
namespace {

template <class T, class View>
std::optional<T> ParseWhole(View text) {
    const auto value = TakeNumber<T>(text);
    // Blank text passes this test too, but then `value` is already empty.
    return UnPad(text).empty() ? value : std::nullopt;
}

/// The leading white space and the run of printable ASCII after it: all that can belong to a number.
KStringA NarrowLeadingWord(std::wstring_view text) {
    KStringA word;
    bool begun = false;
    for (const char32_t c : text) {
        const bool blank = c <= U' ';
        // Stopping here keeps a read from a long list short: of " 12, 7" only " 12" is copied.
        if (c > U'z' || (begun && (blank || c == U',' || c == U';'))) break;
        begun = !blank;
        // One byte per wide character, so a count of bytes used is also a count of characters in
        // `text`.
        word += static_cast<char>(c);
    }
    return word;
}

} // namespace

template <class T>
std::optional<T> TakeNumber(std::string_view& text) {
    // Blank text gives npos, which substr would throw on; the minimum turns it into an empty rest.
    auto digits = text.substr(std::min(text.size(), text.find_first_not_of(" \t\n\v\f\r")));
    // std::from_chars takes no plus sign, so it is skipped, but not in "+-5", which would then
    // read as -5.
    if (digits.starts_with('+') && !digits.starts_with("+-")) digits.remove_prefix(1);

    T value{};
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc()) return std::nullopt;

    // Counts from the start of `text`, so blanks and plus go too: " +12px" loses four characters.
    text.remove_prefix(end - text.data());
    return value;
}

template <class T>
std::optional<T> TakeNumber(std::wstring_view& text) {
    const KStringA word = NarrowLeadingWord(text);
    std::string_view rest = word;
    const auto value = TakeNumber<T>(rest);
    // After a failed read `rest` is still the whole word, and nothing is removed.
    text.remove_prefix(word.size() - rest.size());
    return value;
}

template <class T>
std::optional<T> ParseNumber(std::string_view text) {
    return ParseWhole<T>(text);
}

template <class T>
std::optional<T> ParseNumber(std::wstring_view text) {
    return ParseWhole<T>(text);
}

template <class T>
KStringA ToTextA(T value) {
    // Room enough: the longest double, such as -2.2250738585072014e-308, takes 24 characters and a
    // 64-bit integer at most 20.
    std::array<char, 32> buffer;
    return {buffer.data(), std::to_chars(buffer.data(), buffer.data() + buffer.size(), value).ptr};
}

template <class T>
KString ToText(T value) {
    return FromUTF8(ToTextA(value));
}

#define QEL_INSTANTIATE_NUMBERS(T)                                                                                     \
    template std::optional<T> TakeNumber(std::string_view&);                                                           \
    template std::optional<T> TakeNumber(std::wstring_view&);                                                          \
    template std::optional<T> ParseNumber(std::string_view);                                                           \
    template std::optional<T> ParseNumber(std::wstring_view);                                                          \
    template KStringA ToTextA(T);                                                                                      \
    template KString ToText(T)

QEL_INSTANTIATE_NUMBERS(float);
QEL_INSTANTIATE_NUMBERS(double);
QEL_INSTANTIATE_NUMBERS(int);
QEL_INSTANTIATE_NUMBERS(unsigned);
QEL_INSTANTIATE_NUMBERS(long);
QEL_INSTANTIATE_NUMBERS(unsigned long);
QEL_INSTANTIATE_NUMBERS(long long);
QEL_INSTANTIATE_NUMBERS(unsigned long long);

} // namespace QEL::Objects

namespace QEL::OS {

double wtof(std::wstring_view text) {
    const double value = Objects::TakeNumber<double>(text).value_or(0.0);
    // std::from_chars also accepts "inf" and "nan", which become 0 here; "1e999" is out of range
    // and is 0 already.
    return std::isfinite(value) ? value : 0.0;
}

int wtoi(std::wstring_view text) {
    // Stops at the first character that is no digit, so "12.7" gives 12.
    return Objects::TakeNumber<int>(text).value_or(0);
}

} // namespace QEL::OS
