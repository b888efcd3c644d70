#include <qel/pipeline/APipeline.h>
#include <qel/toolkit/cells/BSPCell.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/worlds/OrderedWorld.h>
#include <support/FunctionAgent.h>
#include <support/HostClientState.h>
#include <support/LiveObjects.h>
#include <support/Meshes.h>
#include <support/Scenes.h>
#include <support/WorldTest.h>

#include <algorithm>
#include <map>

namespace QEL::Testing {
namespace {

using namespace Graphics;
using enum EAgentControl;

/// Nodes are named by letters, cells '#', and agents by digits. The log holds agent and node of every visit.
struct Script {
    char NameOf(const ISpatialNode* node) const { return names.contains(node) ? names.at(node) : '#'; }

    std::map<const ISpatialNode*, char> names;
    std::string log;
    int endedPasses = 0;
};

class RecordingAgent : public AAgent {
public:
    RecordingAgent(Script& script, char name) : mScript(script), mName(name) {}

    bool BeginPass(ADrawContext&, IWorld*, bool) override { return wantsCells; }
    void EndPass(ADrawContext&, IWorld*) override { ++mScript.endedPasses; }

    EAgentControl Visit(ADrawContext&, TraversalState& state, IteratorPtr& extra) override {
        const char node = mScript.NameOf(state.mpNode);
        mScript.log += {mName, node, ' '};

        if (extras.contains(node)) extra = MakeIterator<SingletonIterator>(extras[node]);
        if (defers.find(node) == std::string::npos) return answers.contains(node) ? answers[node] : Continue;

        held.push_back(state.Clone());
        return Prune;
    }

    TraversalStatePtr GetDeferred(ADrawContext&) override {
        if (held.empty()) return nullptr;

        TraversalStatePtr state = std::move(held.front());
        held.erase(held.begin());
        return state;
    }

    bool wantsCells = false;
    std::map<char, EAgentControl> answers;
    std::map<char, ISpatialNode*> extras;
    std::string defers;
    std::vector<TraversalStatePtr> held;

private:
    Script& mScript;
    char mName;
};

class Pipeline : public WorldTest {
protected:
    template <class Node>
    AutoPtr<Node> Named(char name, AutoPtr<Node> node) {
        mScript.names[node.Get()] = name;
        return node;
    }

    RecordingAgent& AddAgent() {
        mAgents.push_back(Make<RecordingAgent>(mScript, static_cast<char>('1' + mAgents.size())));
        return static_cast<RecordingAgent&>(*mAgents.back());
    }

    std::string Log(IWorld& world) {
        Walk(mAgents, world);
        return std::exchange(mScript.log, {});
    }

    Script mScript;
    ListOfAgents mAgents;
    /// A group G with the child c, then a leaf L.
    const AutoPtr<IWorld> mWorld =
        ListWorldOf({Named('G', GroupOf(ListWorldOf(), {Named('c', BoxNode())})), Named('L', BoxNode())});
};

TEST_F(Pipeline, AnswersDecideWhoSeesWhatNext) {
    RecordingAgent& first = AddAgent();
    AddAgent();

    const std::pair<EAgentControl, const char*> cases[] = {
        {Continue, "1G 2G 1L 2L 1c 2c "},
        {Prune, "1G 1L 2L "},
        {Abort, "1G "},
        {SkipAgents, "1G 1L 2L 1c 2c "},
        {static_cast<EAgentControl>(7), "1G 1L 2L "},
    };
    for (const auto& [answer, log] : cases) {
        first.answers['G'] = answer;
        EXPECT_EQ(Log(*mWorld), log);
        EXPECT_EQ(std::exchange(mScript.endedPasses, 0), 2);
    }
}

TEST_F(Pipeline, AnExtraIteratorIsWalkedEvenForAPrunedNode) {
    const auto extra = Named('x', BoxNode());
    RecordingAgent& agent = AddAgent();
    agent.extras['G'] = extra.Get();
    agent.answers['G'] = Prune;

    EXPECT_EQ(Log(*mWorld), "1G 1L 1x ");
}

TEST_F(Pipeline, CellsAreShownUpToTheLastAgentThatAsks) {
    const auto world = BSPWorldOf({Named('a', BoxNode())});
    AddAgent();
    RecordingAgent& second = AddAgent();
    AddAgent();

    EXPECT_EQ(Log(*world), "1a 2a 3a ");
    second.wantsCells = true;
    EXPECT_EQ(Log(*world), "1# 2# 1a 2a 3a ");
    EXPECT_EQ(Log(*BSPWorldOf()), "");
}

TEST_F(Pipeline, ADeferredStateMeetsTheLaterAgentsAndThenItsChildrenAreWalked) {
    AddAgent();
    AddAgent().defers = "G";
    RecordingAgent& third = AddAgent();
    AddAgent();
    EXPECT_EQ(Log(*mWorld), "1G 2G 1L 2L 3L 4L 3G 4G 1c 2c 3c 4c ");

    third.defers = "L";
    third.answers['G'] = Prune;
    EXPECT_EQ(Log(*mWorld), "1G 2G 1L 2L 3L 4L 3G ") << "later agents are asked first";
}

TEST_F(Pipeline, AnAbortInTheDeferredPhaseDrainsWhatIsStillHeld) {
    const auto extra = BoxNode();
    RecordingAgent& holder = AddAgent();
    RecordingAgent& aborter = AddAgent();
    holder.defers = "GL";
    aborter.answers['G'] = Abort;
    aborter.extras['G'] = extra.Get();

    EXPECT_EQ(Log(*mWorld), "1G 1L 2G ");
    EXPECT_TRUE(holder.held.empty());
}

TEST_F(Pipeline, TheContextsFlagEndsTheWalkAtTheNextNode) {
    AddAgent();
    mAgents.push_back(Observer([&](TraversalState&) { Context().IsAborted(true); }));
    EXPECT_EQ(Log(*mWorld), "1G ");
}

TEST_F(Pipeline, AnExceptionEndsThePassAndLeavesNoNodeBusy) {
    AddAgent();
    mAgents.push_back(Observer([](TraversalState&) { throw std::runtime_error("agent"); }));
    EXPECT_THROW(Walk(mAgents, *mWorld), std::runtime_error);
    EXPECT_EQ(mScript.endedPasses, 1);

    mAgents.pop_back();
    EXPECT_EQ(Log(*mWorld), "1G 1G 1L 1c ");
}

/// Throws from one of the calls that surround a walk, every time it is made.
class ThrowingAgent : public AAgent {
public:
    enum class EWhere { Begin, Screen, Deferred, End };

    explicit ThrowingAgent(EWhere where) : mWhere(where) {}

    bool BeginPass(ADrawContext&, IWorld*, bool) override {
        Throw(EWhere::Begin);
        return mWhere == EWhere::Screen;
    }
    EAgentControl Visit(ADrawContext&, TraversalState&, IteratorPtr&) override { return Continue; }
    const INodeScreen* Screen(ADrawContext&, std::span<const AutoPtr<AAgent>>,
                              std::span<const AutoPtr<AAgent>>) override {
        Throw(EWhere::Screen);
        return nullptr;
    }
    TraversalStatePtr GetDeferred(ADrawContext&) override {
        Throw(EWhere::Deferred);
        return nullptr;
    }
    void EndPass(ADrawContext&, IWorld*) override { Throw(EWhere::End); }

private:
    void Throw(EWhere where) const {
        if (where == mWhere) throw std::runtime_error("agent");
    }

    EWhere mWhere;
};

TEST_F(Pipeline, EveryAgentThatBeganThePassEndsItWhateverAnotherThrows) {
    using enum ThrowingAgent::EWhere;
    // The recording agents stand ahead of the thrower and behind it; the second has not begun when the first throws.
    const std::pair<ThrowingAgent::EWhere, int> cases[] = {{Begin, 1}, {Screen, 2}, {Deferred, 2}, {End, 2}};
    for (const auto& [where, ended] : cases) {
        mAgents.clear();
        AddAgent();
        mAgents.push_back(Make<ThrowingAgent>(where));
        AddAgent();
        mScript.endedPasses = 0;
        EXPECT_THROW(Walk(mAgents, *mWorld), std::runtime_error) << static_cast<int>(where);
        EXPECT_EQ(mScript.endedPasses, ended) << static_cast<int>(where);

        mAgents.erase(mAgents.begin() + 1);
        mScript.log.clear();
        EXPECT_EQ(Log(*mWorld), "1G 3G 1L 3L 1c 3c ") << static_cast<int>(where);
    }
}

/// The exception passed on is the walk's, not one that an agent throws as it ends the pass after it; the states that
/// an agent still holds back are given back. The walk throws under a state that was held back.
TEST_F(Pipeline, AnExceptionOfTheWalkIsPassedOnAndTheStatesHeldBackAreGivenBack) {
    AddAgent().defers = "GL";
    mAgents.push_back(Observer([this](TraversalState& state) {
        if (mScript.NameOf(state.mpNode) == 'c') throw std::runtime_error("walk");
    }));
    mAgents.push_back(Make<ThrowingAgent>(ThrowingAgent::EWhere::End));
    AddAgent();
    try {
        Walk(mAgents, *mWorld);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "walk");
    }
    EXPECT_EQ(mScript.endedPasses, 2);
    EXPECT_THAT(static_cast<RecordingAgent&>(*mAgents[0]).held, testing::IsEmpty());
}

TEST_F(Pipeline, AWorldWithoutAnIteratorStillGetsItsPass) {
    AddAgent();
    Context().SceneFilter(ESceneFilter::Selection);
    EXPECT_EQ(Log(*BSPWorldOf({BoxNode()})), "");
    EXPECT_EQ(mScript.endedPasses, 1);
}

TEST_F(Pipeline, AnOrderedWorldIsVisitedInOrder) {
    const auto world = Make<OrderedWorld>(2, 2);
    for (const char name : std::string("ABCDE"))
        world->Add(Named(name, BoxNode()).Get());

    AddAgent();
    EXPECT_EQ(Log(*world), "1A 1B 1C 1D 1E ");
}

TEST_F(Pipeline, ChildrenStartFromTheStateTheirParentWasLeftInAndSiblingsFromTheirOwn) {
    const auto world = BSPWorldOf(
        {Named('G', GroupOf(BSPWorldOf(), {Named('c', BoxNode())})), Named('L', BoxNode()), Named('M', BoxNode())});

    std::string seen;
    APipeline pipeline({Observer([&](TraversalState& state) {
        const char name = mScript.NameOf(state.mpNode);
        seen += {' ', name, static_cast<char>('0' + state.mPriority)};
        if (name == 'G' || name == 'L') state.mPriority = name == 'G' ? 7 : 8;
    })});

    pipeline.Run(Context(), TraversalState::NewTraversalState(), world.Get());
    EXPECT_EQ(seen, " G0 L0 M0 c7");
}

TEST_F(Pipeline, ASecondRunOfOnePipelineShowsItsNodesNothingThatTheFirstLeftInTheirStates) {
    const auto world = BSPWorldOf({Named('a', BoxNode()), Named('b', BoxNode()), Named('c', BoxNode())});
    const auto matrix = Make<SharedMatrix>(mat4f::Translation({1, 2, 3}));
    bool isFirst = true;
    std::string seen;
    APipeline pipeline({Observer([&](TraversalState& state) {
        seen += {' ', mScript.NameOf(state.mpNode)};
        if (!state.mRenderItems.empty() || state.mpWorldMatrix || state.FindClientState<SelectionState>() ||
            state.mPriority != 0)
            seen += '!';
        if (!isFirst) return;
        // What a node's state takes on at its visit, which the next node's begun state does not inherit.
        state.mRenderItems.push_back(nullptr);
        state.mpWorldMatrix = matrix;
        state.Attach(*Make<SelectionState>());
        state.mPriority = 5;
    })});

    pipeline.Run(Context(), TraversalState::NewTraversalState(), world.Get());
    isFirst = false;
    pipeline.Run(Context(), TraversalState::NewTraversalState(), world.Get());
    EXPECT_EQ(seen.find('!'), std::string::npos) << seen;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ' '), 6) << seen;
}

TEST_F(Pipeline, StatesCarryThePathOfGroupsButNoCells) {
    const LiveObjects<Occurrence> occurrences;
    const auto inner = Named('I', GroupOf(BSPWorldOf(), {Named('x', BoxNode())}));
    const auto world = BSPWorldOf({Named('O', GroupOf(BSPWorldOf(), {inner}))});

    std::string paths;
    APipeline pipeline({Observer([&](TraversalState& state) {
        paths += {' ', mScript.NameOf(state.mpNode)};
        for (const Occurrence* link = state.mpOccurrence.Get(); link; link = link->Parent())
            paths += mScript.NameOf(link->RenderNode());
    })});

    pipeline.Run(Context(), TraversalState::NewTraversalState(), world.Get());
    pipeline.OccurrencePath(false);
    pipeline.Run(Context(), TraversalState::NewTraversalState(), world.Get());
    EXPECT_EQ(paths, " O IO xIO O I x");
}

/// A tree of 400 boxes, in layers of seven rows of eight, and three groups of two boxes with trees of their own.
/// With `spans` boxes about the middle that reach over most of the others, which straddle the planes of cells above
/// the leaves.
AutoPtr<IWorld> BoxesAndGroups(int spans = 0) {
    ListOfNodes nodes;
    for (int i = 0; i < 400; ++i)
        nodes.push_back(BoxNode(vec3f(i % 8, i / 8 % 7, i / 56) * 1.5f));
    for (int i = 0; i < 3; ++i)
        nodes.push_back(GroupOf(BSPWorldOf(), {BoxNode({2.0f * i, 0, 20}), BoxNode({2.0f * i, 3, 20})}));
    for (int i = 0; i < spans; ++i) {
        const float inset = 0.5f * static_cast<float>(i);
        nodes.push_back(NodeOf(
            BoxMesh(vec3f(inset - 1, inset - 1, inset - 1), vec3f(12.5f - inset, 11.0f - inset, 12.5f - inset))));
    }
    return BSPWorldOf(nodes);
}

/// Sees cells, records the other nodes in the order of their visits, and may offer a screen that enters every cell.
class EnteringAgent : public AAgent, private INodeScreen {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return true; }

    EAgentControl Visit(ADrawContext&, TraversalState& state, IteratorPtr&) override {
        if (!state.mpNode->IsCell()) visited.push_back(state.mpNode);
        return Continue;
    }

    const INodeScreen* Screen(ADrawContext&, std::span<const AutoPtr<AAgent>>,
                              std::span<const AutoPtr<AAgent>>) override {
        return screens ? this : nullptr;
    }

    bool screens = false;
    /// Whether the screen passes over the lower child of each cell, so that the upper one is entered alone and walked
    /// at once after the members of its parent, and shows the cells from the second level down to the agents.
    bool passesOverLowerCells = false;
    std::vector<const ISpatialNode*> visited;
    mutable int entered = 0;

private:
    EVerdict Judge(const TraversalState&, ISpatialNode& node, SBox3& box) const override {
        if (!node.IsCell()) return EVerdict::Visit;
        // Like the region's screen, it writes the box of every cell that it judges, even one that it passes over, so
        // that a cell entered before it must have kept its own.
        box = node.WorldBox();
        const auto* cell = dynamic_cast<const BSPCell*>(&node);
        const BSPCell* parent = cell ? cell->Parent() : nullptr;
        if (passesOverLowerCells && parent && parent->Child(1) == cell) return EVerdict::PassOver;
        if (passesOverLowerCells && cell && cell->Level() >= 2) return EVerdict::Visit;
        ++entered;
        return EVerdict::Enter;
    }
};

TEST_F(Pipeline, CellsThatAScreenEntersAreWalkedInTheOrderOfTheirVisits) {
    const auto world = BoxesAndGroups();
    const auto agent = Make<EnteringAgent>();
    const ListOfAgents agents{agent};

    Walk(agents, *world);
    const auto shown = std::exchange(agent->visited, {});
    agent->screens = true;
    Walk(agents, *world);

    EXPECT_EQ(shown.size(), 409U);
    EXPECT_GT(agent->entered, 20);
    EXPECT_EQ(agent->visited, shown);
}

/// Enters every cell, keeps the large boxes of `BoxesAndGroups` in the order of their visits, and frees a node that
/// another thread would have had when it visits another.
class FreeingAgent : public EnteringAgent {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override {
        if (state.mpNode->WorldBox().Size().x > 2) spans.push_back(state.mpNode->RenderNode());
        if (state.mpNode == frees) busy->ClearBusy();
        return EnteringAgent::Visit(context, state, extra);
    }

    std::vector<ARenderNode*> spans;
    const ISpatialNode* frees = nullptr;
    ARenderNode* busy = nullptr;
};

TEST_F(Pipeline, ANodeFoundBusyIsVisitedBeforeTheCellEnteredLastAmongItsSiblings) {
    // A cell that the screen enters last may be walked at once only when none of its siblings waits for another
    // thread: the busy node is visited as soon as it is free, after its siblings and before anything below the cell.
    const auto world = BoxesAndGroups(2);
    const auto agent = Make<FreeingAgent>();
    agent->screens = true;
    const ListOfAgents agents{agent};
    Walk(agents, *world);
    auto shown = std::exchange(agent->visited, {});
    const auto spans = std::exchange(agent->spans, {});

    // The two straddle the planes of the cells below the root and are members of the same cell, one after the other.
    ASSERT_EQ(spans.size(), 2U);
    const auto first = std::ranges::find(shown, spans[0]);
    ASSERT_NE(first + 1, shown.end());
    ASSERT_EQ(first[1], spans[1]);
    HoldOnAnotherThread(*spans[0]);
    agent->busy = spans[0];
    agent->frees = spans[1];
    Walk(agents, *world);

    std::iter_swap(first, first + 1);
    EXPECT_EQ(agent->visited, shown);
    EXPECT_GT(agent->entered, 20);
}

/// Logs, for each node, the box that it comes in with and the host's words that its selection record kept from the
/// record's last use; it writes words of its own into every third record.
class KeptWordsAgent : public EnteringAgent {
public:
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override {
        auto* record = state.FindClientState<SelectionState>();
        const SBox3& box = state.mWorldBox;
        if (!state.mpNode->IsCell() && !box.Contains(state.mpNode->WorldBox())) ++outsideTheirBox;
        const auto found = record->mHostWords;
        log += std::to_string(std::lround(box.mMin.x * 10)) + ',' + std::to_string(std::lround(box.mMax.z * 10)) +
               (found[0] == pass ? ":" + std::to_string(found[1]) : ":-") + ' ';
        const bool isSpan = state.mpNode->WorldBox().Size().x > 2;
        const bool writes = writesIntoSpansOnly ? isSpan && ++visits : ++visits % 3 == 0;
        if (writes && !quiet) record->mHostWords = {pass, visits};
        return EnteringAgent::Visit(context, state, extra);
    }

    std::uint64_t pass = 0;
    std::uint64_t visits = 0;
    /// Whether it writes into the records of the large boxes of `BoxesAndGroups` alone, not into every third.
    bool writesIntoSpansOnly = false;
    /// Writes nothing.
    bool quiet = false;
    /// The nodes that came in with a box that does not hold their own, where that of their cell would.
    int outsideTheirBox = 0;
    std::string log;
};

TEST_F(Pipeline, ACellWalkedAtOnceWithoutAStateOfItsOwnGivesItsChildrenWhatAStateOfItsOwnWould) {
    // The children of an entered cell start from its box. Where the walk need not begin a state for the cell, each
    // record must still keep what it would have kept: a second client state of the host's makes the walk begin one
    // for every cell, as it always did, and the agent must find the same. A screen that enters every cell has the
    // first of two children queued; one that passes over some has runs of cells walked at once, with the members of
    // each visited in between.
    for (const bool passesOver : {false, true}) {
        SCOPED_TRACE(passesOver ? "some cells passed over" : "every cell entered");
        const auto world = BoxesAndGroups(passesOver ? 6 : 0);
        const auto agent = Make<KeptWordsAgent>();
        agent->screens = true;
        agent->passesOverLowerCells = passesOver;
        agent->writesIntoSpansOnly = passesOver;
        APipeline pipeline({agent});

        const auto run = [&](bool withHostState) {
            TraversalStatePtr root = TraversalState::NewTraversalState();
            root->Attach(*Make<SelectionState>());
            if (withHostState) root->Attach(*Make<HostClientState>());
            ++agent->pass;
            agent->visits = 0;
            pipeline.Run(Context(), std::move(root), world.Get());
            return std::exchange(agent->log, {});
        };
        const auto walk = [&](bool withHostState) {
            // After a quiet walk with new states, every state keeps alike with every other, but for the records that
            // the agent then writes: the walk compares few, and trades many.
            if (passesOver) {
                TraversalState::Release();
                agent->quiet = true;
                run(withHostState);
                agent->quiet = false;
            }
            return run(withHostState);
        };

        const std::string alone = walk(false);
        const std::string asBefore = walk(true);
        EXPECT_EQ(walk(false), asBefore);
        EXPECT_EQ(alone, asBefore);
        const auto shown = std::ranges::count(asBefore, ' ');
        EXPECT_EQ(shown == 409, !passesOver);
        EXPECT_GT(shown, 20);
        EXPECT_GT(agent->entered, 20);
        EXPECT_NE(asBefore.find(":1"), std::string::npos);
        EXPECT_EQ(agent->outsideTheirBox, 0);
    }
}

} // namespace
} // namespace QEL::Testing
