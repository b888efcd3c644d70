/*
 * Translates between character sets, code pages, code-page ids, double-byte indices and locales by
 * turning each into a character set, whose row in one constant table then gives the other values.
 * A second set of constant tables tells which scripts a character belongs to and which fonts suit
 * them. Two tables change at run time, each behind its own mutex: the locales seen so far, and the
 * private characters handed out for user-defined double-byte codes. Those codes must be registered
 * through `UnicodeForUserDefinedDBCS` before the reverse calls can answer them.
 */
#include <qel/platform/fonts/codepages/XqCodePage.h>

#include <qel/platform/fonts/codepages/Locales.h>

#include <algorithm>
#include <array>
#include <bit>
#include <mutex>

namespace QEL::Text {
namespace {

using enum ECharSet;

constexpr unsigned kLatinCodePage = 1252;
// The order is what `CodePageEntry` exposes by index. 1252 stands first because an index out of
// range falls back to entry 0.
constexpr unsigned kCodePages[] = {1252, 932, 949, 936, 950, 1255, 1256, 1253, 1254, 1258, 874, 1250, 1251, 1257};

// The position is the id, so a row cannot be moved or inserted without changing the meaning of
// later ids and of the ids in `kCharSets`. Several ids may share a page: 22 and 38 both give 932,
// but 932 converts back to 38.
constexpr CodePageDescriptor kCodePageDescriptors[] = {
    {L'0', L"undefined", 0},    {L'?', L"ascii", 0},        {L'?', L"iso8859-1", 1252}, {L'?', L"iso8859-2", 1250},
    {L'?', L"iso8859-3", 0},    {L'?', L"iso8859-4", 0},    {L'?', L"iso8859-5", 0},    {L'?', L"iso8859-6", 0},
    {L'?', L"iso8859-7", 1253}, {L'?', L"iso8859-8", 0},    {L'?', L"iso8859-9", 1254}, {L'?', L"dos437", 437},
    {L'?', L"dos850", 850},     {L'?', L"dos852", 852},     {L'?', L"dos855", 855},     {L'?', L"dos857", 857},
    {L'?', L"dos860", 860},     {L'?', L"dos861", 861},     {L'?', L"dos863", 863},     {L'?', L"dos864", 864},
    {L'?', L"dos865", 865},     {L'?', L"dos869", 869},     {L'1', L"dos932_m", 932},   {L'?', L"mac-roman", 0},
    {L'2', L"big5_m", 950},     {L'3', L"ksc5601_m", 949},  {L'4', L"johab_m", 1361},   {L'?', L"dos866", 866},
    {L'?', L"ANSI_1250", 1250}, {L'?', L"ANSI_1251", 1251}, {L'?', L"ANSI_1252", 1252}, {L'5', L"gb2312_m", 936},
    {L'?', L"ANSI_1253", 1253}, {L'?', L"ANSI_1254", 1254}, {L'?', L"ANSI_1255", 1255}, {L'?', L"ANSI_1256", 1256},
    {L'?', L"ANSI_1257", 1257}, {L'?', L"ANSI_874", 874},   {L'?', L"ANSI_932", 932},   {L'?', L"ANSI_936", 936},
    {L'?', L"ANSI_949", 949},   {L'?', L"ANSI_950", 950},   {L'?', L"ANSI_1361", 1361}, {L'?', L"ANSI_1200", 1200},
    {L'?', L"ANSI_1258", 1258},
};
// Callers may size or bound by the constant in the header, so a new row has to change it too.
static_assert(std::size(kCodePageDescriptors) == XqCodePage::kCodePageDescriptorCount);

// One character set with the values it converts to. `codePageIndex` is 0 unless the page is
// double-byte, and `codePageId` is a position in `kCodePageDescriptors`.
struct CharSetRow {
    ECharSet charSet;
    unsigned codePage;
    int codePageIndex;
    unsigned codePageId;
    LCID locale;
};

// Answers for sets without a row, such as `Default`. It differs from the `Ansi` row in its id,
// which is 0 and not 30.
constexpr CharSetRow kOtherCharSet{Unspecified, kLatinCodePage, 0, 0, 1033};
// Reverse lookups take the first match, so the order decides ties: `Ansi` must lead for page 1252
// and index 0 to mean it, rather than `Symbol` or one of the Indic sets that share these values.
constexpr CharSetRow kCharSets[] = {
    {Ansi, 1252, 0, 30, 1033},     {Symbol, 1252, 0, 30, 1033},
    {ShiftJIS, 932, 1, 38, 1041},  {Hangul, 949, 3, 40, 1042},
    {Johab, 1361, 4, 42, 1042},    {GB2312, 936, 5, 39, 2052},
    {Big5, 950, 2, 41, 1028},      {Greek, 1253, 0, 32, 1032},
    {Turkish, 1254, 0, 33, 1055},  {Vietnamese, 1258, 0, 44, 1066},
    {Hebrew, 1255, 0, 34, 1037},   {Arabic, 1256, 0, 35, 1025},
    {Baltic, 1257, 0, 36, 1061},   {Cyrillic, 1251, 0, 29, 1049},
    {Thai, 874, 0, 37, 1054},      {CentralEuropean, 1250, 0, 28, 1029},
    {Bengali, 1252, 0, 0, 1093},   {Gurmukhi, 1252, 0, 0, 1094},
    {Gujarati, 1252, 0, 0, 1095},  {Tamil, 1252, 0, 0, 1097},
    {Telugu, 1252, 0, 0, 1098},    {Kannada, 1252, 0, 0, 1099},
    {Malayalam, 1252, 0, 0, 1100}, {Devanagari, 1252, 0, 0, 1102},
    {Oriya, 1252, 0, 0, 1096},
};

// The position is the bit number in `CharacterBlock::flags`, which is why repeated sets keep
// places of their own. Lower bits win when a language has to be chosen.
constexpr ECharSet kLanguageCharSets[] = {
    Ansi,    CentralEuropean, Cyrillic,   Baltic,     Greek,      Turkish,    Hebrew,     Arabic,   Vietnamese, Thai,
    GB2312,  Johab,           Hangul,     Big5,       ShiftJIS,   Bengali,    Gurmukhi,   Gujarati, Tamil,      Telugu,
    Kannada, Malayalam,       Devanagari, Devanagari, Devanagari, Devanagari, Devanagari, Gurmukhi, Oriya};

/// The characters from `first` up to the next block, and the bits of `kLanguageCharSets` whose fonts can show them.
struct CharacterBlock {
    std::uint32_t first;
    std::uint32_t flags;
};

/// Many East Asian fonts hold the Greek letters too, but they are always taken for Greek.
constexpr std::uint32_t kGreekFlags = 0x74D1;
// Must ascend, since it is searched by bisection, and must start at 0, so that every code has a
// block before it. Blocks that belong to no script in particular have flags 0; they also close the
// range of the block before them.
constexpr CharacterBlock kCharacterBlocks[] = {
    {0x0000, 0},        {0x0040, 0x7FF73F}, {0x005B, 0},        {0x0060, 0x7FF73F}, {0x007B, 0},
    {0x00A0, 0x7FF7FF}, {0x0100, 0x7F95AB}, {0x0180, 0x7F85F1}, {0x0250, 0},        {0x02B0, 0x7FB5E3},
    {0x0300, 0},        {0x0370, 0x74D1},   {0x0400, 0x5404},   {0x0530, 0},        {0x0590, 0x40},
    {0x0600, 0x80},     {0x0700, 0},        {0x0900, 0x400000}, {0x0980, 0x8000},   {0x0A00, 0x10000},
    {0x0A80, 0x20000},  {0x0B00, 0},        {0x0B80, 0x40000},  {0x0C00, 0x80000},  {0x0C80, 0x100000},
    {0x0D00, 0x200000}, {0x0D80, 0},        {0x0E00, 0x200},    {0x0E80, 0},        {0x2000, 0x7FF7FF},
    {0x2070, 0x1051},   {0x20A0, 0x141},    {0x20D0, 0},        {0x2100, 0x7FF5FF}, {0x2150, 0x7400},
    {0x2200, 0x74DD},   {0x2300, 0x5441},   {0x2400, 0},        {0x2460, 0x5400},   {0x2500, 0x7FF4FF},
    {0x2580, 0x7FB0FF}, {0x25A0, 0x7FF4FF}, {0x2600, 0x7400},   {0x2700, 0},        {0x27C0, 0x74DD},
    {0x27F0, 0x7400},   {0x2800, 0},        {0x2900, 0x7400},   {0x2980, 0x74DD},   {0x2B00, 0},
    {0x2E80, 0x7400},   {0x2FE0, 0},        {0x2FF0, 0x7400},   {0x3040, 0x5400},   {0x3100, 0x2400},
    {0x3130, 0x1000},   {0x3190, 0x7400},   {0x31A0, 0x2400},   {0x31C0, 0},        {0x31F0, 0x5400},
    {0x3200, 0x7400},   {0x3300, 0x7000},   {0x3400, 0x7400},   {0x4DC0, 0},        {0x4E00, 0x7400},
    {0xA000, 0},        {0xAC00, 0x1000},   {0xD7A4, 0},        {0xE000, 0x76F8},   {0xF900, 0x7000},
    {0xFB00, 0},        {0xFE30, 0x2000},   {0xFE70, 0x80},     {0xFEFF, 0},        {0xFF00, 0x7400},
    {0xFFF0, 0},
};

// The customary TrueType face and stroke fonts of a character set. A stroke list that begins with
// a comma names only the second font.
struct LanguageFont {
    ECharSet charSet;
    const wchar_t* trueType;
    const wchar_t* strokes = L"";
};

// For sets without a row below, such as `Ansi` or `Cyrillic`.
constexpr LanguageFont kOtherLanguageFont{Unspecified, L"Arial", XqCodePage::kDefaultSHXFace};
constexpr LanguageFont kLanguageFonts[] = {
    {ShiftJIS, L"MS PGothic", L",japanese"},
    {Hangul, L"Gulim", L",korean"},
    {GB2312, L"SimSun", L",simplified"},
    {Big5, L"PMingLiU", L",traditional"},
    {Thai, L"Cordia New"},
    {Greek, L"Arial", L"greek"},
    {Bengali, L"Vrinda"},
    {Gurmukhi, L"Raavi"},
    {Gujarati, L"Shruti"},
    {Tamil, L"Latha"},
    {Telugu, L"Gautami"},
    {Kannada, L"Tunga"},
    {Devanagari, L"Mangal"},
    {Malayalam, L"Kartika"},
    {Oriya, L"Sendnya"},
};

// Finds the first row whose `field` equals `value`. The result refers to a row or to `otherwise`
// itself, so both must outlive its use; the callers pass constants of static storage.
template <class Row, std::size_t N, class Field>
const Row& FindRow(const Row (&rows)[N], Field Row::* field, Field value, const Row& otherwise) {
    const Row* found = std::ranges::find(rows, value, field);
    return found != std::end(rows) ? *found : otherwise;
}

const CharSetRow& RowOf(ECharSet charSet) {
    return FindRow(kCharSets, &CharSetRow::charSet, charSet, kOtherCharSet);
}

/// The character sets of the built-in locales, and of those looked up since.
struct LocaleTable {
    using Entry = std::pair<LCID, ECharSet>;
    // Stops the table from growing with arbitrary locale numbers. Once it is full, new locales are
    // still answered, but looked up afresh each time.
    static constexpr std::size_t kCapacity = 256;

    // Built on first use, which the language makes safe between threads. Access to `entries` after
    // that needs `mutex`.
    static LocaleTable& Instance() {
        static LocaleTable sTable;
        return sTable;
    }

    // Lists the locales by character set. Their order fixes the indices of `LCIDEntry`, with 1025
    // at 0, and locales learned later come after them.
    LocaleTable() {
        const std::pair<ECharSet, std::vector<LCID>> groups[] = {
            {Arabic,
             {1025, 2049, 3073, 4097, 5121, 6145, 7169, 8193, 9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385,
              1056, 1065}},
            {Cyrillic, {1026, 1049, 3098, 7194, 1058, 1059, 2092, 1071, 1087, 1088, 2115, 1092, 1104}},
            {Ansi, {1027, 1030,  1031,  2055,  3079,  4103,  5127,  1033,  2057,  3081,  4105,  5129,  6153, 7177,
                    8201, 9225,  10249, 11273, 12297, 13321, 1034,  2058,  3082,  4106,  5130,  6154,  7178, 8202,
                    9226, 10250, 11274, 12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490, 1035, 1036,
                    2060, 3084,  4108,  5132,  6156,  1039,  1040,  2064,  1043,  2067,  1044,  2068,  1046, 2070,
                    1053, 2077,  1057,  1069,  1074,  1076,  1077,  1078,  1080,  1083,  2107,  3131,  4155, 5179,
                    6203, 7227,  8251,  9275,  1086,  2110,  1089,  1106,  1110,  1131,  2155,  3179,  1132}},
            {Big5, {1028, 5124}},
            {GB2312, {2052, 3076, 4100}},
            {Greek, {1032}},
            {Hebrew, {1037}},
            {ShiftJIS, {1041}},
            {Hangul, {1042}},
            {Thai, {1054}},
            {Turkish, {1055}},
            {Vietnamese, {1066}},
            {CentralEuropean, {1029, 1038, 1045, 1048, 1050, 2074, 4122, 5146, 6170, 1051, 1052, 1060, 1068, 1091}},
            {Baltic, {1061, 1062, 1063}},
            {Default, {1067, 1079, 1082, 1114, 1125, 1153}},
            {Devanagari, {1081, 1102, 1103, 1111}},
            {Bengali, {1093}},
            {Gurmukhi, {1094}},
            {Gujarati, {1095}},
            {Tamil, {1097}},
            {Telugu, {1098}},
            {Kannada, {1099}},
            {Malayalam, {1100}},
        };
        for (const auto& [charSet, locales] : groups)
            for (const LCID locale : locales)
                entries.emplace_back(locale, charSet);
    }

    // Guards `entries`, which are appended to but not removed, so an index below a count read
    // earlier stays valid.
    std::mutex mutex;
    std::vector<Entry> entries;
};

// A slot of `sUserCodes`; its position gives the character, so slot 5 stands for U+E805.
struct UserDefinedCode {
    wchar_t code = 0; ///< 0 while the entry is free.
    unsigned codePage = 0;
};

constexpr wchar_t kFirstUserCharacter = 0xE800;
// Guards `sUserCodes`. Slots are filled from the front and not released, so the first free one
// ends the search for a code.
std::mutex sUserCodeMutex;
std::array<UserDefinedCode, 256> sUserCodes;

// Reads one field of the slot behind a character. U+E8FF is slot 255, while U+E900 would be 256
// and is refused, leaving `value` as it was. A slot that is still free answers true with the value
// 0.
template <class Field>
bool ReadUserCode(wchar_t unicode, Field UserDefinedCode::* field, Field& value) {
    if (unicode < kFirstUserCharacter || unicode - kFirstUserCharacter >= std::ssize(sUserCodes)) return false;

    const std::lock_guard lock(sUserCodeMutex);
    value = sUserCodes[unicode - kFirstUserCharacter].*field;
    return true;
}

} // namespace

std::span<const CodePageDescriptor> CodePageDescriptors() {
    return kCodePageDescriptors;
}

// The two fallbacks differ: id 45 gives 1252, but id 1 gives 0. Passed on to `CodePageToCharSet`,
// both end up as `Ansi`.
short winCodePageFromId(unsigned id) {
    return id < std::size(kCodePageDescriptors) ? kCodePageDescriptors[id].codePage : kLatinCodePage;
}

int XqCodePage::CodePageCount() {
    return std::ssize(kCodePages);
}

unsigned XqCodePage::CodePageEntry(int index) {
    return kCodePages[index >= 0 && index < CodePageCount() ? index : 0];
}

int XqCodePage::LCIDCount() {
    LocaleTable& table = LocaleTable::Instance();
    const std::lock_guard lock(table.mutex);
    return static_cast<int>(table.entries.size());
}

// An index out of range gives entry 0, locale 1025. That entry exists because the built-in locales
// are in place before the table can be reached.
LCID XqCodePage::LCIDEntry(int index) {
    LocaleTable& table = LocaleTable::Instance();
    const std::lock_guard lock(table.mutex);
    return table.entries[index >= 0 && index < std::ssize(table.entries) ? index : 0].first;
}

unsigned XqCodePage::CharSetToCodePage(ECharSet charSet) {
    return RowOf(charSet).codePage;
}

int XqCodePage::CharSetToCodePageIndex(ECharSet charSet) {
    return RowOf(charSet).codePageIndex;
}

unsigned XqCodePage::CharSetToCodePageId(ECharSet charSet) {
    return RowOf(charSet).codePageId;
}

LCID XqCodePage::CharSetToLCID(ECharSet charSet) {
    return RowOf(charSet).locale;
}

// A page without a row, such as 437, counts as `Ansi`.
ECharSet XqCodePage::CodePageToCharSet(unsigned page) {
    return FindRow(kCharSets, &CharSetRow::codePage, page, kCharSets[0]).charSet;
}

unsigned XqCodePage::CodePageIdToCodePage(unsigned id) {
    return winCodePageFromId(id);
}

// Index 2 gives `Big5`; 0 and values outside 1 to 5 give `Ansi`.
ECharSet XqCodePage::CodePageIndexToCharSet(int index) {
    return FindRow(kCharSets, &CharSetRow::codePageIndex, index, kCharSets[0]).charSet;
}

// Asks the table first and the platform only for a locale it lacks. The lock covers both search
// and append, so two threads cannot add the same locale twice. It is not recursive, so
// `TranslateCharsetInfo` must not come back here.
ECharSet XqCodePage::LCIDToCharSet(LCID locale) {
    LocaleTable& table = LocaleTable::Instance();
    const std::lock_guard lock(table.mutex);
    const auto known = std::ranges::find(table.entries, locale, &LocaleTable::Entry::first);
    if (known != table.entries.end()) return known->second;

    CHARSETINFO info;
    // A failure is not remembered, so an unknown locale is tried again at the next call.
    if (!TranslateCharsetInfo(locale, &info, kSourceIsLocale)) return Ansi;
    if (table.entries.size() < LocaleTable::kCapacity) table.entries.emplace_back(locale, info.charSet);
    return info.charSet;
}

bool XqCodePage::LanguageIsRtoL(LanguageId language) {
    constexpr int kPrimaryLanguageMask = 0x3FF;
    constexpr int kArabic = 1;
    constexpr int kHebrew = 13;
    // The low ten bits name the language without its region: 2049 is 0x801 and leaves 1, so
    // regional variants of Arabic are recognized as well.
    const int primary = language & kPrimaryLanguageMask;
    return primary == kArabic || primary == kHebrew;
}

std::span<const ECharSet> XqCodePage::LanguageCharSets() {
    return kLanguageCharSets;
}

std::uint32_t XqCodePage::LanguageFlags(wchar_t character) {
    const auto code = static_cast<std::uint32_t>(character); // NOLINT(bugprone-signed-char-misuse): a code point
    // The block is the one before the first that starts beyond the code. For U+0041 that is the
    // block at 0x40, found by stepping back from 0x5B. Codes beyond the last start get its flags,
    // 0.
    return std::prev(std::ranges::upper_bound(kCharacterBlocks, code, {}, &CharacterBlock::first))->flags;
}

// For U+0416 the flags are 0x5404, bits 2, 10, 12 and 14. A hint of 1041 is kept because bit 14 is
// `ShiftJIS`; a hint of 1033 has no bit there, so the lowest one, `Cyrillic`, gives 1049.
LanguageId XqCodePage::LanguageFromUnicode(wchar_t character, LanguageId hint) {
    const std::uint32_t flags = LanguageFlags(character);
    // Has to come before the hint is tried, or a Japanese hint would be kept, as its bit is among
    // these flags. The comparison is with the whole value, so no other block may use the same
    // flags.
    if (flags == kGreekFlags) return CharSetToLanguage(Greek);
    // Also protects the last line: the lowest set bit of 0 would be 32, beyond the end of
    // `kLanguageCharSets`.
    if (flags == 0) return hint;

    const ECharSet hinted = LanguageToCharSet(hint);
    for (std::size_t bit = 0; bit < std::size(kLanguageCharSets); ++bit)
        if ((flags >> bit & 1) && kLanguageCharSets[bit] == hinted) return hint;
    // At least one bit is set here, and the lowest names the preferred set.
    return CharSetToLanguage(kLanguageCharSets[std::countr_zero(flags)]);
}

// If 0xF040 arrives first, it gets U+E800, and the next different code U+E801. 0 marks a free slot
// and so is no usable code. When all slots are taken, `unicode` is left alone.
bool XqCodePage::UnicodeForUserDefinedDBCS(wchar_t& unicode, wchar_t code, unsigned codePage) {
    const std::lock_guard lock(sUserCodeMutex);
    const auto entry = std::ranges::find_if(sUserCodes, [code](auto used) { return used.code == code || !used.code; });
    if (entry == sUserCodes.end()) return false;

    // A known code keeps the page it was first registered with, even if this call names another.
    if (entry->code != code) *entry = {code, codePage};
    unicode = kFirstUserCharacter + static_cast<wchar_t>(entry - sUserCodes.begin());
    return true;
}

// A filled slot does not change, so this and `CodepageForUserDefinedUnicode` describe the same
// registration although each locks separately.
bool XqCodePage::DBCSForUserDefinedUnicode(wchar_t& code, wchar_t unicode) {
    return ReadUserCode(unicode, &UserDefinedCode::code, code);
}

bool XqCodePage::CodepageForUserDefinedUnicode(unsigned& codePage, wchar_t unicode) {
    return ReadUserCode(unicode, &UserDefinedCode::codePage, codePage);
}

// The result points to constant text that the caller must not free. For `ShiftJIS` it is "MS
// PGothic" as TrueType and ",japanese" as SHX.
const wchar_t* XqCodePage::MapFontFromCharset(ECharSet charSet, TextFontType type) {
    const LanguageFont& font = FindRow(kLanguageFonts, &LanguageFont::charSet, charSet, kOtherLanguageFont);
    if (type == TextFontType::TrueType) return font.trueType;
    return type == TextFontType::SHX ? font.strokes : nullptr;
}

} // namespace QEL::Text
