#pragma once

#include <qel/pipeline/IteratorStream.h>
#include <qel/toolkit/cells/BSPCell.h>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace QEL::Graphics {

class ApplyIterator;

/// The walk of a tree's cells that a screen's own judgements drive, for a serial walk: the screen's class instantiates
/// `DescendTreeCells` with judgements that are direct calls, and hands the walk the result through
/// `INodeScreen::TreeDescent`.
///
/// It judges, enters, visits and queues the same nodes in the same order as the general walk of a tree's cells, with
/// the same states; what it saves is the general walk's bookkeeping. Every cell that it enters shares one state, the
/// state of the cell that the general walk handed it, turned to each cell in turn with `TraversalState::EnterCell`:
/// the walk hands over only where each client state keeps alike with its own reset, so a state begun for a cell from
/// its parent's would be the same. A cell entered among siblings that have a later one to walk first waits on a
/// stack of its own (the general walk would queue it), which is the newest end of the walk's queue: whatever a
/// visit queues sends the waiting cells into the queue first, beneath it, as queued items. Where the general walk
/// would stop walking at once (a node that another thread is visiting, an abort), the waiting cells are queued too
/// and the general walk takes over.
///
/// Internal to the library, as are the walk's and the screens' functions that serve it: none of them is exported.
class [[gnu::visibility("hidden")]] TreeCellDescent {
public:
    using Verdict = INodeScreen::EVerdict;

    TreeCellDescent(const TreeCellDescent&) = delete;
    TreeCellDescent& operator=(const TreeCellDescent&) = delete;

    const vec3f& Eye() const { return mStream.EyePosition(); }
    /// The state of the cell whose nodes are judged: the parent state of each of them.
    const TraversalState& CellState() const { return mCellState; }

    /// As the general walk asks for it after a node that was not passed over.
    bool PollAborted() const { return mStream.PollAborted(mContext); }
    /// Whether the cell entered last among siblings may be walked at once: nothing is busy. (No thread is idle in a
    /// serial walk, and the walk goes on: the descent asks this where it has asked for the abort flag and found it
    /// clear since it last visited anything, and in a serial walk only the walk's own thread raises the flag, in a
    /// visit or in asking for it.)
    bool MayWalkOn() const { return mBusy.empty(); }

    /// Shows the node, which the screen judged `Visit` (any node) or anything but `PassOver` (a member), to the agents
    /// under the cell's state.
    void Visit(ISpatialNode& node, bool isCell);

    /// Makes `cell`, which the screen entered with `box`, the cell that is walked. The shared state entered the walk's
    /// cell or was begun for it, and only this writes it after.
    void Enter(BSPCell& cell, const SBox3& box) { mCellState.EnterNextCell(cell, box); }
    /// Keeps `cell`, entered with `box`, for after the cells entered later.
    void Wait(BSPCell& cell, const SBox3& box) {
        if (mWaitingCount == kWaitingRoom) QueueWaiting(ReadyCount());
        std::construct_at(&mWaiting[mWaitingCount++].cell, WaitingCell{&cell, box});
    }
    /// Enters the cell that waited last, as the general walk would take it from its queue: null when none waits, or
    /// when the walk has been aborted.
    BSPCell* EnterWaiting();

    /// The general walk takes over: `entered`, if any, is queued after the waiting cells, and then the nodes that were
    /// busy are visited.
    void HandOver(BSPCell* entered, const SBox3* box);

private:
    friend class ApplyIterator;

    TreeCellDescent(ApplyIterator& walk, IteratorStream& stream, const ADrawContext& context,
                    const std::vector<TraversalStatePtr>& busy, TraversalState& cellState, IWorldIterator& siblings)
        : mWalk(walk), mStream(stream), mContext(context), mBusy(busy), mCellState(cellState), mSiblings(siblings) {}

    struct WaitingCell {
        BSPCell* cell;
        SBox3 box;
    };
    /// Left unset until used: a descent is made each time the walk hands it a cell, and most fill few of the slots.
    union WaitingSlot {
        WaitingSlot() {}
        WaitingCell cell;
    };
    /// Deeper than most trees; a deeper one queues what waits when this is full.
    static constexpr int kWaitingRoom = 32;

    std::size_t ReadyCount() const;
    /// Queues the waiting cells, oldest first, at `position` of the walk's ready items.
    void QueueWaiting(std::size_t position);

    ApplyIterator& mWalk;
    IteratorStream& mStream;
    const ADrawContext& mContext;
    /// The walk's nodes that another thread was visiting.
    const std::vector<TraversalStatePtr>& mBusy;
    /// The state of the cell that the walk handed over, turned to each cell that is entered after it.
    TraversalState& mCellState;
    /// The walk's iterator of a tree's cells, which the general walk would have walked these cells with: the siblings
    /// of what the agents queue and of the busy nodes.
    IWorldIterator& mSiblings;
    int mWaitingCount = 0;
    std::array<WaitingSlot, kWaitingRoom> mWaiting;
};

/// Walks `first`, which the general walk entered and would walk at once, and all below it that it would walk before
/// it takes the next item from its queue. `judge.In(state)` gives the judgements of the nodes of every cell that it
/// walks, whose parent state is the shared `state`: only the turn from cell to cell changes it, in its node and box
/// (a visit begins a state of its own from it). Their `Member(member, box)` and `TreeCell(cell, box, judged)` are the
/// screen's `JudgeMember` and `JudgeTreeCell`, the second saying which box it judged the cell by. Taken in line into
/// the screen's own function, which may be built for other instructions than the library's default.
template <class Judgements>
[[gnu::visibility("hidden"), gnu::always_inline]] inline void
DescendTreeCells(TreeCellDescent& walk, const Judgements& judge, BSPCell& first) {
    using Verdict = TreeCellDescent::Verdict;
    // The screen writes each box here; a cell entered keeps its box while the next sibling's is written.
    std::array<SBox3, 2> boxes;
    BSPCell* cell = &first;
    // A cell walked at once has been asked for the abort flag since it was entered.
    bool mayBeAborted = false;
    // Every cell entered shares the state, whose flags and matrix entering a cell leaves as they are.
    const auto judgeIn = judge.In(walk.CellState());
    for (;;) {
        const BSPCell& walked = *cell;
        // The lines of the grandchildren, which the cell names, asked for first: the children are judged as their
        // lines come, and the children of the one entered are then on their way already, a level early. A descent
        // through cells out of the caches waits for two levels' lines at once.
        walked.PrefetchGrandchildren();
        // The members, fetched at once as the cell's iterator fetches them, so that their misses overlap; then the
        // child beyond the plane and the one before it, which are judged at once, their lines asked for as the cell
        // above was entered.
        const UnorderedListOfNodes& members = walked.Members();
        for (const auto& member : members) {
            __builtin_prefetch(member.Get());
            __builtin_prefetch(reinterpret_cast<const char*>(member.Get()) + 64);
            __builtin_prefetch(reinterpret_cast<const char*>(member.Get()) + 128);
        }
        const std::array<BSPCell*, 2> children = walked.ChildrenFarToNear(walk.Eye());

        for (const auto& member : members) {
            if (mayBeAborted && walk.PollAborted()) return walk.HandOver(nullptr, nullptr);
            mayBeAborted = false;
            if (judgeIn.Member(*member.Get(), boxes[0]) == Verdict::PassOver) continue;
            // A member is never entered.
            mayBeAborted = true;
            walk.Visit(*member.Get(), false);
        }

        BSPCell* entered = nullptr;
        const SBox3* enteredBox = nullptr;
        // As the cell's iterator, which ends at the first child that is null.
#pragma GCC unroll 2
        for (BSPCell* child : children) {
            if (!child) break;
            if (child->BSPCell::IsEmptyLeaf()) continue;
            if (mayBeAborted && walk.PollAborted()) return walk.HandOver(entered, enteredBox);
            mayBeAborted = false;
            SBox3& box = enteredBox == &boxes[0] ? boxes[1] : boxes[0];
            const SBox3* judged = nullptr;
            const Verdict verdict = judgeIn.TreeCell(*child, box, judged);
            if (verdict == Verdict::PassOver) continue;

            mayBeAborted = true;
            if (entered) walk.Wait(*entered, *enteredBox);
            entered = nullptr;
            enteredBox = nullptr;
            if (verdict == Verdict::Enter) {
                child->SplitIfDue();
                entered = child;
                enteredBox = judged;
            } else {
                walk.Visit(*child, true);
            }
        }

        if (mayBeAborted && walk.PollAborted()) return walk.HandOver(entered, enteredBox);
        if (!walk.MayWalkOn()) return walk.HandOver(entered, enteredBox);
        if (entered) {
            walk.Enter(*entered, *enteredBox);
            cell = entered;
            mayBeAborted = false;
            continue;
        }
        cell = walk.EnterWaiting();
        if (!cell) return;
        // As for an item taken from the queue.
        mayBeAborted = true;
    }
}

} // namespace QEL::Graphics
