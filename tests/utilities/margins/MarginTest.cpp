#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/utilities/margins/MarginFragment.h>

#include <support/StartedToolkit.h>

#include <sstream>

namespace QEL::Utilities {
namespace {

using Margins = Testing::ToolkitTest;

AutoPtr<AProcFragment> ProcedureOf(const std::string& pass) {
    return ObjModel::Factory().Create<AProcFragment>(InternA(pass + "_TileMargin"));
}

TEST_F(Margins, EveryPassHasAProcedureThatRunsWithItsDefaults) {
    EXPECT_EQ(MarginRules().size(), 71u);
    for (const MarginRule& rule : MarginRules()) {
        const auto procedure = ProcedureOf(rule.pass);
        ASSERT_TRUE(procedure && procedure->Run(nullptr)) << rule.pass;
        EXPECT_GE(procedure->Output("TileMargin"_id)->AsFloat(), 0);
    }
    EXPECT_EQ(ProcedureOf("VE_Blur")->ClassName(), "VEBlurMarginFragment"_id);
    EXPECT_EQ(ProcedureOf("NPR_MLAABWPass")->InternalName(), "NPR_MLAAPass_TileMargin"_id);
    EXPECT_EQ(ProcedureOf("NPR_FinalFragment")->InternalName(), "NPR_MonochromePostPass_TileMargin"_id);
    EXPECT_EQ(ProcedureOf("NPR_Dilation")->InternalName(), "NPR_Dilation_TileMargin"_id);
}

TEST_F(Margins, EachKindOfRuleGivesItsMargin) {
    struct Case {
        const char* pass;
        std::vector<vec2f> inputs; ///< In their order; a scalar takes x.
        vec2f margin;
    };
    const Case cases[] = {
        {"NPR_SilhouettePostPass", {{2, 2}, {3, 1}}, {6, 4}},
        {"NPR_PencilWigglePostPass", {{5, 30}, {10, 2}}, {20, 30}},
        {"NPR_ZHaloPostPass", {{}, {}, {}, {4, 0}}, {2.5f, 2.5f}},
        {"NPR_ObjectHaloPass", {{1, 0}, {}, {2.9f, 0}}, {3, 2}},
        {"NPR_BlurPostPass", {{1, 0}, {2.5f, 0}}, {3.5f, 2.5f}},
        {"NPR_Dilation", {{0.5f, 4}}, {1, 4}},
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
        for (int i = 0; i < std::ssize(inputs); ++i)
            procedure->Input(i)->AsFloat2(inputs[i]);
        procedure->Run(nullptr);
        EXPECT_EQ(procedure->Output(0)->AsFloat2(), margin) << pass;
    }
}

// The k-th margin input holds (k + 1, 4 - k), which tells sums, maxima and floors apart; every setting is 3, or on.
TEST_F(Margins, EveryProcedureHasItsInputsInOrderAndItsRule) {
    struct Row {
        const char* pass;
        /// Margin inputs by the image's name, settings after a '#'.
        std::string inputs;
        vec2f margin;
    };
    const Row rows[] = {
        {"VE_Blur", "#Size Source", {3, 6}},
        {"VE_SSAOFragment", "#BlurAmount sceneBuffer", {4, 4}},
        {"VE_Bloom", "#gaussBlurRadiusBloom #level4Bloom input", {96, 96}},
        {"VE_GaussianBlurPass", "#gaussBlurRadius input", {3, 4}},
        {"VE_SoftShadows_Render", "previousScript ShadowMap", {4, 8}},
        {"VE_SoftShadows_Map", "previousScript #SoftenFlag #Softness", {4, 7}},
        {"VE_ItemBufferRender", "ItemBuffer", {2, 5}},
        {"NPR_SilhouettePostPass", "objid depth", {4, 8}},
        {"NPR_SilhouetteOnlyPostPass", "objid", {2, 5}},
        {"NPR_NormalDepthChangesPass", "depth", {2, 5}},
        {"NPR_NormalDepthMaxFilterPass", "depthGradients", {2, 5}},
        {"NPR_ScharrEdgePostPass", "normals depth", {3, 5}},
        {"NPR_EdgeComposite", "edge silhouette zhalo scene", {4, 4}},
        {"NPR_PosterizePostPass", "input", {1, 4}},
        {"NPR_BlurPostPass", "input #blurWidth", {4, 7}},
        {"NPR_FastBlurPostProcessPass", "offScreenBufferA offScreenBufferB previousLayer input", {11, 11}},
        {"NPR_PencilWigglePostPass", "fill edge", {20, 20}},
        {"NPR_MonochromePostPass", "scene", {1, 4}},
        {"NPR_ModifyHSVPass", "scene", {1, 4}},
        {"NPR_ZHaloPostPass", "objid depth silID #haloWidth", {5, 6}},
        {"NPR_MLAAPass", "source", {20, 20}},
        {"NPR_MLAABWPass", "source", {20, 20}},
        {"NPR_FinalFragment", "scene", {1, 4}},
        {"NPR_NormalDepthIDPass", "idtarget normtarget perspdepthtarget", {3, 4}},
        {"NPR_FaceMaskPass", "", {0, 0}},
        {"NPR_LineMaskPass", "", {0, 0}},
        {"NPR_GeometryMaskHaloPass", "mask lines #haloWidth", {5, 7}},
        {"NPR_ObjectHaloPass", "objid depth #haloWidth", {5, 7}},
        {"NPR_SelectionCompositePass", "mask halo lines glow", {4, 4}},
        {"NPR_DownSampleToBlackWhitePass", "input", {2, 5}},
        {"NPR_DepthIdPass", "idtarget perspdepthtarget", {2, 4}},
        {"NPR_RGBtoHSVPass", "scene", {1, 4}},
        {"NPR_HSVtoRGBPass", "scene", {1, 4}},
        {"NPR_PosterizeHSVPostPass", "scene", {1, 4}},
        {"NPR_ContrastEnhance", "scene", {1, 4}},
        {"NPR_InkCelShadePass", "scene", {1, 4}},
        {"NPR_GraphitePass", "scene", {1, 4}},
        {"NPR_ColorPencilPass", "scene", {1, 4}},
        {"NPR_ColorPencilGrayPass", "scene", {1, 4}},
        {"NPR_ColorPencilBlendPass", "scene hue shade", {3, 4}},
        {"NPR_DilationIdPass", "lines dilatedLines idMap depthMap", {4, 4}},
        {"NPR_Dilation", "scene #dilateRadius", {3, 4}},
        {"NPR_BicolorDilationPass", "scene #linesWidth", {3, 4}},
        {"VE_ItemBufferGeomRender", "ItemBuffer vbufstart,vbufend", {2, 4}},
        {"NPR_StrokePass", "input", {1, 4}},
        {"VE_Blend", "SourceA SourceB", {2, 4}},
        {"VE_DownsamplePass", "Source", {2, 5}},
        {"VE_BrightPass", "input", {1, 4}},
        {"VE_Gradient", "", {0, 0}},
        {"VE_LogToneMapping", "input", {1, 4}},
        {"VE_PhotographicToneMapping", "input", {1, 4}},
        {"VE_SharpShadowMap", "previousScript", {1, 4}},
        {"VE_NormalDepth32", "", {0, 0}},
        {"VE_SkyBox", "", {0, 0}},
        {"VE_ClearFragment", "", {0, 0}},
        {"VE_DepthStencil", "", {0, 0}},
        {"VE_PointLighting", "", {0, 0}},
        {"VE_Draw3DFragment", "", {0, 0}},
        {"VE_WeightedAverageFragment", "", {0, 0}},
        {"VE_DepthPeelingFragment", "", {0, 0}},
        {"VE_SimpleRender", "", {0, 0}},
        {"VE_PhysicalSkyEffect", "", {0, 0}},
        {"VE_PhysicalSky", "", {0, 0}},
        {"VE_DOFCOC", "", {0, 0}},
        {"VE_DOFDownsampleScene", "source circleOfConfusionTexture", {2, 4}},
        {"VE_DOFMediumBlur", "source", {2, 5}},
        {"VE_DOFMaxBlur", "input", {3, 6}},
        {"VE_DOFDepthBlur", "input", {4, 7}},
        {"VE_DOFBlendSimple", "source blurTexture circleOfConfusionTexture", {4, 5}},
        {"VE_DOFBlendComplex", "source depthCOC maxBlur depthCOCBlur", {6, 6}},
        {"VE_DOFDownsampleDepthCOC", "source", {1, 4}},
    };
    ASSERT_EQ(std::size(rows), MarginRules().size());

    for (int row = 0; row < std::ssize(rows); ++row) {
        const auto& [pass, inputs, margin] = rows[row];
        SCOPED_TRACE(pass);
        EXPECT_STREQ(MarginRules()[row].pass, pass);
        const auto procedure = ProcedureOf(pass);
        ASSERT_TRUE(procedure);
        EXPECT_EQ(procedure->Name(), InternA(std::string(pass) + "_TileMargin"));
        const UString* const className =
            pass == std::string("VE_Blur") ? "VEBlurMarginFragment"_id : InternA(std::string(pass) + "MarginFragment");
        EXPECT_EQ(procedure->ClassName(), className);
        EXPECT_EQ(procedure->GetInterface(className), procedure.Get());

        std::vector<std::string> expected, actual;
        std::istringstream words(inputs);
        for (std::string word; words >> word;)
            expected.push_back(word[0] == '#' ? word.substr(1) : word + "_TileMargin");

        int images = 0;
        for (int i = 0; i < procedure->InputCount(); ++i) {
            InParameter& input = *procedure->Input(i);
            actual.push_back(ToUTF8(input.Name()));
            if (input.Type() == EParameterType::Float2) {
                input.AsFloat2({float(images + 1), float(4 - images)});
                ++images;
            } else if (input.Type() == EParameterType::Bool) {
                input.AsBool(true);
            } else {
                input.AsFloat(3);
            }
        }
        EXPECT_EQ(actual, expected);
        ASSERT_EQ(procedure->OutputCount(), 1);
        EXPECT_EQ(procedure->Output(0)->Name(), "TileMargin"_id);

        ASSERT_TRUE(procedure->Run(nullptr));
        EXPECT_EQ(procedure->Output(0)->AsFloat2(), margin);
    }
}

TEST_F(Margins, AGraphAddsUpAlongItsPasses) {
    const auto edges = ProcedureOf("NPR_ScharrEdgePostPass"), blur = ProcedureOf("VE_DOFDepthBlur");
    FragmentGraph::Connect(edges->Output(0), blur->Input("input_TileMargin"_id));
    const auto graph = Make<FragmentGraph>();
    graph->AddGraph(blur->Output(0));

    ASSERT_TRUE(graph->Interpret(nullptr));
    EXPECT_EQ(blur->Output(0)->AsFloat2(), vec2f(4, 4));
}

} // namespace
} // namespace QEL::Utilities
