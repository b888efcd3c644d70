/*
 * Checks the manager's walk that invalidates stylized data in the live caches, while caches come
 * and go during it. The fixture puts one counting fragment in a graph, and its tests store a
 * result in each cache under that fragment's key, run the walk, then ask which entries are still
 * valid. A result's drop callback shows when the walk let go of it. One test drops caches from
 * other threads, the other from inside such a callback.
 */
#include <qel/toolkit/cache/AttributeCache.h>

#include <qel/stylization/graph/StyleGraph.h>
#include <support/LiveObjects.h>
#include <support/RunOnThreads.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <random>

namespace QEL::Graphics {
namespace {

using namespace Testing;

/// A stylized result; says when it is dropped.
class Result : public Identified<Result, ARefCounted, "Test.Result"> {
public:
    explicit Result(std::function<void()> onDrop) : mOnDrop(std::move(onDrop)) {}
    // Calls the callback unchecked, so it must not be empty: an empty function would throw out of
    // the destructor and end the program. Hence the do-nothing default in `Stylize`.
    ~Result() override { mOnDrop(); }

private:
    std::function<void()> mOnDrop;
};

/// A style fragment that counts the caches a walk reaches: it is asked once for each whether it is a style fragment.
class CountingFragment : public Prototype<CountingFragment, StyleFragment, "Test.CountingFragment"> {
public:
    CountingFragment() {
        Name("Counting"_id);
        FirstOutputID(InterfaceID());
    }

    void* GetInterface(const UString* id) override {
        // Counts whoever asks, not just a walk, so a test zeroes `reached` right before the walk
        // it measures.
        if (id == StyleFragment::InterfaceID()) ++reached;
        return Prototype::GetInterface(id);
    }

    bool IsViewDependent() const override { return false; }
    bool ProcessAttribute(StyleGraphContext&, ARefCounted*, CacheContainer&) override { return false; }

    int reached = 0;
};

/// One fragment in a graph, and the key of its results.
class ManagerTest : public testing::Test {
protected:
    ManagerTest() {
        mGraph->AddGraph(mFragment->Output(0));
        EXPECT_TRUE(StyleFragment::BuildCacheDependency(*mGraph));
    }

    const UString* Key() const { return mFragment->Output(0)->AsStringList()[0]; }

    // A failed assertion returns from this helper only; the calling test goes on.
    void Stylize(AttributeCache& cache, std::function<void()> onDrop = [] {}) const {
        ASSERT_TRUE(
            cache.AddCache(AttributeLODList::BaseDataID(), Key(), Make<Result>(std::move(onDrop)).Get(), 15, false));
    }

    bool IsStylized(const AttributeCache& cache) const {
        return cache.IsValid(AttributeLODList::BaseDataID(), Key(), -1);
    }

    void InvalidateAll() const { AttributeResourceManager::Instance().InvalidateAllStylizedData(mGraph.Get()); }

    AutoPtr<CountingFragment> mFragment = Make<CountingFragment>();
    AutoPtr<StyleGraph> mGraph = Make<StyleGraph>();
};

TEST_F(ManagerTest, EveryWalkReachesTheCachesThatLiveThroughItWhileOtherThreadsMakeAndDropCaches) {
    const LiveObjects<AttributeCache> caches;
    constexpr int kThreads = 8;
    constexpr int kWalks = 200;
    std::vector<std::unique_ptr<AttributeCache>> lasting(64);
    for (auto& cache : lasting)
        cache = std::make_unique<AttributeCache>();

    // Batches pass between the threads, so that a cache often leaves from another thread than the one that made it.
    std::mutex poolMutex;
    std::vector<std::vector<std::unique_ptr<AttributeCache>>> pool;
    std::atomic<bool> walking = true;
    int missed = 0;

    RunOnThreads(kThreads, [&](int index) {
        if (index == 0) {
            for (int walk = 0; walk < kWalks; ++walk) {
                // The walk before cleared these entries, so without new ones the check below would
                // pass trivially.
                for (auto& cache : lasting)
                    Stylize(*cache);
                InvalidateAll();
                missed +=
                    static_cast<int>(std::ranges::count_if(lasting, [&](auto& cache) { return IsStylized(*cache); }));
            }
            walking = false;
            return;
        }
        std::minstd_rand random(index);
        while (walking) {
            std::vector<std::unique_ptr<AttributeCache>> batch(1 + random() % 32);
            for (auto& cache : batch)
                cache = std::make_unique<AttributeCache>();
            // Shuffled before the cut, so that the caches destroyed are a random part of the
            // batch: of 5, 2 stay and 3 go.
            std::ranges::shuffle(batch, random);
            batch.resize(batch.size() / 2);

            {
                const std::lock_guard lock(poolMutex);
                if (pool.size() < kThreads)
                    pool.push_back(std::move(batch));
                else
                    std::swap(batch, pool[random() % pool.size()]);
            }
            // Runs after the lock is released, so threads destroy their swapped-out caches at the
            // same time. A batch that was moved into the pool is already empty here.
            batch.clear();
        }
    });
    EXPECT_EQ(missed, 0);
    pool.clear();
}

TEST_F(ManagerTest, CachesThatADroppedResultTakesAlongLeaveAndTheRestAreReachedOnce) {
    const LiveObjects<AttributeCache> caches;
    constexpr int kOwned = 6;
    constexpr int kPlain = 10;

    // The owner's result owns the caches of other nodes; their own results say whether a walk reached them first.
    bool ownerDropped = false;
    int ownedReached = 0;
    int plainDropped = 0;
    // Shared because the callback that holds it must be copyable for `std::function`, which a
    // vector of unique pointers is not.
    auto owned = std::make_shared<std::vector<std::unique_ptr<AttributeCache>>>();
    for (int i = 0; i < kOwned; ++i) {
        Stylize(*owned->emplace_back(std::make_unique<AttributeCache>()), [&] { ownedReached += !ownerDropped; });
    }
    std::vector<std::unique_ptr<AttributeCache>> plain;
    const auto makePlain = [&](int count) {
        for (int i = 0; i < count; ++i)
            Stylize(*plain.emplace_back(std::make_unique<AttributeCache>()), [&] { ++plainDropped; });
    };
    // Caches on both sides of the owner, whichever way a walk goes.
    makePlain(kPlain / 2);
    AttributeCache owner;
    Stylize(owner, [&, taken = owned] {
        // Set before the clear, which drops the owned results: their callbacks read this flag and
        // would otherwise count as reached by the walk.
        ownerDropped = true;
        taken->clear();
    });
    owned.reset();
    makePlain(kPlain - kPlain / 2);

    const int before = AttributeCache::CurObjectCount();
    mFragment->reached = 0;
    InvalidateAll();

    EXPECT_TRUE(ownerDropped);
    EXPECT_EQ(plainDropped, kPlain);
    EXPECT_EQ(AttributeCache::CurObjectCount(), before - kOwned);
    // Each survivor counts once, plus the owned caches reached before the owner. With just this
    // test's 17 caches alive, a walk in order of creation gives 17 - 6 + 6 = 17, one in reverse 17
    // - 6 + 0 = 11.
    EXPECT_EQ(mFragment->reached, before - kOwned + ownedReached);
    EXPECT_FALSE(std::ranges::any_of(plain, [&](auto& cache) { return IsStylized(*cache); }));
}

} // namespace
} // namespace QEL::Graphics
