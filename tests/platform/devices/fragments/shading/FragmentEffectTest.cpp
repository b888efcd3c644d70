/*
 * Compiles shader fragments into effects, draws with them and compares single pixels with values
 * worked out by hand. Shade() makes a fragment from a few lines of shader source, Create() takes a
 * ready one from the object factory, and Compile() turns an output into an instance to draw with.
 * Other tests go through the device's effect cache or initialize an effect stage by stage. The
 * factory must hold the base shader fragments before Create() is called, which the fixture's
 * constructor sees to. The last tests deal with sources that must be refused, or accepted and kept
 * exactly.
 */
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/devices/fragments/shading/FragmentCompiler.h>
#include <qel/platform/devices/fragments/shading/ShadeFragment.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <support/EffectTest.h>

namespace QEL::Testing {
namespace {

using namespace Devices;
using testing::ElementsAre;
using testing::HasSubstr;
using EType = AParameter::EType;

// One row of the input list for Shade(). With a null semantic the input is not tied to vertex data
// and gets its value from a connection or as a parameter.
struct Input {
    const UString* name;
    EType type;
    const UString* semantic = nullptr;
};

/// Its one output is called "result".
AutoPtr<ShadeFragment> Shade(EType result, std::string_view source, std::initializer_list<Input> inputs = {}) {
    // All fragments made here share the name "shade" and the output name "result", so a graph of
    // several also checks that the compiler keeps equal names apart.
    auto fragment = Make<ShadeFragment>();
    fragment->Name("shade"_id);
    fragment->Source(source);
    fragment->AddOutput("result"_id, result);
    for (const Input& input : inputs)
        fragment->AddInput(input.name, input.type)->Semantic(input.semantic);
    return fragment;
}

vec4f Grey(float level) {
    return {level, level, level, 1};
}

class FragmentEffects : public EffectTest {
protected:
    FragmentEffects() { CreateBaseShaderFragments(); }

    static AutoPtr<AFragment> Create(const UString* name) { return ObjModel::Factory().Create<AFragment>(name); }

    AutoPtr<EffectInstance> Compile(OutParameter* output) {
        const auto effect = FragmentCompiler(Device()).CompileShader(output, EShaderType::Pixel, true, "compiled"_id);
        // Passes a failed compilation on as null, which callers must check before drawing.
        return effect ? effect->NewInstance() : nullptr;
    }
};

TEST_F(FragmentEffects, AGraphDrawsWithItsInputsAsParametersAlsoAfterItsXMLIsReadBack) {
    const auto written = Create("blinnDistantLight"_id);
    // Set before writing, so the colour has to pass through the XML and into the effect's starting
    // values to show up in the picture.
    written->Input("diffuseColor"_id)->AsFloat3({0.8f, 0.4f, 0});
    KStringA xml;
    written->ToXML(xml);
    const auto graph = Make<FragmentGraph>();
    ASSERT_TRUE(graph->FromXML(xml));

    const auto effect = Device().Effects().Acquire(graph.Get(), "blinn"_id);
    ASSERT_TRUE(effect);
    // The first call stored the effect under its name, so asking by name alone must give the same
    // object.
    EXPECT_EQ(Device().Effects().Acquire("blinn"_id), effect);

    const auto instance = effect->NewInstance();
    EXPECT_EQ(instance->ClassName(), AFragmentEffectInstance::InterfaceID());
    Draw(Backdrop(), instance);
    // With light and view head on, the highlight adds its full 0.2 to each channel: 0.8, 0.4 and 0
    // become 1, 0.6 and 0.2.
    EXPECT_THAT(ColorAt(0, 0), IsColor({1, 0.6f, 0.2f, 1}));

    // Light at 60 degrees to the normal, so the half-way vector at 30.
    instance->Values().AsFloat3(instance->IndexOf("lightDirection"_id), {std::sqrt(3.0f), 0, 1});
    // The direction has length 2, so its cosine to the normal is 1/2 only once normalized. That
    // halves the diffuse part to 0.4 and 0.2. The highlight is 0.2 times cos 30 degrees squared,
    // 0.2 * 0.75 = 0.15.
    instance->Values().AsFloat(instance->IndexOf("shininess"_id), 2);
    Clear();
    Draw(Backdrop(), instance);
    EXPECT_THAT(ColorAt(0, 0), IsColor({0.4f + 0.15f, 0.2f + 0.15f, 0.15f, 1}));
}

TEST_F(FragmentEffects, EveryWholeShaderGivesItsFormulaHeadOn) {
    // Comes to 0.825.
    const float ashikhminHighlight = 0.2f * 33 / 8;
    // Head on, the two factors that depend on the angles are equal, 1 - 0.5^5 = 0.96875 each,
    // hence the square. The whole comes to about 0.731.
    const float ashikhminBody = 28.0f / 23 * 0.8f * 0.8f * std::pow(1 - std::pow(0.5f, 5.0f), 2.0f);
    const std::pair<const UString*, float> cases[] = {
        {"blinnDistantLight"_id, 0.8f + 0.2f},
        {"ashikhminIsoSpecOnlyDistantLight"_id, ashikhminHighlight},
        {"ashikhminIsoDistantLight"_id, ashikhminHighlight + ashikhminBody},
        // The fill light falls at a cosine of 1/3, too far from the mirror direction to add a highlight.
        {"cook2LightTest"_id, 0.8f + 0.2f / (4 * 0.09f) + 2 * 0.4f * 0.8f / 3},
    };

    for (const auto& [name, level] : cases) {
        SCOPED_TRACE(ToUTF8(name));
        const auto shader = Create(name);
        // The formulas reach up to about 1.57, brighter than full white. Half the light keeps the
        // results below 0.8, where differences remain visible, and the expected level is halved to
        // match.
        shader->Input("lightColor"_id)->AsFloat3({0.5f, 0.5f, 0.5f});
        const auto instance = Compile(shader->Output(0));
        ASSERT_TRUE(instance);

        Clear();
        Draw(Backdrop(), instance);
        EXPECT_THAT(ColorAt(0, 0), IsColor(Grey(level / 2), 0.01f));
    }
}

TEST_F(FragmentEffects, ASharedFragmentAnAliasAndATextureCombine) {
    const auto sample = Shade(EType::Color, "result = texture(image, uv).rgb;",
                              {{"image"_id, EType::Texture2}, {"uv"_id, EType::Float2, "TexCoord"_id}});
    const PixelImage pattern = PatternImage(kSize, kSize);
    sample->Input("image"_id)->AsObject(TextureOf(pattern));

    // Changes its input in place. The plain result of 0 is not used; only the alias added below
    // carries the halved value on.
    const auto halve = Shade(EType::Float, "value *= 0.5; result = 0;", {{"value"_id, EType::Color}});
    // With a the sampled colour and b its half, 1.5 * a - 0.5 * a gives back the texture's colour.
    // If the halving also reached the shared sample, a quarter would be left; if the alias missed
    // it, half.
    const auto sum = Shade(EType::Color, "result = 1.5 * a - b;", {{"a"_id, EType::Color}, {"b"_id, EType::Color}});
    FragmentGraph::Connect(sample->Output(0), halve->Input(0));
    FragmentGraph::Connect(halve->AddAlias(*halve->Input(0)), sum->Input("b"_id));
    FragmentGraph::Connect(sample->Output(0), sum->Input("a"_id));

    const auto instance = Compile(sum->Output(0));
    ASSERT_TRUE(instance);
    Draw(Backdrop(), instance);
    // Two pixels with unequal coordinates, so that a swapped axis or a shifted picture does not go
    // unnoticed.
    for (const vec2i pixel : {vec2i(1, 2), vec2i(30, 7)})
        EXPECT_THAT(Pixel(pixel.x, pixel.y), IsColor({ReadPixel(pattern, pixel.x, pixel.y).XYZ(), 1}));
}

TEST_F(FragmentEffects, AllFiveStagesTakePart) {
    const auto vertex = Shade(EType::Float3, "result = p + vec3(8, 0, 0);", {{"p"_id, EType::Float3, "Position"_id}});
    // The quad's face normal has z = -1, so this moves it up by 8, after the vertex stage has
    // moved it right by 8.
    const auto geom = Shade(EType::Float3, "result = p + vec3(0, -8 * n.z, 0);",
                            {{"p"_id, EType::Float3, "WorldPosition"_id}, {"n"_id, EType::Float3, "FaceNormal"_id}});
    // Has length 5 and must be normalized on the way, to (0.6, 0, -0.8). The gloss stage makes 0.8
    // of its z, and the pixel stage returns 0.6 and 0.8.
    const auto normal = Shade(EType::Float3, "result = vec3(3, 0, -4);");
    const auto gloss = Shade(EType::Float, "result = -n.z;", {{"n"_id, EType::Float3, "WorldNormal"_id}});
    const auto pixel = Shade(EType::Float2, "result = vec2(n.x, g);",
                             {{"n"_id, EType::Float3, "WorldNormal"_id}, {"g"_id, EType::Float, "Gloss"_id}});

    const auto effect = Make<AFragmentEffect>(Device());
    ASSERT_TRUE(effect->Initialize(pixel.Get(), normal.Get(), vertex.Get(), geom.Get(), gloss.Get()));
    Draw(QuadMesh({-2, -2}, {2, 2}), effect->NewInstance());
    EXPECT_THAT(ColorAt(8, 8), IsColor({0.6f, 0.8f, 0, 1}));
    // The place where the quad would be without the geometry stage must stay empty.
    EXPECT_THAT(ColorAt(8, 0), IsColor(kBlack));

    const auto bare = Make<AFragmentEffect>(Device());
    // With no fragment at all the effect still draws: plain white, and unmoved.
    ASSERT_TRUE(bare->Initialize(nullptr));
    Draw(QuadMesh({-2, -2}, {2, 2}), bare->NewInstance());
    EXPECT_THAT(ColorAt(0, 0), IsColor(kWhite));
}

TEST_F(FragmentEffects, CopiesArePlacedByTheLastFourFieldsOfTheRequiredFormat) {
    const auto light = Create("irradiance"_id);
    const auto cosines = Create("shaderGeom"_id);
    ASSERT_TRUE(FragmentGraph::Connect(light->Output("L"_id), cosines->Input("Lw"_id)));
    const auto instance = Compile(cosines->Output(0));
    ASSERT_TRUE(instance && instance->InstancedFlag(true));

    VertexFormat rows;
    // These four fields take the 16 numbers of one matrix per copy. Using the effect's own fields
    // gives the instance buffer the usages it looks for.
    for (const VertexField& field : instance->RequiredVertexFormat()->Fields().last(4))
        rows.AppendField(field.Usage(), field.mType);
    VertexBufferBuilder records(rows);
    // The rotation comes first, so the copy turns on the spot and then moves to x = -8. In the
    // other order the offset would be turned as well and the copy would miss the tested pixel.
    // Turned by 60 degrees, the surface has a cosine of 0.5 to the light.
    records.AddVertices(1, (mat4f::Rotation(1, kPi<float> / 3) * mat4f::Translation({-8, 0, 0})).Data());

    const auto quad = QuadMesh({-4, -4}, {4, 4});
    Draw(
        Make<InstancedMesh>(quad->PrimitiveType(), quad->VertexBuffer(), quad->IndexBuffer(), records.ToVertexBuffer()),
        instance);
    EXPECT_THAT(ColorAt(-8, 0), IsColor(Grey(0.5f)));
}

TEST_F(FragmentEffects, WhatCannotBeAShaderIsReportedAndNotCached) {
    // The braces in the fifth source balance as a whole but close the surrounding function
    // halfway, and the open comment in the last would swallow its end. Both must be noticed before
    // the text is put into a shader.
    const std::pair<AutoPtr<AFragment>, std::string> cases[] = {
        {Shade(EType::Color, "result = nonsense;"), "nonsense"},
        {Shade(EType::Color, "", {{"world"_id, EType::World}}), "of this type"},
        {Shade(EType::Color, "", {{"a b"_id, EType::Float}}), "of this name"},
        {Make<FragmentGraph>(), "without an output"},
        {Shade(EType::Color, "result = vec4(1); }\nuniform float leaked;\ncode { void g() {"), "within their function"},
        {Shade(EType::Color, "result = vec4(1); /* unclosed"), "within their function"},
    };

    for (const auto& [fragment, message] : cases) {
        EXPECT_FALSE(Device().Effects().Acquire(fragment.Get(), "faulty"_id));
        EXPECT_THAT(TakeErrors(), ElementsAre(HasSubstr(message)));
        // A failure must leave nothing under the name. All cases use the same one, so a leftover
        // would also answer for the next.
        EXPECT_FALSE(Device().Effects().Acquire("faulty"_id));
    }
}

TEST_F(FragmentEffects, StatementsMayHoldBlocksDirectivesAndBracesInComments) {
    // The braces in comments must not be counted, or the function would seem to close too early.
    // The directive needs a line of its own, so line breaks have to be kept. The red channel is 1,
    // so the block runs and sets 0.5.
    const auto shade = Shade(EType::Float4, R"(
#define HALF 0.5
        result = vec4(1); // }
        /* } } */
        if (result.r > 0.0) { result = vec4(vec3(HALF), 1); })");
    const auto instance = Compile(shade->Output(0));
    ASSERT_TRUE(instance);
    Draw(Backdrop(), instance);
    EXPECT_THAT(ColorAt(0, 0), IsColor(Grey(0.5f), 0.01f));
}

TEST_F(FragmentEffects, AShadeFragmentKeepsItsSourceThroughXML) {
    // Contains what XML handles badly: "]]>" out of the nested index, ampersands, a less-than
    // sign, quotation marks, leading blanks and a line break at the end.
    const auto written = Shade(EType::Float, "  result = a[b[0]]>1 && c < 2 ? 1 : 0;\n// \"quoted\"\n");
    KStringA xml;
    written->ToXML(xml);

    const auto read = Make<ShadeFragment>(AFragment::CreationType::Package);
    ASSERT_TRUE(read->FromXML(xml));
    EXPECT_EQ(read->Source(), written->Source());
}

} // namespace
} // namespace QEL::Testing
