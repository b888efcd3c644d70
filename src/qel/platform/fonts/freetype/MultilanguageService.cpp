#include <qel/platform/fonts/freetype/MultilanguageService.h>

#include <qel/platform/fonts/FontMapCache.h>
#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/platform/objects/support/Containers.h>

#include <bit>
#include <set>

namespace QEL::Text {
namespace {

Devices::CodePageSet AllCodePages() {
    return (Devices::CodePageSet(1) << XqCodePage::LanguageCharSets().size()) - 1;
}

/// A character of no script in particular may be in any font.
Devices::CodePageSet CodePagesOf(wchar_t character) {
    const std::uint32_t flags = XqCodePage::LanguageFlags(character);
    return flags ? flags : AllCodePages();
}

} // namespace

bool MultilanguageService::FillFontMapCache(FontMapCache& cache) const {
    const auto listed = XqCodePage::LanguageCharSets();
    for (const ECharSet charSet : std::set(listed.begin(), listed.end()))
        for (const KString& face : FontCatalog::Families(charSet))
            cache.Add(charSet, face);
    return true;
}

bool MultilanguageService::GetCodePagesOfCharacters(std::wstring_view characters, CodePageSet& codePages,
                                                    unsigned& covered) const {
    if (characters.empty()) return false;

    // Stopping where the set changes keeps one face from being asked for two scripts that merely share a code page.
    codePages = CodePagesOf(characters.front());
    covered = 1;
    while (covered < characters.size() && CodePagesOf(characters[covered]) == codePages)
        ++covered;
    return true;
}

bool MultilanguageService::NextCharsetOfCodePages(CodePageSet& codePages, ECharSet& charSet) const {
    codePages &= AllCodePages();
    if (codePages == 0) return false;

    charSet = XqCodePage::LanguageCharSets()[std::countr_zero(codePages)];
    codePages &= codePages - 1;
    return true;
}

bool MultilanguageService::GetDefaultFace(CodePageSet codePages, TextString& face) const {
    for (ECharSet charSet{}; NextCharsetOfCodePages(codePages, charSet);) {
        const KStringList& families = FontCatalog::Families(charSet);
        if (families.empty()) continue;

        face = families.front();
        return true;
    }
    return false;
}

TextString MultilanguageService::FallbackFace(ECharSet charSet, TextFontType type) const {
    const wchar_t* customary = XqCodePage::MapFontFromCharset(charSet, type);
    if (type != TextFontType::TrueType) return customary ? customary : L"";

    TextStyle style;
    style.Typeface = customary;
    style.CharSet = charSet;
    // The installed family's own name: the system may take the customary name for a face of the character set only
    // while the character set is asked for too (as a generic family of its language), and a device that is handed the
    // bare name would then serve another face.
    const auto installed = FontCatalog::Match(style);
    if (!installed) return {};

    // The system's equal of the customary face need not write the character set (Arial's for Hebrew), where another
    // installed face does.
    const KStringList& writers = FontCatalog::Families(charSet);
    return writers.empty() || Contains(writers, installed->family) ? installed->family : writers.front();
}

bool MultilanguageService::IsExpansionPoint(wchar_t character) const {
    return character == L' ';
}

} // namespace QEL::Text
