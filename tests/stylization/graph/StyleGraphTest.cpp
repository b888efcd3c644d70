/*
 * Measures what a style graph's cache saves: three doubling fragments run over one box node, and a
 * short string reports which of them did work and how many results came out. The cache tests
 * change something around a visit (a restyle, an abort, a flag) and read from the string which
 * stages ran again. Further tests cover view dependence through nesting and cloning, a graph that
 * holds a foreign fragment, and the effect made from a packed colour. The work log is global, so a
 * visit must empty it before the next one starts.
 */
#include <qel/stylization/graph/StyleGraph.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/startup/Prototypes.h>
#include <qel/toolkit/cache/AttributeCache.h>
#include <support/DeviceTest.h>
#include <support/Geometry.h>
#include <support/Scenes.h>
#include <support/StartedToolkit.h>
#include <support/StyleRun.h>

namespace QEL::Graphics {
namespace {

using namespace Testing;
using testing::ElementsAre;

/// The names of the fragments that have processed an element.
std::string gWork;

/// Passes its input on twice.
class Doubler : public Prototype<Doubler, StyleFragment, "Doubler"> {
public:
    explicit Doubler(const UString* name) {
        Name(name);
        FirstOutputID(InterfaceID());
        Output(0)->IsCacheable(true);
    }

    bool IsViewDependent() const override { return viewDependent; }
    bool ForceRegenerate() const override { return regenerates; }

    bool ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) override {
        // Logs one letter per call, so fragments in a chain need names with different first
        // letters. It comes before the abort, so an aborted call still shows in the log.
        gWork += char(Name()->View().front());
        if (aborts) context.drawContext->IsAborted(true);
        return out.Add(element) && out.Add(element);
    }

    // Tests flip these flags after the graph is built; the overrides and ProcessAttribute read
    // them at call time.
    bool viewDependent = false;
    bool regenerates = false;
    bool aborts = false;
};

/// The chain A, B, C, and a node to run it over.
class StyleCache : public ToolkitTest {
protected:
    // The test framework builds a new fixture for each test, so the node starts without results
    // from an earlier test. The chain is connected before the graph takes it in from C's output,
    // and the keys are built last, over the finished graph.
    StyleCache() {
        FragmentGraph::Connect(mA->Output(0), mB->Input(0));
        FragmentGraph::Connect(mB->Output(0), mC->Input(0));
        mGraph->AddGraph(mC->Output(0));
        EXPECT_TRUE(StyleFragment::BuildCacheDependency(*mGraph));
        mNode->AttachedStyleGraph(mGraph.Get());
    }

    /// One visit of the swap agent; answers the work done and the number of results.
    std::string Visit(const AutoPtr<StyleGraph>& graph) {
        // The run needs a statement of its own: within one expression, the log could be emptied
        // before the run had filled it. The new draw context keeps an abort from carrying over to
        // the next visit.
        const std::size_t results = Stylize(*Make<ADrawContext>(), mNode, graph).size();
        return std::exchange(gWork, {}) + std::to_string(results);
    }
    std::string Visit() { return Visit(mGraph); }

    AutoPtr<Doubler> mA = Make<Doubler>("A"_id);
    AutoPtr<Doubler> mB = Make<Doubler>("B"_id);
    AutoPtr<Doubler> mC = Make<Doubler>("C"_id);
    AutoPtr<StyleGraph> mGraph = Make<StyleGraph>();
    AutoPtr<GeometryNode> mNode = BoxNode();
};

TEST_F(StyleCache, OnlyWhatWasDroppedIsMadeAgain) {
    // One element enters A, its two results enter B, and B's four enter C: 1 + 2 + 4 calls and 8
    // results. The next visit takes the 8 from the cache without a call, and so does a clone,
    // which finds results under the same keys.
    EXPECT_EQ(Visit(), "ABBCCCC8");
    EXPECT_EQ(Visit(), "8");
    EXPECT_EQ(Visit(mGraph->Clone()), "8");

    // Builds a change that names the fragment whose results are out of date; nothing is dropped
    // until UpdateNode runs.
    const auto restyle = [&](StyleFragment* changed) {
        const auto packet = PacketOf(*mNode, ChangeFlags::StyleGraph);
        packet->NewStyleGraph(mGraph.Get(), changed);
        return packet;
    };
    // Drops the results of B and of C, which depends on it. A's two stay, so work resumes with two
    // calls of B.
    restyle(mB.Get())->UpdateNode();
    EXPECT_EQ(Visit(), "BBCCCC8");

    // Two changes that name different fragments merge into one that drops the whole chain, A
    // included, though A comes before both.
    const auto both = restyle(mB.Get());
    both->MergeChanges(*restyle(mC.Get()));
    both->UpdateNode();
    EXPECT_EQ(Visit(), "ABBCCCC8");

    AttributeResourceManager::Instance().InvalidateAllStylizedData(mGraph.Get());
    EXPECT_EQ(Visit(), "ABBCCCC8");

    // B runs again although its results are cached, and C must follow because its input is new; A
    // is still answered from the cache.
    mB->regenerates = true;
    EXPECT_EQ(Visit(), "BBCCCC8");
}

TEST_F(StyleCache, WhatIsMadeFromAnUncacheableResultIsNotKeptEither) {
    mB->Output(0)->IsCacheable(false);
    EXPECT_EQ(Visit(), "ABBCCCC8");

    // Asks the node's attribute list for the base level of detail under the first key of the
    // fragment's output.
    const auto isKept = [&](const AutoPtr<Doubler>& fragment) {
        return mNode->AttributeList()->IsValid(AttributeLODList::BaseDataID(), fragment->Output(0)->AsStringList()[0],
                                               -1);
    };
    EXPECT_TRUE(isKept(mA));
    EXPECT_FALSE(isKept(mB));
    EXPECT_FALSE(isKept(mC));
    // The second visit starts from A's kept results and repeats B and C.
    EXPECT_EQ(Visit(), "BBCCCC8");
}

TEST_F(StyleCache, AnAbortedRunLeavesNoPartialResultBehind) {
    mB->aborts = true;
    // B aborts on the first of A's two elements, so its second call and all of C are missing. A
    // had finished, and its results serve the next visit; nothing of B's was stored.
    EXPECT_EQ(Visit(), "AB0");

    mB->aborts = false;
    EXPECT_EQ(Visit(), "BBCCCC8");
}

TEST_F(StyleCache, AGraphReadFromXMLGetsTheSameKeysAndGetsThemOnce) {
    // Registered under their names, so that reading the XML can find the fragments again.
    for (const UString* name : {"A"_id, "B"_id, "C"_id})
        AddFactoryObject(name, Make<Doubler>(name));
    mGraph->Name("Chain"_id);
    StringBuilderA xml;
    mGraph->ToXML(xml);

    const auto read = Make<StyleGraph>();
    ASSERT_TRUE(read->FromXML(xml));
    EXPECT_TRUE(StyleFragment::BuildCacheDependency(*read));

    // B's list holds C's keys as well as its own, which is why a change to B also drops C's
    // results. The match is exact: a key entered twice by the explicit build above would fail it.
    EXPECT_THAT(InterfaceCast<StyleFragment>(read->GetFragments()[1])->DependentOutputs(),
                ElementsAre("C.Doubler"_id, "C.Attached"_id, "B.Doubler"_id, "B.Attached"_id));
    EXPECT_EQ(Visit(read), "ABBCCCC8");
    EXPECT_FALSE(StyleFragment::BuildCacheDependency(*Make<StyleGraph>()));
}

TEST_F(StyleCache, ViewDependenceRisesThroughNestedGraphsAndIntoClones) {
    // Cloned and checked before A becomes view-dependent, as the negative case.
    const auto independent = mGraph->Clone();
    EXPECT_TRUE(independent->Initialize());
    EXPECT_FALSE(independent->IsViewDependent());

    mA->viewDependent = true;
    const auto last = Make<Doubler>("D"_id);
    // A now sits two levels down: inside the chain, which feeds D inside the outer graph.
    // Initialize on the outer graph must carry its flag up before the clone is taken.
    FragmentGraph::Connect(mGraph->Output(0), last->Input(0));
    const auto outer = Make<StyleGraph>();
    outer->AddGraph(last->Output(0));

    EXPECT_TRUE(outer->Initialize());
    EXPECT_TRUE(outer->Clone()->IsViewDependent());
}

/// Some fragment that is no style fragment.
class Stranger : public Prototype<Stranger, AProcFragment, "Stranger"> {
public:
    Stranger() { AddOutput("out"_id, AParameter::EType::Float); }
    bool Run(AnyPointer) override { return true; }
};

TEST(StyleGraph, OneWithAMemberThatIsNoStyleFragmentNeitherStartsNorGetsKeys) {
    const auto stranger = Make<Stranger>();
    const auto graph = Make<StyleGraph>();
    graph->AddGraph(stranger->Output(0));

    EXPECT_FALSE(graph->Initialize());
    EXPECT_FALSE(StyleFragment::BuildCacheDependency(*graph));
}

TEST(StyleFragment, AStrokesEffectHasItsColourAndOpacity) {
    const TestDevice device;
    // The colour is packed as alpha, red, green, blue: 0x80 gives opacity 128/255, 0xff red 1,
    // 0x33 green 51/255 = 0.2, and 0x00 blue 0.
    const auto effect = StyleFragment::AcquireEffectInst(*Make<ADrawContext>(&device.Device()), 0x80ff3300);
    const auto solid = InterfaceCast<SolidEffectInstance>(effect);

    ASSERT_TRUE(solid);
    EXPECT_TRUE(Near(vec4f(solid->Color(), solid->Opacity()), {1, 0.2f, 0, 128 / 255.0f}));
    EXPECT_FALSE(StyleFragment::AcquireEffectInst(*Make<ADrawContext>(), 0));
}

} // namespace
} // namespace QEL::Graphics
