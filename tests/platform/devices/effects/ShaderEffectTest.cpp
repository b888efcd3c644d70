/*
 * Draws small GLSL effects on a test device and reads pixels back, so that a value, a macro or a
 * sampler is judged by what arrives in the picture. Filling builds an effect around one colour
 * expression, InstanceOf loads it, and Shade draws the backdrop with an instance and returns the
 * colour at the origin. Between draws the tests change values, camera or programs, and TakeErrors
 * hands over and empties what was reported meanwhile. GrayEffect stands for effects that delegate
 * to nested ones, and the last test draws from several device clones at once.
 */
#include <qel/platform/devices/device/resources/ShaderProgram.h>
#include <qel/platform/devices/effects/SpecializedEffectTable.h>
#include <qel/platform/devices/images/ImageHandler.h>
#include <qel/platform/devices/parameters/AParameterSet.h>
#include <qel/platform/devices/system/FileHandler.h>
#include <qel/platform/devices/system/Sys.h>

#include <support/Cameras.h>
#include <support/EffectTest.h>
#include <support/RunOnThreads.h>
#include <support/TemporaryFolder.h>

namespace QEL::Testing {
namespace {

using namespace Devices;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// An effect that fills with the value of a GLSL expression, which stands in line 4.
std::string Filling(const std::string& expression, const std::string& declarations = {}) {
    return "attribute vec3 position : POSITION; output vec4 color : COLOR0;\n"
           "vertex V { void main() { gl_Position = qelProject(position); } }\n"
           "pixel P { void main() {\n"
           "    color = " +
           expression +
           "; } }\n"
           "technique Main { pass P0 { vertex = V; pixel = P; } }\n" +
           declarations;
}

class ShaderEffects : public EffectTest {
protected:
    // Gives null when the text does not load.
    AutoPtr<EffectInstance> InstanceOf(const std::string& text) {
        const auto effect = Device().Effects().AcquireFromText(text);
        return effect ? effect->NewInstance() : nullptr;
    }

    vec4f Shade(const AutoPtr<EffectInstance>& instance) {
        Draw(Backdrop(), instance);
        return ColorAt(0, 0);
    }
};

TEST_F(ShaderEffects, ValuesOfEveryTypeReachTheShaderOrElseTheirDefaults) {
    const auto instance =
        InstanceOf(Filling("vec4(gTint.g, gTaps[1].y, gOn ? 0.2 * gCount : 0.0, (vec4(0, 0, 0, 1) * gMove).x)", R"(
        uniform vec3 gTint <UIName = "Tint"; UIWidget = "Color"> = vec3(0.2);
        uniform vec2 gTaps[2] = {vec2(0), vec2(0.4)};
        uniform bool gOn = true;
        uniform int gCount = 3;
        uniform mat4 gMove = mat4(1);
        uniform mat4 gBound : World;)"));
    ASSERT_TRUE(instance);
    // gBound takes its value from the context through its semantic and is no parameter: six
    // uniforms, five parameters.
    const AParameterSet& parameters = *instance->Effect()->Parameters();
    EXPECT_EQ(parameters.Count(), 5);
    // UIName becomes the parameter's public name, while the uniform's own name still finds it as
    // the internal one.
    EXPECT_EQ(parameters["Tint"_id]->Type(), EParameterType::Color);
    EXPECT_EQ(parameters.IndexOfInternalName("gTint"_id), 0);
    // From the defaults: 0.2, then 0.4, then 0.2 * 3 = 0.6, and 0 because the identity moves
    // nothing.
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.2f, 0.4f, 0.6f, 0)));

    ParameterValues& values = instance->Values();
    values.AsFloat3(0, {0, 1, 0});
    // gTaps holds four floats, so the three nines must be dropped. The fourth float, 0.8, is
    // gTaps[1].y.
    values.AsFloatArray(1, std::vector<float>{0, 0, 0, 0.8f, 9, 9, 9});
    // A parameter of another name may supply the value, as long as its type fits the slot.
    EXPECT_TRUE(values.CopyValue(3, AParameter("x"_id, 1)));
    // The shader multiplies vectors from the left, so the translation lies in the last row and
    // vec4(0, 0, 0, 1) * gMove yields x = 0.6.
    values.AsMatrix(instance->IndexOf("gMove"_id), mat4f::Translation({0.6f, 0, 0}));
    EXPECT_THAT(Shade(instance), IsColor(vec4f(1, 0.8f, 0.2f, 0.6f)));
    // Values belong to the instance: a new one of the same effect starts from the defaults again.
    EXPECT_THAT(Shade(instance->Effect()->NewInstance()), IsColor(vec4f(0.2f, 0.4f, 0.6f, 0)));
}

TEST_F(ShaderEffects, AnArrayOfMatricesReachesTheShaderByRows) {
    const auto instance = InstanceOf(Filling("vec4(0, 0, 1, 0) * gRows[1] + vec4(0, 1, 0, 0) * gRows[0]", R"(
        uniform mat4 gRows[2] = {mat4(1), mat4(1)};)"));
    ASSERT_TRUE(instance);
    // Two matrices of 16 floats, row after row. Row 1 of the first starts at 4, row 2 of the
    // second at 16 + 2 * 4 = 24. The unit vectors in the shader pick just these rows, so each
    // channel is 0.2 plus 0.1 times its column.
    std::vector<float> rows(32);
    for (int column = 0; column < 4; ++column) {
        rows[4 + column] = 0.1f * float(column);
        rows[16 + 2 * 4 + column] = 0.2f;
    }
    instance->Values().AsFloatArray(0, rows);
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.2f, 0.3f, 0.4f, 0.5f)));
}

TEST_F(ShaderEffects, IntegerVectorsReachTheShaderAsSet) {
    // The channels read the last component of each vector and the first of gC, so a vector that
    // arrives short or shifted shows: 2, 3, 4 and 1, times 0.1.
    const auto instance = InstanceOf(Filling("0.1 * vec4(gA.y, gB.z, gC.w, gC.x)", R"(
        uniform ivec2 gA = ivec2(1, 2);
        uniform ivec3 gB = ivec3(1, 2, 3);
        uniform ivec4 gC = ivec4(1, 2, 3, 4);)"));
    ASSERT_TRUE(instance);
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.2f, 0.3f, 0.4f, 0.1f)));

    ParameterValues& values = instance->Values();
    values.AsIntArray(instance->IndexOf("gA"_id), std::vector{5, 6});
    values.AsIntArray(instance->IndexOf("gB"_id), std::vector{0, 0, 8});
    values.AsIntArray(instance->IndexOf("gC"_id), std::vector{7, 0, 0, 9});
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.6f, 0.8f, 0.9f, 0.7f)));
}

TEST_F(ShaderEffects, DerivedMatricesTimeAndPlaneCountAgreeWithTheContext) {
    // Each channel is 1 when a derived matrix agrees with the ones it comes from.
    const auto instance = InstanceOf(Filling("vec4(float(Near(p * gW * transpose(gWIT), p)),"
                                             "     float(Near(p * gWV, p * gW * gV) && Near(p * gVP * gVPI, p)),"
                                             "     gTime, 0.125 * float(gPlanes))",
                                             R"(
        uniform mat4 gW : World;
        uniform mat4 gWIT : WorldInverseTranspose;
        uniform mat4 gV : View;
        uniform mat4 gWV : WorldView;
        uniform mat4 gVP : ViewProjection;
        uniform mat4 gVPI : ViewProjectionInverse;
        uniform float gTime : Time;
        uniform int gPlanes : ClippingPlaneCount;
        code {
        const vec4 p = vec4(3, -7, 11, 1);
        bool Near(vec4 a, vec4 b) { return distance(a / a.w, b / b.w) < 1e-3 * length(b / b.w); }
        })"));
    ASSERT_TRUE(instance);
    Context().Time(0.25);
    // Two of the three planes stay enabled, so gPlanes is 2 and the last channel 0.125 * 2 = 0.25.
    // The offsets of 100 keep the planes clear of the pixel that is read.
    const auto planes = AutoPtr(new XPlaneSet<float>{{0, 0, 1, 100}, {1, 0, 0, 100}, {0, 1, 0, 100}});
    planes->Enable(1, false);
    Context().ClippingPlanes(planes.Get());

    // The uneven scale makes the inverse transpose differ from the matrix itself, and the
    // translation makes the order of the products matter. transpose(gWIT) is the inverse of gW, so
    // multiplying by both returns p.
    const mat4f world =
        mat4f::Scaling({2, 3, 0.5f}) * mat4f::Rotation(vec3f(1, 1, 1), 0.7f) * mat4f::Translation({0.5f, -1, 4});
    Draw(Backdrop(), instance, world);
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(1, 1, 0.25f, 0.25f)));
}

TEST_F(ShaderEffects, AValueOfEachDrawReachesTheShaderEvenWhereOnlyAPartOfItIsRead) {
    // Both come in the one array of the values of a draw; the shader reads all of the first and one row of the
    // second, so that the driver may drop the array's last vectors.
    const auto instance =
        InstanceOf(Filling("vec4(equal(vec4(1, 0, 0, 0) * gPlace, vec4(1, 0, 0, 0) * qelWorldViewProjection))",
                           "uniform mat4 gPlace : WorldViewProjection;"));
    ASSERT_TRUE(instance);
    EXPECT_THAT(Shade(instance), IsColor(vec4f(1, 1, 1, 1)));
    const auto& uniforms = Device().CurrentProgram()->Desc().uniforms;
    // A slot among the values of a draw belongs to these two names and to no other uniform of the
    // program.
    EXPECT_TRUE(std::ranges::all_of(uniforms, [](const UniformDesc& uniform) {
        return (uniform.perDrawSlot >= 0) == (uniform.name == "gPlace" || uniform.name == "qelWorldViewProjection");
    }));

    // Another placement between two draws reaches both.
    Draw(Backdrop(), instance, mat4f::Scaling({0.5f, 2, 1}));
    // Had one of the two matrices kept the old placement, the halved x scale would make their
    // first rows differ and the first channel 0.
    EXPECT_THAT(ColorAt(0, 0), IsColor(vec4f(1, 1, 1, 1)));
}

TEST_F(ShaderEffects, AUniformOfTheViewFollowsTheViewAndWhatWasSetBetweenDraws) {
    // abs leaves the sign of the direction out of the comparison.
    const auto instance = InstanceOf(Filling("vec4(abs(gDirection), 1)", "uniform vec3 gDirection : ViewDirection;"));
    ASSERT_TRUE(instance);
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0, 0, 1, 1)));

    // From (6, 0, -8) toward the origin leads (-6, 0, 8), a vector of length 10, hence 0.6 and
    // 0.8.
    OrthoCamera(kSize, kSize, {.eye = {6, 0, -8}})->Activate(Context());
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.6f, 0, 0.8f, 1)));

    // The same program, with its values changed behind the effect's back.
    const auto& program = Device().CurrentProgram();
    ASSERT_TRUE(program);
    const auto& uniforms = program->Desc().uniforms;
    const auto direction = std::ranges::find(uniforms, "gDirection", &UniformDesc::name);
    // The iterator is turned into an index below, so it must not be the end.
    ASSERT_NE(direction, uniforms.end());
    const vec3f zero;
    // Writes to the program directly, past the effect. The next draw has to send the direction
    // again although neither the camera nor the instance has changed since.
    Device().SetUniform(direction - uniforms.begin(), &zero, sizeof zero);
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.6f, 0, 0.8f, 1)));

    // Another program between two draws.
    EXPECT_THAT(Shade(InstanceOf(Filling("vec4(0.5)"))), IsColor(vec4f(0.5f, 0.5f, 0.5f, 0.5f)));
    // The camera has not moved since this instance was last drawn, yet its direction must hold
    // after the switch of programs.
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.6f, 0, 0.8f, 1)));
}

TEST_F(ShaderEffects, SlotsRefuseOtherTypesAndKeepTheirOwnMarks) {
    const auto solid = New<SolidEffectInstance>(StockEffectNames::Solid());
    // Taken before a value is set, as the reference for ValueEquals.
    const auto original = solid->Clone();
    ParameterValues& values = solid->Values();
    const int color = solid->IndexOf("Color"_id);
    const int opacity = solid->IndexOf("Opacity"_id);

    values.ClearDirty();
    // Six attempts that must change nothing and mark nothing: three values of the wrong type for
    // their slot, two indices just outside 0 to Count() - 1, and a copy of a single float into the
    // colour.
    values.AsFloat4(color, {});
    values.AsInt(opacity, 7);
    values.AsTexture(color, Make<TextureInstance>().Get());
    values.AsFloat(-1, 0);
    values.AsFloat(values.Count(), 0);
    EXPECT_FALSE(values.CopyValue(color, AParameter("x"_id, 0.5f)));
    EXPECT_FALSE(values.IsDirty());
    EXPECT_TRUE(solid->ValueEquals(*original));

    solid->Opacity(0.5f);
    // Setting one value marks its own slot; the colour stays unmarked and without a value.
    EXPECT_TRUE(values.IsDirty(opacity) && values.HasValue(opacity));
    EXPECT_FALSE(values.IsDirty(color) || values.HasValue(color));
    EXPECT_FALSE(solid->ValueEquals(*original));
    EXPECT_TRUE(solid->ValueEquals(*solid->Clone()));
}

TEST_F(ShaderEffects, ErrorsAreReportedWithFileAndLineAndTheDeviceGoesOn) {
    const TemporaryFolder folder;
    folder.Write("helper.fxh", "\n\ncode { float f() {\n return nowhere; } }");
    const std::pair<std::string, std::string> cases[] = {
        {Filling("nonsense"), "bad.fx:4"},
        {Filling("vec4(f())", "#include \"helper.fxh\""), "helper.fxh:4"},
        {Filling("vec4(1)", "uniform vec5 x;"), "bad.fx:6"},
        {Filling("vec4(1)", "\nuniform float x : World;"), "bad.fx:7"},
    };
    for (const auto& [text, place] : cases) {
        // The same path is written anew for each case. An outcome remembered for the path would
        // hide the later errors, so a failed load must not be kept.
        EXPECT_FALSE(Device().Effects().Acquire(Intern(folder.Write("bad.fx", text)), nullptr, {}));
        // Exactly one error for each case; taking it leaves the list empty for the next.
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr(place)));
    }
    EXPECT_THAT(Shade(Solid({1, 0, 0})), IsColor(vec4f(1, 0, 0, 1)));
}

TEST_F(ShaderEffects, AVariantThatFailsIsReportedOnceAndDrawsNothing) {
    // b has no default and starts as false, so the variant without BROKEN loads. Defining the
    // macro lets the lone "!" through, which GLSL cannot accept there.
    const auto instance =
        InstanceOf(Filling("vec4(1)\n#ifdef BROKEN\n!\n#endif\n", R"(uniform bool b <Macro = "BROKEN">;)"));
    instance->Values().AsBool(0, true);
    Shade(instance);
    // The failure must be remembered: this second draw reports nothing new, and the picture keeps
    // its background.
    EXPECT_THAT(Shade(instance), IsColor(kBlack));
    EXPECT_EQ(TakeErrors().size(), 1u);

    // One variant's failure does not spoil the others, so going back to the old value draws again.
    instance->Values().AsBool(0, false);
    EXPECT_THAT(Shade(instance), IsColor(vec4f(1, 1, 1, 1)));
}

TEST_F(ShaderEffects, AMacroIsDefinedWhileItsParameterDiffersFromTheDefault) {
    const auto instance = InstanceOf(Filling("vec4(level, 0, 0, 1)\n#ifdef DIMMED\n* 0.5\n#endif\n",
                                             R"(uniform float level <Macro = "DIMMED"> = 1;)"));
    // 0 differs from the default of 1 just as 0.5 does, so DIMMED is defined for both and halves
    // alpha too: 0.5 gives 0.5 * 0.5 = 0.25 in red. The last case returns to the default and must
    // drop the macro again.
    const std::pair<float, vec4f> cases[] = {
        {1.0f, {1, 0, 0, 1}}, {0.5f, {0.25f, 0, 0, 0.5f}}, {0.0f, {0, 0, 0, 0.5f}}, {1.0f, {1, 0, 0, 1}}};
    EXPECT_THAT(Shade(instance), IsColor(vec4f(1, 0, 0, 1)));
    for (const auto& [level, color] : cases) {
        instance->Values().AsFloat(0, level);
        EXPECT_THAT(Shade(instance), IsColor(color)) << level;
    }
}

TEST_F(ShaderEffects, AnEffectCompiledAheadTakesValuesAtOnceAndReportsAFailureAtItsFirstDraw) {
    // Loading ahead succeeds even for a shader that cannot be compiled, as long as the effect's
    // text can be read. No error may show up at this point.
    const auto loadAhead = [&](const std::string& text) {
        const auto effect = Make<ShaderEffect>(Device());
        EXPECT_TRUE(effect->Load(text, "ahead.fx", {}, {}, ShaderEffect::ECompile::Ahead));
        EXPECT_THAT(TakeErrors(), ::testing::IsEmpty());
        return effect;
    };

    const std::string tinted = Filling("tint", "uniform vec4 tint = vec4(1, 0, 0, 1);");
    const auto good = loadAhead(tinted);
    const auto instance = good->NewInstance();
    // The default can be read before the first draw, and a value set now must reach that draw.
    EXPECT_EQ(instance->Values().AsFloat4(0), vec4f(1, 0, 0, 1));
    instance->Values().AsFloat4(0, {0, 1, 0, 1});
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0, 1, 0, 1)));
    EXPECT_THAT(Shade(InstanceOf(tinted)), IsColor(vec4f(1, 0, 0, 1)));

    const auto bad = loadAhead(Filling("nowhere"));
    const auto broken = bad->NewInstance();
    // The draws above left colour behind; without this, a draw that does nothing could not be
    // recognised by a black pixel.
    Clear();
    EXPECT_THAT(Shade(broken), IsColor(kBlack));
    // The failure comes out at the first draw, and the second one stays silent.
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("ahead.fx:4")));
    EXPECT_THAT(Shade(broken), IsColor(kBlack));
    EXPECT_THAT(TakeErrors(), ::testing::IsEmpty());
}

TEST_F(ShaderEffects, TheCacheKeepsTheVariantsOfAFileApart) {
    const TemporaryFolder folder;
    Sys::FileHandler().AddSearchPath(folder.Path());
    // LEVEL is defined below the pixel shader that reads it, and just for callers that do not give
    // it, so a macro passed to Acquire takes precedence over 0.2.
    folder.Write("sub/gray.cgfxo", Filling("vec4(LEVEL)", R"(
        #ifndef LEVEL
        #define LEVEL 0.2
        #endif
        pixel Blue { void main() { color = vec4(0, 0, 1, 1); } }
        technique Other <Transparent = true> { pass P0 { vertex = V; pixel = Blue; } })"));
    EffectCache& cache = Device().Effects();
    // The path with a backslash must find the file written with a slash below the search folder.
    const UString* path = Intern(L"sub\\gray.cgfxo");

    const ShaderMacro bright[] = {{"LEVEL", "0.8"}};
    const auto brighter = cache.Acquire(path, nullptr, bright);
    const auto other = cache.Acquire(path, "Other"_id, {});
    // With a path alone, Acquire looks up and does not load. The variant without macros or
    // technique is not there yet, and the two already loaded under this path must not be taken for
    // it. The miss is no error either, as the list at the end shows.
    EXPECT_FALSE(cache.Acquire(path));
    const auto plain = cache.Acquire(path, nullptr, {});
    ASSERT_TRUE(brighter && other && plain);

    // The same lookup now succeeds, and equal requests give the same effect object.
    EXPECT_EQ(cache.Acquire(path), plain);
    EXPECT_EQ(cache.Acquire(path, nullptr, bright), brighter);
    EXPECT_NEAR(Shade(plain->NewInstance()).x, 0.2f, 0.01f);
    EXPECT_NEAR(Shade(brighter->NewInstance()).x, 0.8f, 0.01f);
    EXPECT_NEAR(Shade(other->NewInstance()).z, 1, 0.01f);
    EXPECT_TRUE(other->NewInstance()->IsTransparent(Context()));

    // A missing technique and a missing file each give null and one report that names what was
    // asked for.
    EXPECT_FALSE(cache.Acquire(path, "Absent"_id, {}));
    EXPECT_FALSE(cache.Acquire("absent.fx"_id, nullptr, {}));
    EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr("Absent"), HasSubstr("absent.fx")));
}

TEST_F(ShaderEffects, ATextureIsSampledByItsParameterElseItsInstanceElseItsDefault) {
    // The left texel is black and the right one white. The shader samples at u = 1.4, where both
    // the address mode and the filter change the result.
    PixelImage blackWhite = FilledImage(2, 1, {1, 1, 1, 1});
    WritePixel(blackWhite, 0, 0, 0, {0, 0, 0, 1});
    const TemporaryFolder folder;
    Sys::FileHandler().AddSearchPath(folder.Path());
    ASSERT_TRUE(Sys::ImageHandler().SavePNG(blackWhite, folder.Path("ramp.png")));

    const auto instance = InstanceOf(Filling("textureLod(input, vec2(1.4, 0.5), 0)", R"(
        uniform sampler2D input <ResourceName = "ramp.png"; Sampler = "gSamp"; DefaultSampler = "PointClamp">;
        uniform SamplerState gSamp;)"));
    ASSERT_TRUE(instance);
    // Clamping brings 1.4 back to the right edge, so the white texel is read.
    EXPECT_NEAR(Shade(instance).x, 1, 0.01f);

    // Cloned so that the new sampler state goes to a separate instance and not to the default
    // texture. Wrapping turns 1.4 into 0.4, which falls in the left, black half.
    const auto texture = instance->Values().AsTexture(instance->IndexOf("input"_id))->Clone();
    texture->SamplerState(Make<ASamplerState>(ETextureFilter::Point, ETextureAddress::Wrap));
    instance->Values().AsTexture(0, texture.Get());
    EXPECT_NEAR(Shade(instance).x, 0, 0.01f);

    // The sampler parameter outranks the state of the texture. At u = 0.4 the sample lies 0.8
    // texels in, 0.3 past the centre of the left one, so linear filtering blends in 0.3 of the
    // white.
    instance->Values().AsSampler(1, new ASamplerState(ETextureFilter::Bilinear, ETextureAddress::Wrap));
    EXPECT_NEAR(Shade(instance).x, 0.3f, 0.01f);
}

TEST_F(ShaderEffects, AGeometryShaderIsClippedAndItsColorsMayBeFlat) {
    const auto instance = InstanceOf(R"(
        attribute vec3 position : POSITION;
        varying float shade : COLOR;
        output vec4 color : COLOR0;
        vertex V { void main() { gl_Position = qelProject(position); shade = position.x / 32 + 0.5; } }
        geometry G {
            layout(triangles) in;
            layout(triangle_strip, max_vertices = 3) out;
            void main() { for (int i = 0; i < 3; ++i) { shade = vertices[i].shade; qelEmit(gl_in[i].gl_Position, i); } }
        }
        pixel P { void main() { color = vec4(shade, 1, 0, 1); } }
        technique Main { pass P0 { vertex = V; geometry = G; pixel = P; } })");
    ASSERT_TRUE(instance);
    // Keeps y > -4, so the point at y = -8 must stay black although a geometry stage emits the
    // vertices.
    Context().ClippingPlanes(new XPlaneSet<float>{{0, 1, 0, 4}});
    // At x = 0 the ramp gives 0 / 32 + 0.5 = 0.5.
    EXPECT_NEAR(Shade(instance).x, 0.5f, 0.03f);
    EXPECT_THAT(ColorAt(0, -8), IsColor(kBlack));

    EditStates([](RenderStates& states) { states.rasterizer.colorInterpolationEnable = false; });
    // Without interpolation a triangle takes the colour of one vertex, 0 or 1 at the sides of the
    // backdrop. The absolute distance of 0.5 accepts either.
    EXPECT_NEAR(std::abs(Shade(instance).x - 0.5f), 0.5f, 0.01f);
}

/// Shows the way in which the library's effects draw through variants of a nested one.
class GrayEffect : public ARenderEffect {
public:
    // The two macro names are the bits of the key, UNUSED bit 0 and RED bit 1. The order of the
    // Declare calls fixes the indices that Update uses: 0 for Level, 1 for Key.
    explicit GrayEffect(AVirtualDevice& device)
        : ARenderEffect(device),
          mTable(
              device,
              Filling("vec4(gLevel, RED, 0, 1)", "uniform float gLevel : Level;\n#ifndef RED\n#define RED 0\n#endif"),
              {"UNUSED", "RED"}, {"Absent"_id, "Level"_id}) {
        Parameters()->Declare("Level"_id, 0.2f);
        Parameters()->Declare("Key"_id, 0);
    }

    AVertexFormat* RequiredVertexFormat(const EffectInstance*) const override { return nullptr; }
    // The clone builds its own table on the other device from the same text.
    AutoPtr<ARenderEffect> CloneEffect(AVirtualDevice& device) const override { return Make<GrayEffect>(device); }

    // Has to run before GetPassCount and ActivatePass, which go to the nested effect chosen here.
    // A dirty value, a changed key included, replaces the nested instance by one of the chosen
    // effect and copies the level into it. Clearing the marks spares later draws this work while
    // nothing changes. A new instance must start dirty, or the last line would find no nested
    // instance.
    bool Update(ADrawContext& context, const EffectInstance& instance) override {
        const SpecializedEffectTable::Entry& entry = *mTable[instance.Values().AsInt(1)];
        // One index for each semantic passed to the table, in that order: no uniform has Absent,
        // hence -1, and gLevel is parameter 0.
        EXPECT_THAT(entry.mSemanticIndices, ElementsAre(-1, 0));
        mNested = entry.mEffect.Get();
        if (instance.Values().IsDirty()) {
            instance.EffectData(std::make_unique<NestedEffectData>(mNested->NewInstance()));
            instance.EffectData()->Instance().Values().AsFloat(0, instance.Values().AsFloat(0));
            instance.Values().ClearDirty();
        }
        return mNested->Update(context, instance.EffectData()->Instance());
    }

    unsigned GetPassCount(ADrawContext& context) const override { return mNested->GetPassCount(context); }
    void ActivatePass(ADrawContext& context, unsigned pass) override { mNested->ActivatePass(context, pass); }

private:
    SpecializedEffectTable mTable;
    // Borrowed from an entry of mTable; null until the first Update.
    ARenderEffect* mNested = nullptr;
};

TEST_F(ShaderEffects, ASubclassDrawsThroughNestedVariants) {
    const auto instance = Make<GrayEffect>(Device())->NewInstance();
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.2f, 0, 0, 1)));

    instance->Values().AsFloat(0, 0.6f);
    // Sets the bit of RED, which is then defined as 1 and fills the green channel.
    instance->Values().AsInt(1, 0b10);
    EXPECT_THAT(Shade(instance), IsColor(vec4f(0.6f, 1, 0, 1)));
}

TEST_F(ShaderEffects, ThreadsDrawTheSameInstancesAtOnce) {
    constexpr int kThreads = 4;
    const auto glossy = Material({0, 0.5f, 1});
    glossy->SpecularColor({1, 1, 1});
    // Three instances serve sixteen places, so several threads use the same one.
    const AutoPtr<EffectInstance> instances[] = {Solid({1, 0, 0}), Material({0, 1, 0}), glossy};
    const auto sphere = SphereMesh({}, 3.5f);
    const auto drawRow = [&](ADrawContext& context, int row) {
        for (int i = 0; i < 4; ++i) {
            // The places lie 8 apart and the spheres have a radius of 3.5, so no two overlap and
            // the order in which the threads draw cannot show.
            context.WorldMatrix(mat4f::Translation({i * 8.0f - 12, row * 8.0f - 12, 0}));
            Make<RenderItem>(sphere.Get(), instances[(row + i) % 3].Get())->Draw(context, true);
        }
    };

    // Each thread gets its own context and device clone. They are made here, before the threads
    // start, and each device clone is released by the thread that drew with it.
    std::vector<AutoPtr<ADrawContext>> contexts;
    for (int i = 0; i < kThreads; ++i)
        contexts.emplace_back(Context().Clone())->VirtualDevice(Device().AcquireClone().Get());
    RunOnThreads(kThreads, [&](int row) {
        drawRow(*contexts[row], row);
        Device().ReleaseClone(*contexts[row]->VirtualDevice());
    });
    const PixelImage parallel = Picture();

    Clear();
    // The same rows, drawn one after another on the main device, must give an identical picture.
    for (int row = 0; row < kThreads; ++row)
        drawRow(Context(), row);
    EXPECT_EQ(MaxDifference(Picture(), parallel), 0);
}

} // namespace
} // namespace QEL::Testing
