#pragma once

#include <qel/pipeline/Lanes.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

namespace QEL::Graphics {

/// Where the walkers of a parallel walk keep the items that they have yet to work off, so that a walker that has run
/// out takes the older half of another's: work then does not wait for a walker that the system has preempted, until it
/// runs again. Private to the pipeline.
template <class Item>
class WorkShelves {
public:
    class Items;

    /// One walker's items, taken from the back by their owner and from the front by the others.
    class alignas(kCacheLineSize) Shelf {
    private:
        friend WorkShelves;
        friend Items;

        Threads::SpinMutex mMutex;
        std::vector<Item> mItems;
        /// Of `mItems`, written under the mutex, so that others pass an empty shelf by without taking it.
        std::atomic<std::size_t> mCount = 0;
        std::atomic<bool> mClaimed = false;
    };

    /// A walker's items: on a shelf that others can reach while one is free, else its own.
    class Items {
    public:
        /// Without shelves, the items are the walker's alone.
        explicit Items(WorkShelves* shelves) : mShelves(shelves), mShelf(shelves ? shelves->Claim() : nullptr) {}
        ~Items() {
            if (mShelf) mShelves->Release(*mShelf);
        }
        Items(const Items&) = delete;
        Items& operator=(const Items&) = delete;

        bool IsEmpty() const { return mShelf ? mShelf->mCount.load(std::memory_order_relaxed) == 0 : mOwn.empty(); }

        void Push(Item item) {
            Locked([&](std::vector<Item>& items) { items.push_back(std::move(item)); });
        }

        /// The newest. False when there is none.
        bool PopNewest(Item& item) {
            return Locked([&](std::vector<Item>& items) {
                if (items.empty()) return false;
                item = std::move(items.back());
                items.pop_back();
                return true;
            });
        }

        /// The oldest half, at least one while there is any.
        std::vector<Item> TakeOlderHalf() {
            return Locked([](std::vector<Item>& items) { return TakeOlderHalfOf(items); });
        }

        /// Moves the older half of another walker's items here. False when it found none.
        bool TakeFromOthers() {
            if (!mShelves) return false;
            std::vector<Item> taken = mShelves->TakeFromAny(mShelf);
            if (taken.empty()) return false;
            Locked([&](std::vector<Item>& items) { std::move(taken.begin(), taken.end(), std::back_inserter(items)); });
            return true;
        }

    private:
        template <class Change>
        auto Locked(const Change& change) {
            if (!mShelf) return change(mOwn);
            const std::lock_guard lock(mShelf->mMutex);
            const ScopedCount recount(*mShelf);
            return change(mShelf->mItems);
        }

        WorkShelves* mShelves;
        Shelf* mShelf;
        std::vector<Item> mOwn;
    };

private:
    static constexpr std::size_t kShelfCount = kLaneCount;

    /// Sets a shelf's count when a change of its items, under its mutex, ends.
    struct ScopedCount {
        Shelf& mShelf;
        ~ScopedCount() { mShelf.mCount.store(mShelf.mItems.size(), std::memory_order_relaxed); }
    };

    static std::vector<Item> TakeOlderHalfOf(std::vector<Item>& items) {
        const auto end = items.begin() + (std::ssize(items) + 1) / 2;
        std::vector<Item> older(std::make_move_iterator(items.begin()), std::make_move_iterator(end));
        items.erase(items.begin(), end);
        return older;
    }

    /// Null when every shelf is in use.
    Shelf* Claim() {
        for (Shelf& shelf : mShelves)
            if (!shelf.mClaimed.load(std::memory_order_relaxed) &&
                !shelf.mClaimed.exchange(true, std::memory_order_acquire))
                return &shelf;
        return nullptr;
    }

    /// What is left, after an abort, goes with the shelf, and is destroyed outside its lock.
    void Release(Shelf& shelf) {
        std::vector<Item> left;
        {
            const std::lock_guard lock(shelf.mMutex);
            const ScopedCount recount(shelf);
            left.swap(shelf.mItems);
        }
        shelf.mClaimed.store(false, std::memory_order_release);
    }

    std::vector<Item> TakeFromAny(const Shelf* own) {
        for (Shelf& shelf : mShelves) {
            if (&shelf == own || shelf.mCount.load(std::memory_order_relaxed) == 0) continue;
            const std::lock_guard lock(shelf.mMutex);
            const ScopedCount recount(shelf);
            if (!shelf.mItems.empty()) return TakeOlderHalfOf(shelf.mItems);
        }
        return {};
    }

    std::array<Shelf, kShelfCount> mShelves;
};

} // namespace QEL::Graphics
