/*
 * Runs MTEXT markup through the parser into sinks, and through the writing sink back to markup,
 * comparing both with expected strings. A TextEnvironment carries the sink, and where given a
 * resolver, to the parser, which sends runs to the sink until the markup ends or is abandoned.
 * RecordingSink logs the runs themselves, while StyledCharacters logs single characters with their
 * style, so that two markups can be compared whatever runs they split into. The writing sink
 * prints to standard output, so its tests capture that around each parse.
 */
#include <qel/platform/objects/strings/Format.h>
#include <qel/text/mtext/DciColorTable.h>
#include <qel/text/mtext/MText.h>
#include <qel/text/richtext/TextEnvironment.h>

#include <gmock/gmock.h>

#include <random>

namespace RichText::ZOKA {
namespace {

using QEL::Objects::FormatA;
using QEL::Objects::ToUTF8;
using QEL::Text::TextAmbient;
using QEL::Text::TextEnvironment;

IGenerator& MText() {
    return *BigBang().GetGenerator(L"TEXT_MTEXT");
}

/// Writes each run as "text", followed by "@depth" and "/semantics" where they are not the usual ones, and an
/// abandonment as "!code:position". Like any sink it hears only the first, unless it is made to start afresh after
/// each.
class RecordingSink : public ISink {
public:
    RecordingSink() : ISink(MText()) {}

    Status Parse(StRange markup, IReferenceResolver* resolver = nullptr) {
        // A new environment for each parse, so no ambient style passes from one markup to the
        // next. The log, however, goes on growing, which is why the tests take a new sink for each
        // markup.
        TextEnvironment environment(this, nullptr, kOpaque, nullptr, resolver);
        return MText().CreateParser()->Parse(markup, environment);
    }

    std::string mLog;
    std::string mContext;
    /// Of the last run that had contents.
    StyleChangeElement mStyle;
    TransformElement mTransform;
    // The contents to refuse. While it is empty no run is refused, not even an empty one.
    StRange mRefused;
    bool mHearsEveryAbandonment = false;

private:
    Status OnTextRun(ITextRun& run, IEnvironment&) override {
        if (!mRefused.empty() && run.Contents() == mRefused) return Status::InvalidArgument;

        const LocationSemantics semantics = run.Location().Semantics();
        mLog += "[" + ToUTF8(run.Contents()) + "]";
        if (run.Structure().Depth() > 0) mLog += FormatA("@%d", run.Structure().Depth());
        if (semantics != LocationSemantics::Normal) mLog += FormatA("/%x", unsigned(semantics));
        // Markup can end with an empty run, as \S1#2; does, and its style would otherwise replace
        // that of the last text.
        if (!run.Contents().empty()) {
            mStyle = run.Style();
            mTransform = run.Transform();
        }
        return Status::Ok;
    }

    void OnAbandon(const IAbandonment& abandonment, IEnvironment& environment) override {
        mLog += FormatA("!%x:%s", unsigned(abandonment.Reason()), abandonment.Position());
        mContext = ToUTF8(abandonment.Context());
        if (mHearsEveryAbandonment) {
            Terminate(environment);
            Initialize(environment);
        }
    }
};

TEST(MTextParser, SendsTheRunsOfEachMarkupOrSaysWhereItIsMalformed) {
    // The part after the colon is what remains of the offending stretch, so \Ftxt|b1|c0; fails at
    // b1|c0. Runs read before the fault are kept, as the [a] of a} shows. A code that is not known
    // stays in the text, as \X and %%x do. The pair \r\n makes a single break, but \r alone is an
    // ordinary character: a\r\nb\rc\r gives a break after a and then one run.
    const std::pair<StRange, std::string_view> cases[] = {
        {L"", "[]"},
        {LR"(a{\H2x;b}c)", "[a][b]@1[c]"},
        {L"%%c%%d%%p%%x%", "[Ø][°][±][%%x%]"},
        {LR"(ab\Xy\\\{\~\U+00e9)", "[ab][\\Xy][\\][{][\u00A0][é][]"},
        {L"a\nb\\Pc\\Nd", "[a]/4[b][]/2[c][]/4000[d]"},
        {L"a\r\nb\rc\r", "[a]/4[b\rc\r]"},
        {L"x%<Date>%y", "[x][Date][y]"},
        {LR"(\S1#2;)", "[1]/1100[/]/200[2]/400[]/2800"},
        {LR"(\S1/2;\P)", "[1]/11c0[2]/6c0[]/2802[]"},
        {LR"(\S^2;)", "[2]/400[]/800"},
        {LR"(\S1.5~.2;)", "[1]/11d0[.5]/81[2]/6c0[]/28a0"},
        {LR"(\S1~;)", "[1]/100[]/200"},
        {LR"(\pi1,qc;a)", "[a]"},
        {L"a}", "[a]!80000009:}"},
        {L"{a", "[][a]@1!80000008:{"},
        {L"a\\", "[a]!80000007:\\"},
        {LR"(\H2.5)", "!80000009:2.5"},
        {LR"(\Fa\\b\P;)", R"(!80000009:a\\b)"},
        {LR"(\U+00G9)", "!80000002:+00G9"},
        {LR"(\U+0)", "!80000002:+0"},
        {LR"(\U)", "!80000009:"},
        {LR"(\S12;)", "!80000002:12"},
        {LR"(\Ftxt|b1|c0;)", "!8000000a:b1|c0"},
        {LR"(\pxz;)", "!8000000a:z"},
        {LR"(\pi1,;)", "!8000000a:"},
        {LR"(a\p;b)", "[a]!8000000a:"},
        {LR"(\px;)", "!8000000a:"},
        {L"a%<b", "!80000008:%"},
    };
    for (const auto& [markup, expected] : cases) {
        RecordingSink sink;
        const Status status = sink.Parse(markup);
        EXPECT_EQ(sink.mLog, expected) << ToUTF8(markup);
        // A case is expected to fail exactly when its log holds an abandonment, so the table needs
        // no column for the status.
        EXPECT_EQ(status, expected.find('!') == expected.npos ? Status::Ok : Status::Abandoned);
        EXPECT_EQ(sink.SinkState(), SinkStateType::Idle);
    }
}

TEST(MTextParser, AParameterWithoutItsEndIsAbandonedAsUnterminatedAndThenByItsCode) {
    // The missing semicolon is reported first, then the code's own reader meets the same text:
    // \H2.5 gives 80000009 and then 80000007, both at 2.5. An ordinary sink hears the first alone.
    const std::pair<StRange, std::string_view> cases[] = {
        {LR"(\H2.5)", "!80000009:2.5!80000007:2.5"},
        {LR"(\A1)", "!80000009:1!80000009:1"},
        {LR"(x\Fa\P;)", "[x]!80000009:a!80000007:a"},
    };
    for (const auto& [markup, expected] : cases) {
        RecordingSink sink;
        sink.mHearsEveryAbandonment = true;
        EXPECT_EQ(sink.Parse(markup), Status::Abandoned);
        EXPECT_EQ(sink.mLog, expected) << ToUTF8(markup);
    }
}

TEST(MTextParser, CodesSetTheirParticles) {
    using enum Measure::Unit;
    // \c takes its red from the lowest byte, so 255 gives FFFF0000, while \C takes an index and
    // gives entry 7 for 1e30, which no index reaches. Multiples are worked out against what is in
    // force: 8 times 2 gives an absolute 16, whereas 2 times 3 with nothing absolute before stays
    // a proportion of 6. The particle is sought in the last run with contents, so the last case
    // looks at c and finds the colour from ahead of the group.
    const std::pair<StRange, StyleParticle> cases[] = {
        {LR"(\A1;a)", AdvanceAlignmentStyleParticle({0.5f, None})},
        {LR"(\C5;a)", FillColorStyleParticle(0xFF0000FF)},
        {LR"(\C249;a)", FillColorStyleParticle(0xFF4F353B)},
        {LR"(\C1e30;a)", FillColorStyleParticle(DciColorTable::Entry(7))},
        {LR"(\c255;a)", FillColorStyleParticle(0xFFFF0000)},
        {LR"(\f Some Face |i1|p34;a)", TypefaceStyleParticle(L"Some Face")},
        {LR"(\fA|i1|p34||z;a)", PitchFamilyStyleParticle(PitchFamily::Swiss | PitchFamily::Variable)},
        {LR"(\Ftxt|c134;a)", IsSHXStyleParticle(true)},
        {LR"(\H2.5;a)", CapSizeStyleParticle({2.5f, Absolute})},
        {LR"(\H2x;a)", CapSizeStyleParticle({2, Proportion})},
        // A multiple of a value set just before, which the sink would not see.
        {LR"(\H8;\H2x;a)", CapSizeStyleParticle({16, Absolute})},
        {LR"(\H2x;\H3x;a)", CapSizeStyleParticle({6, Proportion})},
        {LR"(\T1.5;a)", TrackingAugmentStyleParticle({1.5f, Proportion})},
        {LR"(\pxsm1.5,qc;a)", LineHeightStyleParticle({{1.5f, Proportion}, LineHeightMeasure::Kind::Multiple})},
        {LR"(\psm1.5;\pxsm2;a)", LineHeightStyleParticle({{3, Absolute}, LineHeightMeasure::Kind::Multiple})},
        {LR"(\S1/22;)", OverlineStyleParticle(TextLine::Single)},
        {LR"(\S11/2;a)", UnderlineStyleParticle(TextLine::None)},
        {LR"(\C1;a{\C3;b}c)", FillColorStyleParticle(0xFFFF0000)},
    };
    for (const auto& [markup, expected] : cases) {
        RecordingSink sink;
        sink.Parse(markup);
        EXPECT_TRUE(std::ranges::count(sink.mStyle.Deltas(), expected)) << ToUTF8(markup);
        EXPECT_TRUE(std::ranges::count(sink.mStyle.Description(), expected)) << ToUTF8(markup);
    }
}

TEST(MTextParser, GroupsInheritAndKeepTheirOwnChangesToThemselves) {
    RecordingSink inside, after, skipped;
    inside.Parse(LR"(\W2;\Q45;\L{{a}})");
    Matrix product;
    EXPECT_EQ(inside.mTransform.AsMatrix(&product), TransformParticleType::Scale | TransformParticleType::Skew);
    // A skew of 45 degrees adds tan 45 = 1, and the width factor of 2 scales that to 2. Combined
    // the other way round, the two would leave 1.
    EXPECT_FLOAT_EQ(product[0][1], 2.0f);
    EXPECT_EQ(inside.mStyle.Find<UnderlineStyleParticle>(), TextLine::Single);

    after.Parse(LR"(\W2;\W1;{\H2x;\Q15;a}b)");
    // Setting the width back to 1 removes the particle instead of keeping a factor of one, and
    // nothing of the group's height or slant reaches b.
    EXPECT_TRUE(after.mStyle.Description().empty());
    EXPECT_TRUE(after.mTransform.Description().empty());

    skipped.Parse(LR"(\H2.5;\Lx)");
    // Two codes precede the text, yet the deltas hold one particle and the description both, so
    // whoever needs the whole style has to read the description.
    EXPECT_EQ(skipped.mStyle.Deltas().size(), 1u);
    EXPECT_EQ(skipped.mStyle.Description().size(), 2u);
}

TEST(MTextParser, AnAbandonmentNamesItsLineAndARefusedRunEndsTheParse) {
    RecordingSink malformed, refusing;
    malformed.Parse(L"one\ntw}o\nthree");
    EXPECT_EQ(malformed.mContext, "tw}o");

    // %%d becomes a run of its own, so its contents equal the refused text exactly. The sink's
    // refusal comes back as an abandonment with the code 80000002.
    refusing.mRefused = L"°";
    EXPECT_EQ(refusing.Parse(L"a%%db"), Status::Abandoned);
    EXPECT_EQ(refusing.mLog, "[a]!80000002:°");
}

TEST(MTextParser, AResolverExpandsTheFieldsThatItKnows) {
    struct Resolver : IReferenceResolver {
        Status ResolveReference(StRange, StRange reference, StRange& expansion, IEnvironment&) override {
            // Three answers with three results: a known field gives its expansion, one that fails
            // with an error keeps its name as text, and one that is not present sends no run at
            // all.
            if (reference != L"Date") return reference == L"Bad" ? Status::InvalidArgument : Status::NotPresent;
            expansion = L"today";
            return Status::Ok;
        }
    } resolver;

    RecordingSink sink;
    sink.Parse(L"%<Bad>%%<Unknown>%%<Date>%", &resolver);
    EXPECT_EQ(sink.mLog, "[Bad][today][]");
    EXPECT_EQ(sink.mStyle.Find<ReferenceExpansionStyleParticle>(), ReferenceExpansion::Expanded);
}

TEST(MTextParser, SurvivesRandomMarkupAndDeepNesting) {
    constexpr StRange kAlphabet = L"\\\\\\\\;;;{}%<>|,+.~#/^\n019xeACcFfHLNPpQSTUWbism";
    std::mt19937 random(5);
    for (int round = 0; round < 5000; ++round) {
        std::vector<wchar_t> markup(random() % 16); // Not terminated, so that reading past it shows.
        std::ranges::generate(markup, [&] { return kAlphabet[random() % kAlphabet.size()]; });
        RecordingSink sink;
        const Status status = sink.Parse({markup.data(), markup.size()});
        EXPECT_EQ(Failed(status), sink.mLog.find('!') != std::string::npos);
    }
    // Deep enough that a parser which called itself for each group would use up a great deal of
    // stack.
    EXPECT_EQ(RecordingSink().Parse(std::wstring(100000, L'{') + std::wstring(100000, L'}')), Status::Ok);
    RecordingSink unclosed;
    EXPECT_EQ(unclosed.Parse(std::wstring(100000, L'{')), Status::Abandoned);
    EXPECT_THAT(unclosed.mLog, testing::EndsWith("!80000008:{"));
}

TEST(MTextSink, WritesFontsColoursHeightsAndFields) {
    // A code is written just where a value changes in effect: \C1 and \c255 are the same red, so
    // the second writes nothing. A multiple after an absolute height is written worked out, 2.5
    // times 2 as 5.000000, but stays a multiple when no height came before. Underlining is
    // dropped. In the last case the < is written as \U+003C, since a % directly ahead of it would
    // read back as a field.
    const std::pair<StRange, std::string_view> cases[] = {
        {LR"(\fArial|b1;abc)", R"(\fArial|b1|i0|p18|c0;abc)"},
        {LR"(\C1;red\c255;same\c1193046;x)", R"(\C1;redsame\c1193046;x)"},
        {LR"(\H2.5;a\H2x;é)", R"(\H2.500000;a\H5.000000;é)"},
        {LR"(a\H2x;é)", R"(a\H2.000000x;é)"},
        {L"a%<Date>%b", "a%<Date>%b"},
        {LR"(\H2.5;\Lx)", R"(\H2.500000;x)"},
        {LR"(\C1;\H2;a{\C2;b}c)", R"(\C1;\H2.000000;a{\C2;b}c)"},
        {LR"(\Ftxt|c3;\\\{%{}<F>%)", R"(\Ftxt|c3;\\\{%\U+003CF>%)"},
    };
    // One writer serves all cases, so each parse has to begin without the font, colour and height
    // left by the one before.
    const auto writer = MText().CreateSink();
    TextEnvironment environment(writer.get());
    for (const auto& [markup, expected] : cases) {
        // The capture has to be ended by fetching its text before the next one starts; googletest
        // allows one at a time.
        testing::internal::CaptureStdout();
        MText().CreateParser()->Parse(markup, environment);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    }

    TextRunElement run(environment.AmbientStyle());
    EXPECT_EQ(writer->TextRun(run, environment), Status::WrongState);
}

/// Each character with the font, colour and height in force, and "|" for each break.
class StyledCharacters : public ISink {
public:
    StyledCharacters() : ISink(MText()) {}

    std::string Parse(StRange markup) {
        mLog.clear();
        TextEnvironment environment(this);
        return Failed(MText().CreateParser()->Parse(markup, environment)) ? "malformed" : mLog;
    }

private:
    Status OnTextRun(ITextRun& run, IEnvironment&) override {
        const StyleChangeElement& style = run.Style();
        const Measure height = style.Find<CapSizeStyleParticle>().value_or(Measure{});
        // Each character repeats its whole style, so abc as one run and as a followed by bc give
        // the same log.
        for (const wchar_t character : run.Contents())
            mLog += FormatA("%s:%s%d,%x,%g/%d ", ToUTF8(StRange(&character, 1)),
                            style.Find<TypefaceStyleParticle>().value_or(L""),
                            int(style.Find<IsSHXStyleParticle>().value_or(false)),
                            unsigned(style.Find<FillColorStyleParticle>().value_or(0)), height.value, int(height.unit));
        if (run.Location().Semantics() != LocationSemantics::Normal) mLog += "| ";
        return Status::Ok;
    }

    std::string mLog;
};

TEST(MTextSink, WhatItWritesReadsBackAsTheSameTextInTheSameFontColourAndHeight) {
    const StRange cases[] = {
        LR"(\C1;\H2;abc)",
        LR"({\C1;\fArial|b1;a}b)",
        L"a\\Pb\\Nc\nd",
        LR"(\\P\{x\}\\)",
        L"%{}%c%{}<F>%%%{}%p%%{}<F>%",
        LR"(\Ftxt|c3;a\Fsimplex;b)",
        LR"(\H2x;a\H0.5x;b)",
        L"\\U+D800\\U+DFFF\\U+000A\\U+000Dx\r\\P",
        LR"(\H1e30;\H1e30x;a)",
        LR"({{\C3;a}\H2;b}c)",
    };
    const auto writer = MText().CreateSink();
    TextEnvironment environment(writer.get());
    StyledCharacters original, written;
    for (const StRange markup : cases) {
        testing::internal::CaptureStdout();
        MText().CreateParser()->Parse(markup, environment);
        const std::string output = testing::internal::GetCapturedStdout();
        const std::string expected = original.Parse(markup);
        // Without this, two markups that both fail would compare as equal.
        ASSERT_NE(expected, "malformed");
        EXPECT_EQ(written.Parse(QEL::Objects::FromUTF8(output)), expected) << output;
    }
}

TEST(TextEnvironment, HoldsWhatItIsGivenAndAStartingStyle) {
    RecordingSink sink, other;
    EmptyStyleTable styles;
    TextAmbient ambient;
    const Color canvas = 0xFF102030;
    TextEnvironment environment(&sink, &styles, canvas, &ambient);
    EXPECT_TRUE(environment.AmbientStyle().Description().empty());
    EXPECT_EQ(environment.Sink(), &sink);
    EXPECT_EQ(environment.StyleDictionary(), &styles);
    EXPECT_EQ(environment.References(), nullptr);
    EXPECT_EQ(environment.CanvasColor(), canvas);
    EXPECT_EQ(environment.GetTextAmbient(), &ambient);
    EXPECT_EQ(environment.ConsumeState(), 0);
    EXPECT_THAT(ambient.mValues, testing::Each(0));
    EXPECT_THAT(ambient.mPointers, testing::Each(nullptr));

    EXPECT_EQ(environment.SetSink(&other), Status::Ok);
    EXPECT_EQ(environment.SetTextAmbient(nullptr), Status::Ok);
    environment.ConsumeState(3);
    EXPECT_EQ(environment.Sink(), &other);
    EXPECT_EQ(environment.GetTextAmbient(), nullptr);
    EXPECT_EQ(environment.ConsumeState(), 3);

    // The outermost run of a parse starts from the ambient style.
    EXPECT_EQ(environment.UpdateAmbientStyle(UnderlineStyleParticle(TextLine::Single)), Status::Ok);
    // A second particle of the same kind takes the place of the first, which the status reports;
    // italics are a new kind and give Ok.
    EXPECT_EQ(environment.UpdateAmbientStyle(UnderlineStyleParticle(TextLine::None)), Status::Replaced);
    EXPECT_EQ(environment.UpdateAmbientStyle(ItalicStyleParticle(true)), Status::Ok);
    EXPECT_EQ(MText().CreateParser()->Parse(L"a", environment), Status::Ok);
    EXPECT_EQ(other.mLog, "[a]");
    EXPECT_EQ(other.mStyle.Find<ItalicStyleParticle>(), std::optional(true));
}

TEST(DciColorTable, FindsExactAndNearestEntries) {
    EXPECT_EQ(DciColorTable::RgbToDci(0xFF0000), 1);
    EXPECT_EQ(DciColorTable::RgbToDci(0x123456), -1);
    EXPECT_EQ(DciColorTable::RgbToNearestDci(0xFFBC2F01), 22);
}

} // namespace
} // namespace RichText::ZOKA
