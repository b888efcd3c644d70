#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace QEL::Testing {

/// `piece` over and over, as many whole times as fit in `length` characters.
inline std::wstring Repeated(std::wstring_view piece, std::size_t length) {
    std::wstring text;
    text.reserve(length + piece.size());
    while (text.size() + piece.size() <= length)
        text += piece;
    return text;
}

/// Markup that a host may be handed from outside, each kind as large as `size` characters: what costs the most to
/// parse, lay out or draw for its length.
struct HostileMarkup {
    const char* name;
    std::wstring markup;
    /// The width at which its lines wrap, or 0.
    float width;
    /// The face that the text asks for instead of the test's, or null.
    const wchar_t* face = nullptr;
};

/// A face that no machine has, so that every run of a text in it is measured in a stand-in.
inline constexpr const wchar_t* kFaceNowhere = L"A face that no machine has";

inline std::vector<HostileMarkup> HostileMarkups(std::size_t size) {
    const std::size_t depth = std::min(size / 2, std::size_t(100000));
    return {
        {"plain", std::wstring(size, L'a'), 0},
        {"words, wrapped", Repeated(L"word ", size), 500},
        {"escapes", Repeated(L"a\\\\", size), 0},
        {"escapes, wrapped", Repeated(L"a\\\\ ", size), 500},
        {"unicode escapes", Repeated(L"\\U+00e9", size), 0},
        {"fields", Repeated(L"%<Date and Time>%", size), 0},
        {"groups", Repeated(L"{a}", size), 0},
        {"nested groups", std::wstring(depth, L'{') + L"a" + std::wstring(depth, L'}'), 0},
        {"codes", Repeated(L"\\H2;a\\L", size), 0},
        {"colours", Repeated(L"\\C1;a\\C2;b", size), 0},
        {"newlines", std::wstring(size, L'\n'), 0},
        {"newlines in a face that is not installed", std::wstring(size, L'\n'), 0, kFaceNowhere},
        {"lines of one character", Repeated(L"a\n", size), 0},
        {"paragraph breaks", Repeated(L"\\P", size), 0},
        {"paragraphs of one character", Repeated(L"a\\P", size), 0},
        {"paragraphs of two characters", Repeated(L"ab\\P", size), 0},
    };
}

} // namespace QEL::Testing
