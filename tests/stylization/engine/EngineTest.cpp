/*
 * Checks how an engine keeps and switches renderers, how a stroke turns millimetres into device
 * units, and how drawing fills the engine and renderer inputs of a style graph. The first test
 * makes an engine of its own. The stroke test begins with no toolkit started and starts one
 * halfway, so the order of its lines matters. The last test draws a real node and compares the
 * inputs with the current engine.
 */
#include <qel/agents/drawing/SwapAgent.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/stylization/renderers/ShaderRenderer.h>
#include <qel/stylization/styles/LineStroke.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <support/Meshes.h>
#include <support/RunOnThreads.h>
#include <support/WorldTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;

TEST(StylizationEngine, KeepsOneRendererOfEachType) {
    const CapturedReports reports;
    const auto engine = Make<StylizationEngine>();
    std::array<SymbolRenderer*, 8> seen{};
    // Eight threads ask at once, each writing its own slot, so equal pointers mean that a single
    // renderer was made.
    RunOnThreads(seen.size(), [&](int thread) { seen[thread] = engine->Renderer(); });
    EXPECT_THAT(seen, testing::Each(seen[0]));
    EXPECT_EQ(seen[0]->ClassName(), GeometryRenderer::InterfaceID());

    SymbolRenderer* shader = engine->ActivateRenderer(ERendererType::Shader);
    EXPECT_EQ(shader->ClassName(), ShaderRenderer::InterfaceID());
    // Choosing none leaves the engine without a current renderer but does not discard the geometry
    // one, which comes back below at the same address.
    EXPECT_FALSE(engine->ActivateRenderer(ERendererType::None));
    EXPECT_FALSE(engine->Renderer());
    EXPECT_EQ(engine->ActivateRenderer(ERendererType::Geometry), seen[0]);

    // A renderer set by hand counts as an outside one, even this one, which the engine itself had
    // made.
    engine->Renderer(shader);
    EXPECT_EQ(engine->RendererType(), ERendererType::Outside);
    EXPECT_EQ(engine->Renderer(), shader);
    engine->Renderer(nullptr);
    EXPECT_FALSE(engine->Renderer());
    EXPECT_FALSE(engine->ActivateRenderer(ERendererType(7)));

    EXPECT_FALSE(engine->ActivateRenderer(ERendererType::Reserved));
    EXPECT_THAT(reports.Warnings(), testing::ElementsAre("Renderer type not supported!"));
}

TEST(LineStroke, ConvertsMillimetersThroughTheEngineIfThereIsOne) {
    LineStroke stroke;
    stroke.LineWeight(2);
    EXPECT_EQ(stroke.Description().weight, 0);
    EXPECT_FALSE(LineStyleCache().Acquire(L":/symbols/Dashed.xml", 1, 1, ESymbolWrapMode::Bend, false, true));

    const StartedToolkit toolkit;
    stroke.LineWeight(0.5);
    // A negative weight is ignored and the 0.5 set before it stays.
    stroke.LineWeight(-1);
    EXPECT_EQ(stroke.LineWeight(), 0.5);
    // 0.5 mm times 48 / 25.4 units to the millimetre is 0.9449.
    EXPECT_NEAR(stroke.Description().weight, 0.9449, 1e-4);
    EXPECT_FALSE(stroke.IsLineWeightInDeviceUnits());
    // The same number, now in millimetres again, is converted.
    stroke.LineWeightInDeviceUnits(0.5);
    EXPECT_TRUE(stroke.IsLineWeightInDeviceUnits() && stroke.Description().weight == 0.5);
    stroke.LineWeight(0.5);
    EXPECT_FALSE(stroke.IsLineWeightInDeviceUnits());
    EXPECT_NEAR(stroke.Description().weight, 0.9449, 1e-4);

    const LineStroke ofASymbol(Symbols::SE_LineStroke{.weight = 3});
    EXPECT_EQ(ofASymbol.Description().weight, 3);
    EXPECT_EQ(ofASymbol.LineWeight(), 0) << "in millimetres, which a symbol's stroke does not know";
}

// Passes its element on unchanged; it exists for its two inputs, which drawing is expected to fill
// by name.
class SymbolUser : public Identified<SymbolUser, StyleFragment, "SymbolUser"> {
public:
    SymbolUser() {
        FirstOutputID(InterfaceID());
        AddInput("SymbolEngine"_id, EParameterType::CountedObject);
        AddInput("SymbolRenderer"_id, EParameterType::CountedObject);
    }

    bool IsViewDependent() const override { return false; }
    bool ProcessAttribute(StyleGraphContext&, ARefCounted* element, CacheContainer& out) override {
        return out.Add(element);
    }
};

using SymbolInputs = WorldTest;

TEST_F(SymbolInputs, FollowTheEngine) {
    const auto user = Make<SymbolUser>();
    const auto graph = Make<StyleGraph>();
    graph->AddGraph(user->Output(0));
    // Runs once the fragment's output is in the graph, since it works on what the graph holds by
    // then.
    StyleFragment::BuildCacheDependency(*graph);

    const auto node = NodeOf(QuadMesh({-20, -20}, {20, 20}), Solid(kRed));
    node->AttachedStyleGraph(graph.Get());
    // The second round fails if the renderer input keeps its value from the first.
    for (const ERendererType type : {ERendererType::Geometry, ERendererType::Shader}) {
        SymbolRenderer* renderer = StylizationEngine::Current()->ActivateRenderer(type);
        Draw(*ListWorldOf({node}));
        EXPECT_EQ(user->Input("SymbolEngine"_id)->AsObject<StylizationEngine>(), StylizationEngine::Current());
        EXPECT_EQ(user->Input("SymbolRenderer"_id)->AsObject<SymbolRenderer>(), renderer);
    }
}

} // namespace
} // namespace QEL::Testing
