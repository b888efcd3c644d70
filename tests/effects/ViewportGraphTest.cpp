/*
 * Tests how a measured frame rate turns into a choice of detail, lights and shadows. The first
 * tests feed frame times in milliseconds to a FrameRateMonitor and compare the average with values
 * worked out by hand. The others run a clone of the ViewportRenderGraph fragment: Frame sets the
 * interaction flag and the rate and runs the graph once, after which the strategies, the global
 * scheme and the graph's parameters are read. The graph carries state between runs, so the order
 * and number of Frame calls matter.
 */
#include <qel/agents/lod/LODStrategies.h>
#include <qel/effects/viewport/SchemeFragments.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/devices/lighting/LightInstance.h>
#include <qel/scripting/library/FragmentBuilder.h>
#include <support/ScriptTest.h>

#include <cmath>
#include <limits>

namespace QEL::Graphics {
namespace {

using namespace Testing;

TEST(FrameRateMonitor, AveragesTheLatestFrames) {
    const auto monitor = Make<FrameRateMonitor>();
    EXPECT_EQ(monitor->AverageFrameRate(), 0);

    // A count of 0 does not empty the window: the checks below fit one of 20 times.
    monitor->AverageCount(0);
    for (int frame = 0; frame < 20; ++frame)
        monitor->AddFrameTime(50);
    EXPECT_DOUBLE_EQ(monitor->AverageFrameRate(), 20);

    for (int frame = 0; frame < 5; ++frame)
        monitor->AddFrameTime(10);
    // Fifteen times of 50 and the latest five of 10 make 800 ms over 20 frames, which is 40 ms
    // each or 25 per second.
    EXPECT_DOUBLE_EQ(monitor->AverageFrameRate(), 25);

    monitor->AverageCount(2);
    monitor->AddFrameTime(30);
    // Only 10 and 30 are left, a mean of 20 ms.
    EXPECT_DOUBLE_EQ(monitor->AverageFrameRate(), 50);
}

TEST(FrameRateMonitor, ANewCountAveragesTheLatestFrames) {
    struct Case {
        std::vector<double> times;
        int count;
        double next;
        double average;
    };
    // Four slots hold 5, 30, 20, 10 after the fifth time, which overwrote the first.
    const std::vector<double> wrapped{40, 30, 20, 10, 5};
    for (const auto& [times, count, next, average] : {
             Case{wrapped, 3, 1, 3000.0 / 16}, // 10, 5 and 1, not 30 and 20
             Case{wrapped, 6, 1, 5000.0 / 66}, // 30, 20, 10, 5 and 1: nothing is overwritten while there is room
             Case{wrapped, 4, 1, 4000.0 / 36},
         }) {
        const auto monitor = Make<FrameRateMonitor>();
        monitor->AverageCount(4);
        for (const double time : times)
            monitor->AddFrameTime(time);
        // The count changes after the slots have wrapped, so the latest times must be picked by
        // age and not by slot.
        monitor->AverageCount(count);
        monitor->AddFrameTime(next);
        EXPECT_DOUBLE_EQ(monitor->AverageFrameRate(), average) << count;
    }
}

TEST(FrameRateMonitor, LeavesOutTimesThatAreNoDuration) {
    const auto monitor = Make<FrameRateMonitor>();
    monitor->AddFrameTime(50);
    for (const double time : {-10.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_FALSE(monitor->AddFrameTime(time)) << time;
    EXPECT_TRUE(monitor->AddFrameTime(0));
    // The refused times leave no trace, while 0 counts as a frame: 50 and 0 average to 25 ms.
    EXPECT_DOUBLE_EQ(monitor->AverageFrameRate(), 40);
}

// Holds one clone of the graph and the objects it may choose from, so that tests can compare
// pointers with its choice. The members are initialised before the constructor body, which hands
// them to the graph.
class ViewportGraph : public ScriptTest {
public:
    enum { Low, Medium, High };

    ViewportGraph() {
        for (const auto& strategy : {standard, optimized, progressive})
            strategy->LODScale(1);
        In("standardLODStrategy").AsObject(standard);
        In("optimizedLODStrategy").AsObject(optimized);
        In("progressiveLODStrategy").AsObject(progressive);
        In("lowGraphicScheme").AsObject(schemes[Low]);
        In("mediumGraphicScheme").AsObject(schemes[Medium]);
        In("highGraphicScheme").AsObject(schemes[High]);
        In("desiredFrameRate").AsFloat(30);
    }

    AParameter& In(const char* name) const { return *graph->Input(InternA(name)); }
    bool Frame(bool interactive, float rate = 30) {
        In("isInteractive").AsBool(interactive);
        In("averageFrameRate").AsFloat(rate);
        return Run(graph);
    }
    bool IsCompleted() const { return graph->Output("completed"_id)->AsBool(); }
    auto* ChosenStrategy() { return Global("::gLODStrategy")->AsObject<PixelBasedLODStrategy>(); }

    const AutoPtr<AFragment> graph = CloneFragment("ViewportRenderGraph"_id);
    const AutoPtr<PixelBasedLODStrategy> standard = Make<PixelBasedLODStrategy>();
    const AutoPtr<PixelBasedLODStrategy> optimized = Make<PixelBasedLODStrategy>();
    const AutoPtr<PixelBasedLODStrategy> progressive = Make<PixelBasedLODStrategy>();
    const std::array<AutoPtr<GraphicScheme>, 3> schemes{Make<GraphicScheme>(), Make<GraphicScheme>(),
                                                        Make<GraphicScheme>()};
};

TEST_F(ViewportGraph, CoarsensWhileSlowAndComesBackToFullQuality) {
    ASSERT_TRUE(Frame(true, 5));
    // At 5 frames per second against a desired 30 the scale grows to 1.44083, and the progressive
    // strategy gets 0.9 of it, 1.29675.
    EXPECT_NEAR(optimized->LODScale(), 1.44083, 1e-4);
    EXPECT_NEAR(optimized->SizeFactor(), 1 / 1.44083, 1e-4);
    EXPECT_NEAR(progressive->LODScale(), 1.29675, 1e-4);
    EXPECT_EQ(ChosenStrategy(), optimized.Get());

    for (int frame = 0; frame < 20; ++frame)
        Frame(true, 5);
    // The scale stops at 60, so the still frames below start from 0.9 * 60 = 54.
    EXPECT_EQ(optimized->LODScale(), 60);
    EXPECT_FALSE(IsCompleted());
    for (const char* effect : {"EnableSSAO", "EnableReflection", "EnableNPR"})
        EXPECT_FALSE(In(effect).AsBool());

    // Each still frame refines: 54 becomes 32.4, then 6.48, then the full quality of 1. Completion
    // comes only after that.
    for (const double scale : {54 * 0.6, 54 * 0.6 * 0.2, 1.0}) {
        Frame(false);
        EXPECT_NEAR(progressive->LODScale(), scale, 1e-3);
        EXPECT_EQ(ChosenStrategy(), progressive.Get());
        EXPECT_EQ(Context().GlobalGraphicScheme(), schemes[Medium].Get());
        EXPECT_FALSE(IsCompleted());
    }

    Frame(false);
    Frame(false);
    EXPECT_TRUE(IsCompleted());
    EXPECT_EQ(ChosenStrategy(), standard.Get());
    EXPECT_EQ(Context().GlobalGraphicScheme(), schemes[High].Get());
    EXPECT_TRUE(In("EnableSSAO").AsBool());
}

TEST_F(ViewportGraph, AScaleThatMeetsTheRateIsKeptUntilTheInteractionEnds) {
    optimized->LODScale(4);
    Frame(true, 45);
    // 45 beats the desired 30, so the scale is refined by a twentieth: 4 * 0.95 = 3.8.
    EXPECT_FLOAT_EQ(optimized->LODScale(), 3.8f);

    for (const float rate : {29.0f, 31.0f, 5.0f})
        Frame(true, rate);
    EXPECT_FLOAT_EQ(optimized->LODScale(), 3.8f);

    // A still frame releases the hold. The bound of 5 lies above 3.8, so it is passed only if
    // coarsening has resumed.
    Frame(false);
    Frame(true, 5);
    EXPECT_GT(optimized->LODScale(), 5);
}

TEST_F(ViewportGraph, TheFrameRateChoosesLightsAndShadowsBeforeTheSceneIsDrawn) {
    const auto shadowed = Make<LightInstance>(ELightType::Point);
    const auto unshadowed = Make<LightInstance>(ELightType::Point);
    for (const auto& scheme : schemes) {
        scheme->AddInstance(shadowed.Get());
        scheme->AddInstance(unshadowed.Get());
    }

    std::string log;
    OnCall("::map", [&] { log += "map "; });
    OnCall("::scene", [&] { log += "scene"; });
    const auto renderer = Make<FragmentGraph>();
    renderer->AddGraph(ScriptOf({"Call|::map"})->Output(0));
    FragmentGraph::Connect(ScriptOf({"Call|::scene", "SetParameter|@output|@final"})->Output(0),
                           graph->Input("effect"_id));

    std::vector<AShadower*> shadowers;
    for (const char* name : {"lowShadowerList", "mediumShadowerList", "highShadowerList"}) {
        const auto list = Make<ListOfShadower>();
        // Each list has a single shadower for two lights, so the first light gets it and the
        // second must end up with none.
        list->push_back(Make<ShadowMapShadower>());
        // The shadowers share one renderer, so a single "map" in the log means that just one of
        // them rendered.
        list->back()->SetRefCountedAttachment("shadowMapRenderer"_id, renderer);
        shadowers.push_back(list->back().Get());
        In(name).AsObject(list);
    }
    graph->Input("effect"_id)->Source()->Owner()->Input("final"_id)->AsObject(ColorTarget());

    // Lights and shadows step up at different rates: 26 already gives medium lights but still low
    // shadows, and 30 high lights with medium shadows.
    const struct {
        float rate;
        int lighting;
        int shadows;
    } cases[] = {{-5, Low, Low},       {20, Low, Low},     {26, Medium, Low},
                 {28, Medium, Medium}, {30, High, Medium}, {45, High, High}};
    for (const auto& [rate, lighting, shadows] : cases) {
        log.clear();
        unshadowed->Shadower(shadowers[Low]);
        ASSERT_TRUE(Frame(true, rate)) << ErrorMessage();
        EXPECT_EQ(Context().GlobalGraphicScheme(), schemes[lighting].Get()) << rate;
        EXPECT_EQ(shadowed->Shadower(), shadowers[shadows]) << rate;
        EXPECT_EQ(unshadowed->Shadower(), nullptr);
        EXPECT_EQ(log, "map scene");
        EXPECT_EQ(graph->Output("effectOutput"_id)->AsObject<ATarget>(), ColorTarget());
    }

    // Without its renderer the high shadower fails the run. Then an object that is no list fails
    // the low one, and the light keeps the shadower it had.
    shadowers[High]->RemoveAllAttachments();
    EXPECT_FALSE(Frame(true, 45));
    In("lowShadowerList").AsObject(standard);
    EXPECT_FALSE(Frame(true, 5));
    EXPECT_EQ(shadowed->Shadower(), shadowers[High]);
}

TEST_F(ViewportGraph, ClonesShareNoState) {
    Frame(true, 5);
    Frame(true, 5);

    const auto other = graph->Clone();
    // A run writes the scale into its strategy, so the clone needs one of its own.
    other->Input("optimizedLODStrategy"_id)->AsObject(standard->Clone());
    other->Input("averageFrameRate"_id)->AsFloat(30);
    ASSERT_TRUE(Run(other));
    EXPECT_TRUE(other->Input("EnableNPR"_id)->AsBool());
    EXPECT_FALSE(In("EnableNPR").AsBool());
}

TEST_F(ViewportGraph, UnusableInputsFailTheRun) {
    In("optimizedLODStrategy").AsObject(Make<ScreenWidthLODStrategy>());
    EXPECT_FALSE(Frame(true, 5));
    // The scale is untouched, so the wrong type is refused before anything is written.
    EXPECT_EQ(progressive->LODScale(), 1);

    In("optimizedLODStrategy").ClearValue();
    // An empty input is accepted, unlike one of the wrong type: no strategy is chosen.
    EXPECT_TRUE(Frame(true, 5));
    EXPECT_EQ(ChosenStrategy(), nullptr);

    for (const char* name : {"SceneEffectScheme", "LightingScheme", "ShadowMapRendererFragment"})
        EXPECT_FALSE(Run(CloneFragment(InternA(name)))) << name;
}

} // namespace
} // namespace QEL::Graphics
