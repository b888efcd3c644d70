/*
 * Lays out short strings under different substitution flags and checks where the text is cut into
 * runs, which typeface a run ends up with and whether its glyphs are valid. The flags travel
 * through the shared TextGlobalSetting instance: PiecesOf writes them before layout and leaves
 * them set, and the fixture's destructor puts them back to None. The typeface asked for comes from
 * mStyle, which the fixture sets and single tests change. One test goes on to compare drawn
 * pictures, using fonts of the machine.
 */
#include <qel/platform/fonts/freetype/FontCatalog.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <qel/text/substitution/MultiLanguageHandler.h>
#include <support/Pictures.h>
#include <support/SecondProcess.h>
#include <support/TemporaryFolder.h>
#include <support/TextNodeTest.h>

#include <gmock/gmock.h>

namespace QEL::Text {
namespace {

using namespace testing;
using namespace Testing;
using enum ESubstitutionFlags;

class Substitution : public TextNodeTest {
protected:
    Substitution() { mStyle.Typeface = L"Liberation Sans"; }
    // The setting outlives the fixture, so without this reset the flags of the last PiecesOf call
    // would reach whatever test runs next.
    ~Substitution() override { TextGlobalSetting::Instance().SubstitutionFlags = None; }

    // Holds copies of the text and the face name, so a piece stays usable after the node it was
    // read from is gone.
    struct Piece {
        std::wstring text;
        TextString face;
        bool isComplete;
    };

    /// The runs that layout has made of one line of text.
    std::vector<Piece> PiecesOf(const std::wstring& text, ESubstitutionFlags flags) {
        // Must come before the layout below, which reads it. It is not undone on return: a test
        // that draws right after this call draws with the same flags.
        TextGlobalSetting::Instance().SubstitutionFlags = flags;
        const auto node = NodeOf(text);
        std::vector<Piece> pieces;
        for (const ATextRun& run : LaidOut(*node).Runs())
            pieces.push_back({std::wstring(run.MeasuredText()), StyleOf(run.Metrics()->Key()).Typeface,
                              run.Metrics()->HasAll(RunMetricsFlags::AllGlyphsValid)});
        return pieces;
    }

    // Counts by walking the iterator to its end. A character set that cannot be initialized counts
    // as 0.
    static int FacesListedFor(ECharSet charSet) {
        FontMapCacheIterator faces = TextSystem::Languages().GetFontIterator();
        int count = 0;
        if (faces.Initialize(charSet))
            while (faces.MoveNext())
                ++count;
        return count;
    }
};

TEST_F(Substitution, CharactersThatTheFaceLacksGoToFacesThatHaveThem) {
    const std::wstring text = L"ab\u4E2D\u6587cd";
    // One source at a time beside Enabled, so that no source can hide the failure of another.
    for (const ESubstitutionFlags source : {DefaultFace, FontMapCache, DraftixRules}) {
        const auto pieces = PiecesOf(text, Enabled | source);
        // Fatal, because the lines below index three pieces.
        ASSERT_EQ(pieces.size(), 3u) << ToUnderlying(source);
        EXPECT_EQ(pieces[0].text, L"ab");
        EXPECT_EQ(pieces[1].text, L"\u4E2D\u6587");
        EXPECT_EQ(pieces[2].text, L"cd");
        EXPECT_EQ(pieces[0].face, L"Liberation Sans");
        EXPECT_NE(pieces[1].face, L"Liberation Sans") << ToUnderlying(source);
        EXPECT_EQ(pieces[2].face, L"Liberation Sans");
        for (const Piece& piece : pieces)
            EXPECT_TRUE(piece.isComplete) << ToUTF8(piece.text) << ' ' << ToUnderlying(source);
    }

    // Without a source of faces the run is only cut where its glyphs are missing; without bit 0 not even that.
    EXPECT_THAT(PiecesOf(text, Enabled), ElementsAre(Field(&Piece::isComplete, true), Field(&Piece::isComplete, false),
                                                     Field(&Piece::isComplete, true)));
    // All three sources are on but Enabled is not, so the text stays one run with its Chinese
    // glyphs missing.
    EXPECT_THAT(PiecesOf(text, DefaultFace | FontMapCache | DraftixRules),
                ElementsAre(AllOf(Field(&Piece::text, text), Field(&Piece::isComplete, false))));
    EXPECT_THAT(PiecesOf(L"abc", Enabled | DraftixRules), ElementsAre(Field(&Piece::text, L"abc")));
}

TEST_F(Substitution, EveryRoadDrawsChineseWithTheMachinesOwnFonts) {
    WithMachineFonts([&] {
        // The project's packages install a face that writes Chinese (scripts/packages.txt), so every machine that runs
        // the tests has one.
        ASSERT_FALSE(FontCatalog::Families(ECharSet::GB2312).empty()) << "No font of this machine writes Chinese.";

        // What a road finds is drawn as if the face were named.
        const std::wstring text = L"\u4E2D\u6587";
        // The second drawing below must use the same height, since the two pictures are compared
        // pixel for pixel.
        mStyle.Height = 40;
        for (const ESubstitutionFlags source : {DefaultFace, FontMapCache, DraftixRules}) {
            const auto pieces = PiecesOf(text, Enabled | source);
            ASSERT_THAT(pieces, ElementsAre(Field(&Piece::isComplete, true))) << ToUnderlying(source);
            const auto substituted = Draw(*BSPWorldOf({NodeOf(text)}));
            DumpPicture(substituted, "machine-chinese-" + std::to_string(ToUnderlying(source)));

            // Names the face that substitution found and, with the flags at None, draws again with
            // no substitution involved. The index is safe after the assertion above, which demands
            // exactly one piece.
            const TextString asked = std::exchange(mStyle.Typeface, pieces[0].face);
            TextGlobalSetting::Instance().SubstitutionFlags = None;
            const auto named = Draw(*BSPWorldOf({NodeOf(text)}));
            // The next source must start from the face asked for at first; otherwise it would
            // begin with one that already has the characters.
            mStyle.Typeface = asked;

            // Two pictures without any text would also be equal, so the named one must first
            // differ clearly from plain black.
            EXPECT_GT(CountDifferences(named, FilledImage(kSide, kSide, kBlack)), 200) << ToUTF8(pieces[0].face);
            EXPECT_EQ(CountDifferences(substituted, named), 0) << ToUTF8(pieces[0].face);
        }
    });
}

// Lays out two different Chinese characters, so that the second call has to look for a face again.
// A cache that appended its faces on each search would list more of them the second time.
TEST_F(Substitution, TheFontMapCacheIsFilledOnce) {
    PiecesOf(L"a\u4E2D", Enabled | FontMapCache);
    const int listed = FacesListedFor(ECharSet::GB2312);
    ASSERT_GT(listed, 0);
    PiecesOf(L"b\u6587", Enabled | FontMapCache);
    EXPECT_EQ(FacesListedFor(ECharSet::GB2312), listed);
}

TEST_F(Substitution, AStrokeFontRunTakesATrueTypeFaceOnlyWhenAllowed) {
    UseStrokeFont();
    const auto faceOfChinese = [&](ESubstitutionFlags flags) {
        const auto pieces = PiecesOf(L"L\u4E2D", Enabled | DraftixRules | flags);
        return pieces.size() == 2 ? pieces[1].face : TextString(L"(not cut)");
    };
    // The text is cut in two even here, but the second piece keeps the stroke font's name.
    EXPECT_EQ(faceOfChinese(None), L"pen");
    EXPECT_NE(faceOfChinese(SHXRuns), L"pen");
}

TEST_F(Substitution, AStrokeFontForWideCharactersIsTriedAsItJoinsTheRunsOwnFont) {
    // The second font "korean" serves the kana that the language's own fonts lack, joined to the run's "pen", which
    // cannot draw "a": that takes "standard" on its own, instead of staying undrawn beside the kana.
    UseStrokeFont();
    TemporaryFolder fonts;
    // This font has just "a" and the next one just U+3042, so a complete piece shows that the
    // expected font was really reached.
    fonts.Write("standard.qsf", "strokefont 1\nglyph a 1\nline 0 0 1 1\n");
    fonts.Write("korean.qsf", "strokefont 1\nglyph U+3042 1\nline 0 0 1 1\n");
    Devices::Sys::FileHandler().AddSearchPath(fonts.Path());

    EXPECT_THAT(
        PiecesOf(L"L\u3042a", Enabled | DraftixRules),
        ElementsAre(
            AllOf(Field(&Piece::text, L"L"), Field(&Piece::face, L"pen")),
            AllOf(Field(&Piece::text, L"\u3042"), Field(&Piece::face, L"pen,korean"), Field(&Piece::isComplete, true)),
            AllOf(Field(&Piece::text, L"a"), Field(&Piece::face, L"standard"), Field(&Piece::isComplete, true))));
}

} // namespace
} // namespace QEL::Text
