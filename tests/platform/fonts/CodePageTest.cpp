/*
 * Holds the code-page and line-break lookups of XqCodePage, and the locale calls beside them, to
 * values from three sources: tables written out in the tests, the system's iconv program and the
 * Unicode Character Database. The code-page tests go from locale to character set to page and back
 * through ids and descriptors, so that the tables must agree with each other. The line-break tests
 * first fix the class of single characters, then compare the whole table with the database, and
 * last feed the classes of a text to the pair analysis.
 */
#include <qel/platform/fonts/codepages/Locales.h>

#include <gmock/gmock.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>

namespace QEL::Text {
namespace {

using enum ECharSet;

TEST(CodePages, LocalesNameTheirCharacterSetsAndPages) {
    // Locale, character set, page and whether the page is double-byte. The last row is a locale
    // that no table knows: it falls back to Ansi and 1252.
    const std::tuple<LCID, ECharSet, unsigned, bool> cases[] = {
        {1033, Ansi, 1252, false},       {1041, ShiftJIS, 932, true},
        {2052, GB2312, 936, true},       {1049, Cyrillic, 1251, false},
        {1081, Devanagari, 1252, false}, {31748, Big5, 950, true}, // Not built in: looked up.
        {0xBEEF, Ansi, 1252, false},
    };
    for (const auto& [locale, charSet, page, isDoubleByte] : cases) {
        EXPECT_EQ(XqCodePage::LCIDToCharSet(locale), charSet) << locale;
        EXPECT_EQ(XqCodePage::LCIDToCodePage(locale), page) << locale;
        EXPECT_EQ(XqCodePage::LCIDIsDoubleByte(locale), isDoubleByte) << locale;
    }
    EXPECT_EQ(XqCodePage::LCIDCount(), 161);
    // An index out of range gives the first entry.
    EXPECT_EQ(XqCodePage::LCIDEntry(-1), XqCodePage::LCIDEntry(0));

    // A round trip from page to id and back. It would fail if two pages shared an id, since the id
    // can give back only one of them.
    for (int i = 0; i < XqCodePage::CodePageCount(); ++i) {
        const unsigned page = XqCodePage::CodePageEntry(i);
        EXPECT_EQ(XqCodePage::CodePageIdToCodePage(XqCodePage::CodePageToCodePageId(page)), page);
    }

    // Room for three digits and the terminator. "932" fits, and the result 3 leaves the terminator
    // out; "1252" would need five places, so that call gives 0 instead of cutting the number
    // short.
    wchar_t text[4];
    EXPECT_EQ(GetLocaleInfo(1041, kLocaleDefaultAnsiCodePage, text, 4), 3);
    EXPECT_STREQ(text, L"932");
    EXPECT_EQ(GetLocaleInfo(1033, kLocaleDefaultAnsiCodePage, text, 4), 0);
}

TEST(CodePages, DescriptorsNameEachCodePageId) {
    const auto descriptors = CodePageDescriptors();
    ASSERT_EQ(std::ssize(descriptors), XqCodePage::kCodePageDescriptorCount);
    EXPECT_STREQ(descriptors[0].name, L"undefined");
    EXPECT_STREQ(descriptors[2].name, L"iso8859-1");
    EXPECT_STREQ(descriptors[23].name, L"mac-roman");
    EXPECT_STREQ(descriptors[44].name, L"ANSI_1258");

    // The id of a character set names its Windows page; a double-byte page is marked with its index.
    for (const ECharSet charSet : XqCodePage::LanguageCharSets()) {
        const unsigned id = XqCodePage::CharSetToCodePageId(charSet);
        // Id 0 is the descriptor named "undefined", so such a character set has no page name to
        // compare.
        if (id == 0) continue;
        EXPECT_EQ(descriptors[id].name, L"ANSI_" + std::to_wstring(XqCodePage::CharSetToCodePage(charSet))) << id;
    }
    for (unsigned id = 0; id < descriptors.size(); ++id) {
        const auto& [marker, name, page] = descriptors[id];
        EXPECT_EQ(winCodePageFromId(id), page);
        // The marker is a digit character that holds an index, or a question mark where the page
        // has none.
        if (marker == L'?') continue;
        // Index 0 stands for 1252 whichever page the descriptor itself names; every other index
        // must lead back to the descriptor's own page.
        EXPECT_EQ(XqCodePage::CodePageIndexToCodePage(marker - L'0'), marker == L'0' ? 1252u : unsigned(page)) << id;
    }
    EXPECT_EQ(winCodePageFromId(45), 1252);
}

TEST(CodePages, CharactersKeepTheHintedLanguageWhereItsFontsHaveThem) {
    // Character, hinted language and expected language. Under the hint 1033 the ideograph 0x4E00
    // becomes 2052, but under 1041 it keeps the hint. 0x1F600 and -1 keep theirs too.
    const std::tuple<wchar_t, LanguageId, LanguageId> cases[] = {
        {0x03B1, 1033, 1032}, {L'A', 1049, 1049},    {0x4E00, 1033, 2052},
        {0x4E00, 1041, 1041}, {0x1F600, 1036, 1036}, {-1, 1036, 1036},
    };
    for (const auto& [character, hint, language] : cases)
        EXPECT_EQ(XqCodePage::LanguageFromUnicode(character, hint), language) << int(character);
}

/// What the system's `iconv` program makes of UTF-8 text.
std::string EncodedByTheCommand(const std::string& text, const std::string& encoding) {
    // The text stands between single quotes in the shell command, so it must not contain one.
    // Passing it through '%s' keeps percent signs and backslashes in it as they are.
    const std::string command = "printf '%s' '" + text + "' | iconv -f UTF-8 -t " + encoding;
    FILE* pipe = popen(command.c_str(), "r");
    // An empty result stands for a command that did not start, which no caller's expected text
    // equals.
    if (!pipe) return {};

    std::string bytes;
    // The character is held as an int, so that the byte 0xFF is not taken for EOF.
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        bytes += char(c);
    pclose(pipe);
    return bytes;
}

TEST(CodePages, EncodesDoubleByteText) {
    char bytes[8];
    // A length of -1 reads up to the terminator, which the result does not count: one byte for the
    // A and two for each of the two ideographs make 5.
    const int length = WideCharToMultiByte(932, 0, L"A\u65E5\u672C", -1, bytes, sizeof bytes, nullptr, nullptr);
    EXPECT_EQ(std::string(bytes, length), EncodedByTheCommand("A\u65E5\u672C", "CP932"));
    // The bytes are also written out, so that the test does not rest on iconv alone.
    EXPECT_EQ(std::string(bytes, length), "A\x93\xFA\x96\x7B");
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x93));
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA0));
    // Without a buffer the result is 0, not the length needed, so a caller cannot ask for the size
    // first.
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"A", 1, nullptr, 0, nullptr, nullptr), 0);

    wchar_t first = 0;
    wchar_t again = 0;
    wchar_t code = 0;
    // The code 0xF040 leads to one and the same character under both pages. That is what lets the
    // way back work without being told a page.
    ASSERT_TRUE(XqCodePage::UnicodeForUserDefinedDBCS(first, 0xF040, 932));
    ASSERT_TRUE(XqCodePage::UnicodeForUserDefinedDBCS(again, 0xF040, 936));
    EXPECT_EQ(first, again);
    EXPECT_TRUE(XqCodePage::DBCSForUserDefinedUnicode(code, first));
    EXPECT_EQ(code, 0xF040);
}

TEST(CodePages, MissingBuffersAreRefusedAsTheCallsTheyStandForRefuseThem) {
    char bytes[8];
    wchar_t text[8];
    EXPECT_EQ(WideCharToMultiByte(932, 0, nullptr, -1, bytes, sizeof bytes, nullptr, nullptr), 0);
    // An explicit count does not make up for missing text either.
    EXPECT_EQ(WideCharToMultiByte(932, 0, nullptr, 3, bytes, sizeof bytes, nullptr, nullptr), 0);
    EXPECT_EQ(GetLocaleInfo(1041, kLocaleDefaultAnsiCodePage, nullptr, std::ssize(text)), 0);
    EXPECT_FALSE(TranslateCharsetInfo(1041, nullptr, kSourceIsLocale));

    // With them, the same calls answer.
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"A", -1, bytes, sizeof bytes, nullptr, nullptr), 1);
    EXPECT_EQ(GetLocaleInfo(1041, kLocaleDefaultAnsiCodePage, text, std::ssize(text)), 3);
    CHARSETINFO info;
    EXPECT_TRUE(TranslateCharsetInfo(1041, &info, kSourceIsLocale));
}

TEST(LineBreaks, ClassesAreThoseOfUnicode) {
    using enum ELineBreakClass;
    // First point, last point and the class expected throughout the range.
    const std::tuple<std::uint32_t, std::uint32_t, ELineBreakClass> cases[] = {
        {0x0009, 0x0009, BA}, {0x000A, 0x000A, LF}, {0x000B, 0x000C, BK},    {0x000D, 0x000D, CR},
        {0x0000, 0x0008, CM}, {0x000E, 0x001F, CM}, {0x0020, 0x0020, SP},    {0x0021, 0x0021, EX},
        {0x0022, 0x0022, QU}, {0x0028, 0x0028, OP}, {0x0029, 0x0029, CL},    {0x002C, 0x002C, IS},
        {0x002E, 0x002E, IS}, {0x002F, 0x002F, SY}, {0x0030, 0x0039, NU},    {0x0E01, 0x0E01, SA},
        {0x3200, 0x321E, ID}, {0x4DC0, 0x4DFF, AL}, {0x4E00, 0xA014, ID},    {0xE000, 0xF8FF, XX},
        {0xFFFC, 0xFFFC, CB}, {0xFFFD, 0xFFFD, AI}, {0xF0000, 0x10FFFD, XX}, {0x110000, 0x7FFFFFFF, XX},
        {0xAC00, 0xAC01, ID}, // Hangul syllables, which are younger classes
    };
    // Tries both ends and the middle of each range: 0x4E00 to 0xA014 gives 0x770A as well. The
    // largest sum, 0x110000 + 0x7FFFFFFF = 0x8010FFFF, still fits into 32 unsigned bits.
    for (const auto& [first, last, type] : cases)
        for (const std::uint32_t point : {first, (first + last) / 2, last})
            EXPECT_EQ(XqCodePage::LineBreakClass(wchar_t(point)), type) << std::hex << point;

    const auto ranges = XqCodePage::m_IndirectLineBreakClass;
    ASSERT_EQ(std::ssize(ranges), XqCodePage::kIndirectLineBreakClassArrayCount);
    EXPECT_EQ(ranges.front().first, 0x3200u);
    EXPECT_EQ(ranges.back().last, 0x10FFFDu);
    // Each range starts right after the one before it, so together they cover 0x3200 to 0x10FFFD
    // without gap or overlap.
    for (std::size_t i = 1; i < ranges.size(); ++i)
        EXPECT_TRUE(ranges[i].first == ranges[i - 1].last + 1 && ranges[i].first <= ranges[i].last) << i;
}

/// The classes of the database, as its line-break file gives them, the defaults of unlisted code points included.
std::vector<ELineBreakClass> ClassesOfUnicode(const std::string& folder, std::string& version) {
    // A file that cannot be opened gives no lines. The version then stays empty, and the caller
    // stops when it compares it.
    const auto lines = [](const std::string& path) {
        std::ifstream file(path);
        std::vector<std::string> all;
        for (std::string line; std::getline(file, line);)
            all.push_back(line);
        return all;
    };

    // Younger classes count as those that they were split from.
    constexpr std::string_view kNames[] = {"OP", "CL", "QU", "GL", "NS", "EX", "SY", "IS", "PR", "PO",
                                           "NU", "AL", "ID", "IN", "HY", "BA", "BB", "B2", "ZW", "CM",
                                           "WJ", "CR", "LF", "NL", "CB", "XX", "SP", "BK", "SA", "AI"};
    const std::map<std::string, std::string> kSplitFrom{
        {"CP", "CL"}, {"CJ", "NS"}, {"HL", "AL"}, {"RI", "AL"}, {"SG", "XX"}, {"ZWJ", "CM"}, {"H2", "ID"},
        {"H3", "ID"}, {"JL", "ID"}, {"JT", "ID"}, {"JV", "ID"}, {"EB", "ID"}, {"EM", "ID"}};
    std::map<std::string, ELineBreakClass> classes;
    for (const std::string& line : lines(folder + "/PropertyValueAliases.txt")) {
        std::smatch match;
        if (!std::regex_match(line, match, std::regex(R"(lb\s*;\s*(\w+)\s*;\s*(\w+).*)"))) continue;
        const std::string name = kSplitFrom.contains(match[1]) ? kSplitFrom.at(match[1]) : std::string(match[1]);
        const auto known = std::ranges::find(kNames, name);
        // The position in kNames becomes the enumerator's value, so both must keep the same order:
        // NU stands at 10, and HL, read as AL, gives 11. A name that is not in the list counts as
        // AL.
        const auto type = known == std::end(kNames) ? ELineBreakClass::AL : ELineBreakClass(known - kNames);
        // Both the short and the long name become keys, because the data lines may use either.
        classes[match[1]] = classes[match[2]] = type;
    }

    std::vector<ELineBreakClass> points(0x110000, ELineBreakClass::XX);
    const std::regex span(R"(([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(\w+).*)");
    // Defaults are laid down in a first pass, and the listed points then overwrite them. The other
    // way round, the wide default ranges would wipe out listed classes.
    for (const bool defaults : {true, false}) {
        for (const std::string& line : lines(folder + "/extracted/DerivedLineBreak.txt")) {
            std::smatch match;
            if (line.starts_with("# DerivedLineBreak-")) version = line.substr(19, line.find(".txt") - 19);
            const std::string data = defaults ? (line.starts_with("# @missing: ") ? line.substr(12) : "") : line;
            // In the first pass lines without a default are turned into empty text, which the
            // pattern does not match.
            if (data.starts_with('#') || !std::regex_match(data, match, span)) continue;
            const auto first = std::stoul(match[1], nullptr, 16);
            const auto last = match[2].matched ? std::stoul(match[2], nullptr, 16) : first;
            // The last point belongs to the range, hence the + 1. A class name that the aliases
            // lack throws here instead of passing unnoticed.
            std::fill(points.begin() + first, points.begin() + last + 1, classes.at(match[3]));
        }
    }
    return points;
}

TEST(LineBreaks, TheTablesAreTheDatabaseOfTheirVersion) {
#ifndef QEL_UNICODE_DATA
    FAIL() << "The Unicode Character Database is not installed (Debian: unicode-data).";
#else
    std::string version;
    const std::vector<ELineBreakClass> unicode = ClassesOfUnicode(QEL_UNICODE_DATA, version);
    // Checked before any class, since another version would show up below as a crowd of
    // differences with no hint of their cause.
    ASSERT_EQ(version, XqCodePage::kLineBreakUnicodeVersion)
        << "The installed database is of Unicode " << version << ", the tables of "
        << XqCodePage::kLineBreakUnicodeVersion << ": write them anew with scripts/line-break-tables.";

    int differences = 0;
    for (std::uint32_t point = 0; point <= 0x10FFFD; ++point) {
        const ELineBreakClass type = XqCodePage::LineBreakClass(wchar_t(point));
        // Every difference is counted, but only the first ten are written out.
        if (type != unicode[point] && ++differences <= 10)
            ADD_FAILURE() << std::hex << point << ": " << ToUnderlying(type) << " for " << ToUnderlying(unicode[point]);
    }
    EXPECT_EQ(differences, 0);
#endif
}

TEST(LineBreaks, FollowThePairTableAndWriteEveryEntry) {
    // Each digit is the number of the action at one character.
    const std::pair<std::wstring, std::string> cases[] = {
        {L"ab cd", "33130"},
        {L"(a) b", "33300"},
        {L"\u4E00\u4E8C\u3002", "030"},
        {L"a\fb", "30"},
        {L" a\r\nb", "13330"},
        {L"a-b", "300"},
        {L"a \u0301b", "0300"},
        {L"a\u0E01\u0E02\u0E03 b", "333310"},
    };
    for (const auto& [text, expected] : cases) {
        std::vector<ELineBreakClass> classes;
        for (const wchar_t character : text)
            classes.push_back(XqCodePage::LineBreakClass(character));

        // Filled with 9, which no expected text contains, so an entry that the analysis skips
        // shows up in the digits.
        std::vector breaks(text.size(), ELineBreakAction(9));
        // The analysis returns how many entries it has dealt with, which can be fewer than it was
        // given: for "a\fb" it ends with the form feed and gives 2 of 3.
        breaks.resize(XqCodePage::AnalyzeLineBreaks(classes.data(), breaks.data(), int(text.size())));

        std::string digits;
        for (const ELineBreakAction action : breaks)
            digits += char('0' + ToUnderlying(action));
        EXPECT_EQ(digits, expected) << ToUTF8(text);
    }
}

} // namespace
} // namespace QEL::Text
