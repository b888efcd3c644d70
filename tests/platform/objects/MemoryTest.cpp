/*
 * Exercises the allocators, the resource cache with its scheduler, the byte helpers and the
 * pointer map. The memory tests share one method: fill each block with a value that tells its
 * owner, then read it back later, often on another thread, so that overlapping blocks show up as
 * foreign bytes. Arena memory is also checked for zeros before it is filled.
 * MemoryScheduler::Instance() is shared by the whole process, so a test that changes its scale or
 * adds clients has to undo that before it ends.
 */
#include <qel/platform/objects/memory/BlockShelf.h>
#include <qel/platform/objects/memory/FixedBlockAllocator.h>
#include <qel/platform/objects/memory/MemoryScheduler.h>
#include <qel/platform/objects/memory/ResourceCache.h>
#include <qel/platform/objects/memory/SmallBytes.h>
#include <qel/platform/objects/memory/SparseArena.h>
#include <qel/platform/objects/memory/SparseBlock.h>
#include <qel/platform/objects/support/PointerMap.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <support/LiveObjects.h>
#include <support/RunOnThreads.h>

#include <algorithm>
#include <span>
#include <unordered_set>
#include <vector>

namespace QEL::Testing {
namespace {

TEST(FixedBlockAllocator, BlocksNeverOverlapWhenFreedOnOtherThreads) {
    constexpr int kThreads = 8;
    std::array<std::vector<std::span<char>>, kThreads> blocks;
    // The exchange leaves the list empty for the blocks of the next round. A byte other than the
    // list's number means that another block reached into this one.
    const auto freeAll = [&](int list) {
        for (const auto block : std::exchange(blocks[list], {})) {
            EXPECT_EQ(std::ranges::count(block, char(list)), std::ssize(block));
            FixedBlockAllocator::Free(block.data(), block.size());
        }
    };

    for (int round = 0; round < 3; ++round) {
        RunOnThreads(kThreads, [&](int list) {
            freeAll(list);
            for (std::size_t i = 0; i < 1200; ++i) {
                // Odd i asks for i bytes, up to 1199, and even i for at most 48, so small sizes
                // recur often. Zero is among them, at i = 0 and i = 50 for example, and goes
                // through Allocate and Free like the rest.
                const std::size_t size = i % 2 ? i : i % 50;
                const std::span block(static_cast<char*>(FixedBlockAllocator::Allocate(size)), size);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % alignof(std::max_align_t), 0u);
                std::ranges::fill(block, char(list));
                blocks[list].push_back(block);
            }
        });
    }
    RunOnThreads(kThreads, freeAll);
}

#ifndef __SANITIZE_ADDRESS__
TEST(FixedBlockAllocator, ReusesWhatEndedThreadsHaveFreed) {
    constexpr std::size_t kSize = 1000;
    std::unordered_set<void*> seen;
    // Each round takes ten blocks in one run and frees them in another. Without reuse the 100
    // rounds would show up to 1000 addresses, so fewer than 100 means that later rounds live on
    // what earlier ones freed.
    for (int round = 0; round < 100; ++round) {
        std::array<void*, 10> blocks;
        RunOnThreads(1,
                     [&](int) { std::ranges::generate(blocks, [] { return FixedBlockAllocator::Allocate(kSize); }); });
        seen.insert(blocks.begin(), blocks.end());
        RunOnThreads(1, [&](int) {
            for (void* block : blocks)
                FixedBlockAllocator::Free(block, kSize);
        });
    }
    EXPECT_LT(seen.size(), 100u);
}
#endif

TEST(BlockShelf, BlocksNeverOverlapWhenGivenBackOnOtherThreads) {
    // More blocks a size than a shelf keeps, some of sizes that no shelf serves, each given back on another thread.
    constexpr int kThreads = 4;
    std::array<std::vector<std::span<char>>, kThreads> blocks;
    for (int round = 0; round < 3; ++round) {
        RunOnThreads(kThreads, [&](int list) {
            for (std::size_t i = 0; i < 3000; ++i) {
                // Gives sizes from 1 to 641: i = 8 makes 1 + 2 * 200 + 1 * 40 = 441, and i = 20
                // the largest, 1 + 400 + 240.
                const std::size_t size = 1 + i % 3 * 200 + i % 7 * 40;
                const std::span block(static_cast<char*>(BlockShelf::Take(size)), size);
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % alignof(std::max_align_t), 0u);
                std::ranges::fill(block, char(list));
                blocks[list].push_back(block);
            }
        });
        RunOnThreads(kThreads, [&](int thread) {
            const int list = (thread + 1) % kThreads;
            for (const auto block : std::exchange(blocks[list], {})) {
                EXPECT_EQ(std::ranges::count(block, char(list)), std::ssize(block));
                BlockShelf::Give(block.data(), block.size());
            }
        });
    }
}

#ifndef __SANITIZE_ADDRESS__
TEST(BlockShelf, TakesBackTheBlockLastGivenOfItsSizeOnTheThread) {
    void* const first = BlockShelf::Take(80);
    void* const second = BlockShelf::Take(80);
    // Given back in this order, second lies on top and must come out first, as from a stack.
    BlockShelf::Give(first, 80);
    BlockShelf::Give(second, 80);
    // Any size that rounds up to the same block, the last given first.
    EXPECT_EQ(BlockShelf::Take(72), second);
    EXPECT_EQ(BlockShelf::Take(80), first);

    void* const other = BlockShelf::Take(96);
    EXPECT_NE(other, first);
    EXPECT_NE(other, second);
    BlockShelf::Give(first, 80);
    BlockShelf::Give(second, 80);
    BlockShelf::Give(other, 96);
}
#endif

struct Style : ICacheableResource {
    explicit Style(int frame = 0) { Touch(frame); }

    // A count of 1 means that the cache holds the last reference. While anyone else holds one the
    // resource refuses to go, however old it is.
    bool DisposeOld(int frame, int ageLimit) override { return RefCount() == 1 && IsOverAge(frame, ageLimit); }
};

TEST(ResourceCache, DropsOnlyWhatIsOldAndAgrees) {
    const LiveObjects live;
    ResourceCache<Style> cache;
    cache.AgeLimit(10);
    const auto inUse = Make<Style>(0);
    cache.Add("in use"_id, inUse);
    // With a limit of 10, at frame 100 this one is 11 frames old and goes, while the next is
    // exactly 10 and stays: the age must exceed the limit.
    cache.Add("old"_id, Make<Style>(89));
    cache.Add("recent"_id, Make<Style>(90));

    EXPECT_EQ(cache.FreeCrawl(100), 1);
    EXPECT_FALSE(cache.Contains("old"_id));

    // Halves the limit to 5 frames, so that the resource of age 10 now goes too. The one in use
    // has age 100 and stays only because inUse refers to it. The scale is global, hence the guard
    // that sets it back.
    MemoryScheduler::Instance().AgeScale(0.5f);
    const ScopeGuard restore([] { MemoryScheduler::Instance().AgeScale(1); });
    EXPECT_EQ(cache.FreeCrawl(100), 1);
    EXPECT_EQ(cache.Find("in use"_id), inUse);
}

TEST(ResourceCache, MakesEachResourceOnceAndKeepsNoFailure) {
    ResourceCache<Style> cache;
    // A maker that answers null leaves no entry, so the real maker for the same name is still
    // called below.
    EXPECT_EQ(cache.FindOrAdd("style"_id, [] { return nullptr; }), nullptr);
    EXPECT_EQ(cache.Count(), 0);

    int made = 0;
    // made is a plain int, so the count holds only if the cache lets a single thread make the
    // resource while the others wait for it.
    RunOnThreads(8, [&](int) { cache.FindOrAdd("style"_id, [&] { return Make<Style>(++made); }); });
    EXPECT_EQ(made, 1);
}

TEST(MemoryScheduler, CrawlsEachClientOnceAndNoneThatLeftMeanwhile) {
    struct Client final : IFreeCrawlable {
        // Removes another client while the scheduler is in the middle of its crawl, so the
        // scheduler's walk over its clients must bear a change to them. The test counts on first
        // being crawled before second.
        void FreeCrawl(float percent) override {
            crawled += percent;
            if (owned) MemoryScheduler::Instance().Remove(*owned);
        }

        float crawled = 0;
        Client* owned = nullptr;
    } first, second;
    first.owned = &second;

    MemoryScheduler& scheduler = MemoryScheduler::Instance();
    // first is added twice on purpose; were it crawled for each, its sum would be 50 instead of
    // 25.
    for (Client* client : {&first, &first, &second})
        scheduler.Add(*client);
    scheduler.FreeCrawl(25);
    // second has already left during the crawl. Both are locals, so neither may stay registered
    // once the test returns.
    scheduler.Remove(first);

    EXPECT_EQ(first.crawled, 25);
    EXPECT_EQ(second.crawled, 0);
}

TEST(SparseBlock, ReadsAsZerosUntilWrittenAndKeepsWhatEachThreadWrites) {
    constexpr std::size_t kBytes = (std::size_t(5) << 20) + 12345;
    constexpr int kThreads = 4;
    SparseBlock block(kBytes);
    ASSERT_NE(block.Data(), nullptr);
    EXPECT_EQ(block.Size(), kBytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.Data()) % (std::size_t(2) << 20), 0u);

    // Each thread writes every fourth page, so that pages are first touched on all of them.
    const std::span bytes(static_cast<unsigned char*>(block.Data()), kBytes);
    constexpr std::size_t kPage = 4096;
    RunOnThreads(kThreads, [&](int thread) {
        for (std::size_t at = std::size_t(thread) * kPage; at < kBytes; at += kThreads * kPage)
            bytes[at] = static_cast<unsigned char>(thread + 1);
    });
    for (std::size_t at = 0; at < kBytes; at += kPage / 2) {
        // Only the first byte of a page was written, by the thread that page number % 4 names:
        // page 6 holds 6 % 4 + 1 = 3. The probes half a page further on must still read zero.
        const auto expected = at % kPage == 0 ? static_cast<unsigned char>(at / kPage % kThreads + 1) : 0;
        ASSERT_EQ(bytes[at], expected) << at;
    }
    // The last byte lies 56 bytes into page 1283, which is no page start, so nobody wrote it.
    EXPECT_EQ(bytes.back(), 0);

    // The block moves whole; the empty one left behind frees nothing.
    SparseBlock moved = std::move(block);
    EXPECT_EQ(moved.Data(), bytes.data());
    EXPECT_EQ(block.Data(), nullptr); // NOLINT(bugprone-use-after-move): a moved-from block is empty.
    EXPECT_EQ(bytes[kPage], 2);
}

TEST(SparseArena, PiecesFromManyThreadsAreZeroAlignedAndApartBeyondItsRoom) {
    // Room for far less than is taken, so that more must be found.
    constexpr int kThreads = 8;
    constexpr int kPiecesEach = 300;
    constexpr std::size_t kBytes = 10000;
    SparseArena arena(std::size_t(64) << 10);
    std::array<std::vector<std::span<unsigned char>>, kThreads> pieces;
    RunOnThreads(kThreads, [&](int thread) {
        for (int piece = 0; piece < kPiecesEach; ++piece) {
            // Each thread takes 100 pieces of 64 bytes and 200 of 10000, about 2 MB. All eight
            // together take some 16 MB from an arena that was made with 64 KB.
            const std::size_t bytes = piece % 3 == 0 ? 64 : kBytes;
            const std::span taken(static_cast<unsigned char*>(arena.Take(bytes)), bytes);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(taken.data()) % SparseArena::kAlignment, 0u);
            EXPECT_EQ(std::ranges::count(taken, 0), std::ssize(taken));
            // The fill is never zero, so the count afterwards catches a piece that was cleared
            // again as well as one that another thread wrote into.
            std::ranges::fill(taken, static_cast<unsigned char>(thread + 1));
            pieces[thread].push_back(taken);
        }
    });
    for (int thread = 0; thread < kThreads; ++thread)
        for (const auto piece : pieces[thread])
            ASSERT_EQ(std::ranges::count(piece, thread + 1), std::ssize(piece));

    // The arena finds more room for small pieces, but a single piece of 128 KB, twice the room it
    // was made with, is refused by an exception.
    EXPECT_THROW(arena.Take(std::size_t(64) << 11), std::bad_alloc);
    EXPECT_THROW(SparseArena().Take(1), std::bad_alloc);
}

TEST(SparseArena, ReusedRoomReadsAsZeroAgainAndGrowsWhenAskedForMore) {
    constexpr int kThreads = 4;
    constexpr std::size_t kPiece = 4096;
    constexpr std::size_t kBytes = std::size_t(6) << 20;
    SparseArena arena(kBytes);
    // Fills the room as the threads take it, and answers what they took.
    const auto fill = [&](int piecesEach) {
        // One set for each thread, so that inserting needs no lock. They are merged afterwards,
        // and an address handed out twice would make the merged set too small.
        std::vector<std::unordered_set<const unsigned char*>> taken(kThreads);
        RunOnThreads(kThreads, [&](int thread) {
            for (int piece = 0; piece < piecesEach; ++piece) {
                const std::span bytes(static_cast<unsigned char*>(arena.Take(kPiece)), kPiece);
                EXPECT_EQ(std::ranges::count(bytes, 0), std::ssize(bytes));
                std::ranges::fill(bytes, 0xA5);
                taken[thread].insert(bytes.data());
            }
        });
        std::unordered_set<const unsigned char*> all;
        for (const auto& ofThread : taken)
            all.insert(ofThread.begin(), ofThread.end());
        EXPECT_EQ(all.size(), std::size_t(kThreads * piecesEach));
        return all;
    };

    // 6 MB in pieces of 4 KB are 1536, or 384 for each of the four threads, which uses up the room
    // exactly.
    const int piecesEach = static_cast<int>(kBytes / kPiece / kThreads);
    const auto first = fill(piecesEach);
    // The same room, every piece of it written before.
    arena.Reuse(kBytes);
    const auto second = fill(piecesEach);
    // The same addresses in any order: the arena has kept its room and not moved elsewhere.
    EXPECT_EQ(second, first);
    // Less, and then more than there is room for.
    arena.Reuse(kBytes / 3);
    EXPECT_EQ(fill(piecesEach / 3).size(), std::size_t(kThreads * (piecesEach / 3)));
    // Now 18 MB, three times the first room, with 1152 pieces a thread; these too must come zeroed
    // and apart.
    arena.Reuse(3 * kBytes);
    fill(3 * piecesEach);
    arena.Reuse(0);
    EXPECT_THROW(arena.Take(1), std::bad_alloc);
}

TEST(SmallBytes, ComparesAndCopiesEverySizeExactly) {
    // Every size up to past the longest that is handled by words, and a difference in each byte, first and last most
    // of all, where overlapping words meet.
    std::array<std::byte, 80> a;
    // The 80 values all differ, even after wrapping at 256, so a byte copied from the wrong place
    // cannot pass for the right one.
    for (std::size_t at = 0; at < a.size(); ++at)
        a[at] = std::byte(at * 7 + 1);
    for (std::size_t bytes = 0; bytes <= a.size(); ++bytes) {
        std::array<std::byte, 80> b = a;
        EXPECT_TRUE(SameBytes(a.data(), b.data(), bytes)) << bytes;
        for (std::size_t at = 0; at < bytes; ++at) {
            b[at] ^= std::byte(0x10);
            EXPECT_FALSE(SameBytes(a.data(), b.data(), bytes)) << bytes << " differ at " << at;
            // Puts the byte back, so that each comparison meets exactly one difference and none
            // can hide behind another.
            b[at] = a[at];
        }

        // One byte of margin on either side of the longest copy. The target begins at offset 1,
        // and both margins must stay zero.
        std::array<std::byte, 82> copy{};
        CopyBytes(copy.data() + 1, a.data(), bytes);
        EXPECT_EQ(copy.front(), std::byte{}) << bytes;
        EXPECT_TRUE(std::equal(a.begin(), a.begin() + bytes, copy.begin() + 1)) << bytes;
        EXPECT_TRUE(std::all_of(copy.begin() + 1 + bytes, copy.end(), [](std::byte at) { return at == std::byte{}; }))
            << bytes << " wrote beyond its end";
    }
}

} // namespace
} // namespace QEL::Testing

TEST(PointerMap, FindsEveryKeyAmongManyNeighboursAndNoOther) {
    // Addresses of neighbouring elements, which differ only in their low bits, and every growth of the table.
    std::vector<int> objects(20000);
    QEL::Objects::PointerMap<int, int> map;
    EXPECT_EQ(map.Find(&objects[0]), nullptr);
    // Only the even elements become keys, so that each key has neighbours on both sides that must
    // not be found.
    for (std::size_t i = 0; i < objects.size(); i += 2)
        map[&objects[i]] = int(i);
    // Writes to a key that is already there: the value changes, but the size stays at 10000.
    map[&objects[10]] = -1;

    EXPECT_EQ(map.Size(), objects.size() / 2);
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const int* found = map.Find(&objects[i]);
        ASSERT_EQ(found != nullptr, i % 2 == 0) << i;
        if (found) {
            EXPECT_EQ(*found, i == 10 ? -1 : int(i));
        }
    }
    EXPECT_EQ(map.Find(nullptr), nullptr);

    map.Clear();
    EXPECT_EQ(map.Find(&objects[0]), nullptr);
    EXPECT_EQ(map[&objects[0]], 0);
}

TEST(PointerMap, ReservingKeepsTheKeysAndTheirValues) {
    std::vector<int> objects(3000);
    QEL::Objects::PointerMap<int, int> map;
    map.Reserve(0);
    for (std::size_t i = 0; i < 1000; ++i)
        map[&objects[i]] = int(i);
    // Asks for less than the 1000 keys already held, which must drop none; the next call makes
    // room for all 3000 and must carry the old ones over.
    map.Reserve(10);
    map.Reserve(objects.size());
    for (std::size_t i = 1000; i < objects.size(); ++i)
        map[&objects[i]] = int(i);

    EXPECT_EQ(map.Size(), objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const int* found = map.Find(&objects[i]);
        ASSERT_NE(found, nullptr) << i;
        EXPECT_EQ(*found, int(i));
    }
}
