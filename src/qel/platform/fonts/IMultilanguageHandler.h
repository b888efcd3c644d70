#pragma once

#include <qel/platform/fonts/codepages/XqCodePage.h>

namespace QEL::Text {
class FontMapCache;
}

namespace QEL::Devices {

/// A set of code pages, which only the service that made it can read. 0 is empty.
using CodePageSet = unsigned long;

/// What the platform knows of scripts and of the faces that can write them. Made by
/// `Sys::CreateMultilanguageHandler("MultiLanguageHandlerMac"_id)`. Thread-safe.
class IMultilanguageHandler : public Identified<IMultilanguageHandler, ARefCounted, "IMultilanguageHandler"> {
public:
    /// Adds installed faces for each character set, the most fitting first.
    virtual bool FillFontMapCache(Text::FontMapCache& cache) const = 0;

    /// The code pages that hold all of the first `covered` characters; at least one character is covered.
    virtual bool GetCodePagesOfCharacters(std::wstring_view characters, CodePageSet& codePages,
                                          unsigned& covered) const = 0;
    /// Takes one code page out of the set; false when it is empty.
    virtual bool NextCharsetOfCodePages(CodePageSet& codePages, Text::ECharSet& charSet) const = 0;
    virtual bool GetDefaultFace(CodePageSet codePages, Text::TextString& face) const = 0;

    /// Whether a character of the set may also be looked for in the double-byte code pages, indices 5 down to 1.
    virtual bool UsesCodePageAlternates(Text::ECharSet charSet) const = 0;
    virtual Text::ECharSet CharsetOfCodePageIndex(int index) const = 0;
    virtual Text::LanguageId LanguageOfCodePageIndex(int index) const = 0;
    virtual Text::ECharSet CharsetOfLanguage(Text::LanguageId language) const = 0;
    /// `hint` 0 is none.
    virtual Text::LanguageId LanguageOfCharacter(wchar_t character, Text::LanguageId hint) const = 0;
    /// The customary face of the character set or, for TrueType, what is installed in its place. Empty for none.
    virtual Text::TextString FallbackFace(Text::ECharSet charSet, Text::TextFontType type) const = 0;

    /// Whether justification may widen the line after this character.
    virtual bool IsExpansionPoint(wchar_t character) const = 0;
};

} // namespace QEL::Devices
