#pragma once

#include <qel/platform/fonts/TextStyle.h>

#include <array>
#include <cstdint>
#include <span>

namespace QEL::Text {

/// A locale, and the language in its low 16 bits.
using LCID = std::uint32_t;
using LanguageId = std::uint16_t;

/// The line-break classes of UAX #14. Those up to `WJ` index the pair table.
// clang-format off
enum class ELineBreakClass : std::int32_t {
    OP, CL, QU, GL, NS, EX, SY, IS, PR, PO, NU, AL, ID, IN, HY, BA, BB, B2, ZW, CM, WJ,
    CR, LF, NL, CB, XX, SP, BK, SA, AI,
};
// clang-format on

enum class ELineBreakAction : std::int32_t {
    Direct = 0,
    Indirect = 1, ///< Only across spaces.
    CombiningMark = 2,
    Prohibited = 3,
};

/// Converts between the ways in which documents name an encoding: character sets, code pages, the ids of the code-page
/// table, the indices 1 to 5 of the double-byte pages, locales and languages. What is unknown counts as code page 1252
/// and locale 1033. Thread-safe.
class XqCodePage {
public:
    /// The stroke font that a list with only a second font, ",name", is completed with.
    static constexpr const wchar_t* kDefaultSHXFace = L"standard";
    /// The code-page ids 0 to 44.
    static constexpr int kCodePageDescriptorCount = 45;

    XqCodePage() = delete;

    static int CodePageCount();
    /// The first for an index out of range.
    static unsigned CodePageEntry(int index);
    /// The locales whose character set has been looked up or is built in.
    static int LCIDCount();
    static LCID LCIDEntry(int index);

    static unsigned CharSetToCodePage(ECharSet charSet);
    static int CharSetToCodePageIndex(ECharSet charSet);
    static unsigned CharSetToCodePageId(ECharSet charSet);
    static LCID CharSetToLCID(ECharSet charSet);
    static LanguageId CharSetToLanguage(ECharSet charSet) { return LCIDToLanguage(CharSetToLCID(charSet)); }
    static bool CharSetIsDoubleByte(ECharSet charSet) { return CharSetToCodePageIndex(charSet) != 0; }

    static ECharSet CodePageToCharSet(unsigned page);
    static int CodePageToCodePageIndex(unsigned page) { return CharSetToCodePageIndex(CodePageToCharSet(page)); }
    static unsigned CodePageToCodePageId(unsigned page) { return CharSetToCodePageId(CodePageToCharSet(page)); }
    static LCID CodePageToLCID(unsigned page) { return CharSetToLCID(CodePageToCharSet(page)); }
    static LanguageId CodePageToLanguage(unsigned page) { return CharSetToLanguage(CodePageToCharSet(page)); }
    static bool CodePageIsDoubleByte(unsigned page) { return CharSetIsDoubleByte(CodePageToCharSet(page)); }

    static unsigned CodePageIdToCodePage(unsigned id);
    static ECharSet CodePageIdToCharSet(unsigned id) { return CodePageToCharSet(CodePageIdToCodePage(id)); }
    static int CodePageIdToCodePageIndex(unsigned id) { return CharSetToCodePageIndex(CodePageIdToCharSet(id)); }
    static LCID CodePageIdToLCID(unsigned id) { return CharSetToLCID(CodePageIdToCharSet(id)); }
    static LanguageId CodePageIdToLanguage(unsigned id) { return CharSetToLanguage(CodePageIdToCharSet(id)); }
    static bool CodePageIdIsDoubleByte(unsigned id) { return CharSetIsDoubleByte(CodePageIdToCharSet(id)); }

    static ECharSet CodePageIndexToCharSet(int index);
    static unsigned CodePageIndexToCodePage(int index) { return CharSetToCodePage(CodePageIndexToCharSet(index)); }
    static unsigned CodePageIndexToCodePageId(int index) { return CharSetToCodePageId(CodePageIndexToCharSet(index)); }
    static LCID CodePageIndexToLCID(int index) { return CharSetToLCID(CodePageIndexToCharSet(index)); }
    static LanguageId CodePageIndexToLanguage(int index) { return CharSetToLanguage(CodePageIndexToCharSet(index)); }
    static bool CodePageIndexIsDoubleByte(int index) { return CharSetIsDoubleByte(CodePageIndexToCharSet(index)); }

    static ECharSet LCIDToCharSet(LCID locale);
    static LanguageId LCIDToLanguage(LCID locale) { return static_cast<LanguageId>(locale); }
    static unsigned LCIDToCodePage(LCID locale) { return CharSetToCodePage(LCIDToCharSet(locale)); }
    static int LCIDToCodePageIndex(LCID locale) { return CharSetToCodePageIndex(LCIDToCharSet(locale)); }
    static unsigned LCIDToCodePageId(LCID locale) { return CharSetToCodePageId(LCIDToCharSet(locale)); }
    static bool LCIDIsDoubleByte(LCID locale) { return CharSetIsDoubleByte(LCIDToCharSet(locale)); }

    static LCID LanguageToLCID(LanguageId language) { return language; }
    static ECharSet LanguageToCharSet(LanguageId language) { return LCIDToCharSet(language); }
    static unsigned LanguageToCodePage(LanguageId language) { return CharSetToCodePage(LanguageToCharSet(language)); }
    static int LanguageToCodePageIndex(LanguageId language) {
        return CharSetToCodePageIndex(LanguageToCharSet(language));
    }
    static unsigned LanguageToCodePageId(LanguageId language) {
        return CharSetToCodePageId(LanguageToCharSet(language));
    }
    static bool LanguageIsDoubleByte(LanguageId language) { return CharSetIsDoubleByte(LanguageToCharSet(language)); }
    static bool LanguageIsRtoL(LanguageId language);

    /// The character sets that have a script of their own, in order of preference.
    static std::span<const ECharSet> LanguageCharSets();
    /// Bit i: fonts of `LanguageCharSets()[i]` can show the character. 0 when it belongs to none in particular.
    static std::uint32_t LanguageFlags(wchar_t character);
    /// The hint if its fonts can show the character, else the first language whose fonts can.
    static LanguageId LanguageFromUnicode(wchar_t character, LanguageId hint);

    /// Gives a user-defined double-byte code one of the characters U+E800 to U+E8FF, the same each time and whatever
    /// the code page. False when all are taken.
    static bool UnicodeForUserDefinedDBCS(wchar_t& unicode, wchar_t code, unsigned codePage);
    /// False for any other character.
    static bool DBCSForUserDefinedUnicode(wchar_t& code, wchar_t unicode);
    static bool CodepageForUserDefinedUnicode(unsigned& codePage, wchar_t unicode);

    /// The customary face for a character set, which need not be installed. Null for an unknown font type.
    static const wchar_t* MapFontFromCharset(ECharSet charSet, TextFontType type);

    /// Code points that share a line-break class.
    struct LineBreakRange {
        char32_t first;
        char32_t last;
        ELineBreakClass type;
    };

    /// The classes of the code points below U+3200, one for each.
    static constexpr int kDirectLineBreakClassArrayCount = 0x3200;
    static const std::array<std::uint8_t, kDirectLineBreakClassArrayCount> m_DirectLineBreakClass;
    /// The classes from U+3200 to U+10FFFD, in ascending order with no gap.
    static const std::span<const LineBreakRange> m_IndirectLineBreakClass;
    static const int kIndirectLineBreakClassArrayCount;
    /// Of the Unicode Character Database from which both tables were written: every machine breaks lines alike.
    static const char* const kLineBreakUnicodeVersion;

    /// From the tables; `XX` beyond them.
    static ELineBreakClass LineBreakClass(wchar_t character);
    /// Makes `breaks[i]` what may happen after character i, up to the first mandatory break. Answers how many
    /// characters that were.
    static int AnalyzeLineBreaks(const ELineBreakClass* classes, ELineBreakAction* breaks, int count);
    /// The length of the leading run of class `SA`, which only a dictionary could break. Writes nothing.
    static int AnalyzeComplexLineBreaks(const ELineBreakClass* classes, ELineBreakAction* breaks, int count);
};

/// An encoding that documents name by a code-page id.
struct CodePageDescriptor {
    /// '0' for id 0, '1' to '5' for the double-byte pages (their code-page index), '?' for the others.
    wchar_t marker;
    const wchar_t* name; ///< Such as "iso8859-1", "dos932_m" or "ANSI_1252".
    short codePage;      ///< 0 for an encoding that has none.
};

/// The descriptors, indexed by code-page id.
std::span<const CodePageDescriptor> CodePageDescriptors();

/// 1252 for an id beyond the table; 0 for an encoding that has no code page.
short winCodePageFromId(unsigned id);

} // namespace QEL::Text
