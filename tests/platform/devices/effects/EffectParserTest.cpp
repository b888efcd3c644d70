/*
 * Feeds short effect texts to ParseEffect and compares the description it gives or the error it
 * reports, without a device or files on disk. Parse is the shared way in: it names the text
 * main.fx and serves includes from a small map in memory. UniformNames puts kTail behind a text
 * and boils the result down to one string, the uniforms' names in order or the error. The last
 * test damages a valid effect at random and asks for exactly one of the two outcomes.
 */
#include <qel/platform/devices/effects/format/EffectParser.h>

#include <gmock/gmock.h>

#include <map>
#include <random>

namespace QEL::Devices {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The leading line break ends a directive or line comment with which the text before it may close.
const std::string kTail = "\nvertex V {} pixel P {} technique T { pass P0 { vertex = V; pixel = P; } }";

EffectParseResult Parse(const std::string& text, const std::vector<ShaderMacro>& macros = {}) {
    const std::map<std::string, std::string, std::less<>> files{
        {"a.fxh", "#include <b.fxh>\nuniform int a;"},
        {"b.fxh", "#include \"a.fxh\"\nuniform int b;"},
        {"bad.fxh", "\n\nuniform what x;"},
    };
    return ParseEffect({"main.fx", text}, macros, [&](std::string_view name, std::string_view) {
        const auto found = files.find(name);
        return found == files.end() ? std::nullopt : std::optional(EffectText{found->first, found->second});
    });
}

std::string UniformNames(const std::string& text, const std::vector<ShaderMacro>& macros = {}) {
    const EffectParseResult result = Parse(text + kTail, macros);
    if (!result.mEffect) return result.mError;

    std::string names;
    for (const Declaration& uniform : result.mEffect->mUniforms)
        names += uniform.mName;
    return names;
}

const std::string kRichEffect = R"(
    #define TAPS 2 // per side
    uniform vec3 tint : Color <UIName = "Tint"; UIMin = -1.5>= vec3(0.5f);
    uniform vec2 taps[TAPS * 2 - 1] = {vec2(1, -2), vec2(3), vec2(.5, 1e1)};
    uniform mat4 scale = mat4(2);
    attribute vec2 uv : TEXCOORD3;
    vertex V { void main() { /* } */ { } } // }
    }
    pixel P { } geometry G { }
    technique A { pass P0 { pixel = P; vertex = V; } }
    technique B <Transparent = true> { pass P0 { vertex = V; pixel = P; } pass P1 { vertex = V; geometry = G; pixel = P; } }
)";

TEST(EffectParser, ReadsDeclarationsShadersAndTechniques) {
    const EffectParseResult result = Parse(kRichEffect);
    ASSERT_TRUE(result.mEffect) << result.mError;
    const EffectDescription& effect = *result.mEffect;

    EXPECT_EQ(effect.mUniforms[0].mSemantic, "Color");
    EXPECT_EQ(effect.mUniforms[0].Text("UIName"), "Tint");
    EXPECT_EQ(effect.mUniforms[0].Number("UIMin"), -1.5);
    EXPECT_THAT(effect.mUniforms[0].mDefault, ElementsAre(0.5, 0.5, 0.5));
    // TAPS * 2 - 1 gives 3 elements of two numbers; vec2(3) fills both of its own, hence 3, 3.
    EXPECT_THAT(effect.mUniforms[1].mDefault, ElementsAre(1, -2, 3, 3, 0.5, 10));
    EXPECT_THAT(effect.mUniforms[2].mDefault, ElementsAre(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2));
    EXPECT_EQ(effect.mAttributes[0].mSlot, 11);
    // The body is kept verbatim, and braces inside its comments do not count toward its end.
    EXPECT_EQ(effect.mShaders[0].mCode.mText, " void main() { /* } */ { } } // }\n    ");

    EXPECT_EQ(effect.FindTechnique("")->mName, "A");
    EXPECT_TRUE(effect.FindTechnique("B")->HasFlag("Transparent"));
    // Shaders are numbered in the order of the text, across the stages: V is 0, P is 1, G is 2.
    EXPECT_EQ(effect.FindTechnique("B")->mPasses[1].mGeometry, 2u);
    EXPECT_EQ(effect.FindTechnique("C"), nullptr);
}

TEST(EffectParser, ConditionsChooseDeclarations) {
    const std::string text = R"(
        #if N > 2 && !defined(OFF)
            uniform int a;
            #ifdef INNER
                uniform int b;
            #else
                uniform int c;
            #endif
        #elif N == 1 + 1
            uniform int d;
        #else
            #if 1 / 0
                not ' even " tokens
            #endif
        #endif
        uniform int z;)";
    EXPECT_EQ(UniformNames(text, {{"N", "3"}}), "acz");
    // N refers to M before M is defined, so macros expand where they are used: M * 2 gives 4,
    // which is above 2.
    EXPECT_EQ(UniformNames(text, {{"N", "M * 2"}, {"M", "2"}, {"INNER", ""}}), "abz");
    // The later definition wins: N is 2, so the first condition fails and 2 == 1 + 1 chooses d.
    EXPECT_EQ(UniformNames(text, {{"N", "3"}, {"N", "2"}}), "dz");
    // With OFF defined both conditions fail and the last branch is read, where 1 / 0 is evaluated
    // at last. In the cases above that branch is skipped, and neither the division nor the stray
    // quotes may raise an error.
    EXPECT_EQ(UniformNames(text, {{"N", "3"}, {"OFF", ""}}), "main.fx:12: division by zero");
}

TEST(EffectParser, AFileIsIncludedOnceEvenInACycle) {
    // Reading a.fxh leads to b.fxh, whose include of a.fxh is passed over. So b is declared first,
    // then a, and the second include of the main text adds nothing.
    EXPECT_EQ(UniformNames("#include \"a.fxh\"\n#include \"b.fxh\"\nuniform int c;"), "bac");
}

TEST(EffectParser, ErrorsNameFileAndLine) {
    const std::tuple<std::string, const char*, const char*> cases[] = {
        {"\n#include \"bad.fxh\"", "bad.fxh:3:", "expected a type"},
        {"\n#include \"none.fxh\"", "main.fx:2:", "none.fxh"},
        {"uniform int a;\nuniform float a;", "main.fx:2:", "declared twice"},
        {"uniform vec3 a = vec3(1, 2);", "main.fx:1:", "expected ','"},
        {"uniform float a[2000000000];", "main.fx:1:", "out of range"},
        {"uniform float a = 1e99;", "main.fx:1:", "out of range"},
        {"attribute vec2 uv : TEXCOORD8;", "main.fx:1:", "unknown semantic"},
        {"\n/* open", "main.fx:2:", "not closed"},
        {"code {\n {", "main.fx:1:", "not closed"},
        {"#ifdef X", "main.fx:1:", "#endif is missing"},
        {"#endif", "main.fx:1:", "without #if"},
        {"#define A A\n#if A\n#endif", "main.fx:2:", "too complex"},
        {"#if " + std::string(100000, '('), "main.fx:1:", "too complex"},
        {"#if 2000000000 * 2000000000\n#endif", "main.fx:1:", "too large"},
        {"pixel Q {}\ntechnique U { pass P0 { vertex = Q; } }", "main.fx:2:", "a shader of that stage"},
        {"pixel Q {}\ntechnique U { pass P0 { pixel = Q; } }", "main.fx:2:", "needs a vertex"},
    };
    // For an unclosed comment, block or #ifdef the expected place is the line where it opens, not
    // the end of the text.
    for (const auto& [text, place, message] : cases)
        EXPECT_THAT(Parse(text + kTail).mError, AllOf(StartsWith(place), HasSubstr(message)));
    EXPECT_THAT(Parse("").mError, HasSubstr("no technique"));
}

TEST(EffectParser, DamagedTextGivesAnEffectOrAnError) {
    std::mt19937 random(1);
    for (size_t round = 0; round < 2000; ++round) {
        // Odd rounds also cut the text short. The + 1 keeps at least one character, since the
        // edits below take a remainder by text.size().
        std::string text = kRichEffect.substr(0, round % 2 ? random() % kRichEffect.size() + 1 : std::string::npos);
        for (int edit = 0; edit < 3; ++edit) {
            const char copied = kRichEffect[random() % kRichEffect.size()];
            text[random() % text.size()] = edit > 0 ? copied : static_cast<char>(random());
        }

        const EffectParseResult result = Parse(text);
        // Two flags that must differ: an effect or an error, not both and not neither.
        EXPECT_NE(result.mEffect.has_value(), result.mError.starts_with("main.fx:"));
    }
}

} // namespace
} // namespace QEL::Devices
