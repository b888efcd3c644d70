/*
 * Checks how walkers share queued work through `WorkShelves`. A walker pushes to and pops from its
 * own `Items`, newest first, and one that has run out takes older items from another's. `PopAll`
 * empties what it reads, so its result shows which side held an item at that moment.
 */
#include <qel/pipeline/WorkShelves.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <list>

namespace QEL::Graphics {
namespace {

using testing::ElementsAre;

std::vector<int> PopAll(WorkShelves<int>::Items& items) {
    std::vector<int> popped;
    for (int item = 0; items.PopNewest(item);)
        popped.push_back(item);
    return popped;
}

TEST(WorkShelves, AWalkerThatRanOutTakesTheOlderHalfOfAnothersItems) {
    WorkShelves<int> shelves;
    WorkShelves<int>::Items busy(&shelves);
    WorkShelves<int>::Items idle(&shelves);
    for (int item = 1; item <= 5; ++item)
        busy.Push(item);

    // Of five items the three oldest move, the odd one going to the taker; both sides still pop
    // newest first.
    ASSERT_TRUE(idle.TakeFromOthers());
    EXPECT_THAT(PopAll(idle), ElementsAre(3, 2, 1));
    EXPECT_THAT(PopAll(busy), ElementsAre(5, 4));
    EXPECT_FALSE(idle.TakeFromOthers());
    EXPECT_TRUE(busy.IsEmpty());
}

TEST(WorkShelves, ItemsWithoutAShelfStayTheWalkersOwn) {
    WorkShelves<int> shelves;
    // One walker more than there are shelves: the last keeps its item where no other can take it.
    std::list<WorkShelves<int>::Items> walkers;
    for (int walker = 0; walker < 17; ++walker)
        walkers.emplace_back(&shelves).Push(walker);

    // The thief comes after the shelves have run out, yet can take from the walkers that got one.
    WorkShelves<int>::Items thief(&shelves);
    std::vector<int> taken;
    while (thief.TakeFromOthers())
        for (const int item : PopAll(thief))
            taken.push_back(item);
    std::ranges::sort(taken);
    EXPECT_EQ(taken, std::vector<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_THAT(PopAll(walkers.back()), ElementsAre(16));

    WorkShelves<int>::Items serial(nullptr);
    walkers.front().Push(1);
    EXPECT_FALSE(serial.TakeFromOthers());
}

} // namespace
} // namespace QEL::Graphics
