#pragma once

#include <qel/pipeline/APipeline.h>
#include <qel/pipeline/DrawContextPool.h>
#include <qel/pipeline/Lanes.h>
#include <qel/platform/objects/threads/Parallel.h>

#include <array>
#include <cstdint>
#include <optional>

namespace QEL::Graphics {

using AgentSpan = std::span<const AutoPtr<AAgent>>;

/// A piece of a walk: some sibling nodes, and the state of their parent.
struct IteratorItem {
    IteratorPtr iterator;
    TraversalStatePtr state;
    /// False for an iterator that was parked on its way.
    bool firstVisit = true;
};

/// Taken from the back.
using IteratorItems = std::vector<IteratorItem>;

/// The work of one pipeline run, and all that its threads share. Private to the pipeline.
///
/// Each thread works depth first through items of its own, in an `ApplyIterator`, and gives some away only while a
/// thread is idle. A parallel walk that keeps all threads busy therefore writes to no shared memory.
class IteratorStream {
public:
    /// Call after the agents have begun the pass, since workers copy the context as it is now. `screen` may be null.
    IteratorStream(APipeline& pipeline, ADrawContext& context, std::size_t cellAgentCount,
                   const INodeScreen* screen = nullptr);
    /// Gives the pipeline back the room of the ready items, when they are all done and it is small.
    ~IteratorStream();

    // For the thread that runs the pipeline.

    void Add(IteratorItem item) { mReady.push_back(std::move(item)); }
    bool HasReady() const { return !mReady.empty(); }
    /// Works off the ready items and all below them, except what has to wait.
    void Walk();
    /// Makes the newest parked item ready, whether or not it still waits. False when there is none.
    bool ForceParked();

    /// Whether the calling thread is at work in a walk, whose visit of a node it may hold while it begins another.
    static bool IsWalkingHere();

    // For any thread.

    APipeline& Pipeline() const { return mPipeline; }
    AgentSpan Agents() const { return mAgents; }
    AgentSpan CellAgents() const { return mCellAgents; }
    /// Null when no agent offers one.
    const INodeScreen* Screen() const { return mScreen; }
    const vec3f& EyePosition() const { return mEyePosition; }

    bool IsAborted() const { return mAborted.load(std::memory_order_relaxed); }
    void Abort() { mAborted.store(true, std::memory_order_relaxed); }
    /// Takes over the context's aborted flag first.
    bool PollAborted(const ADrawContext& context) {
        if (context.IsAborted()) Abort();
        return IsAborted();
    }

    /// Keeps an item whose iterator must wait for what lies below its last node.
    void Park(IteratorItem item);

    /// Never true in a serial walk.
    bool HasIdleThread() const { return mWalkers.load(std::memory_order_relaxed) < mThreadCount; }
    /// Has another thread work the items off.
    void Share(IteratorItems items);

    /// Answers whether the node's children are to be visited. Calls `addExtra` for each extra iterator.
    template <class AddExtra>
    bool ShowToAgents(AgentSpan agents, ADrawContext& context, TraversalState& state, const AddExtra& addExtra) {
        IteratorPtr extra;
        for (const AutoPtr<AAgent>& agent : agents) {
            const EAgentControl answer = agent->Visit(context, state, extra);
            if (extra) addExtra(std::exchange(extra, nullptr));
            if (answer == EAgentControl::Continue) continue;

            if (answer == EAgentControl::Abort) Abort();
            return answer == EAgentControl::SkipAgents;
        }
        return true;
    }

private:
    void WalkInParallel();
    /// Counts the calling walker of a parallel walk on its processor, having moved it first to one where none is when
    /// another walker is at work on its own. Answers the processor counted, or -1.
    int ClaimProcessor();
    /// The caller has counted this walker. Answers the room of `items`, empty, when they were all worked off.
    IteratorItems WorkOff(IteratorItems items);
    bool ReadyNewestParked(bool force);

    APipeline& mPipeline;
    const AgentSpan mAgents;
    const AgentSpan mCellAgents;
    const INodeScreen* const mScreen;
    const vec3f mEyePosition;
    const bool mIsParallel;
    const int mThreadCount;
    std::atomic<bool> mAborted = false;

    /// Those at work and those about to start.
    alignas(kCacheLineSize) std::atomic<int> mWalkers = 0;

    /// Lends the walkers of a parallel walk their contexts; none in a serial walk, which works in the run's own.
    alignas(kCacheLineSize) std::optional<DrawContextPool> mContexts;
    ADrawContext& mRunContext;
    IteratorItems mReady;
    IteratorItems mParked;
    Threads::SpinMutex mParkedLock;
    /// Set during a parallel walk.
    TaskGroup* mTasks = nullptr;
    /// The walkers at work on each processor, by its number; those beyond the last are not counted.
    alignas(kCacheLineSize) std::array<std::atomic<std::uint8_t>, 64> mWalkersOn{};
};

} // namespace QEL::Graphics
