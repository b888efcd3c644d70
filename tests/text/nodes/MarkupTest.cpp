/*
 * Lays out marked-up text and checks the runs, lines, paragraphs and errors that come of it. Most
 * tests turn a markup string into a node, lay it out and compare the resolved styles of its runs
 * with the expected ones. They share the fixture's base style, which the markup modifies, and some
 * also change process-wide state: the object factory, the substitution settings and the style
 * cache. That state has to be in place before the layout that is meant to see it.
 */
#include <qel/platform/fonts/freetype/FreeTypeFontDevice.h>
#include <qel/platform/fonts/freetype/MultilanguageService.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/text/model/StyleKeys.h>
#include <qel/text/styles/TextGlobalSetting.h>
#include <support/TextNodeTest.h>

namespace QEL::Testing {
namespace {

using namespace Text;
using namespace testing;

class DeviceWithoutCapitals : public Prototype<DeviceWithoutCapitals, FreeTypeFontDevice, "DeviceWithoutCapitals"> {
public:
    bool GetFontMetrics(FontMetrics& metrics) const override {
        const bool isMeasured = FreeTypeFontDevice::GetFontMetrics(metrics);
        // Cleared after the base call, which would otherwise write its own value over the zero.
        // The other metrics stay as the base gives them.
        metrics.CapHeight = 0;
        return isMeasured;
    }
};

class CountingService : public Prototype<CountingService, MultilanguageService, "CountingService"> {
public:
    bool FillFontMapCache(FontMapCache& cache) const override {
        // Counted before the base call, so a fill that fails counts too.
        ++sFillCount;
        return MultilanguageService::FillFontMapCache(cache);
    }

    // Static because the counting method is const and the test keeps no pointer to the registered
    // instance. The value outlives a test, so whoever reads it resets it first.
    static inline int sFillCount = 0;
};

class Markup : public TextNodeTest {
protected:
    /// Of the runs that have characters.
    std::vector<TextStyle> StylesOf(ATextNode& node) {
        const CommonFullText& text = LaidOut(node);
        std::vector<TextStyle> styles;
        // A run holds only its changes, so its style is resolved against the base key of the whole
        // text.
        for (const ATextRun& run : text.Runs())
            if (run.Length() > 0) styles.push_back(StyleOf(run.GetTextStyleKey(text.mStyleKey)));
        return styles;
    }
    // The node is a temporary that dies with this statement; the styles outlive it because the
    // vector holds them by value.
    std::vector<TextStyle> StylesOf(const wchar_t* markup) { return StylesOf(*NodeOf(markup)); }
};

TEST_F(Markup, RelativeHeightsMultiplyOnceAndGroupsRestore) {
    mStyle.Height = 3;
    const auto height = [](float value) { return Field(&TextStyle::Height, FloatNear(value, 1e-4f)); };
    // From a base of 3 the heights go 3 * 2 = 6, then 6 * 2 = 12. The underline before c starts
    // another run, which must keep 12 and not apply the factor again.
    EXPECT_THAT(StylesOf(L"\\H2x;a\\H2x;b\\Lc"), ElementsAre(height(6), height(12), height(12)));
    // Leaving both groups brings d back to 3, so the last factor gives 3 * 3 = 9 and not 12 * 3.
    EXPECT_THAT(StylesOf(L"a{\\H2x;b{\\H2x;c}}d\\H3x;e"),
                ElementsAre(height(3), height(6), height(12), height(3), height(9)));
}

TEST_F(Markup, AHeightStandsAsGivenForAFaceWithoutACapHeight) {
    ObjModel::Factory().AddObject("FreeTypeFontDevice"_id, Make<DeviceWithoutCapitals>());
    // Runs when the test's scope ends, also after a failure, so later tests do not get the
    // replaced device.
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("FreeTypeFontDevice"_id); });

    EXPECT_THAT(StylesOf(L"\\H7;a"), ElementsAre(Field(&TextStyle::Height, 7)));
}

TEST_F(Markup, CodesReachTheStyle) {
    const auto styles = StylesOf(L"{\\fLiberation Sans|b1|i1|p34;\\C1;\\W2;\\Q15;\\T1.5;\\L\\Oa}b");
    ASSERT_EQ(styles.size(), 2u);
    const TextStyle& set = styles[0];
    EXPECT_EQ(set.Typeface, L"Liberation Sans");
    EXPECT_TRUE(set.IsBold() && set.Italic && set.Underline && set.Overline);
    EXPECT_EQ(set.Family, EFontFamily::Swiss);
    EXPECT_EQ(set.Pitch, EFontPitch::Variable);
    EXPECT_EQ(set.Color, kRed);
    EXPECT_EQ(set.WidthFactor, 2);
    EXPECT_EQ(set.CharacterSpace, 1.5f);
    EXPECT_NEAR(set.ObliqueAngle, 15, 1e-4);
    // Comparing keys covers the whole style, so a code that leaked out of the group through a
    // field not checked above would show here.
    EXPECT_EQ(KeyOf(styles[1]), KeyOf(mStyle));
}

TEST_F(Markup, EveryPitchAndFamilyAndTheCharacterSetOfAFaceReachTheStyle) {
    const struct {
        const wchar_t* face;
        EFontFamily family;
        EFontPitch pitch;
    } cases[] = {
        {L"|p49", EFontFamily::Modern, EFontPitch::Fixed},     {L"|p18", EFontFamily::Roman, EFontPitch::Variable},
        {L"|p34", EFontFamily::Swiss, EFontPitch::Variable},   {L"|p66", EFontFamily::Script, EFontPitch::Variable},
        {L"|p81", EFontFamily::Decorative, EFontPitch::Fixed}, {L"|p3", EFontFamily::Any, EFontPitch::Default},
    };
    // The number after p is 16 times the family plus the pitch: 49 is 3 * 16 + 1, Modern and
    // Fixed, while 3 has no family part and gives Any and Default.
    for (const auto& [face, family, pitch] : cases) {
        const auto styles = StylesOf((L"\\fLiberation Sans" + std::wstring(face) + L";a").c_str());
        ASSERT_EQ(styles.size(), 1u) << ToUTF8(face);
        EXPECT_EQ(styles[0].Family, family) << ToUTF8(face);
        EXPECT_EQ(styles[0].Pitch, pitch) << ToUTF8(face);
    }

    const auto styles = StylesOf(L"\\fLiberation Sans|c238;\\L\\Oa\\l\\ob");
    ASSERT_EQ(styles.size(), 2u);
    EXPECT_EQ(styles[0].CharSet, ECharSet::CentralEuropean);
    EXPECT_TRUE(styles[0].Underline && styles[0].Overline);
    EXPECT_FALSE(styles[1].Underline || styles[1].Overline);
}

TEST_F(Markup, NodeColorsFillTheTable) {
    const auto node = NodeOf(L"\\C7;a\\C0;b\\C256;c");
    node->SetForeGroundColor(0xFF00FF00);
    node->SetBlockColor(1);
    node->SetLayerColor(0xFF0000FF);
    const auto color = [](const vec4f& value) { return Field(&TextStyle::Color, value); };
    // Code 7 takes the foreground colour, 0 the block colour and 256 the layer colour. The block
    // colour was given as index 1, which is red; the other two are packed values with alpha in the
    // top byte.
    EXPECT_THAT(StylesOf(*node), ElementsAre(color(kGreen), color(kRed), color(kBlue)));

    // 257 lies beyond the layer code 256, and the run keeps the blue set before.
    node->SetLayerColor(257);
    EXPECT_EQ(StylesOf(*node).back().Color, kBlue);
}

TEST_F(Markup, BreaksMakeLinesAndParagraphs) {
    const auto node = NodeOf(L"a\nb\\S1/2;\\Pc\\Nd");
    const CommonFullText& text = LaidOut(*node);
    using enum TextLineBreak;

    std::vector<TextLineBreak> ends;
    for (unsigned i = 0; i < text.TextLineCount(); ++i)
        ends.push_back(text.GetLine(i)->mEndBreak);
    EXPECT_THAT(ends, ElementsAre(HardBreak, HardBreak, ColumnBreak, TextEnd));

    ASSERT_EQ(text.TextParagraphCount(), 2u);
    EXPECT_EQ(text.Paragraphs()[1].mFirstLine, 2u);
    EXPECT_EQ(text.Paragraphs()[1].mLineCount, 2u);
}

TEST_F(Markup, MalformedMarkupHasNoExtent) {
    // The second string opens 100000 groups and closes none, so deep nesting must also end in an
    // ordinary parsing error.
    for (const std::wstring& markup : {std::wstring(L"a}"), std::wstring(100000, L'{')}) {
        EXPECT_TRUE(NodeOf(markup)->Extent().IsEmpty());
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("parsing failure.")));
    }
}

TEST_F(Markup, ARefusedTextIsReportedOnceUntilItChanges) {
    const auto node = NodeOf(L"a}");
    for (const auto& [markup, error] :
         {std::pair{L"a}", "parsing failure."}, {L"{b", "parsing failure."}, {L"\\T1e308;b", "cannot be laid out"}}) {
        node->TextData(markup);
        // Three frames ask for the extent and the realization, six requests in all, yet one error
        // may be reported.
        for (int frame = 0; frame < 3; ++frame) {
            EXPECT_TRUE(node->Extent().IsEmpty());
            EXPECT_FALSE(node->TextRealization(Context()));
        }
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr(error))) << ToUTF8(markup);
    }
    // Invalidating the structure makes the unchanged text count as new, so its error is reported
    // once more.
    node->InvalidStructure();
    EXPECT_TRUE(node->Extent().IsEmpty());
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("cannot be laid out")));

    node->TextData(L"b");
    EXPECT_FALSE(node->Extent().IsEmpty());
    EXPECT_TRUE(node->TextRealization(Context()));
}

TEST_F(Markup, AHeightTooLargeForAFloatIsKeyedOnceHoweverOftenItIsLaidOut) {
    // The cap height is read as the largest float, so the height that it gives is infinite, and nought times that is
    // not a number.
    for (const wchar_t* markup : {L"\\H1e39;Hello world", L"\\H1e39;a\\H0x;b"}) {
        LaidOut(*NodeOf(markup));
        // Counted after a first layout, which may add styles. A value that is not a number differs
        // even from itself, so a plain comparison of keys would miss the entry and add another at
        // each layout.
        const std::size_t styles = TextStyleCache::Instance().Count();
        for (int i = 0; i < 3; ++i)
            LaidOut(*NodeOf(markup));
        EXPECT_EQ(TextStyleCache::Instance().Count(), styles) << ToUTF8(markup);
    }
}

TEST_F(Markup, HalvesOfAStrokeFaceMerge) {
    const struct {
        const wchar_t *old, *change, *merged;
    } cases[] = {{L"M", L",C", L"M,C"}, {L"M,B", L",C", L"M,C"}, {L"M,B", L"X,", L"X,B"},
                 {L"M,B", L"X", L"X"},  {L"M", L"X,", L"X,"},    {L"M,B", L",", L"M,B"}};

    // A comma splits the face into two halves, and an empty half in the change keeps the old one:
    // "M,B" with ",C" gives "M,C". A change without a comma replaces both, so "X" drops B.
    for (const auto& [old, change, merged] : cases) {
        ATextRun run;
        run.AddTextStyleChange(TypefaceChangeDescriptor(change));
        mStyle.Typeface = old;
        mStyle.IsSHX = true;
        EXPECT_EQ(StyleOf(run.GetTextStyleKey(KeyOf(mStyle))).Typeface, merged);
    }
}

TEST_F(Markup, EachSourceOfSubstitutesFindsAFaceForWhatIsMissing) {
    using enum ESubstitutionFlags;
    for (const ESubstitutionFlags source : {DefaultFace, FontMapCache, DraftixRules, None}) {
        SCOPED_TRACE(int(source));
        TextGlobalSetting::Instance().SubstitutionFlags = Enabled | source;
        const auto node = NodeOf(L"ab\t\u4E00\u4E8Cc");

        std::vector<std::wstring_view> pieces;
        for (const ATextRun& run : LaidOut(*node).Runs()) {
            pieces.push_back(run.Text());
            // The piece is already in the list, so size 2 means the middle one. Only there, and
            // only with no source, must glyphs be missing.
            EXPECT_EQ(run.Metrics()->HasAll(RunMetricsFlags::AllGlyphsValid), source != None || pieces.size() != 2);
        }
        EXPECT_THAT(pieces, ElementsAre(L"ab", L"\t\u4E00\u4E8C", L"c"));
        EXPECT_EQ(StylesOf(*node).back().Typeface, mStyle.Typeface);
        EXPECT_FALSE(NodeOf<PlainTextNode>(L"a\u4E00")->Extent().IsEmpty()) << "plain text keeps its face";
    }
}

TEST_F(Markup, TheDefaultFacesAreListedOnce) {
    ObjModel::Factory().AddObject("MultiLanguageHandlerMac"_id, Make<CountingService>());
    const ScopeGuard remove([] { ObjModel::Factory().RemoveObject("MultiLanguageHandlerMac"_id); });
    TextSystem::ShutDown();
    // The text system is restarted after the service is registered, and the counter is cleared
    // after that, so fills made during start-up are left out.
    TextSystem::Initialize(&Device());
    CountingService::sFillCount = 0;

    TextGlobalSetting::Instance().SubstitutionFlags = ESubstitutionFlags::Enabled | ESubstitutionFlags::FontMapCache;
    // Two separate runs need a substitute, with a between them, but the cache may be filled only
    // once.
    EXPECT_THAT(StylesOf(L"\u4E00a\u4E8C"), SizeIs(3));
    EXPECT_EQ(CountingService::sFillCount, 1);
}

TEST_F(Markup, StrokeRunsTakeOutlineFacesOnlyWhenAsked) {
    using enum ESubstitutionFlags;
    UseStrokeFont();
    for (const ESubstitutionFlags strokeRuns : {None, SHXRuns}) {
        TextGlobalSetting::Instance().SubstitutionFlags = Enabled | DefaultFace | strokeRuns;
        // The Latin run stays a stroke face in both passes; the other run turns to an outline face
        // only when SHXRuns is set.
        EXPECT_THAT(StylesOf(L"L\u4E00"),
                    ElementsAre(Field(&TextStyle::IsSHX, true), Field(&TextStyle::IsSHX, strokeRuns == None)));
    }
}

} // namespace
} // namespace QEL::Testing
