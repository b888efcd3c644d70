#pragma once

// The locale and code-page calls that portable hosts expect of their platform, under the names they know them by.

#include <qel/platform/fonts/codepages/XqCodePage.h>

namespace QEL::Text {

/// The one question that `GetLocaleInfo` answers.
inline constexpr int kLocaleDefaultAnsiCodePage = 4100;
/// Tells `TranslateCharsetInfo` that it is given a locale, which it assumes anyway.
inline constexpr unsigned kSourceIsLocale = 4096;

struct CHARSETINFO {
    ECharSet charSet = ECharSet::Ansi;
    std::uint32_t codePage = 0;
    std::uint32_t unicodeSubsets[4] = {};
    std::uint32_t codePageBits[2] = {};
};

/// False for a code page other than 932, 936, 949, 950 and 1361.
bool IsDBCSLeadByteEx(unsigned codePage, unsigned char byte);
/// Whether the byte alone is not a character of the C locale; so also for 0.
bool IsDBCSLeadByte(unsigned char byte);
inline bool isleadbyte(int character) {
    return IsDBCSLeadByte(static_cast<unsigned char>(character));
}

/// Writes the code page as a zero-terminated decimal number and answers its length; 0 for another `type`, an unknown
/// locale or too small a buffer (none counts as too small).
int GetLocaleInfo(LCID locale, int type, wchar_t* buffer, int size);
/// False for an unknown locale or no `info`.
bool TranslateCharsetInfo(LCID locale, CHARSETINFO* info, unsigned flags);

/// Encodes in one of the five double-byte code pages, or for any other in the encoding of the C locale. Length -1 means
/// up to the terminator, which is not written. Answers the number of bytes, or 0 after a message on standard error;
/// there is no asking for the size. No source is nothing to convert: 0, without a message. The flags and the last two
/// arguments are not read.
int WideCharToMultiByte(unsigned codePage, unsigned flags, const wchar_t* source, int sourceLength, char* target,
                        int targetSize, const char* defaultChar, bool* usedDefault);

} // namespace QEL::Text
