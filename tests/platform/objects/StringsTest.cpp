/*
 * Checks the text layer: interned names, UTF-8 conversion, splitting, number parsing and
 * formatting. An interned name is compared by pointer, so the tests ask for one pointer for each
 * text within a table, across threads and as the table grows. The conversions are tried at their
 * edges and on malformed input, where the result must be a defined value.
 */
#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/strings/Numbers.h>
#include <qel/platform/objects/strings/UniqueStringTable.h>

#include <support/RunOnThreads.h>

#include <gmock/gmock.h>

#include <bit>
#include <random>
#include <set>

namespace QEL::Testing {
namespace {

using testing::ElementsAre;

// Runs during static initialisation, so the table has to be usable before main, whatever order the
// globals are built in.
const UString* const gInternedAtLoad = Intern(L"before main");

TEST(Intern, GivesOnePointerPerText) {
    EXPECT_EQ(gInternedAtLoad, "before main"_id);
    EXPECT_EQ(InternA("Größe"), Intern(KString(L"Größe")));
    // The view ends in the middle of a literal with no terminator there, so the table must store a
    // terminated copy.
    EXPECT_STREQ(Intern(std::wstring_view(L"World").substr(0, 4))->Chars(), L"Worl");
    EXPECT_NE("World"_id, "world"_id);
    EXPECT_EQ(Intern(static_cast<const wchar_t*>(nullptr)), nullptr);
    EXPECT_EQ(Intern(L"")->Length(), 0u);

    UniqueStringTable table;
    EXPECT_EQ(table.Intern(L"World"), table.Intern(L"World"));
    // Another table owns strings of its own, so pointers say something about equality only within
    // one table.
    EXPECT_NE(table.Intern(L"World"), "World"_id);

    // As many names as an archive has objects grow the table, and each keeps its one string.
    std::vector<const UString*> many;
    for (int i = 0; i < 100000; ++i)
        many.push_back(table.Intern(L"0x" + ToText(i)));
    // Looks names up again after the table has grown: the strings must not have moved.
    for (int i = 0; i < 100000; i += 7)
        ASSERT_EQ(table.Intern(L"0x" + ToText(i)), many[i]) << i;
    EXPECT_EQ(std::set(many.begin(), many.end()).size(), many.size());
    EXPECT_EQ(many[54321]->View(), L"0x54321");
}

TEST(Intern, ThreadsAgreeOnEveryName) {
    std::array<std::vector<const UString*>, 8> names;
    RunOnThreads(8, [&](int thread) {
        for (int i = 0; i < 2000; ++i)
            names[thread].push_back(Intern(L"shared " + ToText(i)));
    });

    EXPECT_THAT(names, testing::Each(names[0]));
    EXPECT_EQ(names[0][1234]->View(), L"shared 1234");
}

TEST(UTF8, MatchesTheCompilersEncodingAtEveryLengthBoundary) {
    const KString wide = L"\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    const KStringA narrow = "\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0010FFFF";
    EXPECT_EQ(ToUTF8(wide), narrow);
    EXPECT_EQ(FromUTF8(narrow), wide);
}

TEST(UTF8, ReplacesWhatIsMalformedAndKeepsWhatFollows) {
    // An overlong slash, a surrogate, beyond Unicode, cut short, a stray continuation, no lead byte at all.
    for (const KStringA bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "\xFF"}) {
        // A bad sequence becomes one replacement character however many bytes it has, and the z
        // shows that a sequence cut short does not swallow what follows.
        EXPECT_EQ(FromUTF8(bad + "z"), L"\uFFFDz");
        EXPECT_EQ(FromUTF8(bad), L"\uFFFD");
    }
    EXPECT_EQ(ToUTF8(KString{wchar_t(0xD800), wchar_t(-1)}), "\uFFFD\uFFFD");
}

TEST(Text, SplitsAndTrims) {
    EXPECT_THAT(Tokens(L",a, b.c,,", L", "), ElementsAre(L"a", L"b.c"));
    EXPECT_EQ(UnPad(" \t a b\r\n"), "a b");
    EXPECT_TRUE(EqualsIgnoringCase(L".CgFX", L".cgfx"));
    EXPECT_FALSE(EqualsIgnoringCase(L".fx", L".fxo"));

    const auto parts = [](std::wstring_view path) {
        const auto [folder, stem, extension] = SplitPath(path);
        return std::array{folder, stem, extension};
    };
    // Either slash ends the folder, which keeps it, and the extension begins at the last dot. A
    // dot in the folder, as in v1.2/, does not count.
    EXPECT_THAT(parts(L"a/b\\c.d.fx"), ElementsAre(L"a/b\\", L"c.d", L".fx"));
    EXPECT_THAT(parts(L"v1.2/name"), ElementsAre(L"v1.2/", L"name", L""));
}

TEST(Numbers, StopAtTheFirstCharacterThatCannotContinueThem) {
    // An exponent needs digits, so the last e of 1e3e is left unread and 1000 remains. Text with
    // no number at its start gives 0.
    const std::pair<const wchar_t*, double> cases[] = {{L" +2.5x;", 2.5}, {L"-.5", -0.5}, {L"1e3e", 1000}, {L"1,5", 1},
                                                       {L"0x10", 0},      {L"nan", 0},    {L"+-1", 0},     {L"", 0}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(OS::wtof(text), value) << text;
    EXPECT_EQ(OS::wtoi(L"134|p"), 134);

    std::wstring_view list = L" 12 -7\u0131";
    // Each call takes the number and the blanks before it off the front of the view; the failing
    // one leaves the view as it was.
    EXPECT_EQ(TakeNumber<int>(list), 12);
    EXPECT_EQ(TakeNumber<int>(list), -7);
    EXPECT_EQ(TakeNumber<int>(list), std::nullopt) << "a wide character whose low byte is a digit";
    EXPECT_EQ(list, L"\u0131");

    EXPECT_EQ(ParseNumber<float>(" 1.5 "), 1.5f);
    EXPECT_EQ(ParseNumber<float>("1.5 x"), std::nullopt);
    // One more than an int holds: out of range is a failure, not a clamped value.
    EXPECT_EQ(ParseNumber<int>("2147483648"), std::nullopt);
    EXPECT_EQ(ParseNumber<unsigned>("-1"), std::nullopt);
}

TEST(Numbers, ComeBackFromTextBitForBit) {
    std::mt19937_64 random(1);
    for (int i = 0; i < 2000; ++i) {
        const auto wide = std::bit_cast<double>(random());
        const auto narrow = std::bit_cast<float>(std::uint32_t(random()));
        // Random bits also give infinities and the tiniest values, which must return equal. NaN is
        // let off because it never equals itself.
        EXPECT_TRUE(std::isnan(wide) || ParseNumber<double>(ToText(wide)) == wide) << ToTextA(wide);
        EXPECT_TRUE(std::isnan(narrow) || ParseNumber<float>(ToTextA(narrow)) == narrow) << ToTextA(narrow);
    }
}

TEST(Format, TakesEveryKindOfTextAndNumber) {
    const UString* none = nullptr;
    EXPECT_EQ(Format(L"%s|%s|%s|%s|%s", L"wïde", "nårrow", KString(L"owned"), "name"_id, none),
              L"wïde|nårrow|owned|name|");
    // The argument's own type decides its width: a 64-bit value comes out whole through a plain
    // %d.
    EXPECT_EQ(FormatA("mesh_%03d %.2f %x %d %c", std::size_t(7), 1.5f, 255u, -(1LL << 40), L'é'),
              "mesh_007 1.50 ff -1099511627776 é");
    EXPECT_EQ(Format(L"%p", reinterpret_cast<int*>(0xbeef0)), L"0xbeef0");
    // With too few arguments the pattern comes back untouched.
    EXPECT_EQ(Format(L"%d and %d", 1), L"%d and %d");
}

} // namespace
} // namespace QEL::Testing
