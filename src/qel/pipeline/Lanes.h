#pragma once

// What agents gather from the threads of a walk, spread so that those threads do not fight over one cache line.

#include <qel/platform/objects/threads/Mutex.h>
#include <qel/toolkit/Forward.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace QEL::Graphics {

inline constexpr std::size_t kCacheLineSize = 64;
inline constexpr std::size_t kLaneCount = 16;

/// The same for a thread's whole life. Threads share a lane only when there are more of them than lanes.
std::size_t OwnLane();

/// A count that any thread may raise.
class LaneCounter {
public:
    void Increment() { mLanes[OwnLane()].count.fetch_add(1, std::memory_order_relaxed); }

    /// Answers the total, and starts again from 0.
    int Take() {
        int total = 0;
        for (Lane& lane : mLanes)
            total += lane.count.exchange(0, std::memory_order_relaxed);
        return total;
    }

private:
    struct alignas(kCacheLineSize) Lane {
        std::atomic<int> count = 0;
    };

    std::array<Lane, kLaneCount> mLanes;
};

/// A list to which any thread may add. What one thread adds stays in order, and the room is kept for the next pass.
template <class T>
class LaneList {
public:
    void Add(T value) {
        Lane& lane = mLanes[OwnLane()];
        const std::lock_guard lock(lane.mutex);
        lane.values.push_back(std::move(value));
    }

    /// Moves everything to the end of `values`.
    void MoveTo(std::vector<T>& values) {
        for (Lane& lane : mLanes) {
            const std::lock_guard lock(lane.mutex);
            std::move(lane.values.begin(), lane.values.end(), std::back_inserter(values));
            lane.values.clear();
        }
    }

    std::vector<T> Take() {
        std::vector<T> values;
        MoveTo(values);
        return values;
    }

private:
    struct alignas(kCacheLineSize) Lane {
        Threads::SpinMutex mutex;
        std::vector<T> values;
    };

    std::array<Lane, kLaneCount> mLanes;
};

} // namespace QEL::Graphics
