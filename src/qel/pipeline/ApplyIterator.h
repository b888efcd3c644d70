#pragma once

#include <qel/pipeline/IteratorStream.h>
#include <qel/toolkit/cells/BSPCell.h>

#include <array>
#include <optional>

namespace QEL::Graphics {

/// A cell that the screen entered, whose children wait for their turn. Its state and, for a tree's own cell, its
/// iterator are made only when it is queued: walked at once, it may do without both.
struct EnteredCell {
    ISpatialNode* cell = nullptr;
    /// Null for a cell of another kind, whose iterator was made on entering it.
    BSPCell* treeCell = nullptr;
    IteratorPtr iterator;
    /// Not yet begun for the cell.
    TraversalStatePtr state;
    /// Whether `state` holds nothing, as `DropReferences` leaves it.
    bool stateIsClear = false;
    /// The box that the screen wrote for the cell, kept where it wrote it until the cell is begun or walked.
    const SBox3* box = nullptr;
};

/// One thread's share of a walk: applies the agents to the nodes of its items, and to all below them. Private to the
/// pipeline.
class ApplyIterator {
public:
    /// `working`, which may be null, holds nothing: it serves as the first state in which nodes are shown.
    ApplyIterator(IteratorStream& stream, ADrawContext& context, IteratorItems items, TraversalStatePtr working = {});

    void Run();
    /// The room of the items, empty, once `Run` has worked them all off; otherwise nothing, and they stay.
    IteratorItems LeaveRoom() { return mReady.empty() ? std::move(mReady) : IteratorItems(); }
    /// The state in which nodes were shown, holding nothing, as it is between the calls; null where there is none.
    TraversalStatePtr LeaveWorkingState() { return std::move(mNodeState); }

private:
    friend class TreeCellDescent;

    void Apply(IteratorItem item);
    /// Hands the tree's cell that `item` turned to, walked at once by `cellWalk`, to the screen's descent.
    [[gnu::visibility("hidden")]] void Descend(IteratorItem& item, BSPCell& cell, BSPCellIterator& cellWalk);
    /// Shows `node` to the agents, begun under `parent`, as `VisitNodes` shows a node that the screen did not enter.
    [[gnu::visibility("hidden")]] void VisitUnder(const TraversalState& parent, ISpatialNode& node, bool isCell,
                                                  IWorldIterator& siblings);
    /// True when the iterator has to wait, false when it is done. A cell that the screen entered as the last of the
    /// siblings is left in `entered`, not queued; all others are queued. For the iterator of a tree's cell, its steps
    /// are not calls, and a tree's own cell entered last that may be walked at once is walked on here, `item` turned
    /// to it, as `Apply` would walk it. `hasPolled`: the walk has asked for the abort flag since it last showed a node
    /// to the agents or entered a cell.
    template <class Siblings>
    bool VisitNodes(Siblings& siblings, IteratorItem& item, EnteredCell& entered, bool hasPolled);
    /// Whether the children of a cell entered last among `siblings` may be walked at once, as the next item taken
    /// from the queue would be; `siblingsSync` is theirs.
    bool CanWalkNext(const EnteredCell& entered, const ITraversalSyncObject* siblingsSync) const;
    /// Turns `item`, whose nodes are done, into the item of the cell entered last among them, and leaves `entered`
    /// without a cell. For a tree's own cell, whose item then has no iterator, it gives `mCellWalk`, turned to the
    /// cell; null for another.
    BSPCellIterator* WalkNext(IteratorItem& item, EnteredCell& entered);
    /// The entered cell's item as it is queued, its state begun under `parent`.
    IteratorItem Begin(EnteredCell entered, const TraversalState& parent);
    void BeginState(EnteredCell& entered, const TraversalState& parent);
    void VisitBusyNodes(IWorldIterator& siblings);
    /// For `mNodeState`'s node, which another thread has: waits for it where the pipeline keeps the order, or else
    /// leaves it for `VisitBusyNodes`.
    void VisitWhenFree(IWorldIterator& siblings);
    /// False when another thread has the node.
    bool TryVisit(TraversalStatePtr& state, IWorldIterator& siblings);
    /// The children take over `state`, which is left null when the node has any.
    void Visit(AgentSpan agents, TraversalStatePtr& state, IWorldIterator& siblings);

    /// Queues the children of `node` under `state`, which is left null when there are any.
    void AddChildren(ISpatialNode& node, TraversalStatePtr& state, IWorldIterator& siblings);
    /// Queues the nodes of `iterator` under a copy of `state`, whose node came from `siblings`.
    void AddClone(IteratorPtr iterator, const TraversalState& state, IWorldIterator& siblings);
    /// The same under `state` itself, which nothing else uses any more.
    void Add(IteratorPtr iterator, TraversalStatePtr state, IWorldIterator& siblings);
    void Queue(IteratorItem item, IWorldIterator& siblings);
    void ShareOlderHalf();

    IteratorStream& mStream;
    ADrawContext& mContext;
    const bool mMarksBusy;
    /// The walking thread's name in the nodes' marks.
    const std::uint32_t mThread;
    /// The screen's walk of a tree's cells, where it has one and the walk is serial.
    INodeScreen::TreeDescentFunction* const mDescent;
    IteratorItems mReady;
    /// Of the current item's nodes that another thread was visiting.
    std::vector<TraversalStatePtr> mBusy;
    /// The state in which `VisitNodes` shows each node to the agents; it holds nothing between the calls. A node with
    /// children hands it on to them, and the next node takes another from the pool.
    TraversalStatePtr mNodeState;
    /// The iterator of the tree's cell that is walked at once, for an item that has none of its own.
    std::optional<BSPCellIterator> mCellWalk;
    /// The two states that last traded places in `WalkNext`: the siblings' state that became the cell's, and the
    /// cell's that became `mNodeState`. Forgotten as soon as either may change: when a state is begun or taken from
    /// the pool, and with each new item.
    struct TradedStates {
        const TraversalState* cell = nullptr;
        const TraversalState* working = nullptr;
    } mTraded;
    /// Where the screen writes the box of each node that it judges, read only after it has entered a cell. The entered
    /// cell keeps the box that it was written to, and the screen writes the next nodes' into the other, so that the
    /// cell's box is copied only into its state.
    std::array<SBox3, 2> mScreenBoxes;
};

} // namespace QEL::Graphics
