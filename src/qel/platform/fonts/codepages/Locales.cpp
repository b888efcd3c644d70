/*
 * Answers questions about locales and code pages from two fixed tables, and converts wide text to
 * bytes with iconv. Locale queries go through `FindCharsetInfo`, which yields a character set with
 * its code page; a caller can pass that number on to the lead byte test or the conversion. The
 * lead byte table steers conversion as well, since only the pages listed there are converted under
 * a name of their own. Failures come back as 0 or false.
 */
#include <qel/platform/fonts/codepages/Locales.h>

#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cwchar>

namespace QEL::Text {
namespace {

using enum ECharSet;

struct LeadBytes {
    unsigned codePage;
    unsigned char first;
    unsigned char last;
};

// A page whose lead bytes have gaps takes one row for each stretch: in 932, 0x83 is a lead byte,
// while 0xB1 falls between the two rows and is not. A page added here also makes `EncodingName`
// return its `CP` name.
constexpr LeadBytes kLeadBytes[] = {{932, 0x81, 0x9F}, {932, 0xE0, 0xFC},  {936, 0x81, 0xFE},  {949, 0x81, 0xFE},
                                    {950, 0x81, 0xFE}, {1361, 0x84, 0xD3}, {1361, 0xD8, 0xDE}, {1361, 0xE0, 0xF9}};

// The first group that lists the locale wins. The result points into a static table, so it stays
// valid and must not be freed. Locale 1041 gives ShiftJIS with 932. A code page may have several
// groups, because the last pair of numbers differs: 1028 and 3076 both give 950, but end in
// 0x100000 and 0x40000.
const CHARSETINFO* FindCharsetInfo(LCID locale) {
    struct Group {
        CHARSETINFO info;
        std::vector<LCID> locales;
    };
    static const Group sGroups[] = {
        {{Arabic, 1256, {}, {0x40, 0x40}},
         {1025, 2049, 3073, 4097, 5121, 6145, 7169, 8193, 9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385, 2559}},
        {{Cyrillic, 1251, {}, {0x4, 0x4}},
         {1026, 1049, 3098, 7194, 8218, 1064, 2092, 1071, 1088, 2115, 1092, 1104, 1133, 1157}},
        {{Ansi, 1252, {}, {0x1, 0x3}}, {1027}},
        {{Big5, 950, {}, {0x100000, 0x100000}}, {1028, 5124, 31748}},
        {{GB2312, 936, {}, {0x40000, 0x40000}}, {2052, 4100}},
        {{Big5, 950, {}, {0x100000, 0x40000}}, {3076}},
        {{CentralEuropean, 1250, {}, {0x2, 0x13}}, {1029, 1048}},
        {{Ansi, 1252, {}, {0x1, 0x13}},
         {1030,  1034,  2058,  3082,  4106,  5130,  6154,  7178,  8202, 9226, 10250, 11274, 12298, 13322,
          14346, 15370, 16394, 17418, 18442, 19466, 20490, 21514, 1035, 1036, 2060,  3084,  4108,  5132,
          6156,  1039,  1040,  2064,  1043,  2067,  1044,  2068,  1046, 2070, 1047,  1053,  2077,  1069,
          1078,  1080,  1086,  2110,  1089,  1110,  2143,  1122,  1124, 1135, 1148}},
        {{Ansi, 1252, {}, {0x1, 0x93}}, {1031, 2055, 3079, 4103, 5127, 1134}},
        {{Greek, 1253, {}, {0x8, 0x8}}, {1032}},
        {{Ansi, 1252, {}, {0x1, 0x3F01FF}},
         {1033, 2057, 3081, 4105, 5129, 6153, 7177, 8201, 9225, 10249, 11273, 12297, 13321, 16393, 17417, 18441}},
        {{Hebrew, 1255, {}, {0x20, 0x20}}, {1037}},
        {{CentralEuropean, 1250, {}, {0x2, 0x12}},
         {1038, 1045, 1050, 2074, 4122, 5146, 30746, 31770, 1051, 1052, 1060}},
        {{ShiftJIS, 932, {}, {0x20000, 0x20000}}, {1041, 1534}},
        {{Hangul, 949, {}, {0x80000, 0x80000}}, {1042}},
        {{CentralEuropean, 1250, {}, {0x2, 0x4}}, {6170, 1090}},
        {{Thai, 874, {}, {0x10000, 0x10000}}, {1054}},
        {{Turkish, 1254, {}, {0x10, 0x12}}, {1055}},
        {{Arabic, 1256, {}, {0x40, 0x0}}, {1056, 1065, 1152}},
        {{Ansi, 1252, {}, {0x1, 0x197}}, {1057, 2141, 1159}},
        {{Cyrillic, 1251, {}, {0x4, 0x12}}, {1058, 1059}},
        {{Baltic, 1257, {}, {0x80, 0x92}}, {1061, 1062, 1063}},
        {{Vietnamese, 1258, {}, {0x100, 0x100}}, {1066}},
        {{Turkish, 1254, {}, {0x10, 0x0}}, {1068, 1091}},
        {{Ansi, 1252, {}, {0x1, 0x0}}, {1070, 2094, 2108, 1106, 1128, 1130, 1136, 1158, 1160}},
        {{Ansi, 1252, {}, {0x1, 0x3F00FF}}, {1074}},
        {{Ansi, 1252, {}, {0x1, 0x1}}, {1076, 1077, 1083, 2107, 3131, 4155, 5179, 6203, 7227, 8251,
                                        9275, 1131, 2155, 3179, 1132, 1146, 1150, 1154, 1155, 1156}},
        {{Arabic, 1256, {}, {0x40, 0x1}}, {1164}},
        {{CentralEuropean, 1250, {}, {0x2, 0x197}}, {1281}},
    };
    for (const Group& group : sGroups)
        if (Contains(group.locales, locale)) return &group.info;
    return nullptr;
}

/// Empty stands for the encoding of the locale.
std::string EncodingName(unsigned codePage) {
    // 932 becomes `CP932`; 1252 has no row and gives the empty name.
    const bool isDoubleByte = std::ranges::count(kLeadBytes, codePage, &LeadBytes::codePage) > 0;
    return isDoubleByte ? "CP" + ToTextA(codePage) : "";
}

} // namespace

bool IsDBCSLeadByteEx(unsigned codePage, unsigned char byte) {
    return std::ranges::any_of(kLeadBytes, [&](const LeadBytes& range) {
        return range.codePage == codePage && range.first <= byte && byte <= range.last;
    });
}

bool IsDBCSLeadByte(unsigned char byte) {
    const char character = static_cast<char>(byte);
    // The answer follows the C library's current locale, not `kLeadBytes`; a fresh state keeps
    // each call independent of the one before.
    std::mbstate_t state{};
    return std::mbrlen(&character, 1, &state) != 1;
}

int GetLocaleInfo(LCID locale, int type, wchar_t* buffer, int size) {
    const CHARSETINFO* info = FindCharsetInfo(locale);
    if (!info || type != kLocaleDefaultAnsiCodePage || !buffer) return 0;

    const KString text = ToText(info->codePage);
    // The terminator needs room too: `932` fits a size of 4, while 3 gives 0 and leaves the buffer
    // untouched. The returned length leaves the terminator out.
    if (std::ssize(text) >= size) return 0;
    std::copy_n(text.c_str(), text.size() + 1, buffer);
    return static_cast<int>(text.size());
}

bool TranslateCharsetInfo(LCID locale, CHARSETINFO* info, unsigned) {
    const CHARSETINFO* found = FindCharsetInfo(locale);
    // On failure `*info` keeps its old contents.
    if (found && info) *info = *found;
    return found && info;
}

// Returns the number of bytes written. After a failed conversion that is 0, though `target` may
// already hold the start of the text. The unnamed parameters have no effect.
int WideCharToMultiByte(unsigned codePage, unsigned, const wchar_t* source, int sourceLength, char* target,
                        int targetSize, const char*, bool*) {
    if (!source) return 0;

    const std::string encoding = EncodingName(codePage);
    const iconv_t conversion = iconv_open(encoding.c_str(), "UCS-4LE");
    if (conversion == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr): iconv's failure
        std::fprintf(stderr, "Error: Unable to convert UCS4 to %s\n", encoding.c_str());
        return 0;
    }
    // Closes the descriptor on the failed return below as well as on the successful one.
    const ScopeGuard close([conversion] { iconv_close(conversion); });

    char nowhere = 0;
    char* const begin = target ? target : &nowhere;
    char* out = begin;
    std::size_t room = target ? std::max(targetSize, 0) : 0;
    char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(source));
    // iconv counts bytes, not characters. A negative length measures up to the terminator, which
    // is not converted itself, so the output then has none.
    std::size_t left = (sourceLength < 0 ? std::wcslen(source) : sourceLength) * sizeof(wchar_t);

    if (iconv(conversion, &in, &left, &out, &room) == static_cast<std::size_t>(-1)) {
        std::fprintf(stderr, "Error: Conversion from UCS4 to %s failed: %i", encoding.c_str(), errno);
        return 0;
    }
    // iconv has moved `out` past the last byte that it wrote.
    return static_cast<int>(out - begin);
}

} // namespace QEL::Text
