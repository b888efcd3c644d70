#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/utilities/margins/MarginFragment.h>

#include <support/StartedToolkit.h>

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
