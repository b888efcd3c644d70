/*
 * Builds small graphs of fragments that only record their runs, then checks the order, number and
 * input values of those runs. NewStep() links steps, Wrap() gathers what lies upstream of an
 * output into a FragmentGraph, and Steps() interprets it with a Trace as context and returns the
 * entries. The parameterized tests repeat their expectations on the graph itself, a clone and a
 * copy read from XML. Reading XML needs the Step prototype in the object factory, so the Graphs
 * fixture registers it before each test and removes it afterwards.
 */
#include <qel/platform/devices/fragments/AProcFragment.h>
#include <qel/platform/devices/fragments/FragmentGraph.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <support/CapturedReports.h>
#include <support/LiveObjects.h>
#include <support/RunOnThreads.h>

#include <gmock/gmock.h>

namespace QEL::Devices {
namespace {

using EType = AParameter::EType;
using testing::ElementsAre;
using testing::HasSubstr;

/// What one run did, in order.
struct Trace {
    std::vector<KStringA> steps;
    // When false, a step leaves its "lazy" input alone, and a fragment that feeds nothing else,
    // such as "late", does not run.
    bool askOnDemand = true;
    // Passed on to EvaluateParameter(). When true, fragments that have already had their turn in
    // this run go again, as "shared" does ahead of "late".
    bool force = false;
};

/// Writes nothing but the trace, so that it may run on several threads.
class Step : public Prototype<Step, AProcFragment, "Test.Step"> {
public:
    Step() {
        // The fixture removes the prototype from the factory by this name, and the XML refers to
        // it as prototype="Step" whatever the copies are called.
        Name("Step"_id);
        AddInput("first"_id, EType::Target);
        AddInput("second"_id, EType::Target);
        // Keeps the graph from running the source of this input in advance; Run() has to ask for
        // it.
        AddInput("lazy"_id, EType::Target)->EvaluatedByOwner(true);
        AddInput("level"_id, EType::Int)->AsInt(0);
        // A unique input is not merged with its namesakes in other members. The graph offers it
        // with the member's name in front, as in "right_fails".
        AddInput("fails"_id, EType::Bool)->IsUnique(true);
        AddOutput("output"_id, EType::Target);
    }

    bool Run(AnyPointer context) override {
        Trace& trace = *context.As<Trace>();
        if (trace.askOnDemand && !FragmentGraph::EvaluateParameter(Input("lazy"_id), context, trace.force))
            return false;

        // Recorded after the lazy input is evaluated, so "late0" precedes "root5", and before the
        // result is decided, so a failing step still leaves its entry.
        trace.steps.push_back(ToUTF8(Name()) + std::to_string(FindInputFromName("level"_id)->AsInt()));
        return !FindInputFromName("fails"_id)->AsBool();
    }
};

/// Appends its second input to its first, in place. Both are called "a".
class Append : public Prototype<Append, AProcFragment, "Test.Append"> {
public:
    Append() {
        Name("Append"_id);
        AddInput("a"_id, EType::String)->AsString(L"A");
        AddInput("a"_id, EType::String)->AsString(L"B");
        AddAlias(*Input(0));
    }

    bool Run(AnyPointer) override {
        // The output is an alias of the first input, so the result replaces the first operand: "A"
        // and "B" leave "A+B" there, which the next fragment reads as its own first input. Indices
        // are needed because the names are equal.
        EffectiveOutput(0)->AsString(EffectiveInput(0)->AsString() + L"+" + EffectiveInput(1)->AsString());
        return true;
    }
};

// A connection has to keep its source alive: callers pass steps that exist only as temporaries,
// such as "left" in Diamond(), and let go of them at the end of the statement.
AutoPtr<AFragment> NewStep(const char* name, AFragment* first = nullptr, AFragment* second = nullptr) {
    auto step = Make<Step>();
    step->Name(InternA(name));
    if (first) FragmentGraph::Connect(first->Output(0), step->Input("first"_id));
    if (second) FragmentGraph::Connect(second->Output(0), step->Input("second"_id));
    return step;
}

AutoPtr<FragmentGraph> Wrap(const AutoPtr<AFragment>& head, const UString* name) {
    auto graph = Make<FragmentGraph>();
    graph->AddGraph(head->Output(0));
    graph->Name(name);
    return graph;
}

/// "shared" feeds "left" and, inside a nested graph, "right"; both feed "root", which asks for "late" on demand.
AutoPtr<FragmentGraph> Diamond() {
    const auto shared = NewStep("shared");
    const auto nested = Wrap(NewStep("right"), "nested"_id);
    FragmentGraph::Connect(shared->Output(0), nested->Input("first"_id));

    const auto root = NewStep("root", NewStep("left", shared.Get()).Get(), nested.Get());
    // The one level that is not 0. It shows that members keep their own values as long as the
    // merged "level" input is not set.
    root->Input("level"_id)->AsInt(5);
    FragmentGraph::Connect(NewStep("late", shared.Get())->Output(0), root->Input("lazy"_id));
    return Wrap(root, "diamond"_id);
}

// The trace is taken by value, so each call writes to its own and threads share nothing but the
// constant graph. A failed run ends with the extra entry "failed".
std::vector<KStringA> Steps(const FragmentGraph& graph, Trace trace = {}) {
    if (!graph.Interpret(&trace)) trace.steps.emplace_back("failed");
    return trace.steps;
}

KStringA XMLOf(const AFragment& fragment) {
    KStringA xml;
    fragment.ToXML(xml);
    return xml;
}

class Graphs : public testing::Test {
protected:
    Graphs() { ObjModel::Factory().AddObject(Make<Step>()); }
    ~Graphs() override { ObjModel::Factory().RemoveObject("Step"_id); }

    // A member is built before the constructor body and destroyed after the destructor body, so
    // the prototype is registered and removed within its lifetime.
    Testing::LiveObjects<> mLive;
};

enum class ECopy { Original, Clone, ThroughXML };

class GraphCopies : public Graphs, public testing::WithParamInterface<ECopy> {
protected:
    static AutoPtr<FragmentGraph> Copy(const AutoPtr<FragmentGraph>& graph) {
        if (GetParam() != ECopy::ThroughXML) return GetParam() == ECopy::Clone ? graph->Clone() : graph;

        auto loaded = Make<FragmentGraph>();
        EXPECT_TRUE(loaded->FromXML(XMLOf(*graph)));
        // Writing the loaded graph again must give the same text, which also catches losses that a
        // run would not show.
        EXPECT_EQ(XMLOf(*loaded), XMLOf(*graph));
        return loaded;
    }
};

INSTANTIATE_TEST_SUITE_P(Graphs, GraphCopies, testing::Values(ECopy::Original, ECopy::Clone, ECopy::ThroughXML));

TEST_P(GraphCopies, RunEachMemberOnceUpstreamFirstOnEveryThread) {
    const auto graph = Copy(Diamond());
    Testing::RunOnThreads(4, [&](int) {
        for (int run = 0; run < 50; ++run)
            ASSERT_THAT(Steps(*graph), ElementsAre("shared0", "left0", "right0", "late0", "root5"));
    });

    EXPECT_THAT(Steps(*graph, {{}, false, false}), ElementsAre("shared0", "left0", "right0", "root5"));
    EXPECT_THAT(Steps(*graph, {{}, true, true}),
                ElementsAre("shared0", "left0", "right0", "shared0", "late0", "root5"));
}

TEST_P(GraphCopies, MergedInputsReachEveryMemberAndUniqueOnesOnlyTheirOwn) {
    const auto original = Diamond();
    // Renamed before copying, so the clone and the XML must carry the new name: it is looked up on
    // the copy below.
    original->Input("right_fails"_id)->Name("Break"_id);
    const auto graph = Copy(original);

    // Setting the merged input overwrites the members' own levels, root's 5 included. That is why
    // the single level of "left" is set after it.
    graph->Inputs()["level"_id]->AsInt(7);
    EXPECT_THAT(Steps(*graph), ElementsAre("shared7", "left7", "right7", "late7", "root7"));

    graph->Input("left_level"_id)->AsInt(1);
    graph->Inputs()["Break"_id]->AsBool(true);
    // "right" records its entry and then fails, which ends the run before "late" and "root".
    EXPECT_THAT(Steps(*graph), ElementsAre("shared7", "left1", "right7", "failed"));

    // For ECopy::Original both pointers name one graph, whose values have just been changed.
    if (graph == original) return;
    EXPECT_THAT(Steps(*original), ElementsAre("shared0", "left0", "right0", "late0", "root5"));
}

TEST_F(Graphs, AConnectionToAMergedInputFeedsAllAndNeverClosesALoop) {
    const auto tail = NewStep("tail");
    const auto graph = Wrap(NewStep("head", tail.Get()), "pair"_id);
    // "head" already depends on "tail", so this connection would make a loop. The refusal leaves
    // the graph fit for the run below.
    EXPECT_FALSE(FragmentGraph::Connect(graph->Output(0), tail->Input("first"_id)));

    const auto source = NewStep("source");
    OutParameter* level = source->AddOutput("computed"_id, EType::Int);
    // Step::Run() does not write this output, so the 3 reaches both members unchanged, while
    // "source" itself runs with its own level of 0.
    level->AsInt(3);
    ASSERT_TRUE(FragmentGraph::Connect(level, graph->Input("level"_id)));
    EXPECT_THAT(Steps(*graph), ElementsAre("source0", "tail3", "head3"));
}

TEST_F(Graphs, ALentParentFillsOnlyInputsWithoutAValue) {
    const auto host = Wrap(NewStep("host"), "outer"_id);
    host->Input("level"_id)->AsInt(9);

    const auto guest = Wrap(NewStep("guest"), "visitor"_id);
    guest->Parent(host.Get());
    EXPECT_THAT(Steps(*guest), ElementsAre("guest0"));
    // The default of 0 counted as a value and hid the host's 9; only an empty input is filled from
    // the parent.
    guest->Input("level"_id)->ClearValue();
    EXPECT_THAT(Steps(*guest), ElementsAre("guest9"));
}

TEST_F(Graphs, AliasesWorkInPlaceAndNamesakesStayApart) {
    const auto one = Make<Append>();
    const auto two = Make<Append>();
    two->Input(1)->AsString(L"C");
    FragmentGraph::Connect(one->Output(0), two->Input(0));

    const auto graph = Wrap(two, "appends"_id)->Clone();
    // Three of the four inputs called "a" are unconnected, yet the graph offers two: namesakes
    // merge between members, not within one.
    EXPECT_EQ(graph->InputCount(), 2);
    ASSERT_TRUE(graph->Interpret(nullptr));
    EXPECT_EQ(graph->Output(0)->AsString(), L"A+B+C");
    // The run wrote into the clone's inputs, so the fragment it was cloned from keeps its "A".
    EXPECT_EQ(one->Input(0)->AsString(), L"A");
}

TEST_F(Graphs, TheDebugHookBracketsEachRunEvenWhenItFails) {
    struct Hook : IScriptDebugHook {
        void StartFragment(AProcFragment*, AnyPointer context, OutParameter*) override { Note(context, "("); }
        void StartProcedure(AProcFragment*, AnyPointer) override {}
        void RunCommand(AProcFragment*, AnyPointer, int, bool) override {}
        void EndFragment(AProcFragment*, AnyPointer context) override { Note(context, ")"); }
        static void Note(AnyPointer context, const char* text) { context.As<Trace>()->steps.emplace_back(text); }
    } hook;
    // Declared after the hook and therefore destroyed before it.
    const ScopedValue installed(IScriptDebugHook::mDebugHook, &hook);

    const auto graph = Wrap(NewStep("b", NewStep("a").Get()), "pair"_id);
    graph->Input("b_fails"_id)->AsBool(true);
    // The members get brackets but the graph around them gets none.
    EXPECT_THAT(Steps(*graph), ElementsAre("(", "a0", ")", "(", "b0", ")", "failed"));
}

TEST_F(Graphs, ADamagedDocumentIsRefusedWithOneWarning) {
    const KStringA sound = XMLOf(*Wrap(NewStep("b", NewStep("a").Get()), "pair"_id));
    // The graph has two members, and the only source is "a", member 0. So 7 points past the end
    // and 1 makes "b" its own source.
    const std::tuple<KStringA, KStringA, KStringA> cases[] = {
        {R"(prototype="Step" class="Test.Step")", R"(prototype="Gone")", "not in the class factory"},
        {R"(source="0:0:output")", R"(source="7:0:output")", "does not fit"},
        {R"(source="0:0:output")", R"(source="1:0:output")", "does not fit"},
        {R"(<input at="0:0:level")", R"(<input at="0:0:level" leader="1:0:level")", "does not fit"},
        {"</wiring>", "", "cannot be read"},
    };

    for (const auto& [from, to, message] : cases) {
        const Testing::CapturedReports reports;
        // Each case damages a fresh copy. The position comes straight from find(), so the text to
        // be replaced must occur in the sound document; a change of the XML format has to be
        // followed in the table.
        EXPECT_FALSE(Make<FragmentGraph>()->FromXML(KStringA(sound).replace(sound.find(from), from.size(), to))) << to;
        EXPECT_THAT(reports.Warnings(), ElementsAre(HasSubstr(message))) << to;
    }
}

} // namespace
} // namespace QEL::Devices
