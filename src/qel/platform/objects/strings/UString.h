#pragma once

#include <cstddef>
#include <string_view>

namespace QEL::Objects {

/// An interned wide string: there is one per distinct text, so names are passed as `const UString*` and compared by
/// pointer. Immutable. Those of `Intern` live as long as the process.
class UString {
public:
    UString(const UString&) = delete;
    UString& operator=(const UString&) = delete;

    /// Zero-terminated.
    const wchar_t* Chars() const { return mText.data(); }
    std::wstring_view View() const { return mText; }
    std::size_t Length() const { return mText.size(); }

private:
    friend class UniqueStringTable;
    explicit UString(std::wstring_view text) : mText(text) {}

    std::wstring_view mText;
};

/// The one string with this text; null for null. Thread-safe, and usable in static initialisers and destructors.
/// Hashes and locks: for a constant name write `"World"_id`.
const UString* Intern(const wchar_t* text);
const UString* Intern(std::wstring_view text);

/// The same for UTF-8 text.
const UString* InternA(const char* text);
const UString* InternA(std::string_view text);

/// The text of a name that may be null.
inline std::wstring_view TextOf(const UString* name) {
    return name ? name->View() : std::wstring_view(L"");
}

/// A string literal as a template argument.
template <std::size_t N>
struct NameLiteral {
    constexpr NameLiteral(const char (&literal)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = literal[i];
    }

    char text[N]{};
};

/// `"World"_id` interns its text at first use, and costs a load and a branch ever after.
template <NameLiteral Name>
[[gnu::always_inline]] inline const UString* operator""_id() {
    static const UString* const sName = InternA(Name.text);
    return sName;
}

} // namespace QEL::Objects
