#include <qel/pipeline/ApplyIterator.h>

#include <qel/pipeline/TreeCellDescent.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/worlds/ASynchronizedWorldIterator.h>
#include <qel/toolkit/cells/ISpatialCell.h>
#include <qel/toolkit/traversal/Occurrence.h>

#include <cassert>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace QEL::Graphics {

QEL_PICK_ROAD ApplyIterator::ApplyIterator(IteratorStream& stream, ADrawContext& context, IteratorItems items,
                                           TraversalStatePtr working)
    : mStream(stream),
      mContext(context),
      mMarksBusy(context.MultiThreaded() || !context.ExclusiveWalk()),
      mThread(Threads::ThreadMark::ThisThread()),
      mDescent(!context.MultiThreaded() && stream.Screen() ? stream.Screen()->TreeDescent() : nullptr),
      mReady(std::move(items)),
      mNodeState(std::move(working)) {}

QEL_PICK_ROAD void ApplyIterator::Run() {
    while (!mReady.empty() && !mStream.IsAborted()) {
        IteratorItem item = std::move(mReady.back());
        mReady.pop_back();

        if (!mReady.empty() && mStream.HasIdleThread()) ShareOlderHalf();
        Apply(std::move(item));
    }
}

// Each is called for each cell that a walk enters at once, and is read in place there: by `Apply` for the first cell
// of a tree, and by the walk of the tree's cells for the others.

[[gnu::always_inline]] inline bool ApplyIterator::CanWalkNext(const EnteredCell& entered,
                                                              const ITraversalSyncObject* siblingsSync) const {
    // A tree's own cell is no render node.
    const bool startsOccurrence =
        !entered.treeCell && mStream.Pipeline().OccurrencePath() && entered.cell->RenderNode();
    const bool defers = !entered.treeCell && entered.iterator->IsNextDeferred();
    return mBusy.empty() && !siblingsSync && !startsOccurrence && !defers && !mStream.IsAborted() &&
           !mStream.HasIdleThread();
}

[[gnu::always_inline]] inline BSPCellIterator* ApplyIterator::WalkNext(IteratorItem& item, EnteredCell& entered) {
    item.iterator = std::move(entered.iterator);
    item.firstVisit = true;

    // The cell's children would be queued last and taken next: they are walked here instead. Where the two states may
    // trade places, the state of the siblings that are done becomes the cell's as it is, and the cell's serves the next
    // node; otherwise the cell's is begun as for the queue, and the siblings' serves the next node. Two states that
    // traded places and have not been begun since trade them back alike: in a run of cells walked at once, each with
    // nothing but passed over and entered nodes, they are compared once.
    const bool tradedBack = item.state.get() == mTraded.cell && entered.state.get() == mTraded.working;
    if (!mNodeState && (tradedBack || item.state->KeepsAlike(*entered.state))) {
        item.state->EnterCell(*entered.cell, *entered.box);
        if (!entered.stateIsClear) entered.state->DropReferences();
        mNodeState = std::move(entered.state);
        mTraded = {item.state.get(), mNodeState.get()};
    } else {
        mTraded = {};
        BeginState(entered, *item.state);
        if (!mNodeState) {
            mNodeState = std::move(item.state);
            mNodeState->DropReferences();
        }
        item.state = std::move(entered.state);
    }
    BSPCellIterator* cellWalk = nullptr;
    if (entered.treeCell) {
        cellWalk = mCellWalk ? &*mCellWalk : &mCellWalk.emplace(*entered.treeCell);
        cellWalk->Restart(*entered.treeCell);
    }
    // The iterator and the state are taken; the next siblings find no cell waiting.
    entered.cell = nullptr;
    entered.treeCell = nullptr;
    return cellWalk;
}

QEL_PICK_ROAD void ApplyIterator::Apply(IteratorItem item) {
    // The item's state is none that traded places here: it came from the queue.
    mTraded = {};
    EnteredCell entered;
    // The siblings whose last entered cell is walked here have asked for the abort flag after they entered it.
    bool hasPolled = false;
    // An item from the queue has an iterator of its own; only a tree's cell that is walked at once has none, and is
    // walked by `mCellWalk`.
    BSPCellIterator* cellWalk = nullptr;
    for (;;) {
        IWorldIterator& siblings = cellWalk ? *cellWalk : *item.iterator;
        // The tree's own iterator is named where it is known, so that its steps are not calls through the table. A
        // cell walked at once starts from its first node.
        if (cellWalk)
            cellWalk->MoveFirst(mStream.EyePosition());
        else if (!std::exchange(item.firstVisit, false))
            siblings.Synchronized(mContext, mStream.Pipeline());
        else
            siblings.MoveFirst(mStream.EyePosition());

        const bool mustWait =
            cellWalk ? VisitNodes(*cellWalk, item, entered, hasPolled) : VisitNodes(siblings, item, entered, hasPolled);
        // The tree's own iterator has no sync object.
        if (entered.cell && !CanWalkNext(entered, cellWalk ? nullptr : siblings.SyncObject()))
            Queue(Begin(std::exchange(entered, {}), *item.state), siblings);
        if (!mBusy.empty()) VisitBusyNodes(siblings);
        // A tree's cell never defers, so an item that has to wait has an iterator of its own.
        if (mustWait) return mStream.Park(std::move(item));
        if (!entered.cell) return;
        BSPCell* const treeCell = entered.treeCell;
        cellWalk = WalkNext(item, entered);
        hasPolled = true;
        // The screen's descent shares the cell's state among all the cells that it enters, which is the same as a
        // state begun for each where every client state keeps alike with its own reset.
        if (treeCell && mDescent && item.state->KeepsAlike(*item.state)) return Descend(item, *treeCell, *cellWalk);
    }
}

QEL_PICK_ROAD void ApplyIterator::Descend(IteratorItem& item, BSPCell& cell, BSPCellIterator& cellWalk) {
    const ScopeGuard letGo([this] {
        if (mNodeState) mNodeState->DropReferences();
    });
    TreeCellDescent walk(*this, mStream, mContext, mBusy, *item.state, cellWalk);
    mDescent(walk, *mStream.Screen(), cell);
}

QEL_PICK_ROAD void ApplyIterator::VisitUnder(const TraversalState& parent, ISpatialNode& node, bool isCell,
                                             IWorldIterator& siblings) {
    if (!mNodeState) mNodeState = TraversalState::NewUnsetState();
    mTraded = {};
    mNodeState->BeginNode(parent, node);
    if (isCell)
        Visit(mStream.CellAgents(), mNodeState, siblings);
    else if (!TryVisit(mNodeState, siblings))
        VisitWhenFree(siblings);
}

std::size_t TreeCellDescent::ReadyCount() const {
    return mWalk.mReady.size();
}

QEL_PICK_ROAD void TreeCellDescent::Visit(ISpatialNode& node, bool isCell) {
    // What the visit queues is newer than the cells that wait, which the general walk would have queued already.
    const std::size_t before = mWalk.mReady.size();
    mWalk.VisitUnder(mCellState, node, isCell, mSiblings);
    if (mWaitingCount != 0 && mWalk.mReady.size() != before) QueueWaiting(before);
}

void TreeCellDescent::QueueWaiting(std::size_t position) {
    IteratorItems& ready = mWalk.mReady;
    auto at = ready.begin() + std::ptrdiff_t(position);
    for (int i = 0; i < mWaitingCount; ++i) {
        const WaitingCell& waiting = mWaiting[std::size_t(i)].cell;
        // As `Begin` makes it: the state begun under the parent cell's, which the shared state stands for.
        IteratorItem item{MakeIterator<BSPCellIterator>(*waiting.cell), TraversalState::NewUnsetState()};
        item.state->BeginNode(mCellState, *waiting.cell);
        item.state->mWorldBox = waiting.box;
        at = ready.insert(at, std::move(item)) + 1;
    }
    mWalk.mTraded = {};
    mWaitingCount = 0;
}

QEL_PICK_ROAD BSPCell* TreeCellDescent::EnterWaiting() {
    if (mWaitingCount == 0) return nullptr;
    if (mStream.IsAborted()) {
        QueueWaiting(mWalk.mReady.size());
        return nullptr;
    }
    const WaitingCell& waiting = mWaiting[std::size_t(--mWaitingCount)].cell;
    // The general turn, at most once a descent: it leaves the walk's own code as it was.
    mCellState.EnterCell(*waiting.cell, waiting.box);
    return waiting.cell;
}

void TreeCellDescent::HandOver(BSPCell* entered, const SBox3* box) {
    if (entered) Wait(*entered, *box);
    QueueWaiting(mWalk.mReady.size());
    if (!mWalk.mBusy.empty()) mWalk.VisitBusyNodes(mSiblings);
}

IteratorItem ApplyIterator::Begin(EnteredCell entered, const TraversalState& parent) {
    BeginState(entered, parent);
    if (entered.treeCell) entered.iterator = MakeIterator<BSPCellIterator>(*entered.treeCell);
    return {std::move(entered.iterator), std::move(entered.state)};
}

void ApplyIterator::BeginState(EnteredCell& entered, const TraversalState& parent) {
    mTraded = {};
    entered.state->BeginNode(parent, *entered.cell);
    entered.state->mWorldBox = *entered.box;
}

namespace {

/// The next of the siblings: the node, the node as a cell if it is one, and as a render node where the siblings say
/// that it is one.
template <class Cell>
struct Sibling {
    ISpatialNode* node;
    const Cell* cell;
    ARenderNode* member;
};

Sibling<ISpatialCell> MoveNext(IWorldIterator& siblings) {
    ISpatialNode* node = siblings.MoveNext();
    return {node, node ? node->SpatialCell() : nullptr, nullptr};
}

/// The siblings of a tree's cell say which are cells and which are members.
Sibling<BSPCell> MoveNext(BSPCellIterator& siblings) {
    BSPCell* cell = nullptr;
    ARenderNode* member = nullptr;
    ISpatialNode* node = siblings.MoveNext(cell, member);
    return {node, cell, member};
}

/// The node as a tree's own cell, of the class `BSPCell` and no other, which answers in place; null for any other node.
BSPCell* AsTreeCell(ISpatialNode* node, const ISpatialCell* cell) {
    return cell && typeid(*node) == typeid(BSPCell) ? static_cast<BSPCell*>(node) : nullptr;
}

/// The same among the siblings of a tree's own cell, whose child cells are all of its class, since
/// `BSPCell::CreateBSPCell` makes them.
BSPCell* AsTreeCell(ISpatialNode* node, const BSPCell* cell) {
    assert(!cell || typeid(*node) == typeid(BSPCell));
    return cell ? static_cast<BSPCell*>(node) : nullptr;
}

/// The screen's verdict, through the judgement of the node's class where the walk knows it.
INodeScreen::EVerdict Judge(const INodeScreen& screen, const TraversalState& parent, ISpatialNode& node,
                            ARenderNode* member, BSPCell* treeCell, SBox3& box) {
    if (treeCell) return screen.JudgeTreeCell(parent, *treeCell, box);
    return member ? screen.JudgeMember(parent, *member, box) : screen.Judge(parent, node, box);
}

} // namespace

template <class Siblings>
QEL_PICK_ROAD bool ApplyIterator::VisitNodes(Siblings& siblings, IteratorItem& item, EnteredCell& entered,
                                             bool hasPolled) {
    const ScopeGuard letGo([this] {
        if (mNodeState) mNodeState->DropReferences();
    });
    // The state of the siblings, which changes only where a tree's cell is walked on.
    const TraversalState* parent = item.state.get();
    // A cell entered at once waits here until the next node is visited, so that it is queued in its turn, or until
    // the siblings end, when it may be walked next without queueing it. Asked only where one waits: most nodes find
    // none, and the call would cost more than the question.
    const auto queueEntered = [&] { Queue(Begin(std::exchange(entered, {}), *parent), siblings); };

    const INodeScreen* screen = mStream.Screen();
    SBox3* box = &mScreenBoxes[0];
    // Whether the working state holds nothing, as it does when it comes from the pool or from an earlier step of the
    // walk, until it is begun for a node.
    bool isClear = true;
    // Whether the walk has done anything since it last asked for the abort flag that may have raised it. A node that
    // is passed over or left as an empty leaf raises nothing, so the next is taken without asking; a flag that another
    // thread raises meanwhile is seen a few judgements later.
    bool mayBeAborted = !hasPolled;
    for (;;) {
        if (mayBeAborted && mStream.PollAborted(mContext)) break;
        mayBeAborted = false;
        const auto [node, cell, member] = MoveNext(siblings);
        if (!node) {
            // A tree's own cell entered last is walked on by the same iterator, as `Apply` would walk it: what it
            // would queue instead is queued here, and nothing is busy, since the cell may be walked at once.
            if constexpr (std::is_same_v<Siblings, BSPCellIterator>) {
                if (entered.treeCell) {
                    if (!CanWalkNext(entered, nullptr)) {
                        queueEntered();
                        break;
                    }
                    // The working state keeps nothing of these siblings, as at the end of the call.
                    if (mNodeState && !isClear) mNodeState->DropReferences();
                    isClear = true;
                    // These siblings are `mCellWalk`, which the step turns to the cell.
                    WalkNext(item, entered);
                    parent = item.state.get();
                    siblings.MoveFirst(mStream.EyePosition());
                    // The abort flag was asked for since the cell was entered, before the step that found no node.
                    continue;
                }
            }
            break;
        }
        BSPCell* const treeCell = AsTreeCell(node, cell);
        if (treeCell ? treeCell->BSPCell::IsEmptyLeaf() : cell && cell->IsEmptyLeaf()) continue;
        const auto verdict =
            screen ? Judge(*screen, *parent, *node, member, treeCell, *box) : INodeScreen::EVerdict::Visit;
        if (verdict == INodeScreen::EVerdict::PassOver) continue;

        mayBeAborted = true;
        if (entered.cell) queueEntered();
        if (!mNodeState) {
            mNodeState = TraversalState::NewUnsetState();
            isClear = true;
            mTraded = {};
        }
        if (cell && verdict == INodeScreen::EVerdict::Enter) {
            // The iterator of a tree's own cell is made only if the cell is queued, but the cell splits now, as it
            // would in making one.
            IteratorPtr children;
            if (treeCell)
                treeCell->SplitIfDue();
            else
                children = node->GetIterator(mContext.SceneFilter());
            if (treeCell || children) {
                entered.cell = node;
                entered.treeCell = treeCell;
                entered.iterator = std::move(children);
                entered.state = std::move(mNodeState);
                entered.stateIsClear = isClear;
                entered.box = box;
                box = box == &mScreenBoxes[0] ? &mScreenBoxes[1] : &mScreenBoxes[0];
            }
        } else {
            mNodeState->BeginNode(*parent, *node);
            isClear = false;
            mTraded = {};
            if (cell)
                Visit(mStream.CellAgents(), mNodeState, siblings);
            else if (!TryVisit(mNodeState, siblings))
                VisitWhenFree(siblings);
        }

        if (siblings.IsNextDeferred()) {
            if (entered.cell) queueEntered();
            return true;
        }
    }
    return false;
}

void ApplyIterator::VisitWhenFree(IWorldIterator& siblings) {
    if (!mStream.Pipeline().KeepsOrder()) return mBusy.push_back(mNodeState->Clone());
    for (Threads::Backoff backoff; !mStream.PollAborted(mContext) && !TryVisit(mNodeState, siblings);)
        backoff.Pause();
}

void ApplyIterator::VisitBusyNodes(IWorldIterator& siblings) {
    for (Threads::Backoff backoff; !mBusy.empty();) {
        for (TraversalStatePtr& state : mBusy)
            if (mStream.PollAborted(mContext) || TryVisit(state, siblings)) state.reset();

        if (std::erase(mBusy, nullptr) == 0) backoff.Pause();
    }
}

QEL_PICK_ROAD bool ApplyIterator::TryVisit(TraversalStatePtr& state, IWorldIterator& siblings) {
    // A node that this thread holds already is in the visit of an outer walk, which waits here until this one ends.
    ARenderNode* claimed = mMarksBusy ? state->RenderNode() : nullptr;
    if (claimed) {
        const Threads::ThreadMark::EClaim claim = claimed->ClaimForVisit(mThread);
        if (claim == Threads::ThreadMark::EClaim::HeldElsewhere) return false;
        if (claim == Threads::ThreadMark::EClaim::HeldHere) claimed = nullptr;
    }

    const ScopeGuard release([claimed] {
        if (claimed) claimed->ClearBusy();
    });
    Visit(mStream.Agents(), state, siblings);
    return true;
}

QEL_PICK_ROAD void ApplyIterator::Visit(AgentSpan agents, TraversalStatePtr& state, IWorldIterator& siblings) {
    // An agent may give the state another node; the children are still this one's.
    ISpatialNode& node = *state->mpNode;
    const auto queue = [&](IteratorPtr iterator) { AddClone(std::move(iterator), *state, siblings); };
    if (!mStream.ShowToAgents(agents, mContext, *state, queue)) return;

    // The node is done with its state, so its children need no copy of it.
    AddChildren(node, state, siblings);
}

QEL_PICK_ROAD void ApplyIterator::AddChildren(ISpatialNode& node, TraversalStatePtr& state, IWorldIterator& siblings) {
    if (IteratorPtr children = node.GetIterator(mContext.SceneFilter()))
        Add(std::move(children), std::move(state), siblings);
}

void ApplyIterator::AddClone(IteratorPtr iterator, const TraversalState& state, IWorldIterator& siblings) {
    Add(std::move(iterator), state.Clone(), siblings);
}

void ApplyIterator::Add(IteratorPtr iterator, TraversalStatePtr state, IWorldIterator& siblings) {
    Queue({std::move(iterator), std::move(state)}, siblings);
}

void ApplyIterator::Queue(IteratorItem item, IWorldIterator& siblings) {
    ARenderNode* node = mStream.Pipeline().OccurrencePath() ? item.state->RenderNode() : nullptr;
    if (node && node->IsOriginal()) item.state->mpOccurrence = Make<Occurrence>(item.state->mpOccurrence.Get(), *node);

    if (ITraversalSyncObject* sync = siblings.SyncObject()) {
        sync->Enclosing(item.state->SyncObject());
        item.state->SyncObject(sync);
    }

    if (item.iterator->IsNextDeferred()) return mStream.Park(std::move(item));

    // Sharing here too keeps the other threads from waiting for the end of a long list, which this thread walks on:
    // while one is idle, even the only item goes to it.
    if (mStream.HasIdleThread()) {
        if (mReady.empty()) {
            IteratorItems only;
            only.push_back(std::move(item));
            return mStream.Share(std::move(only));
        }
        ShareOlderHalf();
    }
    mReady.push_back(std::move(item));
}

/// The oldest items lie nearest the top of the world, and so promise the most work.
void ApplyIterator::ShareOlderHalf() {
    const auto end = mReady.begin() + (std::ssize(mReady) + 1) / 2;
    IteratorItems older(std::make_move_iterator(mReady.begin()), std::make_move_iterator(end));
    mReady.erase(mReady.begin(), end);
    mStream.Share(std::move(older));
}

} // namespace QEL::Graphics
