/*
 * Runs short scripts of effect commands and judges them by the colour of one pixel. The test
 * shader turns its macros, uniforms and texture into distinct colours, so the pixel tells which
 * variant was loaded and which values reached it. Each script sets an override effect, and a
 * helper then adds the drawing of a quad and the release of that effect. Failing commands are
 * checked by their error message instead.
 */
#include <support/ScriptTest.h>

#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/fragments/shading/FragmentCompiler.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <support/Pictures.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using namespace testing;

// Red comes from RED, green and blue from size / 128, with tint added to all three, and CLIPPING
// forces blue to 1. Unset uniforms give black. The default for RED applies only if it is not yet
// defined, so a definition put in front of this text wins.
constexpr std::string_view kTint = R"(
#include "qel/ScreenQuad.fxh"
#ifndef RED
#define RED 0
#endif
uniform vec3 tint;
uniform vec2 size;
uniform sampler2D image;
pixel Tint { void main() {
    color = vec4(tint + vec3(RED, size / 128), 1);
#ifdef CLIPPING
    color.b = 1;
#endif
} }
pixel Sample { void main() { color = texture(image, vUV); } }
technique Plain { pass P { vertex = Place; pixel = Tint; } }
technique Textured { pass P { vertex = Place; pixel = Sample; } }
)";

class EffectCommands : public ScriptTest {
protected:
    EffectCommands() { Files().Write("tint.fx", kTint); }

    /// The colour of a quad drawn after the script.
    vec4f ColorAfter(const AutoPtr<ScriptFragment>& script) {
        // Extends the caller's script in place, and that script must leave an override effect for
        // the quad. Target 0 is set back to the final one, so the script may draw elsewhere first.
        script->AddCommand(L"SetTarget", L"0", L"@final");
        script->AddCommand(L"Render", L"Quad");
        script->AddCommand(L"RestoreOverrideEffect");
        EXPECT_TRUE(Run(script)) << ErrorMessage();
        EXPECT_EQ(Context().OverrideEffect(), nullptr);
        return Pixel(5, 5);
    }

    void WriteImage(const char* name, const vec4f& color) {
        // Write creates an empty file and returns its path, which SavePNG then fills.
        ASSERT_TRUE(Sys::ImageHandler().SavePNG(FilledImage(2, 2, color), Files().Write(name, "")));
    }
};

TEST_F(EffectCommands, MacrosTechniquesAndClippingEachLoadAVariant) {
    EXPECT_THAT(ColorAfter(ScriptOf({"SetEffect||tint.fx"})), IsColor(kBlack));
    // The macro list accepts spaces around the equals sign and a name without a value. Below, a
    // value that names a variable is replaced by what the variable holds.
    EXPECT_THAT(ColorAfter(ScriptOf({"SetEffect||tint.fx||RED = 1, OTHER"})), IsColor(kRed));
    EXPECT_THAT(ColorAfter(ScriptOf({"Declare|half|float|0.5", "SetEffect||tint.fx||RED=half"})),
                IsColor({0.5f, 0, 0, 1}));
    EXPECT_THAT(ColorAfter(ScriptOf({"Declare|no|bool|false", "SetEffect||tint.fx||RED=no"})), IsColor(kBlack));
    // The name from a text, the value from an integer, a text, or the sample count of a target.
    for (const auto& [value, definition] :
         {std::pair{"Declare|v|int|1", "n=v"}, {"Declare|v|string|1", "n=v"}, {"Declare|v|int|0", "n=@final"}})
        EXPECT_THAT(
            ColorAfter(ScriptOf({value, "Declare|n|string|RED", std::string("SetEffect||tint.fx||") + definition})),
            IsColor(kRed))
            << value << " " << definition;

    WriteImage("green.png", kGreen);
    // Plain does not read the image, yet setting its texture must not fail.
    for (const auto& [technique, color] : {std::pair{"Plain", kBlack}, {"Textured", kGreen}})
        EXPECT_THAT(ColorAfter(ScriptOf(
                        {std::string("SetEffect|e|tint.fx|") + technique, "SetTexture|e|image|PointClamp|green.png"})),
                    IsColor(color))
            << technique;

    // The planes stay on the context, so a later tint.fx in this test would also turn blue. The
    // stock effect still draws white under them.
    Context().ClippingPlanes(new XPlaneSet<float>{{1, 0, 0, 0}});
    EXPECT_THAT(ColorAfter(ScriptOf({"SetEffect||tint.fx"})), IsColor(kBlue));
    EXPECT_THAT(ColorAfter(ScriptOf({"SetEffect||Stock_Solid"})), IsColor(kWhite));
}

TEST_F(EffectCommands, ValuesComeFromTextsVariablesAndConnections) {
    // The expected 0.5 means a final target of 64 by 64, as 64 / 128 = 0.5. A call without a value
    // and one for another device both leave tint alone. The bare SetEffect drops the override, and
    // naming tint.fx again brings back the instance with its values.
    EXPECT_THAT(
        ColorAfter(ScriptOf({"SetEffect||tint.fx", "SetEffectParameter|tint.fx|tint|1,0,0",
                             "SetEffectParameter|tint.fx|size|@final", "SetEffectParameter|tint.fx|tint",
                             "SetEffectParameter|tint.fx|tint|0,0,0|OtherDevice", "SetEffect", "SetEffect|tint.fx"})),
        IsColor({1, 0.5f, 0.5f, 1}));

    const auto script = ScriptOf({"SetEffect|e|tint.fx"});
    script->AddInput("color"_id, EParameterType::Color)->AsFloat3({0, 1, 0});
    // Green shows that this connection takes effect, and that the three after it neither change
    // tint nor stop the script.
    script->AddEffectInstanceParameter(L"color", L"tint", L"");
    script->AddEffectInstanceParameter(L"viewport", L"tint", nullptr);
    script->AddEffectInstanceParameter(L"viewport", L"missing", L"another");
    script->AddEffectInstanceParameter(L"missing", L"tint", L"e");
    EXPECT_THAT(ColorAfter(script), IsColor(kGreen));

    for (const char* line : {"SetEffectParameter|e|missing|1", "SetEffectParameter|e|tint|@viewport"}) {
        EXPECT_FALSE(RunLines({"SetEffect|e|tint.fx", line}));
        EXPECT_EQ(ErrorMessage(), "Missing parameter.");
    }
    // A text that cannot be read as three floats does not stop the script; it is only reported
    // among the errors.
    EXPECT_TRUE(RunLines({"SetEffect|e|tint.fx", "SetEffectParameter|e|tint|red"}));
    EXPECT_THAT(TakeErrors(), ElementsAre("bad float3"));
}

TEST_F(EffectCommands, ImagesAndTargetsBindAsTextures) {
    WriteImage("green.png", kGreen);
    EXPECT_THAT(ColorAfter(ScriptOf({"SetEffect|e|tint.fx|Textured", "SetTexture|e|image|PointClamp|green.png"})),
                IsColor(kGreen));
    // The target is cleared to blue and then read as a texture. By the time the quad is drawn,
    // target 0 is the final one again, so t is not read while being written.
    EXPECT_THAT(ColorAfter(ScriptOf({"AcquireTarget|t|@final", "SetTarget|0|t", "Clear|0,0,1,1",
                                     "SetEffect|e|tint.fx|Textured", "SetTexture|e|image|LinearClamp|t"})),
                IsColor(kBlue));

    EXPECT_FALSE(RunLines({"SetEffect|e|tint.fx", "SetTexture|e|image||gone.png"}));
    EXPECT_EQ(ErrorMessage(), "Fail to acquire the texture.");
}

TEST_F(EffectCommands, APackageSuppliesItsOwnFilesCompiledFirst) {
    const auto packaged = [&](const std::vector<std::string>& lines) {
        const auto script = ScriptOf(lines, AFragment::CreationType::Package);
        script->ShaderFolder(Intern(Files().Path("Shader/")));
        script->TextureFolder(Intern(Files().Path("Texture/")));
        return script;
    };
    Files().Write("Shader/VirtualDeviceGL/aGL.cgfx", kTint);
    Files().Write("Shader/VirtualDeviceDx10/aGL.cgfx", "broken");
    Files().Write("Shader/VirtualDeviceDx10/aGL.cgfxo", "#define RED 1\n" + std::string(kTint));
    WriteImage("Texture/blue.png", kBlue);

    // The bare name a leads to aGL.cgfx in the GL folder. The image's own folder is dropped in
    // favour of the package's texture folder.
    const auto script = packaged({"SetEffect|e|a|Textured", "SetTexture|e|image||elsewhere\\blue.png"});
    EXPECT_THAT(ColorAfter(script), IsColor(kBlue));
    EXPECT_EQ(script->GetResourceFiles().size(), 2u);

    // This device kind reads the Dx10 folder, where the .cgfxo is preferred: its RED of 1 shows,
    // while the source beside it would not compile.
    Device().KindName("VirtualDeviceDx11"_id);
    EXPECT_THAT(ColorAfter(packaged({"SetEffect|e|a"})), IsColor(kRed));

    // With the flag off, a script outside a package takes the .fxo as well, and 0.5 tells it from
    // tint.fx.
    const ScopedValue<bool> indirect(gDoLoadEffects, false);
    Files().Write("tint.fxo", "#define RED 0.5\n" + std::string(kTint));
    EXPECT_THAT(ColorAfter(ScriptOf({"SetEffect|e|tint.fx"})), IsColor({0.5f, 0, 0, 1}));
}

TEST_F(EffectCommands, AFragmentGeneratesAnEffect) {
    // Must come before the run, which asks for a fragment by name.
    CreateBaseShaderFragments();
    const auto script = ScriptOf({"SetFragmentEffect|e|@drawAgents"});
    script->Input("drawAgents"_id)->AsString(L"blinnDistantLight");
    ASSERT_TRUE(Run(script));
    EXPECT_EQ(Context().OverrideEffect()->Effect()->Name(), "blinnDistantLight"_id);

    // Nothing has released the first run's effect, so the second run starts with it still set. An
    // empty input must clear both the override and the variable e.
    script->Input("drawAgents"_id)->ClearValue();
    ASSERT_TRUE(Run(script));
    EXPECT_EQ(Context().OverrideEffect(), nullptr);
    EXPECT_FALSE(script->Locals()["e"_id]->HasValue());
}

} // namespace
} // namespace QEL::Testing
