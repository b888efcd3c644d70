#include <qel/platform/fonts/codepages/Locales.h>

#include <gmock/gmock.h>

#include <cstdio>

namespace QEL::Text {
namespace {

using enum ECharSet;

TEST(CodePages, LocalesNameTheirCharacterSetsAndPages) {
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
    EXPECT_EQ(XqCodePage::LCIDEntry(-1), XqCodePage::LCIDEntry(0));

    for (int i = 0; i < XqCodePage::CodePageCount(); ++i) {
        const unsigned page = XqCodePage::CodePageEntry(i);
        EXPECT_EQ(XqCodePage::CodePageIdToCodePage(XqCodePage::CodePageToCodePageId(page)), page);
    }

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
        if (id == 0) continue;
        EXPECT_EQ(descriptors[id].name, L"ANSI_" + std::to_wstring(XqCodePage::CharSetToCodePage(charSet))) << id;
    }
    for (unsigned id = 0; id < descriptors.size(); ++id) {
        const auto& [marker, name, page] = descriptors[id];
        EXPECT_EQ(winCodePageFromId(id), page);
        if (marker == L'?') continue;
        EXPECT_EQ(XqCodePage::CodePageIndexToCodePage(marker - L'0'), marker == L'0' ? 1252u : unsigned(page)) << id;
    }
    EXPECT_EQ(winCodePageFromId(45), 1252);
}

TEST(CodePages, CharactersKeepTheHintedLanguageWhereItsFontsHaveThem) {
    const std::tuple<wchar_t, LanguageId, LanguageId> cases[] = {
        {0x03B1, 1033, 1032}, {L'A', 1049, 1049},    {0x4E00, 1033, 2052},
        {0x4E00, 1041, 1041}, {0x1F600, 1036, 1036}, {-1, 1036, 1036},
    };
    for (const auto& [character, hint, language] : cases)
        EXPECT_EQ(XqCodePage::LanguageFromUnicode(character, hint), language) << int(character);
}

/// What the system's `iconv` program makes of UTF-8 text.
std::string EncodedByTheCommand(const std::string& text, const std::string& encoding) {
    const std::string command = "printf '%s' '" + text + "' | iconv -f UTF-8 -t " + encoding;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};

    std::string bytes;
    for (int c; (c = std::fgetc(pipe)) != EOF;)
        bytes += char(c);
    pclose(pipe);
    return bytes;
}

TEST(CodePages, EncodesDoubleByteText) {
    char bytes[8];
    const int length = WideCharToMultiByte(932, 0, L"A\u65E5\u672C", -1, bytes, sizeof bytes, nullptr, nullptr);
    EXPECT_EQ(std::string(bytes, length), EncodedByTheCommand("A\u65E5\u672C", "CP932"));
    EXPECT_EQ(std::string(bytes, length), "A\x93\xFA\x96\x7B");
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x93));
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA0));
    EXPECT_EQ(WideCharToMultiByte(932, 0, L"A", 1, nullptr, 0, nullptr, nullptr), 0);

    wchar_t first = 0;
    wchar_t again = 0;
    wchar_t code = 0;
    ASSERT_TRUE(XqCodePage::UnicodeForUserDefinedDBCS(first, 0xF040, 932));
    ASSERT_TRUE(XqCodePage::UnicodeForUserDefinedDBCS(again, 0xF040, 936));
    EXPECT_EQ(first, again);
    EXPECT_TRUE(XqCodePage::DBCSForUserDefinedUnicode(code, first));
    EXPECT_EQ(code, 0xF040);
}

TEST(LineBreaks, FollowThePairTableAndWriteEveryEntry) {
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

        std::vector breaks(text.size(), ELineBreakAction(9));
        breaks.resize(XqCodePage::AnalyzeLineBreaks(classes.data(), breaks.data(), int(text.size())));

        std::string digits;
        for (const ELineBreakAction action : breaks)
            digits += char('0' + ToUnderlying(action));
        EXPECT_EQ(digits, expected) << ToUTF8(text);
    }
}

} // namespace
} // namespace QEL::Text
