#pragma once

#include <qel/platform/fonts/IMultilanguageHandler.h>

namespace QEL::Text {

/// Knows scripts from `XqCodePage`, whose language flags are its code-page sets, and faces from the `FontCatalog`.
class MultilanguageService
    : public Prototype<MultilanguageService, Devices::IMultilanguageHandler, "MultiLanguageHandlerMac"> {
public:
    using CodePageSet = Devices::CodePageSet;

    bool FillFontMapCache(FontMapCache& cache) const override;
    bool GetCodePagesOfCharacters(std::wstring_view characters, CodePageSet& codePages,
                                  unsigned& covered) const override;
    bool NextCharsetOfCodePages(CodePageSet& codePages, ECharSet& charSet) const override;
    bool GetDefaultFace(CodePageSet codePages, TextString& face) const override;
    TextString FallbackFace(ECharSet charSet, TextFontType type) const override;
    bool IsExpansionPoint(wchar_t character) const override;

    bool UsesCodePageAlternates(ECharSet charSet) const override { return XqCodePage::CharSetIsDoubleByte(charSet); }
    ECharSet CharsetOfCodePageIndex(int index) const override { return XqCodePage::CodePageIndexToCharSet(index); }
    LanguageId LanguageOfCodePageIndex(int index) const override { return XqCodePage::CodePageIndexToLanguage(index); }
    ECharSet CharsetOfLanguage(LanguageId language) const override { return XqCodePage::LanguageToCharSet(language); }
    LanguageId LanguageOfCharacter(wchar_t character, LanguageId hint) const override {
        return XqCodePage::LanguageFromUnicode(character, hint);
    }
};

} // namespace QEL::Text
