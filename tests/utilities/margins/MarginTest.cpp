/*
 * Checks the procedures that work out the tile margin of a render pass from the margins of its
 * input images and from settings such as a blur width. The tests get a procedure from the object
 * factory by the pass's name, fill its inputs, run it and compare its one output. MarginRules() is
 * the shared reference: the table of rows and the list of classes are matched with it by position,
 * so a new rule needs the same place in them. The last test chains two procedures in a fragment
 * graph, one's output feeding the other's input.
 */
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/utilities/margins/MarginFragment.h>

#include <support/StartedToolkit.h>

#include <gmock/gmock.h>

#include <map>
#include <set>
#include <sstream>

namespace QEL::Utilities {
namespace {

using Margins = Testing::ToolkitTest;

// How a class relates to the two ready-made bases: Empty derives from EmptyMarginFragment, Bypass
// from BaseByPassMarginFragment, and Own from neither.
enum class Kind { Empty, Bypass, Own };

// The cases rely on getting a procedure with untouched inputs: the first NPR_Dilation case sets no
// radius and expects the default 1 to count.
AutoPtr<AProcFragment> ProcedureOf(const std::string& pass) {
    return ObjModel::Factory().Create<AProcFragment>(InternA(pass + "_TileMargin"));
}

// No input is set here, so a rule has to cope with missing values: VE_Blur and VE_GaussianBlurPass
// start with a margin input that holds nothing.
TEST_F(Margins, EveryPassHasAProcedureThatRunsWithItsDefaults) {
    // A fixed count, so adding or dropping a rule means changing this number as well as the table
    // of rows.
    EXPECT_EQ(MarginRules().size(), 71u);
    for (const MarginRule& rule : MarginRules()) {
        const auto procedure = ProcedureOf(rule.pass);
        ASSERT_TRUE(procedure && procedure->Run(nullptr)) << rule.pass;
        // NaN fails this comparison too, not just a negative margin.
        EXPECT_GE(procedure->Output("TileMargin"_id)->AsFloat(), 0);
    }
    EXPECT_EQ(ProcedureOf("VE_Blur")->ClassName(), "VEBlurMarginFragment"_id);
    // The internal name may be that of another pass: these two are registered under their own
    // names but report NPR_MLAAPass and NPR_MonochromePostPass, while NPR_Dilation reports itself.
    EXPECT_EQ(ProcedureOf("NPR_MLAABWPass")->InternalName(), "NPR_MLAAPass_TileMargin"_id);
    EXPECT_EQ(ProcedureOf("NPR_FinalFragment")->InternalName(), "NPR_MonochromePostPass_TileMargin"_id);
    EXPECT_EQ(ProcedureOf("NPR_Dilation")->InternalName(), "NPR_Dilation_TileMargin"_id);
}

TEST_F(Margins, EachKindOfRuleGivesItsMargin) {
    // Some cases come in pairs that differ in a switch. VE_Bloom gives 48 with its default radius
    // 3, and 96 with the same radius once level4Bloom is on. In VE_SoftShadows_Map the softness 7
    // counts after the flag is set, which takes (1, 1) to (8, 8).
    struct Case {
        const char* pass;
        std::vector<vec2f> inputs; ///< In their order; a scalar takes x.
        vec2f margin;
    };
    // The rules treat their settings differently. NPR_SilhouettePostPass adds both margins and 1:
    // 2 + 3 + 1 = 6. NPR_ObjectHaloPass cuts its width to whole pixels, so 2.9 adds 2;
    // NPR_Dilation goes upwards, 2.5 counting as 3, and takes -2 as 0; NPR_BlurPostPass keeps the
    // fraction. NPR_ZHaloPostPass adds half the width and a half: 4 / 2 + 0.5 = 2.5.
    // NPR_MonochromePostPass hands a negative margin on, whereas the bypass NPR_StrokePass turns
    // negatives and NaN into 0.
    const Case cases[] = {
        {"NPR_SilhouettePostPass", {{2, 2}, {3, 1}}, {6, 4}},
        {"NPR_PencilWigglePostPass", {{5, 30}, {10, 2}}, {20, 30}},
        {"NPR_ZHaloPostPass", {{}, {}, {}, {4, 0}}, {2.5f, 2.5f}},
        {"NPR_ObjectHaloPass", {{1, 0}, {}, {2.9f, 0}}, {3, 2}},
        {"NPR_BlurPostPass", {{1, 0}, {2.5f, 0}}, {3.5f, 2.5f}},
        {"NPR_Dilation", {{0.5f, 4}}, {1.5f, 5}},
        {"NPR_Dilation", {{0, 0}, {2.5f, 0}}, {3, 3}},
        {"NPR_Dilation", {{1, 1}, {1.5f, 0}}, {3, 3}},
        {"NPR_Dilation", {{1, 2}, {-2, 0}}, {1, 2}},
        {"NPR_BicolorDilationPass", {{1, 4}, {2, 0}}, {2, 4}},
        {"NPR_FastBlurPostProcessPass", {{}, {}, {}, {10, 0}}, {17, 7}},
        {"NPR_MonochromePostPass", {{-1, -1}}, {-1, -1}},
        {"NPR_StrokePass", {{std::nanf(""), 1}}, {0, 1}},
        {"NPR_StrokePass", {{-3, -3}}, {0, 0}},
        {"VE_Blur", {{5, 0}, {2, 2}}, {5, 5}},
        {"VE_SSAOFragment", {{3, 0}, {0, 10}}, {4, 10}},
        {"VE_Bloom", {}, {48, 48}},
        {"VE_Bloom", {{3, 0}, {1, 0}}, {96, 96}},
        {"VE_GaussianBlurPass", {{3, 0}, {1, 5}}, {3, 5}},
        {"VE_SoftShadows_Map", {{1, 1}, {0, 0}, {7, 0}}, {1, 1}},
        {"VE_SoftShadows_Map", {{1, 1}, {1, 0}, {7, 0}}, {8, 8}},
        {"VE_DOFBlendComplex", {{1, 0}, {3, 2}, {}, {0, 5}}, {5, 7}},
    };
    for (const auto& [pass, inputs, margin] : cases) {
        const auto procedure = ProcedureOf(pass);
        // Inputs beyond the end of the list keep what they were made with.
        for (int i = 0; i < std::ssize(inputs); ++i)
            procedure->Input(i)->AsFloat2(inputs[i]);
        procedure->Run(nullptr);
        // An exact comparison works because the inputs are whole numbers or halves, apart from the
        // 2.9 and the NaN, which their rules turn into whole numbers.
        EXPECT_EQ(procedure->Output(0)->AsFloat2(), margin) << pass;
    }
}

// The k-th margin input holds (k + 1, 4 - k), which tells sums, maxima and floors apart; every setting is 3, or on.
TEST_F(Margins, EveryProcedureHasItsInputsInOrderAndItsRule) {
    // What the procedure of one pass must show. Rows are matched with MarginRules() by position,
    // so their order matters.
    struct Row {
        const char* pass;
        Kind kind;
        /// Of a bypass procedure.
        std::span<const wchar_t* const> table;
        /// Margin inputs by the image's name, settings after a '#'.
        std::string inputs;
        vec2f margin;
    };
    // The first margin input holds (1, 4), the second (2, 3), and so on. NPR_ScharrEdgePostPass
    // takes the larger value per axis and adds 1: (2, 4) becomes (3, 5). NPR_SilhouettePostPass
    // adds the inputs up instead: (3, 7) becomes (4, 8). For NPR_FastBlurPostProcessPass the
    // maximum (4, 4) grows by 7 to (11, 11), and for NPR_MLAAPass the floor of 20 hides the input.
    // VE_PhotographicToneMapping shares the table of VE_LogToneMapping.
    const Row rows[] = {
        {"VE_Blur", Kind::Own, {}, "#Size Source", {3, 6}},
        {"VE_SSAOFragment", Kind::Own, {}, "#BlurAmount sceneBuffer", {4, 4}},
        {"VE_Bloom", Kind::Own, {}, "#gaussBlurRadiusBloom #level4Bloom input", {96, 96}},
        {"VE_GaussianBlurPass", Kind::Own, {}, "#gaussBlurRadius input", {3, 4}},
        {"VE_SoftShadows_Render", Kind::Own, {}, "previousScript ShadowMap", {4, 8}},
        {"VE_SoftShadows_Map", Kind::Own, {}, "previousScript #SoftenFlag #Softness", {4, 7}},
        {"VE_ItemBufferRender", Kind::Own, {}, "ItemBuffer", {2, 5}},
        {"NPR_SilhouettePostPass", Kind::Own, {}, "objid depth", {4, 8}},
        {"NPR_SilhouetteOnlyPostPass", Kind::Own, {}, "objid", {2, 5}},
        {"NPR_NormalDepthChangesPass", Kind::Own, {}, "depth", {2, 5}},
        {"NPR_NormalDepthMaxFilterPass", Kind::Own, {}, "depthGradients", {2, 5}},
        {"NPR_ScharrEdgePostPass", Kind::Bypass, gNPR_ScharrEdgePostPass, "normals depth", {3, 5}},
        {"NPR_EdgeComposite", Kind::Own, {}, "edge silhouette zhalo scene", {4, 4}},
        {"NPR_PosterizePostPass", Kind::Own, {}, "input", {1, 4}},
        {"NPR_BlurPostPass", Kind::Own, {}, "input #blurWidth", {4, 7}},
        {"NPR_FastBlurPostProcessPass",
         Kind::Own,
         {},
         "offScreenBufferA offScreenBufferB previousLayer input",
         {11, 11}},
        {"NPR_PencilWigglePostPass", Kind::Own, {}, "fill edge", {20, 20}},
        {"NPR_MonochromePostPass", Kind::Own, {}, "scene", {1, 4}},
        {"NPR_ModifyHSVPass", Kind::Own, {}, "scene", {1, 4}},
        {"NPR_ZHaloPostPass", Kind::Own, {}, "objid depth silID #haloWidth", {5, 6}},
        {"NPR_MLAAPass", Kind::Own, {}, "source", {20, 20}},
        {"NPR_MLAABWPass", Kind::Own, {}, "source", {20, 20}},
        {"NPR_FinalFragment", Kind::Own, {}, "scene", {1, 4}},
        {"NPR_NormalDepthIDPass", Kind::Own, {}, "idtarget normtarget perspdepthtarget", {3, 4}},
        {"NPR_FaceMaskPass", Kind::Empty, {}, "", {0, 0}},
        {"NPR_LineMaskPass", Kind::Empty, {}, "", {0, 0}},
        {"NPR_GeometryMaskHaloPass", Kind::Own, {}, "mask lines #haloWidth", {5, 7}},
        {"NPR_ObjectHaloPass", Kind::Own, {}, "objid depth #haloWidth", {5, 7}},
        {"NPR_SelectionCompositePass", Kind::Own, {}, "mask halo lines glow", {4, 4}},
        {"NPR_DownSampleToBlackWhitePass", Kind::Bypass, gNPR_DownSampleToBlackWhitePass, "input", {2, 5}},
        {"NPR_DepthIdPass", Kind::Bypass, gNPR_DepthIdPass, "idtarget perspdepthtarget", {2, 4}},
        {"NPR_RGBtoHSVPass", Kind::Bypass, gNPR_RGBtoHSVPass, "scene", {1, 4}},
        {"NPR_HSVtoRGBPass", Kind::Bypass, gNPR_HSVtoRGBPass, "scene", {1, 4}},
        {"NPR_PosterizeHSVPostPass", Kind::Bypass, gNPR_PosterizeHSVPostPass, "scene", {1, 4}},
        {"NPR_ContrastEnhance", Kind::Bypass, gNPR_ContrastEnhancePass, "scene", {1, 4}},
        {"NPR_InkCelShadePass", Kind::Bypass, gNPR_InkCelShadePass, "scene", {1, 4}},
        {"NPR_GraphitePass", Kind::Bypass, gNPR_GraphitePass, "scene", {1, 4}},
        {"NPR_ColorPencilPass", Kind::Bypass, gNPR_ColorPencilPass, "scene", {1, 4}},
        {"NPR_ColorPencilGrayPass", Kind::Bypass, gNPR_ColorPencilGrayPass, "scene", {1, 4}},
        {"NPR_ColorPencilBlendPass", Kind::Bypass, gNPR_ColorPencilBlendPass, "scene hue shade", {3, 4}},
        {"NPR_DilationIdPass", Kind::Bypass, gNPR_DilationIdPass, "lines dilatedLines idMap depthMap", {4, 4}},
        {"NPR_Dilation", Kind::Bypass, gNPR_Dilation, "scene #dilateRadius", {4, 7}},
        {"NPR_BicolorDilationPass", Kind::Bypass, gNPR_BicolorDilationPass, "scene #linesWidth", {3, 4}},
        {"VE_ItemBufferGeomRender", Kind::Bypass, gVE_ItemBufferGeomRender, "ItemBuffer vbufstart,vbufend", {2, 4}},
        {"NPR_StrokePass", Kind::Bypass, gNPR_StrokePass, "input", {1, 4}},
        {"VE_Blend", Kind::Bypass, gVE_Blend, "SourceA SourceB", {2, 4}},
        {"VE_DownsamplePass", Kind::Bypass, gVE_DownsamplePass, "Source", {2, 5}},
        {"VE_BrightPass", Kind::Bypass, gVE_BrightPass, "input", {1, 4}},
        {"VE_Gradient", Kind::Empty, {}, "", {0, 0}},
        {"VE_LogToneMapping", Kind::Bypass, gVE_LogToneMapping, "input", {1, 4}},
        {"VE_PhotographicToneMapping", Kind::Bypass, gVE_LogToneMapping, "input", {1, 4}},
        {"VE_SharpShadowMap", Kind::Bypass, gVE_SharpShadowMap, "previousScript", {1, 4}},
        {"VE_NormalDepth32", Kind::Empty, {}, "", {0, 0}},
        {"VE_SkyBox", Kind::Empty, {}, "", {0, 0}},
        {"VE_ClearFragment", Kind::Empty, {}, "", {0, 0}},
        {"VE_DepthStencil", Kind::Empty, {}, "", {0, 0}},
        {"VE_PointLighting", Kind::Empty, {}, "", {0, 0}},
        {"VE_Draw3DFragment", Kind::Empty, {}, "", {0, 0}},
        {"VE_WeightedAverageFragment", Kind::Empty, {}, "", {0, 0}},
        {"VE_DepthPeelingFragment", Kind::Empty, {}, "", {0, 0}},
        {"VE_SimpleRender", Kind::Empty, {}, "", {0, 0}},
        {"VE_PhysicalSkyEffect", Kind::Empty, {}, "", {0, 0}},
        {"VE_PhysicalSky", Kind::Empty, {}, "", {0, 0}},
        {"VE_DOFCOC", Kind::Empty, {}, "", {0, 0}},
        {"VE_DOFDownsampleScene", Kind::Bypass, gVE_DOFDownsampleScene, "source circleOfConfusionTexture", {2, 4}},
        {"VE_DOFMediumBlur", Kind::Bypass, gVE_DOFMediumBlur, "source", {2, 5}},
        {"VE_DOFMaxBlur", Kind::Bypass, gVE_DOFMaxBlur, "input", {3, 6}},
        {"VE_DOFDepthBlur", Kind::Bypass, gVE_DOFDepthBlur, "input", {4, 7}},
        {"VE_DOFBlendSimple", Kind::Bypass, gVE_DOFBlendSimple, "source blurTexture circleOfConfusionTexture", {4, 5}},
        {"VE_DOFBlendComplex", Kind::Bypass, gVE_DOFBlendComplex, "source depthCOC maxBlur depthCOCBlur", {6, 6}},
        {"VE_DOFDownsampleDepthCOC", Kind::Bypass, gVE_DOFDownsampleDepthCOC, "source", {1, 4}},
    };
    // Ends the test before the loop indexes MarginRules() by row.
    ASSERT_EQ(std::size(rows), MarginRules().size());

    // What the inputs hold as made: every margin (0, 0) but the two that start unset, the settings with a default
    // that default, and the others nothing.
    const std::map<std::string, float> defaults = {
        {"VE_SSAOFragment BlurAmount", 3}, {"VE_Bloom gaussBlurRadiusBloom", 3},
        {"VE_Bloom level4Bloom", 0},       {"NPR_GeometryMaskHaloPass haloWidth", 2},
        {"NPR_Dilation dilateRadius", 1},  {"NPR_BicolorDilationPass linesWidth", 1},
    };
    // A key is the pass, a space and the input's full name, so margin inputs carry their suffix
    // here while the settings above have none.
    const std::set<std::string> unset = {"VE_Blur Source_TileMargin", "VE_GaussianBlurPass input_TileMargin"};
    // Compared with the sizes of both collections after the loop; an entry that matches no input
    // would otherwise go unnoticed.
    std::size_t defaultsMet = 0, unsetMet = 0;

    for (int row = 0; row < std::ssize(rows); ++row) {
        const auto& [pass, kind, table, inputs, margin] = rows[row];
        SCOPED_TRACE(pass);
        EXPECT_STREQ(MarginRules()[row].pass, pass);
        const auto procedure = ProcedureOf(pass);
        ASSERT_TRUE(procedure);
        // Names are interned, so equal text means the same pointer, and comparing pointers is
        // enough.
        EXPECT_EQ(procedure->Name(), InternA(std::string(pass) + "_TileMargin"));
        // VE_Blur is the exception whose class name drops the underscore. Wrapping the literal in
        // std::string makes == compare the text; two char pointers would be compared by address.
        const UString* const className =
            pass == std::string("VE_Blur") ? "VEBlurMarginFragment"_id : InternA(std::string(pass) + "MarginFragment");
        EXPECT_EQ(procedure->ClassName(), className);
        EXPECT_EQ(procedure->GetInterface(className), procedure.Get());

        std::vector<std::string> expected, actual;
        // Words are split at white space alone, so "vbufstart,vbufend" stays one name despite its
        // comma. "#Size Source" becomes Size and Source_TileMargin.
        std::istringstream words(inputs);
        for (std::string word; words >> word;)
            expected.push_back(word[0] == '#' ? word.substr(1) : word + "_TileMargin");

        // Counts margin inputs alone, so a setting does not shift their values: in VE_Blur the
        // Size comes first, yet Source still gets (1, 4).
        int images = 0;
        // An input's starting value has to be checked before the test value replaces it, hence
        // both steps in the same round.
        for (int i = 0; i < procedure->InputCount(); ++i) {
            InParameter& input = *procedure->Input(i);
            actual.push_back(ToUTF8(input.Name()));
            const std::string key = std::string(pass) + " " + actual.back();
            // Float2 marks a margin input, any other type a setting. The branches sort the input
            // into one of four groups: unset margin, zero margin, setting with a default, setting
            // without a value.
            if (input.Type() == EParameterType::Float2 && unset.contains(key)) {
                EXPECT_FALSE(input.HasValue()) << key;
                ++unsetMet;
            } else if (input.Type() == EParameterType::Float2) {
                EXPECT_TRUE(input.HasValue() && input.AsFloat2() == vec2f()) << key;
            } else if (const auto found = defaults.find(key); found != defaults.end()) {
                EXPECT_TRUE(input.HasValue()) << key;
                EXPECT_EQ(input.AsFloat(), found->second) << key;
                ++defaultsMet;
            } else {
                EXPECT_FALSE(input.HasValue()) << key;
            }

            if (input.Type() == EParameterType::Float2) {
                input.AsFloat2({float(images + 1), float(4 - images)});
                ++images;
            } else if (input.Type() == EParameterType::Bool) {
                // Switched on, so that the setting behind the flag counts: VE_SoftShadows_Map then
                // gives 1 + 3 = 4 and 4 + 3 = 7.
                input.AsBool(true);
            } else {
                input.AsFloat(3);
            }
        }
        // Checks the order along with the names, because callers such as the cases above set
        // inputs by index.
        EXPECT_EQ(actual, expected);
        ASSERT_EQ(procedure->OutputCount(), 1);
        EXPECT_EQ(procedure->Output(0)->Name(), "TileMargin"_id);

        ASSERT_TRUE(procedure->Run(nullptr));
        EXPECT_EQ(procedure->Output(0)->AsFloat2(), margin);

        // Its kind, and a bypass procedure's inputs from its table; no class between it and the procedural fragment
        // answers.
        const auto& frame = dynamic_cast<const MarginFragment&>(*procedure);
        // For Own both casts must give null. The comparison with the row's kind works in both
        // directions, so a class that gains or loses one of the bases fails here.
        EXPECT_EQ(dynamic_cast<const EmptyMarginFragment*>(&frame) != nullptr, kind == Kind::Empty);
        const auto* bypass = dynamic_cast<const BaseByPassMarginFragment*>(&frame);
        ASSERT_EQ(bypass != nullptr, kind == Kind::Bypass);
        if (bypass) {
            std::vector<const UString*> names;
            // The table holds bare image names, and the procedure must list them in the same order
            // with the suffix added.
            for (const wchar_t* name : table)
                names.push_back(Intern(KString(name) + L"_TileMargin"));
            EXPECT_EQ(bypass->Names(), names);
            EXPECT_EQ(bypass->Count(), std::ssize(table));
        }
        // The casts see these bases but GetInterface does not answer for them, so code that needs
        // the kind has to cast.
        for (const UString* between : {MarginFragment::InterfaceID(), EmptyMarginFragment::InterfaceID(),
                                       BaseByPassMarginFragment::InterfaceID()})
            EXPECT_EQ(procedure->GetInterface(between), nullptr);
        EXPECT_EQ(procedure->GetInterface(AProcFragment::InterfaceID()), procedure.Get());

        // A copy is of the same class, and keeps the values of its inputs.
        const auto copy = procedure->Clone();
        // No input of the copy is set before it runs, so the same margin shows that Clone took the
        // values over.
        EXPECT_EQ(copy->ClassName(), className);
        ASSERT_TRUE(copy->Run(nullptr));
        EXPECT_EQ(copy->Output(0)->AsFloat2(), margin);
    }
    EXPECT_EQ(defaultsMet, defaults.size());
    EXPECT_EQ(unsetMet, unset.size());
}

// Makes the classes directly, without the factory, and compares them with the registered
// procedures.
TEST_F(Margins, AHostMakesEachProcedureByItsClassAndBuildsOnTheTwoKinds) {
    std::vector<AutoPtr<MarginFragment>> made;
// QEL_MARGIN_FRAGMENTS applies this to its pairs of class and base. The base is checked while
// compiling. The push_back keeps the order of the list, which has to be that of MarginRules() for
// the loop to compare like with like.
#define QEL_MAKE_MARGIN_FRAGMENT(Class, Base)                                                                          \
    static_assert(std::is_base_of_v<Base, Class>);                                                                     \
    made.push_back(Make<Class>());
    QEL_MARGIN_FRAGMENTS(QEL_MAKE_MARGIN_FRAGMENT)
#undef QEL_MAKE_MARGIN_FRAGMENT
    ASSERT_EQ(made.size(), MarginRules().size());
    for (std::size_t i = 0; i < made.size(); ++i) {
        const auto registered = ProcedureOf(MarginRules()[i].pass);
        EXPECT_EQ(made[i]->Name(), registered->Name());
        EXPECT_EQ(made[i]->ClassName(), registered->ClassName());
        EXPECT_EQ(made[i]->InputCount(), registered->InputCount());
    }
    EXPECT_EQ(Make<NPR_MLAABWPassMarginFragment>()->InternalName(), "NPR_MLAAPass_TileMargin"_id);
    EXPECT_TRUE(Make<VE_GaussianBlurPassMarginFragment>()->IsInitialized());

    // Used by itself, this base has neither a name nor inputs but still an output, which a run
    // leaves at (0, 0).
    const auto empty = Make<EmptyMarginFragment>();
    EXPECT_EQ(empty->InputCount(), 0);
    EXPECT_EQ(empty->Name(), nullptr);
    ASSERT_TRUE(empty->Run(nullptr));
    EXPECT_EQ(empty->Output(0)->AsFloat2(), vec2f());

    // The base takes a table of image names with the number of names in it, and makes one margin
    // input from each.
    const auto bypass = Make<BaseByPassMarginFragment>(gNPR_DepthIdPass, 2);
    EXPECT_THAT(bypass->Names(), testing::ElementsAre("idtarget_TileMargin"_id, "perspdepthtarget_TileMargin"_id));
    // The rule is the larger value per axis, with 0 as the floor: (2, 5) and (4, 1) give (4, 5),
    // and two negative margins give 0. NaN loses against 0, so (NaN, 1) with (0, 0) gives (0, 1).
    const std::tuple<vec2f, vec2f, vec2f> cases[] = {
        {{2, 5}, {4, 1}, {4, 5}}, {{-3, -3}, {-3, -3}, {0, 0}}, {{std::nanf(""), 1}, {}, {0, 1}}};
    for (const auto& [first, second, margin] : cases) {
        const auto procedure = bypass->Clone();
        procedure->Input(0)->AsFloat2(first);
        procedure->Input(1)->AsFloat2(second);
        ASSERT_TRUE(procedure->Run(nullptr));
        EXPECT_EQ(procedure->Output(0)->AsFloat2(), margin);
        EXPECT_EQ(procedure->Input(1)->Name(), "perspdepthtarget_TileMargin"_id) << "a clone reads the same names";
    }
}

// Margins grow along the chain: with nothing set, the edge pass turns (0, 0) into (1, 1), and the
// blur adds 3 to reach (4, 4).
TEST_F(Margins, AGraphAddsUpAlongItsPasses) {
    const auto edges = ProcedureOf("NPR_ScharrEdgePostPass"), blur = ProcedureOf("VE_DOFDepthBlur");
    FragmentGraph::Connect(edges->Output(0), blur->Input("input_TileMargin"_id));
    const auto graph = Make<FragmentGraph>();
    // Names the last output alone; the edge procedure comes in through the connection made before.
    graph->AddGraph(blur->Output(0));

    ASSERT_TRUE(graph->Interpret(nullptr));
    EXPECT_EQ(blur->Output(0)->AsFloat2(), vec2f(4, 4));
}

} // namespace
} // namespace QEL::Utilities
