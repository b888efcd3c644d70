#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/worlds/BSPWorld.h>
#include <support/Geometry.h>
#include <support/HostClientState.h>
#include <support/PickTest.h>
#include <support/RunOnThreads.h>
#include <support/Scenes.h>

#include <algorithm>
#include <atomic>
#include <map>

namespace QEL::Graphics {
namespace {

using namespace Testing;

/// What the last agent of a pick finds in the state of each node that it sees.
struct Seen {
    int node;
    TraversalFlags flags;
    vec3d boxMin, boxMax;
    std::optional<mat4f> matrix;
    int lod;
    bool hasPath;
    ENodeStateFlags recordFlags;
    bool operator==(const Seen&) const = default;
};

/// How the last agent ends the walk: by its verdict, which the walk sees at once, or by raising the context's flag,
/// which it sees only where it asks for it.
enum class EEnd { Verdict, Flag };

/// Sees what the agents of a pick pass on, last of them, and may end the walk at its n-th visit.
class LastAgent : public AAgent {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }

    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) override {
        const auto* record = state.FindClientState<SelectionState>();
        const SharedMatrix* matrix = state.mpWorldMatrix.Get();
        seen.push_back({names->contains(state.mpNode) ? names->at(state.mpNode) : -1, state.mFlags,
                        state.mWorldBox.mMin, state.mWorldBox.mMax,
                        matrix ? std::optional(matrix->Values()) : std::nullopt, state.mActiveLOD,
                        state.mpOccurrence != nullptr, record ? record->mFlags : ENodeStateFlags::None});
        if (std::ssize(seen) != abortAt) return EAgentControl::Continue;
        if (end == EEnd::Verdict) return EAgentControl::Abort;
        context.IsAborted(true);
        raised = &context;
        return EAgentControl::Continue;
    }

    /// Lowers the flag that the agent raised, for the next pick.
    void LowerFlag() {
        if (raised) std::exchange(raised, nullptr)->IsAborted(false);
    }

    /// The number of each node of the scene.
    const std::map<const ISpatialNode*, int>* names = nullptr;
    std::vector<Seen> seen;
    std::ptrdiff_t abortAt = 0;
    EEnd end = EEnd::Verdict;
    ADrawContext* raised = nullptr;
};

/// A hit by the number of its node, in the order of the list.
struct Hit {
    int node;
    EHitType type;
    float depth;
    vec3f point;
    bool operator==(const Hit&) const = default;
};

/// The boxes of a random scene, with groups among the members of its tree, each group a tree of its own: made twice
/// alike, so that two walks may split two trees alike.
struct Scene {
    explicit Scene(bool moved, int boxes = 1200) {
        RandomGeometry random;
        ListOfNodes members;
        for (int i = 0; i < boxes; ++i)
            members.push_back(Named(BoxNode(vec3f(random.Point(10)))));
        for (int i = 0; i < 6; ++i) {
            ListOfNodes children;
            for (int j = 0; j < 40; ++j)
                children.push_back(Named(BoxNode(vec3f(random.Point(3)))));
            members.push_back(Named(GroupOf(BSPWorldOf(), children, mat4f::Translation(vec3f(random.Point(8))))));
        }
        const auto world = BSPWorldOf();
        tree = static_cast<BSPWorld*>(world.Get());
        if (moved) {
            this->world = ListWorldOf({GroupOf(world, members, mat4f::Translation({1.5f, -0.25f, 0.5f}))});
        } else {
            for (const auto& member : members)
                tree->Add(member.Get());
            this->world = world;
        }
    }
    /// Members that arrive after the first pick, so that the next splits the leaves that receive them.
    void AddLate() {
        RandomGeometry random(7);
        for (int i = 0; i < 300; ++i)
            tree->Add(Named(BoxNode(vec3f(random.Point(9)))).Get());
    }

    AutoPtr<GeometryNode> Named(AutoPtr<GeometryNode> node) {
        names.emplace(node.Get(), int(names.size()));
        return node;
    }
    AutoPtr<GroupNode> Named(AutoPtr<GroupNode> node) {
        names.emplace(node.Get(), int(names.size()));
        return node;
    }

    std::map<const ISpatialNode*, int> names;
    /// The world holds it.
    BSPWorld* tree;
    AutoPtr<IWorld> world;
};

class TreeWalk : public PickTest {
protected:
    TreeWalk() {
        Stage().Agents()->push_back(mLast);
        ObjModel::Factory().AddObject(HostClientState::InterfaceID(), Make<HostClientState>());
    }
    ~TreeWalk() override { ObjModel::Factory().RemoveObject(HostClientState::InterfaceID()); }

    /// What the last agent saw and the hits, in their order; `general` for a walk that begins a state for every cell.
    std::pair<std::vector<Seen>, std::vector<Hit>> Run(Scene& scene, ISelectionRegion& region, bool general,
                                                       std::ptrdiff_t abortAt = 0, EEnd end = EEnd::Verdict) {
        // States from the pool keep the host's client state of the earlier general walks, let go: the walk without it
        // still descends by the screen, and must find what the general walk finds.
        const UString* const host = HostClientState::InterfaceID();
        Stage().Arguments()[StandardNames::StateList()]->AsStringList(general ? std::vector{host}
                                                                              : std::vector<const UString*>{});
        mLast->names = &scene.names;
        mLast->seen.clear();
        mLast->abortAt = abortAt;
        mLast->end = end;
        const ScopeGuard lower([this] { mLast->LowerFlag(); });
        std::vector<Hit> hits;
        for (const auto& hit : Pick(*scene.world, region))
            hits.push_back({scene.names.at(hit->HitNode()), hit->HitType(), hit->Depth(), hit->IntersectionPoint()});
        return {std::exchange(mLast->seen, {}), hits};
    }

    const AutoPtr<LastAgent> mLast = Make<LastAgent>();
};

TEST_F(TreeWalk, TheScreensOwnDescentShowsTheAgentsWhatTheGeneralWalkShowsThem) {
    // Every hit, in the order of the visits, and what the last agent sees of each node it is shown; with an end at the
    // first, second and fifth node shown too, by the agent's verdict and by the context's flag. Some regions make the
    // culling agent mark what lies inside, whose children it then visits without a box test.
    for (const bool moved : {false, true}) {
        Scene scene(moved);
        std::vector<AutoPtr<ISelectionRegion>> regions;
        for (int aim = 0; aim < 6; ++aim)
            regions.push_back(RegionAt(vec3f(-8.0f + 3 * aim, 6.0f - 2 * aim, 0), static_cast<float>(1 + aim % 3)));
        regions.push_back(Make<CubeRegion>(vec3f(-3, -2, -8), vec3f(1, 4, 8)));
        regions.push_back(Make<SphereRegion>(vec3f(2, 1, 0), 2.5f));
        for (std::size_t index = 0; index < regions.size(); ++index) {
            SCOPED_TRACE(testing::Message() << "region " << index << (moved ? ", moved" : ""));
            ISelectionRegion& region = *regions[index];
            const auto screened = Run(scene, region, false);
            const auto general = Run(scene, region, true);
            EXPECT_EQ(screened.first, general.first);
            EXPECT_EQ(screened.second, general.second);
            EXPECT_FALSE(general.second.empty());
            for (const std::ptrdiff_t at : {1, 2, 5}) {
                const auto ended = Run(scene, region, false, at);
                EXPECT_EQ(ended, Run(scene, region, true, at)) << "ended at " << at;
                EXPECT_EQ(std::ssize(ended.first), std::min(at, std::ssize(general.first)));
                // The flag is asked for after each node that is visited or entered, and not after one passed over.
                const auto flagged = Run(scene, region, false, at, EEnd::Flag);
                EXPECT_EQ(flagged, Run(scene, region, true, at, EEnd::Flag)) << "flag raised at " << at;
                EXPECT_EQ(std::ssize(flagged.first), std::min(at, std::ssize(general.first)));
            }
        }
    }
}

TEST_F(TreeWalk, TheDescentInAViewsLocaleAndWithoutWideLanesFindsWhatTheGeneralWalkFinds) {
    // The descent tests a box against the region's faces in line: in a view whose locale is not the world's it carries
    // the box into that locale first, and a region whose test runs two faces at a time is walked the general way.
    GridLocaleStrategy locales;
    const auto camera = OrthoCamera(64, 64);
    ALocale* const locale = locales.GetLocale({3 * GridLocaleStrategy::kDefaultCellSize, 0, 0});
    ASSERT_NE(locale->Origin(), vec3d());
    // The same view of the world, which the camera keeps from the locale's coordinates.
    camera->ViewMatrix(mat4d(camera->ViewMatrix()->Values()), locale);
    ASSERT_EQ(camera->ViewLocale(), locale);
    const AutoPtr<IRenderCamera> before(&Camera());
    const ScopeGuard restore([&] { UseCamera(before); });

    for (const bool moved : {false, true}) {
        Scene scene(moved);
        // A cube lies in the view's locale; a point region is where the camera shows it, in either.
        const auto cube = Make<CubeRegion>(vec3f(-3, -2, -8), vec3f(1, 4, 8));
        const auto point = RegionAt(vec3f(-2, 3, 0), 2.0f);
        const auto wide = RegionAt(vec3f(4, -1, 0), 3.0f);
        for (ISelectionRegion* region : std::initializer_list<ISelectionRegion*>{cube.Get(), point.Get(), wide.Get()}) {
            SCOPED_TRACE(testing::Message() << (moved ? "moved, " : "in place, ") << int(region->Kind()));
            UseCamera(before);
            const auto inWorld = Run(scene, *region, false);
            EXPECT_FALSE(inWorld.second.empty());
            if (region != cube.Get()) {
                UseCamera(camera);
                const auto inLocale = Run(scene, *region, false);
                EXPECT_EQ(inLocale, Run(scene, *region, true));
                EXPECT_EQ(inLocale.second.size(), inWorld.second.size());
                UseCamera(before);
            }

            region->UseWideLanes(false);
            const ScopeGuard lanes([region] { region->UseWideLanes(true); });
            const auto inPairs = Run(scene, *region, false);
            EXPECT_EQ(inPairs, Run(scene, *region, true));
            EXPECT_EQ(inPairs, inWorld);
        }
    }
}

/// Attaches the host's state to the state of each group, and so to everything below it.
class HostStateInGroups : public AAgent {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext&, TraversalState& state, IteratorPtr&) override {
        if (InterfaceCast<GroupNode>(state.RenderNode())) state.Attach(HostClientState::InterfaceID());
        return EAgentControl::Continue;
    }
};

TEST_F(TreeWalk, AHostsStateAttachedBelowSomeNodesLeavesTheWalkAsTheGeneralOne) {
    // Within the groups the walk is the general one, beside them it descends by the screen, with the host's state
    // let go in the states that come back from the groups.
    Stage().Agents()->push_back(Make<HostStateInGroups>());
    const ScopeGuard remove([this] { Stage().Agents()->pop_back(); });
    for (const bool moved : {false, true}) {
        Scene scene(moved);
        const auto cube = Make<CubeRegion>(vec3f(-6, -6, -8), vec3f(5, 4, 8));
        const auto point = RegionAt(vec3f(-2, 3, 0), 2.0f);
        for (ISelectionRegion* region : std::initializer_list<ISelectionRegion*>{cube.Get(), point.Get()}) {
            SCOPED_TRACE(moved ? "moved" : "in place");
            const auto screened = Run(scene, *region, false);
            EXPECT_EQ(screened, Run(scene, *region, true));
            EXPECT_FALSE(screened.second.empty());
            EXPECT_EQ(screened, Run(scene, *region, false));
        }
    }
}

TEST_F(TreeWalk, CellsThatSplitDuringThePickSplitAsInTheGeneralWalk) {
    Scene screened(false), general(false);
    const auto region = Make<CubeRegion>(vec3f(-4, -4, -8), vec3f(3, 2, 8));
    ASSERT_EQ(Run(screened, *region, false), Run(general, *region, true));
    screened.AddLate();
    general.AddLate();
    const auto afterSplits = Run(screened, *region, false);
    EXPECT_EQ(afterSplits, Run(general, *region, true));
    EXPECT_EQ(afterSplits, Run(screened, *region, false));
    EXPECT_EQ(screened.tree->Root().TotalInteriorCellCount(), general.tree->Root().TotalInteriorCellCount());
}

TEST_F(TreeWalk, PicksOnSeveralThreadsInOneWorldEachFindWhatOneFindsAlone) {
    // A node that one pick is visiting waits for another until the end of its siblings, and the cells that the other
    // entered meanwhile go to the general walk: none may be lost.
    Scene scene(false);
    const auto region = Make<CubeRegion>(vec3f(-6, -6, -8), vec3f(5, 4, 8));
    const auto sorted = [](std::vector<Hit> hits) {
        std::ranges::sort(hits, {}, &Hit::node);
        return hits;
    };
    const std::vector<Hit> alone = sorted(Run(scene, *region, false).second);
    ASSERT_GT(alone.size(), 100U);

    constexpr int kThreads = 4;
    std::vector<AutoPtr<SelectionStage>> stages;
    std::vector<AutoPtr<CubeRegion>> regions;
    std::vector<Devices::IIntersectionList> lists(kThreads);
    for (int thread = 0; thread < kThreads; ++thread) {
        stages.push_back(Make<SelectionStage>(&Device()));
        ASSERT_TRUE(stages.back()->Initialize(true));
        stages.back()->SetArgument(SelectionNames::SelectionContext(), &mSelection);
        stages.back()->SetArgument(SelectionNames::IntersectionList(), &lists[std::size_t(thread)]);
        stages.back()->SetArgument(StandardNames::World(), scene.world.Get());
        stages.back()->SetArgument(StandardNames::Camera(), &Camera());
        regions.push_back(Make<CubeRegion>(region->Min(), region->Max()));
        stages.back()->SetArgument(SelectionNames::SelectionRegion(), regions.back().Get());
    }
    std::atomic<int> unlike = 0;
    RunOnThreads(kThreads, [&](int thread) {
        for (int pick = 0; pick < 100; ++pick) {
            Devices::IIntersectionList& list = lists[std::size_t(thread)];
            list.Clear();
            if (!stages[std::size_t(thread)]->RunInternal()) ++unlike;
            std::vector<Hit> found;
            for (const auto& hit : list)
                found.push_back(
                    {scene.names.at(hit->HitNode()), hit->HitType(), hit->Depth(), hit->IntersectionPoint()});
            if (sorted(found) != alone) ++unlike;
        }
    });
    EXPECT_EQ(unlike, 0);
}

} // namespace
} // namespace QEL::Graphics
