#include <qel/toolkit/cells/BSPCell.h>
#include <qel/toolkit/cells/BoundarySearch.h>
#include <qel/toolkit/worlds/BSPWorld.h>

#include <support/BoxedNode.h>
#include <support/RunOnThreads.h>

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>

namespace QEL::Graphics {
namespace {

using namespace Testing;

ListOfNodes RandomBoxes(int count) {
    std::mt19937 random(count);
    std::uniform_real_distribution place(-500.0, 500.0);
    std::exponential_distribution size(0.2);
    ListOfNodes nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(BoxedNode::At({place(random), place(random), 0.3 * place(random)}, size(random), 200));
    return nodes;
}

/// Boxes that no filing gives a node, and some that one might, by turns: empty, not a number, without bound, flat,
/// far away.
std::vector<SBox3> UnusualBoxes(std::size_t count) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinite = std::numeric_limits<double>::infinity();
    const SBox3 kinds[] = {
        SBox3(),
        SBox3({kNaN, 0, 0}, {1, 1, 1}),
        SBox3({-kInfinite, -kInfinite, -kInfinite}, {kInfinite, kInfinite, 0}),
        SBox3({0, 0, 0}, {0, 0, 0}),
        SBox3({1e30, 1e30, 1e30}, {2e30, 2e30, 2e30}),
        SBox3({-500, -500, -150}, {500, 500, 150}),
    };
    std::vector<SBox3> boxes;
    for (std::size_t i = 0; i < count; ++i)
        boxes.push_back(kinds[i % std::size(kinds)]);
    return boxes;
}

/// Unit cubes two apart along x.
ListOfNodes Row(int count, double start, int vertexCount = 0) {
    ListOfNodes nodes;
    for (int i = 0; i < count; ++i)
        nodes.push_back(BoxedNode::At({start + 2.0 * i, 0, 0}, 1.0, vertexCount));
    return nodes;
}

AutoPtr<BSPCell> LazyTree(const ListOfNodes& nodes, ESplitStrategy strategy = ESplitStrategy::Boundaries) {
    auto root = Make<BSPCell>(strategy);
    for (const auto& node : nodes)
        root->AddMember(node.Get());
    return root;
}

void ExpectEachOnce(std::vector<ISpatialNode*> yielded, const ListOfNodes& nodes) {
    std::vector<ISpatialNode*> expected;
    for (const auto& node : nodes)
        expected.push_back(node.Get());
    std::ranges::sort(yielded);
    std::ranges::sort(expected);
    EXPECT_TRUE(yielded == expected);
}

void ExpectSoundTree(BSPCell& cell, const vec3f& eye) {
    const auto content = Yielded(cell.GetIterator(), eye);
    for (ISpatialNode* const node : content)
        EXPECT_TRUE(cell.WorldBox().Contains(node->WorldBox()));
    ASSERT_EQ(int(content.size()), cell.MemberCount() + (cell.IsLeaf() ? 0 : 2));
    if (cell.IsLeaf()) return;

    const int axis = cell.SplitAxis();
    const double towardEye = eye[axis] > cell.SplitPosition() ? 1 : -1;
    auto& farChild = static_cast<BSPCell&>(*content[content.size() - 2]);
    auto& nearChild = static_cast<BSPCell&>(*content.back());
    for (const auto& member : farChild.Members())
        EXPECT_LE((member->WorldBox().Center()[axis] - cell.SplitPosition()) * towardEye, 0.0);
    for (const auto& member : nearChild.Members())
        EXPECT_GE((member->WorldBox().Center()[axis] - cell.SplitPosition()) * towardEye, 0.0);
    ExpectSoundTree(farChild, eye);
    ExpectSoundTree(nearChild, eye);
}

/// Every cell names its children's children, as a descent asks for them a level early.
void ExpectGrandchildrenNoted(const BSPCell& cell) {
    std::array<const BSPCell*, 4> expected{};
    for (int child = 0; child < 2 && !cell.IsLeaf(); ++child) {
        expected[2 * child] = cell.Child(child)->Child(0);
        expected[2 * child + 1] = cell.Child(child)->Child(1);
        ExpectGrandchildrenNoted(*cell.Child(child));
    }
    EXPECT_EQ(cell.Grandchildren(), expected) << "at level " << cell.Level();
}

/// What a walk that skips every cell whose box misses `query` finds in it.
void CollectTouching(ISpatialNode& node, const SBox3& query, std::vector<ISpatialNode*>& found) {
    if (!node.IsCell()) {
        if (node.WorldBox().Intersects(query)) found.push_back(&node);
        return;
    }
    if (!node.WorldBox().Intersects(query)) return;
    const IteratorPtr iterator = node.GetIterator();
    iterator->MoveFirst({});
    while (ISpatialNode* const next = iterator->MoveNext())
        CollectTouching(*next, query, found);
}

/// Culling by the cells' boxes loses no node and finds each once, for boxes of every size.
void ExpectQueriesMatchBruteForce(ISpatialNode& root, const ListOfNodes& nodes, std::mt19937& random) {
    std::uniform_real_distribution place(-600.0, 600.0);
    for (const double size : {0.0, 3.0, 40.0, 400.0}) {
        for (int i = 0; i < 5; ++i) {
            const vec3d corner(place(random), place(random), 0.3 * place(random));
            const SBox3 query(corner, corner + vec3d(size, size, 0.3 * size));

            std::vector<ISpatialNode*> found;
            CollectTouching(root, query, found);
            ListOfNodes touching;
            for (const auto& node : nodes)
                if (node->WorldBox().Intersects(query)) touching.push_back(node);
            ExpectEachOnce(found, touching);
        }
    }
}

class SplitStrategies : public testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(All, SplitStrategies, testing::Range(0, 5));

TEST_P(SplitStrategies, TheFirstWalkBuildsATreeThatHoldsEachNodeOnceAndFindsItAgain) {
    const ListOfNodes nodes = RandomBoxes(10000);
    const auto root = LazyTree(nodes, ESplitStrategy(GetParam()));
    EXPECT_EQ(root->TotalLeafCellCount(), 1);

    ExpectEachOnce(YieldedThroughCells(root->GetIterator()), nodes);
    EXPECT_GT(root->TotalLeafCellCount(), 150);
    EXPECT_LT(root->TotalProbabilityCost(), 0.5f * root->GeometricProbability() * float(nodes.size()));
    ExpectSoundTree(*root, {120, -70, 15});
    std::mt19937 random(GetParam());
    ExpectQueriesMatchBruteForce(*root, nodes, random);

    for (const auto& node : nodes) {
        ASSERT_TRUE(root->RemoveFromTree(node.Get()));
        SBox3 box = node->WorldBox();
        box.Translate({300, -40, 700});
        node->WorldBox(box);
        root->AddMember(node.Get());
    }
    ExpectEachOnce(YieldedThroughCells(root->GetIterator()), nodes);
    ExpectQueriesMatchBruteForce(*root, nodes, random);
    // Leaves that the moves filled split at the walk, below cells that split before.
    ExpectGrandchildrenNoted(*root);

    for (const auto& node : nodes) {
        ASSERT_TRUE(root->RemoveFromTree(node.Get()));
        EXPECT_EQ(node->RefCount(), 1);
    }
    EXPECT_EQ(root->TotalMemberCount(), 0);
}

TEST(BSPWorld, FollowsTenThousandBoxesThatMoveAndLeave) {
    const ListOfNodes nodes = RandomBoxes(10000);
    const auto world = Make<BSPWorld>();
    for (const auto& node : nodes)
        world->Add(node.Get());
    EXPECT_EQ(world->Root().TotalLeafCellCount(), 1);

    ExpectEachOnce(YieldedThroughCells(world->GetIterator()), nodes);
    EXPECT_GT(world->Root().TotalLeafCellCount(), 150);
    ExpectSoundTree(world->Root(), {-300, 20, 0});
    std::mt19937 random(5);
    ExpectQueriesMatchBruteForce(world->Root(), nodes, random);

    // Moves within the tree and out of the root's box alike.
    std::uniform_real_distribution shift(-700.0, 700.0);
    for (const auto& node : nodes) {
        if (random() % 3 != 0) continue;
        world->NodeAboutToChange(node.Get(), ChangeFlags::Matrix);
        SBox3 box = node->WorldBox();
        box.Translate({shift(random), shift(random), 0});
        node->WorldBox(box);
        world->NodeChanged(node.Get(), ChangeFlags::Matrix);
    }
    ExpectEachOnce(YieldedThroughCells(world->GetIterator()), nodes);
    ExpectSoundTree(world->Root(), {400, 400, 0});
    ExpectQueriesMatchBruteForce(world->Root(), nodes, random);

    for (const auto& node : nodes) {
        ASSERT_TRUE(world->Remove(node.Get()));
        EXPECT_EQ(node->RefCount(), 1);
    }
    EXPECT_EQ(world->Count(), 0);
}

TEST_P(SplitStrategies, BoxesThatAreEmptyInfiniteOrNotANumberAreKeptAndFound) {
    const double nan = std::nan("");
    const double infinity = SBox3::kInfinity;
    for (const int count : {100, 600}) {
        for (const SBox3& odd : {SBox3(), SBox3({nan, nan, nan}, {nan, nan, nan}), SBox3({0, nan, 0}, {1, 1, 1}),
                                 SBox3({-infinity, 0, 0}, {infinity, 1, 1}), SBox3({0, 0, 0}, {1, infinity, 1})}) {
            ListOfNodes nodes = RandomBoxes(count);
            nodes.push_back(Make<BoxedNode>(odd, 200));
            const auto root = LazyTree(nodes, ESplitStrategy(GetParam()));

            ExpectEachOnce(YieldedThroughCells(root->GetIterator()), nodes);
            EXPECT_TRUE(root->RemoveFromTree(nodes.back().Get()));
        }
    }
}

/// Every cell's shape and members in order, folded into one number, with the nodes named by their place in `nodes`;
/// with `boxes`, the cells' boxes too.
std::uint64_t Fingerprint(BSPCell& cell, const std::map<const ARenderNode*, int>& names, bool boxes = false) {
    std::uint64_t hash = 14695981039346656037u;
    const auto fold = [&](std::uint64_t value) { hash = (hash ^ value) * 1099511628211u; };
    std::vector<BSPCell*> cells = {&cell};
    while (!cells.empty()) {
        BSPCell* const next = cells.back();
        cells.pop_back();
        fold(std::uint64_t(next->Level()));
        fold(std::bit_cast<std::uint64_t>(next->SplitPosition()));
        fold(std::uint64_t(next->SplitAxis()));
        if (boxes) {
            const SBox3 box = next->WorldBox();
            for (int axis = 0; axis < 3; ++axis) {
                fold(std::bit_cast<std::uint64_t>(box.mMin[axis]));
                fold(std::bit_cast<std::uint64_t>(box.mMax[axis]));
            }
        }
        for (const auto& member : next->Members())
            fold(std::uint64_t(names.at(member.Get())));
        if (next->IsLeaf()) continue;
        cells.push_back(next->Child(1));
        cells.push_back(next->Child(0));
    }
    return hash;
}

// The tree after edits is pinned: which cells exist, where they split, and which nodes they hold in which order. The
// walk's order and the pictures follow it, so a quicker way to file or find a node must leave it as it is.
TEST_P(SplitStrategies, EditsBetweenWalksLeaveTheTreeThatTheyAlwaysHave) {
    const ListOfNodes nodes = RandomBoxes(4000);
    std::map<const ARenderNode*, int> names;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        names[nodes[i].Get()] = int(i);
    const auto world = Make<BSPWorld>();
    world->Root().SplitStrategy(ESplitStrategy(GetParam()));
    std::vector<ISpatialNode*> spatialNodes;
    for (const auto& node : nodes) {
        world->Add(node.Get());
        spatialNodes.push_back(node.Get());
    }

    std::mt19937 random(11);
    std::uniform_real_distribution shift(-30.0, 30.0);
    for (int round = 0; round < 12; ++round) {
        // Walks split the leaves that edits left due; the first one, the whole tree.
        YieldedThroughCells(world->GetIterator(), {float(shift(random)), 0, 0});
        std::vector<ISpatialNode*> edited;
        std::vector<vec3d> shifts;
        std::vector<SBox3> foretold;
        for (int edit = 0; edit < 150; ++edit) {
            edited.push_back(nodes[random() % nodes.size()].Get());
            shifts.push_back({shift(random), shift(random), round % 3 == 0 ? 400.0 : 0.0});
            // Where a node moves twice, the second box foretold is not the one that it gets.
            foretold.push_back(edited.back()->WorldBox());
            foretold.back().Translate(shifts.back());
        }
        // Fetching the roads and the filings ahead of the edits only reads, whatever boxes it is told.
        world->PrefetchChanges(spatialNodes);
        world->PrefetchFilings(edited, foretold);
        world->PrefetchFilings(edited, UnusualBoxes(edited.size()));
        for (std::size_t edit = 0; edit < edited.size(); ++edit) {
            world->NodeAboutToChange(edited[edit], ChangeFlags::Matrix);
            SBox3 box = edited[edit]->WorldBox();
            box.Translate(shifts[edit]);
            edited[edit]->RenderNode()->WorldBox(box);
            world->NodeChanged(edited[edit], ChangeFlags::Matrix);
        }
    }
    ExpectEachOnce(YieldedThroughCells(world->GetIterator()), nodes);

    constexpr std::uint64_t kTrees[] = {0xc13413fbc203560b, 0x2998640355514283, 0x58dc8dd8a6222a95, 0x963ae9a946a49124,
                                        0xb1ae4a073a8a33db};
    EXPECT_EQ(Fingerprint(world->Root(), names), kTrees[GetParam()]);
}

/// Twin worlds of the same boxes, split the same way: the first of the nodes themselves, the second of copies that
/// another world holds as well, so that none has one home and each is searched for and filed from the root.
struct TwinWorlds {
    TwinWorlds(ListOfNodes nodes, ESplitStrategy strategy) : homed(std::move(nodes)) {
        for (std::size_t i = 0; i < homed.size(); ++i) {
            searched.push_back(Make<BoxedNode>(homed[i]->WorldBox(), BSPCell::GetVertexCount(homed[i].Get())));
            elsewhere->Add(searched.back().Get());
            homedNames[homed[i].Get()] = int(i);
            searchedNames[searched[i].Get()] = int(i);
        }
        for (int twin = 0; twin < 2; ++twin) {
            worlds[twin]->Root().SplitStrategy(strategy);
            for (const auto& node : twin == 0 ? homed : searched)
                worlds[twin]->Add(node.Get());
        }
    }

    /// When the worlds hear of a move.
    enum class ENotice { Around, After, Never };
    /// Moves the box of the node at `index` in both worlds by `before`, where the worlds hear of it only if `notice` is
    /// not `Around` (then it changes before the notices), and then by `after` between them; with `Never` the worlds
    /// hear nothing.
    void Move(std::size_t index, const vec3d& before, const vec3d& after, ENotice notice) {
        for (int twin = 0; twin < 2; ++twin) {
            ARenderNode& node = *(twin == 0 ? homed : searched)[index];
            SBox3 box = node.WorldBox();
            box.Translate(before);
            if (notice != ENotice::Around) node.WorldBox(box);
            if (notice == ENotice::Never) {
                box.Translate(after);
                node.WorldBox(box);
                continue;
            }
            worlds[twin]->NodeAboutToChange(&node, ChangeFlags::Matrix);
            box.Translate(after);
            node.WorldBox(box);
            worlds[twin]->NodeChanged(&node, ChangeFlags::Matrix);
        }
    }
    void Walk(const vec3f& eye) {
        for (const auto& world : worlds)
            YieldedThroughCells(world->GetIterator(), eye);
    }
    /// Whether the trees have the same cells, planes, members in order and boxes.
    bool AreAlike() {
        return Fingerprint(worlds[0]->Root(), homedNames, true) == Fingerprint(worlds[1]->Root(), searchedNames, true);
    }

    ListOfNodes homed;
    ListOfNodes searched;
    std::map<const ARenderNode*, int> homedNames;
    std::map<const ARenderNode*, int> searchedNames;
    AutoPtr<BSPWorld> elsewhere = Make<BSPWorld>();
    std::array<AutoPtr<BSPWorld>, 2> worlds{Make<BSPWorld>(), Make<BSPWorld>()};
};

// Cells record the one cell that holds each node, so that an edit takes the node out without a search. A node that
// another tree holds as well is searched for, so twin trees, one of such nodes, show whether the homes give just what
// the search would: also while the root holds more nodes than a search scans without a split, and for boxes that
// changed before their notice.
TEST_P(SplitStrategies, NodesFoundThroughTheirHomesLeaveTheTreeThatASearchWould) {
    TwinWorlds twins(RandomBoxes(12000), ESplitStrategy(GetParam()));

    std::mt19937 random(7);
    std::uniform_real_distribution shift(-40.0, 40.0);
    for (int round = 0; round < 6; ++round) {
        for (int edit = 0; edit < 400; ++edit) {
            const std::size_t index = random() % twins.homed.size();
            const vec3d before(shift(random), shift(random), 0);
            const vec3d after(shift(random), shift(random), round % 3 == 2 ? 300.0 : 0.0);
            twins.Move(index, before, after, edit % 40 == 0 ? TwinWorlds::ENotice::After : TwinWorlds::ENotice::Around);
        }
        // The first round's edits come before any walk.
        twins.Walk({float(shift(random)), 0, 0});
    }
    EXPECT_TRUE(twins.AreAlike());

    // A tree that does not hold a node cannot take it out of the tree that does.
    EXPECT_FALSE(twins.elsewhere->Remove(twins.homed.front().Get()));
    EXPECT_TRUE(twins.worlds[0]->Remove(twins.homed.front().Get()));
}

// A node that leaves its home is filed again from the cells about it rather than from the root, while the cells' boxes
// nest: twin trees, one of nodes that another tree holds as well (filed from the root), show that the tree is the same
// to the cells' boxes, for moves within a cell, across cells and out of the root's box, and after members' boxes
// changed unnoticed, when the boxes may no longer nest.
TEST_P(SplitStrategies, NodesFiledAgainAboutTheirHomesLeaveTheTreeThatFilingFromTheRootWould) {
    // Besides, unit cubes on a lattice moved by whole steps, so that faces meet the planes. Boundary splits would put
    // the cubes' centres on planes, where ties are broken by turns that all trees share: twins split one after the
    // other could take them apart. The other splits break no ties.
    constexpr int kScattered = 3000;
    ListOfNodes homed = RandomBoxes(kScattered);
    const bool lattice = ESplitStrategy(GetParam()) < ESplitStrategy::Boundaries;
    for (int i = 0; lattice && i < 3000; ++i)
        homed.push_back(BoxedNode::At({double(i % 20), double(i / 20 % 15), double(i / 300)}, 1.0, 200));
    TwinWorlds twins(std::move(homed), ESplitStrategy(GetParam()));
    twins.Walk({});

    std::mt19937 random(3);
    constexpr double kReaches[] = {0.5, 4.0, 40.0, 900.0};
    for (int round = 0; round < 8; ++round) {
        const bool unnoticed = round >= 6;
        for (int edit = 0; edit < 300; ++edit) {
            const std::size_t index = random() % twins.homed.size();
            std::uniform_real_distribution shift(-kReaches[edit % 4], kReaches[edit % 4]);
            vec3d offset(shift(random), shift(random), shift(random));
            if (index >= kScattered) offset = {std::round(offset.x), std::round(offset.y), std::round(offset.z)};
            twins.Move(index, offset, {},
                       unnoticed && edit % 10 == 0 ? TwinWorlds::ENotice::Never : TwinWorlds::ENotice::Around);
        }
        twins.Walk({});
        if (!unnoticed) {
            // The homed twin's edits took the way about the homes.
            BSPCell& root = twins.worlds[0]->Root();
            ASSERT_TRUE(root.BoxesNest());
            EXPECT_TRUE(twins.worlds[0]->PrefetchesFilings());
            const BSPCell* former = nullptr;
            ASSERT_TRUE(root.RemoveFromTree(*twins.homed[round], former));
            EXPECT_NE(former, nullptr);
            root.AddMemberNear(*twins.homed[round], former);
            ASSERT_TRUE(twins.worlds[1]->Root().RemoveFromTree(twins.searched[round].Get()));
            twins.worlds[1]->Root().AddMember(twins.searched[round].Get());
        }
        ASSERT_TRUE(twins.AreAlike()) << "round " << round;
    }
    EXPECT_FALSE(twins.worlds[0]->Root().BoxesNest());
    // Nor does the world ask the packets for boxes that its fetch would not read.
    EXPECT_FALSE(twins.worlds[0]->PrefetchesFilings());
    ExpectEachOnce(YieldedThroughCells(twins.worlds[0]->GetIterator()), twins.homed);
}

// Filing about a home gives what filing from the root gives also where the cells cannot be counted on: below a plane
// that is not a number (a split by triangles of boxes centred at both infinities), and once a member was filed straight
// into a cell below the root, outside the boxes above it.
TEST(BSPCell, FilingAboutAHomeFollowsTheRootWhereTheCellsCannotBeCountedOn) {
    ListOfNodes halves;
    for (int i = 0; i < 12; ++i) {
        halves.push_back(Make<BoxedNode>(SBox3({-SBox3::kInfinity, 0, 0}, {double(i), 1, 1}), 1000));
        halves.push_back(Make<BoxedNode>(SBox3({double(i), 0, 0}, {SBox3::kInfinity, 1, 1}), 1000));
    }
    TwinWorlds twins(std::move(halves), ESplitStrategy::TriangleCount);
    twins.Walk({});
    ASSERT_TRUE(std::isnan(twins.worlds[0]->Root().SplitPosition()));
    for (int twin = 0; twin < 2; ++twin) {
        ARenderNode& node = *(twin == 0 ? twins.homed : twins.searched)[0];
        twins.worlds[twin]->NodeAboutToChange(&node, ChangeFlags::Matrix);
        node.WorldBox(SBox3({2, 0, 0}, {3, 1, 1}));
        twins.worlds[twin]->NodeChanged(&node, ChangeFlags::Matrix);
    }
    EXPECT_TRUE(twins.AreAlike());

    const auto root = LazyTree(Row(200, 0));
    root->SplitCell();
    ASSERT_FALSE(root->IsLeaf());
    const auto stray = BoxedNode::At({500, 500, 500});
    root->Child(0)->AddMember(stray.Get());
    EXPECT_FALSE(root->BoxesNest());
    // As a search from the root, which the boxes above the stray's cell do not lead to it.
    EXPECT_FALSE(root->RemoveFromTree(stray.Get()));
}

// Every split hands its moved members their new cell, so that none of them falls back to the search.
TEST_P(SplitStrategies, NodesKeepTheirHomesThroughTheSplits) {
    const ListOfNodes nodes = RandomBoxes(600);
    const auto world = Make<BSPWorld>();
    world->Root().SplitStrategy(ESplitStrategy(GetParam()));
    for (const auto& node : nodes)
        world->Add(node.Get());
    YieldedThroughCells(world->GetIterator());
    ASSERT_GT(world->Root().TotalInteriorCellCount(), 0);

    int searched = 0;
    for (const auto& node : nodes)
        searched += (node->HomeCellWord().load() & 1) != 0;
    EXPECT_EQ(searched, 0);
}

// A world asked about nodes that only another holds must not read that world's cells, which the other world's thread
// is splitting and letting go meanwhile (seen by the thread sanitizer, or the address sanitizer as a use after free).
TEST(BSPCell, AWorldAskedAboutAnotherWorldsNodesReadsNoneOfItsCells) {
    const ListOfNodes nodes = RandomBoxes(8000);
    const auto asked = Make<BSPWorld>();
    for (const auto& node : RandomBoxes(50))
        asked->Add(node.Get());
    std::atomic<bool> done = false;
    RunOnThreads(2, [&](int thread) {
        if (thread == 0) {
            AutoPtr<BSPWorld> holder = Make<BSPWorld>();
            for (std::size_t i = 0; i < nodes.size(); ++i) {
                holder->Add(nodes[i].Get());
                if (i % 200 == 0) YieldedThroughCells(holder->GetIterator());
                if (i % 2000 == 1999) holder = Make<BSPWorld>();
            }
            done = true;
            return;
        }
        std::mt19937 random(5);
        while (!done) {
            std::array<ISpatialNode*, 4> some;
            for (ISpatialNode*& node : some)
                node = nodes[random() % nodes.size()].Get();
            asked->PrefetchChanges(some);
            asked->PrefetchFilings(some, std::array<SBox3, 4>{some[0]->WorldBox(), some[1]->WorldBox()});
            EXPECT_FALSE(asked->Remove(some[0]));
        }
    });
}

TEST(BSPCell, TwoClustersArePartedMidwayBetweenThem) {
    const auto root = LazyTree(Row(30, 0));
    root->AddMembers(Row(30, 1000));

    EXPECT_EQ(root->SplitAxis(), 0);
    EXPECT_DOUBLE_EQ(root->SplitPosition(), (58.5 + 1000.5) / 2);
    EXPECT_EQ(root->Child(0)->TotalMemberCount(), 30);
    EXPECT_EQ(root->Child(1)->TotalMemberCount(), 30);

    const auto straddler = BoxedNode::At({529, 0, 0});
    root->AddMember(straddler.Get());
    EXPECT_THAT(Yielded(root->GetIterator(), {900, 0, 0}),
                testing::ElementsAre(straddler.Get(), root->Child(1), root->Child(0)));
    EXPECT_THAT(Yielded(root->GetIterator(), {529.5f, 0, 0}),
                testing::ElementsAre(straddler.Get(), root->Child(0), root->Child(1)));
}

TEST(BSPCell, TriangleCountHalvesTheVerticesOrRefuses) {
    const auto even = LazyTree(Row(24, 0, 500), ESplitStrategy::TriangleCount);
    ASSERT_TRUE(even->SplitCell());
    EXPECT_EQ(even->Child(0)->MemberCount(), 12);
    EXPECT_EQ(even->Child(1)->MemberCount(), 12);
    EXPECT_DOUBLE_EQ(even->SplitPosition(), 23.5);

    ListOfNodes lopsided = Row(23, 0, 10);
    lopsided.push_back(BoxedNode::At({100, 0, 0}, 1.0, 20000));
    EXPECT_FALSE(LazyTree(lopsided, ESplitStrategy::TriangleCount)->SplitCell());
}

TEST(BSPCell, AFailedTryDoublesTheMembersNeededForTheNext) {
    const auto root = Make<BSPCell>();
    for (int i = 0; i < 24; ++i)
        root->AddMember(BoxedNode::At({0, 0, 0}).Get(), true);
    EXPECT_EQ(root->SplitThresholdMultiplier(), 2);

    root->AddMembers(Row(23, 1000));
    EXPECT_TRUE(root->IsLeaf());
    root->AddMembers(Row(1, 1100));
    EXPECT_FALSE(root->IsLeaf());
}

TEST(BSPCell, AMedianSplitPassesOverAnAxisWithoutExtent) {
    ListOfNodes nodes;
    for (int i = 0; i < 24; ++i)
        nodes.push_back(Make<BoxedNode>(SBox3({0, 2.0 * i, 0}, {0, 2.0 * i + 1, 1})));
    const auto root = LazyTree(nodes, ESplitStrategy::MedianCyclingAxes);

    ASSERT_TRUE(root->SplitCell());
    EXPECT_EQ(root->SplitAxis(), 1);
    EXPECT_EQ(root->Child(0)->SplitAxis(), 2);
}

TEST(BoundarySearch, CostsAgreeWithThoseWorkedOutByHand) {
    // Two unit cubes in opposite corners of a cell of 10 x 4 x 1, whose lengths add up to 15.
    const SBox3 members[] = {{{0, 0, 0}, {1, 1, 1}}, {{9, 3, 0}, {10, 4, 1}}};
    const SplitProblem problem{{{0, 0, 0}, {10, 4, 1}}, members, 0.0f};

    const RatedSplitPlane plain = SplitCellSortedBoundaries(problem, ESplitCost::Plain);
    EXPECT_NEAR(plain.mCost, ((6.0 + 6.0) / 15 + 2) / 2, 1e-6);
    EXPECT_EQ(plain.mPosition, 5.0);
    EXPECT_NEAR(SplitCellSortedBoundaries(problem, ESplitCost::Tight).mCost, ((3.0 + 3.0) / 15 + 2) / 2, 1e-6);

    // The first cube ends in the second of ten bins, and the other starts in the last.
    const RatedSplitPlane binned = SplitCellBinnedBoundaries(problem, 10);
    EXPECT_NEAR(binned.mCost, ((7.0 + 6.0) / 15 + 2) / 2, 1e-6);
    EXPECT_EQ(binned.mPosition, 9.0);
}

/// A cell of the same class but for its name, whose tree is therefore split on one thread.
class OneThreadCell : public BSPCell {
protected:
    AutoPtr<BSPCell> CreateBSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy strategy) override {
        return Make<OneThreadCell>(parent, level, capacity, strategy);
    }

public:
    using BSPCell::BSPCell;
};

/// The tree from the top, each cell before its upper and then its lower child: level, plane, and members by index.
std::vector<double> Shape(const BSPCell& cell, const std::map<const ISpatialNode*, int>& index) {
    std::vector<double> shape{double(cell.Level()), double(cell.Members().size())};
    for (const auto& member : cell.Members())
        shape.push_back(index.at(member.Get()));
    if (cell.IsLeaf()) return shape;
    shape.insert(shape.end(), {double(cell.SplitAxis()), cell.SplitPosition()});
    for (const int child : {0, 1}) {
        const std::vector<double> below = Shape(*cell.Child(child), index);
        shape.insert(shape.end(), below.begin(), below.end());
    }
    return shape;
}

// A cell's children are split on two threads, and the members centred exactly on a plane (as many are in a grid) take
// their sides by turns that run from tree to tree: only the order of one thread gives the same tree. Each tree's first
// turn follows the last tree's, so one tree split on one thread is made from each of the turns that the next tree may
// start from.
TEST(BSPCell, ATreeSplitOnManyThreadsIsTheTreeOfOneThread) {
    // Cubes one apart, twice as wide: every plane at a boundary of one also runs through the centres of others.
    ListOfNodes grid;
    for (int i = 0; i < 160 * 160; ++i)
        grid.push_back(BoxedNode::At({double(i % 160), double(i / 160), 0}, 2.0, 24));
    for (const ListOfNodes& nodes : {grid, RandomBoxes(20000)}) {
        std::map<const ISpatialNode*, int> index;
        for (const auto& node : nodes)
            index.emplace(node.Get(), int(index.size()));
        const auto shapeOf = [&](AutoPtr<BSPCell> root) {
            root->AddMembers(nodes);
            // Also where a lower child was filled anew and split again after a wrong guess.
            ExpectGrandchildrenNoted(*root);
            return Shape(*root, index);
        };

        std::vector<std::vector<double>> oneThread;
        for (int tree = 0; tree < 3; ++tree)
            oneThread.push_back(shapeOf(Make<OneThreadCell>()));
        for (int tree = 0; tree < 3; ++tree) {
            const std::vector<double> split = shapeOf(Make<BSPCell>());
            EXPECT_TRUE(std::ranges::find(oneThread, split) != oneThread.end());
            oneThread.push_back(shapeOf(Make<OneThreadCell>()));
        }

        const auto root = Make<BSPCell>();
        root->AddMembers(nodes);
        int searched = 0;
        for (const auto& node : nodes)
            searched += (node->HomeCellWord().load() & 1) != 0;
        EXPECT_EQ(searched, 0);
        ExpectEachOnce(YieldedThroughCells(root->GetIterator()), nodes);
        EXPECT_GT(root->TotalLeafCellCount(), 500);
    }
}

TEST(BSPCell, ThreadsThatEnterAtOnceAllSeeOneFinishedSplit) {
    const ListOfNodes nodes = RandomBoxes(1500);
    for (const auto strategy : {ESplitStrategy::Boundaries, ESplitStrategy::TriangleCount}) {
        const auto root = LazyTree(nodes, strategy);
        RunOnThreads(8, [&](int) {
            EXPECT_FALSE(root->IsEmptyLeaf());
            EXPECT_TRUE(root->WorldBox().Contains(nodes.back()->WorldBox()));
            ExpectEachOnce(YieldedThroughCells(root->GetIterator()), nodes);
        });
    }
}

TEST(BSPCell, DumpIndentsEachLevelAndSurvivesHugeNumbers) {
    const auto root = Make<BSPCell>();
    root->AddMembers(Row(24, 0));
    root->AddMember(BoxedNode::At({-1e308, -1e308, -1e308}, 1.5e308).Get());

    testing::internal::CaptureStdout();
    root->Dump(true, true);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_THAT(text, testing::StartsWith(">Cell level 0 interior node, split axis 0 with 1 members:\n>  BOX: -1"));
    EXPECT_THAT(text, testing::HasSubstr("\n>  Cell level 1 with 12 members is leaf\n>    BOX: 24.000000 0.000000 "));
}

} // namespace
} // namespace QEL::Graphics
