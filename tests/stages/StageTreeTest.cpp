/*
 * Checks how stages work as trees: which parameter objects parents and children share, how a
 * series runs its stages and passes aborts on, and how loops are caught. Plain parents defined
 * here and probe stages, which count their runs, stand in for drawing stages where pixels do not
 * matter. A parent gathers its children's parameters when it is initialised, so inner parents are
 * initialised before outer ones. The last tests cover the mirroring of parameters between sets,
 * the printed dump, and stages made without a device.
 */
#include <qel/stages/control/RegionDrawStage.h>
#include <qel/stages/control/RetainedStage.h>
#include <qel/stages/control/SeriesStage.h>
#include <qel/stages/scene/ShadowStages.h>
#include <support/StageTest.h>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using testing::ElementsAre;
using testing::HasSubstr;

using StageTree = StageTest;

/// Keeps "Secret" from its first child.
class Parent : public AParentStage {
public:
    // Sets the children in the constructor, so a series can see them as soon as this parent
    // exists, unlike those of `LateParent`.
    explicit Parent(const StageList& children) : AParentStage(nullptr) { Children() = children; }

    bool Initialize(bool attach) override { return InitializeParent(attach); }
    // Succeeds without running its children. When a series refuses this parent, that rests on its
    // list of children alone.
    bool RunInternal(double, void*, bool) override { return true; }

private:
    // Goes by position: the same kind of stage shares "Secret" or keeps its own, depending on
    // whether it comes first.
    void ExcludeFromChild(bool, IStage* child, ListOfPUStrings& names) override {
        if (child == Children().front()) names.push_back("Secret"_id);
    }
};

/// Gathers its children only when it is initialised, as a host's parent may.
class LateParent : public AParentStage {
public:
    explicit LateParent(StageList children) : AParentStage(nullptr), mLater(std::move(children)) {}

    bool Initialize(bool attach) override { return InitializeParent(attach); }
    bool RunInternal(double, void*, bool) override { return true; }

private:
    // Until this runs the list of children is empty, so a series that takes this parent before
    // `Initialize` cannot find a loop through it.
    void InitializeParameterSets() override {
        AParentStage::InitializeParameterSets();
        Children() = mLater;
    }

    StageList mLater;
};

// Expects an initialised parent, as it follows the property without checking it. The reference is
// good for as long as the stage keeps that list.
const StageList& ChildrenOf(const IStage& stage) {
    return *stage.Property("List of Stages"_id).AsObject<StageList>();
}

TEST_F(StageTree, OneObjectServesEachNameUnlessItIsExcluded) {
    ProbeStage first({"Camera"_id, "Secret"_id}), second({"Camera"_id, "Secret"_id}), third({"Secret"_id, "World"_id});
    // Noted before a parent exists, to show that the first child's own object is the one that
    // serves the whole tree, not a new one made by a parent.
    const AParameter* firstCamera = first.Arguments()["Camera"_id];
    Parent inner({&first, &second});
    Parent outer({&third, &inner});
    // The inner parent comes first, because the outer one collects names from it. The further
    // `Attach` without a source must leave the sharing as it is.
    inner.Initialize(true);
    outer.Initialize(true);
    outer.Attach();

    for (const IStage* stage : StageList{&first, &second, &inner, &outer})
        EXPECT_EQ(stage->Arguments()["Camera"_id], firstCamera);
    // Camera, Secret and World. "Secret" is kept from `third`, the first child of `outer`, and
    // from `first`, the first child of `inner`, so the one that reaches the top belongs to
    // `second`.
    EXPECT_EQ(outer.Arguments().Count(), 3);
    EXPECT_EQ(outer.Arguments()["Secret"_id], second.Arguments()["Secret"_id]);
    EXPECT_NE(outer.Arguments()["Secret"_id], first.Arguments()["Secret"_id]);
    EXPECT_NE(outer.Arguments()["Secret"_id], third.Arguments()["Secret"_id]);

    // A parent adopts what it did not declare, and a leaf does not.
    AParameterSet source;
    const AParameter* camera = source.Declare("Camera"_id, EParameterType::Camera);
    source.Declare("World"_id, EParameterType::World);
    source.Declare("Extra"_id, 1);
    const ListOfPUStrings exclusions{"World"_id};
    // Attaching replaces the shared camera all the way down to the leaves. The excluded "World"
    // keeps the tree's own object, and "Extra", which the tree did not know, stops at the parent.
    outer.Attach(&source, &exclusions);

    EXPECT_EQ(second.Arguments()["Camera"_id], camera);
    EXPECT_NE(third.Arguments()["World"_id], source["World"_id]);
    EXPECT_EQ(outer.Arguments()["Extra"_id], source["Extra"_id]);
    EXPECT_EQ(second.Arguments()["Extra"_id], nullptr);
}

TEST_F(StageTree, CompositeStagesShareWhatTheHostSetsAndKeepTheRest) {
    const auto stage = NewStage<Draw3dShadowsStage>();
    const StageList& children = ChildrenOf(*stage);

    std::vector<KString> names;
    for (const IStage* child : children)
        names.push_back(child->Property("Stage Name"_id).AsString());
    ASSERT_THAT(names, ElementsAre(L"ShadowMapStage", L"OpaqueStage", L"TransparentStage"));

    // Gives one letter for each child in order: x where it holds the parent's own object, a dash
    // where it has another or none. So "-xx" means all but the shadow map's stage.
    const auto sharers = [&](const UString* name) {
        std::string result;
        for (const IStage* child : children)
            result += child->Arguments()[name] == stage->Arguments()[name] ? 'x' : '-';
        return result;
    };
    // The map is drawn from the light's view into its own target, so the host's camera and target
    // must not reach that stage. The transparent stage takes no world, as it draws from a list.
    EXPECT_EQ(sharers("Camera"_id), "-xx");
    EXPECT_EQ(sharers("Target"_id), "-xx");
    EXPECT_EQ(sharers("World"_id), "xx-");
    EXPECT_EQ(sharers("Light View"_id), "x--");
    EXPECT_EQ(sharers("List of Agent Strings"_id), "-x-");
}

TEST_F(StageTree, ASeriesStopsAtTheFirstFailureAndPassesAbortsDown) {
    ProbeStage first, added, last;
    const auto series = NewStage<SeriesStage>();
    EXPECT_TRUE(RenderFrame(series));

    series->Add(&first);
    // Adds two stages while the series is running. They belong to the same frame: `added` runs and
    // fails, and so `last` is not reached.
    first.mOnRun = [&] { return series->Add(&added) && series->Add(&last); };
    added.mOnRun = [] { return false; };
    EXPECT_FALSE(RenderFrame(series));
    EXPECT_EQ(added.mRuns, 1);
    EXPECT_EQ(last.mRuns, 0);

    const auto scene = NewStage<Draw3dStage>();
    Show(*scene, ListWorldOf({Quad({-9, -9}, {9, 9}, 0, kRed)}));
    const auto frame = NewStage<SeriesStage>();
    frame->Add(scene.Get());
    for (const bool aborted : {true, false}) {
        frame->SetIsAborted(aborted);
        RenderFrame(frame);
        EXPECT_EQ(frame->GetIsAborted(), aborted);
        // An aborted frame still shows the background but not the quad. Taking the abort back has
        // to reach the scene too, or the second round would stay empty.
        EXPECT_THAT(Pixel(32, 32), IsColor(aborted ? kStageBackground : kRed));
    }
}

TEST_F(StageTree, ALoopOfStagesIsRefusedWhenAddedAndEndsInAnErrorWhenRun) {
    const CapturedReports reports;
    const auto outer = NewStage<SeriesStage>();
    const auto inner = NewStage<SeriesStage>();
    EXPECT_TRUE(outer->Add(inner.Get()));
    EXPECT_FALSE(outer->Add(outer.Get()));
    EXPECT_FALSE(inner->Add(outer.Get()));
    Parent wrapper({outer.Get()});
    wrapper.Initialize(true);
    EXPECT_FALSE(inner->Add(&wrapper));
    Parent around({&wrapper});
    around.Initialize(true);
    EXPECT_FALSE(inner->Add(&around));
    // One report for each refusal: the series itself, a series that already holds it, and the same
    // through one parent and through two.
    EXPECT_EQ(reports.Errors().size(), 4u);
    // Nested parents that attach their parameters to one another, and do not run the series, are welcome.
    const auto scene = NewStage<Draw3dStage>();
    const auto kept = NewStage<RetainedStage>(scene);
    EXPECT_TRUE(inner->Add(kept.Get()));
    EXPECT_TRUE(RenderFrame(outer));

    // A stage that runs the series in a way that adding cannot see closes the loop; running it stops there.
    ProbeStage loop, leaf;
    // To the series this is a plain stage without children, so `Add` takes it; the loop exists
    // only inside the function that it calls.
    loop.mOnRun = [&] { return outer->RunInternal(0, nullptr, true); };
    ASSERT_TRUE(inner->Add(&loop));
    ASSERT_TRUE(outer->Add(&leaf));
    // The inner call of `outer` is refused with an error and returns false. That failure travels
    // back through `loop` and `inner`, so the outer series stops before it comes to `leaf`.
    EXPECT_FALSE(RenderFrame(outer));
    EXPECT_EQ(loop.mRuns, 1);
    EXPECT_EQ(leaf.mRuns, 0);
    EXPECT_THAT(reports.Errors().back(), HasSubstr("inside itself"));
}

TEST_F(StageTree, AWrapperAroundTheSeriesIsRefusedAlsoBeforeItIsInitialised) {
    const CapturedReports reports;
    const auto outer = NewStage<SeriesStage>();
    // Made with `Make` and left uninitialised on purpose: the series must recognise what the
    // wrapper runs without relying on its initialisation.
    const auto kept = Make<RetainedStage>(outer.Get(), &Device());
    ASSERT_FALSE(outer->Add(kept.Get())) << "running the wrapper runs the series";
}

TEST_F(StageTree, AbortingThroughALoopThatAddingCouldNotSeeReachesEachStageOnce) {
    const auto outer = NewStage<SeriesStage>();
    ProbeStage leaf;
    LateParent late({outer.Get(), &leaf});
    // The order matters: `late` has no children yet, so adding it succeeds. Initialising it
    // afterwards closes the loop from `outer` through `late` back to `outer`, which a simple
    // descent would follow without end.
    ASSERT_TRUE(outer->Add(&late));
    late.Initialize(true);
    for (const bool aborted : {true, false}) {
        outer->SetIsAborted(aborted);
        EXPECT_EQ(outer->GetIsAborted(), aborted);
        EXPECT_EQ(leaf.GetIsAborted(), aborted);
    }
}

TEST_F(StageTree, AMirrorCopiesDefinitionsAndPassesTheAgentListOncePerChange) {
    AParameterSet source, copy;
    source.Declare("Stage Name"_id, L"source");
    AParameter* count = source.Declare("Count"_id, 1);
    AParameter* agents = source.Declare("List of Agent Strings"_id, EParameterType::StringArray);

    AParameterMirror mirror;
    mirror.MirrorParameterDefinitions(copy, source);
    mirror.MirrorParameterDefinitions(copy, source);
    // Three parameters are declared and two arrive, as "Stage Name" stays each stage's own. The
    // second call must not add them again, and mirrored values do not count as changed.
    ASSERT_EQ(copy.Count(), 2);
    EXPECT_FALSE(copy[0]->IsChanged());

    count->AsInt(2);
    agents->AsStringList({"DrawAgent"_id});
    // With false the list of agents is held back and its change stays pending, while "Count"
    // passes. The call with true then delivers the list and clears the flag.
    mirror.PassThroughParameterValues(source, copy, false);
    EXPECT_EQ(copy[0]->AsInt(), 2);
    EXPECT_FALSE(copy[1]->HasValue());

    mirror.PassThroughParameterValues(source, copy, true);
    EXPECT_THAT(copy[1]->AsStringList(), ElementsAre("DrawAgent"_id));
    EXPECT_FALSE(agents->IsChanged());
}

TEST_F(StageTree, DumpIndentsChildrenAndPrintsNamesAsTheyAre) {
    ProbeStage leaf({"100%s"_id});
    Parent parent({&leaf});
    // Initialised without attaching, so the parent does not adopt the leaf's argument and its own
    // list of arguments prints empty.
    parent.Initialize(false);
    parent.Properties().Declare("Stage Name"_id, L"%n");

    testing::internal::CaptureStdout();
    parent.Dump(false, 0);
    // Both names hold a percent sign and would be garbled if they were used as a format. The
    // stage's name appears in the heading only, not among the properties.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Stage %n:\n  Arguments:\n  Properties:\n    List of Stages\n"
                                                      "  Child Stages:\n    Stage (unnamed):\n      Arguments:\n"
                                                      "        100%s\n      Properties:\n");
}

TEST(StageWithoutDevice, FailsToInitializeAndRunsHarmlessly) {
    const StartedToolkit toolkit;
    const CapturedReports reports;
    ProbeStage child;

    for (const AutoPtr<IStage>& stage :
         std::vector<AutoPtr<IStage>>{Make<BaseStage>(nullptr), Make<Draw3dStage>(nullptr),
                                      Make<Draw3dShadowsStage>(nullptr), Make<RegionDrawStage>(&child, nullptr)}) {
        EXPECT_FALSE(stage->Initialize(true));
        // Running after the failed initialisation draws nothing, returns true and adds no report:
        // the four errors counted below are one for each stage.
        EXPECT_TRUE(stage->RunInternal(0, nullptr, true));
    }
    EXPECT_THAT(reports.Errors(), testing::AllOf(testing::SizeIs(4), testing::Each(HasSubstr("needs a device"))));
}

} // namespace
} // namespace QEL::Testing
