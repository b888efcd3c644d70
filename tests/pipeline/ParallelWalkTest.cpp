#include <qel/pipeline/APipeline.h>
#include <qel/pipeline/DrawContextPool.h>
#include <qel/platform/devices/images/Pixels.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/objects/math/GridLocaleStrategy.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <support/AllocationFaults.h>
#include <support/FunctionAgent.h>
#include <support/LiveObjects.h>
#include <support/RunOnThreads.h>
#include <support/Threads.h>
#include <support/WorldTest.h>

#include <chrono>
#include <set>
#include <thread>

namespace QEL::Testing {
namespace {

using namespace Graphics;

class ParallelWalk : public WorldTest {
protected:
    static AutoPtr<IWorld> GroupsSharing(const AutoPtr<ARenderNode>& leaf, int count) {
        ListOfNodes groups;
        for (int i = 0; i < count; ++i)
            groups.push_back(GroupOf(ListWorldOf(), {leaf}));
        return ListWorldOf(groups);
    }
};

TEST_F(ParallelWalk, ASharedLeafIsVisitedOncePerPathAndByOneThreadAtATime) {
    const auto leaf = BoxNode();
    const auto world = GroupsSharing(leaf, 1000);

    // Unguarded on purpose: the walk's own claim on the node must be enough.
    int visits = 0;
    std::set<std::thread::id> threads;
    std::atomic<int> visitors = 0;
    const auto count = Observer([&](TraversalState& state) {
        if (state.mpNode != leaf.Get()) return;

        EXPECT_EQ(++visitors, 1);
        ++visits;
        threads.insert(std::this_thread::get_id());
        --visitors;
    });

    // A worker may be slow to wake, so the walk is repeated until one has taken part.
    WithThreads(2, [&] {
        do {
            Walk({count}, *world, true);
            ASSERT_EQ(std::exchange(visits, 0), 1000);
        } while (threads.size() < 2);
    });
}

// A host's agent may start tasks of its own in a visit and wait for them. The waiting thread works on those tasks
// only: were it to take up another part of the walk meanwhile, it would visit a node inside the visit of another, and
// wait for ever on a node that the outer visit holds.
TEST_F(ParallelWalk, AVisitThatWaitsForTasksOfItsOwnIsNotEnteredByAnotherVisit) {
    const auto shared = BoxNode();
    ListOfNodes groups;
    for (int i = 0; i < 200; ++i)
        groups.push_back(GroupOf(ListWorldOf(), {BoxNode(), shared}));
    const auto world = ListWorldOf(groups);

    thread_local bool tInVisit = false;
    std::atomic<int> entered = 0, visits = 0;
    const auto wait = Observer([&](TraversalState& state) {
        if (tInVisit) ++entered;
        if (tInVisit || state.mpNode->HasChildren()) return;

        tInVisit = true;
        ++visits;
        TaskGroup tasks;
        for (int task = 0; task < 4; ++task)
            tasks.Run([] { std::this_thread::sleep_for(std::chrono::microseconds(50)); });
        tasks.Wait();
        tInVisit = false;
    });

    WithThreads(4, [&] {
        for (int walk = 0; walk < 2; ++walk)
            Walk({wait}, *world, true);
    });
    EXPECT_EQ(visits, 2 * 400);
    EXPECT_EQ(entered, 0);
}

TEST_F(ParallelWalk, ThePoolOfTheWorkersContextsEndsWithoutMemory) {
    Context().MultiThreaded(true);
    auto pool = std::make_unique<DrawContextPool>(Context());
    {
        const DrawContextPool::Loan loan = pool->Acquire();
        ASSERT_NE(loan->VirtualDevice(), Context().VirtualDevice());
    }
    {
        // As a walk that ran out unwinds.
        const auto out = MemoryRunsOut::AfterAllocations(0);
        pool.reset();
    }
    // The render thread may have carried out what the pool handed over while memory was gone.
    Device().Finish();
    EXPECT_THAT(TakeErrors(), testing::Each(testing::HasSubstr("out of memory")));
    Context().MultiThreaded(false);
}

TEST_F(ParallelWalk, LoansTakenAtOnceAreEachTheirOwnAndAllComeBack) {
    Context().MultiThreaded(true);
    constexpr int kThreads = 8;
    DrawContextPool pool(Context());
    std::vector<DrawContextPool::Loan> loans(kThreads);
    RunOnThreads(kThreads, [&](int index) { loans[index] = pool.Acquire(); });

    std::set<ADrawContext*> contexts;
    std::set<AVirtualDevice*> devices;
    for (const DrawContextPool::Loan& loan : loans) {
        contexts.insert(loan.get());
        devices.insert(loan->VirtualDevice());
    }
    EXPECT_EQ(contexts.size(), std::size_t(kThreads));
    EXPECT_EQ(devices.size(), std::size_t(kThreads));
    EXPECT_FALSE(devices.contains(Context().VirtualDevice()));

    // Given back, they are lent again, and no other is made while they last; those made ahead are lent next.
    const int alive = ADrawContext::CurObjectCount();
    const auto made = [&] { return ADrawContext::CurObjectCount() - alive; };
    loans.clear();
    pool.MakeSpares(kThreads);
    EXPECT_EQ(made(), 0);
    for (int i = 0; i < kThreads; ++i)
        loans.push_back(pool.Acquire());
    for (const DrawContextPool::Loan& loan : loans)
        EXPECT_TRUE(contexts.contains(loan.get()));
    EXPECT_EQ(made(), 0);

    pool.MakeSpares(2);
    pool.MakeSpares(1);
    EXPECT_EQ(made(), 2);
    const DrawContextPool::Loan first = pool.Acquire();
    const DrawContextPool::Loan second = pool.Acquire();
    EXPECT_EQ(made(), 2);
    for (const DrawContextPool::Loan* ahead : {&first, &second}) {
        EXPECT_FALSE(contexts.contains(ahead->get()));
        EXPECT_FALSE(devices.contains((*ahead)->VirtualDevice()));
    }
    loans.clear();
    Context().MultiThreaded(false);
}

TEST_F(ParallelWalk, APoolWhoseLoanFoundNoMemoryEndsWithoutMemory) {
    // A walk's first loan fails at each of its allocations in turn, among them the one that makes the device's cache of
    // clones, and the pool ends as the walk unwinds, while memory is still gone.
    Context().MultiThreaded(true);
    int refused = 0;
    for (std::size_t allowed = 0; allowed < 40; ++allowed) {
        SCOPED_TRACE(allowed);
        auto pool = std::make_unique<DrawContextPool>(Context());
        const auto out = MemoryRunsOut::AfterAllocations(allowed);
        try {
            const DrawContextPool::Loan loan = pool->Acquire();
        } catch (const std::bad_alloc&) {
            ++refused;
        }
        pool.reset();
    }
    EXPECT_GT(refused, 0);
    Device().Finish();
    EXPECT_THAT(TakeErrors(), testing::Each(testing::HasSubstr("out of memory")));
    Context().MultiThreaded(false);
}

TEST_F(ParallelWalk, ANodeFoundBusyIsVisitedAfterItsIteratorHasEnded) {
    const auto busy = BoxNode();
    const auto last = BoxNode();
    HoldOnAnotherThread(*busy);

    std::vector<ISpatialNode*> visited;
    const auto releaseAtTheEnd = Observer([&](TraversalState& state) {
        visited.push_back(state.mpNode);
        if (state.mpNode == last.Get()) busy->ClearBusy();
    });
    Walk({releaseAtTheEnd}, *ListWorldOf({busy, last}));
    EXPECT_THAT(visited, testing::ElementsAre(last.Get(), busy.Get()));
}

/// A walk begun in the visit of a node, as a host's agent or hook may begin one, runs on the thread that holds the node
/// for that visit: it visits the node too, where waiting would be waiting for itself, and leaves the node held.
TEST_F(ParallelWalk, AWalkBegunInsideAVisitOfTheSameNodeVisitsItOnTheThreadThatHoldsIt) {
    const auto leaf = BoxNode();
    const auto world = GroupsSharing(leaf, 100);

    for (const bool outerOnThreads : {false, true}) {
        for (const bool innerOnThreads : {false, true}) {
            SCOPED_TRACE(testing::Message() << outerOnThreads << innerOnThreads);
            std::atomic<int> outerVisits = 0;
            std::atomic<int> innerVisits = 0;
            std::atomic<bool> stillHeld = true;
            const auto countInner = Observer([&](TraversalState& state) {
                if (state.mpNode == leaf.Get()) ++innerVisits;
            });
            const auto walkWithin = Observer([&](TraversalState& state) {
                if (state.mpNode != leaf.Get() || ++outerVisits != 1) return;
                APipeline inner({countInner});
                inner.MultiThreaded(innerOnThreads);
                const auto context = Make<ADrawContext>();
                inner.Run(*context, TraversalState::NewTraversalState(), world.Get());
                stillHeld = !leaf->TryMarkBusy();
            });
            Walk({walkWithin}, *world, outerOnThreads);

            EXPECT_EQ(outerVisits, 100);
            EXPECT_EQ(innerVisits, 100);
            EXPECT_TRUE(stillHeld);
            EXPECT_TRUE(leaf->TryMarkBusy());
            leaf->ClearBusy();
        }
    }
}

TEST_F(ParallelWalk, OneLocaleIsFinishedBeforeTheNextBegins) {
    GridLocaleStrategy locales(1 << 20);
    const auto world = Make<ARenderList>(nullptr, ARenderList::AccelerationType::Locales);
    for (int i = 0; i < 1000; ++i) {
        const auto node = BoxNode();
        node->WorldMatrix(mat4d::Translation({2.0 * i, 1e8 * (i % 2), 0}), &locales);
        world->Add(node.Get());
    }

    std::mutex mutex;
    std::vector<const ALocale*> order;
    const auto record = Observer([&](TraversalState& state) {
        const std::lock_guard lock(mutex);
        order.push_back(state.RenderNode()->Locale());
    });

    for (const bool multiThreaded : {true, false}) {
        order.clear();
        Walk({record}, *world, multiThreaded);
        EXPECT_EQ(order.size(), 1000u);
        EXPECT_EQ(std::unique(order.begin(), order.end()) - order.begin(), 2);
    }
}

TEST_F(ParallelWalk, AnAbortOrAnExceptionOnAnyThreadLeavesNothingBehind) {
    const LiveObjects<Occurrence> occurrences;
    const auto leaf = BoxNode();
    const auto world = GroupsSharing(leaf, 500);

    std::atomic<int> visits = 0;
    const auto abort = Make<FunctionAgent>([&](ADrawContext&, TraversalState& state) {
        return state.mpNode == leaf.Get() && ++visits >= 10 ? EAgentControl::Abort : EAgentControl::Continue;
    });
    Walk({abort}, *world, true);
    EXPECT_LT(visits, 500);

    const auto fail = Observer([&](TraversalState& state) {
        if (state.mpNode == leaf.Get()) throw std::runtime_error("agent");
    });
    EXPECT_THROW(Walk({fail}, *world, true), std::runtime_error);
    EXPECT_TRUE(leaf->TryMarkBusy());
}

TEST_F(ParallelWalk, WalkersDrawWithDevicesOfTheirOwnIntoTheSameTargets) {
    ListOfNodes columns;
    for (int x = -32; x < 32; ++x)
        columns.push_back(GroupOf(ListWorldOf(), {BoxNode({static_cast<float>(x), 0, 0})}));

    const auto drawBox = Make<FunctionAgent>([&](ADrawContext& context, TraversalState& state) {
        EXPECT_NE(context.VirtualDevice(), &Device());
        if (!state.mpNode->HasChildren()) DrawManager::DrawBox(context, state.mpNode->WorldBox(), true, kGreen);
        return EAgentControl::Continue;
    });

    const PixelImage picture = Draw(*ListWorldOf(columns), {drawBox}, true);
    for (int x = 0; x < 64; ++x)
        EXPECT_THAT(ReadPixel(picture, x, 31), IsColor(kGreen));
}

} // namespace
} // namespace QEL::Testing
