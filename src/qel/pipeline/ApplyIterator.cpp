#include <qel/pipeline/ApplyIterator.h>

#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/platform/objects/worlds/ASynchronizedWorldIterator.h>
#include <qel/toolkit/cells/ISpatialCell.h>
#include <qel/toolkit/traversal/Occurrence.h>

namespace QEL::Graphics {

ApplyIterator::ApplyIterator(IteratorStream& stream, ADrawContext& context, IteratorItems items)
    : mStream(stream),
      mContext(context),
      mMarksBusy(context.MultiThreaded() || !context.ExclusiveWalk()),
      mReady(std::move(items)) {}

void ApplyIterator::Run() {
    while (!mReady.empty() && !mStream.IsAborted()) {
        IteratorItem item = std::move(mReady.back());
        mReady.pop_back();

        if (!mReady.empty() && mStream.HasIdleThread()) ShareOlderHalf();
        Apply(std::move(item));
    }
}

void ApplyIterator::Apply(IteratorItem item) {
    for (;;) {
        IWorldIterator& siblings = *item.iterator;
        if (std::exchange(item.firstVisit, false))
            siblings.MoveFirst(mStream.EyePosition());
        else
            siblings.Synchronized(mContext, mStream.Pipeline());

        IteratorItem entered;
        const bool mustWait = VisitNodes(siblings, *item.state, entered);
        if (entered.iterator && !CanWalkNext(entered, siblings)) Queue(std::exchange(entered, {}), siblings);
        if (!mBusy.empty()) VisitBusyNodes(siblings);
        if (mustWait) return mStream.Park(std::move(item));
        if (!entered.iterator) return;

        // The cell's children would be queued last and taken next: they are walked here instead, and the state of
        // the siblings that are done serves the next node.
        if (!mNodeState) {
            mNodeState = std::move(item.state);
            mNodeState->DropReferences();
        }
        item = std::move(entered);
    }
}

bool ApplyIterator::CanWalkNext(const IteratorItem& entered, IWorldIterator& siblings) const {
    const bool startsOccurrence = mStream.Pipeline().OccurrencePath() && entered.state->RenderNode();
    return mBusy.empty() && !siblings.SyncObject() && !startsOccurrence && !entered.iterator->IsNextDeferred() &&
           !mStream.IsAborted() && !mStream.HasIdleThread();
}

bool ApplyIterator::VisitNodes(IWorldIterator& siblings, const TraversalState& parent, IteratorItem& entered) {
    const ScopeGuard letGo([this] {
        if (mNodeState) mNodeState->DropReferences();
    });
    // A cell entered at once waits here until the next node is visited, so that it is queued in its turn, or until
    // the siblings end, when it may be walked next without queueing it.
    const auto queueEntered = [&] {
        if (entered.iterator) Queue(std::exchange(entered, {}), siblings);
    };

    const INodeScreen* screen = mStream.Screen();
    // Read only after the screen has entered a cell, which the screen has then set to the cell's box.
    SBox3 box;
    while (!mStream.PollAborted(mContext)) {
        ISpatialNode* node = siblings.MoveNext();
        if (!node) break;

        const ISpatialCell* cell = node->SpatialCell();
        if (cell && cell->IsEmptyLeaf()) continue;
        const auto verdict = screen ? screen->Judge(parent, *node, box) : INodeScreen::EVerdict::Visit;
        if (verdict == INodeScreen::EVerdict::PassOver) continue;

        queueEntered();
        if (!mNodeState) mNodeState = TraversalState::NewUnsetState();
        mNodeState->BeginNode(parent, *node);
        if (cell && verdict == INodeScreen::EVerdict::Enter) {
            mNodeState->mWorldBox = box;
            if (IteratorPtr children = node->GetIterator(mContext.SceneFilter()))
                entered = {std::move(children), std::move(mNodeState)};
        } else if (cell) {
            Visit(mStream.CellAgents(), mNodeState, siblings);
        } else if (!TryVisit(mNodeState, siblings)) {
            mBusy.push_back(mNodeState->Clone());
        }

        if (siblings.IsNextDeferred()) {
            queueEntered();
            return true;
        }
    }
    return false;
}

void ApplyIterator::VisitBusyNodes(IWorldIterator& siblings) {
    for (Threads::Backoff backoff; !mBusy.empty();) {
        for (TraversalStatePtr& state : mBusy)
            if (mStream.PollAborted(mContext) || TryVisit(state, siblings)) state.reset();

        if (std::erase(mBusy, nullptr) == 0) backoff.Pause();
    }
}

bool ApplyIterator::TryVisit(TraversalStatePtr& state, IWorldIterator& siblings) {
    ARenderNode* claimed = mMarksBusy ? state->RenderNode() : nullptr;
    if (claimed && !claimed->TryMarkBusy()) return false;

    const ScopeGuard release([claimed] {
        if (claimed) claimed->ClearBusy();
    });
    Visit(mStream.Agents(), state, siblings);
    return true;
}

void ApplyIterator::Visit(AgentSpan agents, TraversalStatePtr& state, IWorldIterator& siblings) {
    // An agent may give the state another node; the children are still this one's.
    ISpatialNode& node = *state->mpNode;
    const auto queue = [&](IteratorPtr iterator) { AddClone(std::move(iterator), *state, siblings); };
    if (!mStream.ShowToAgents(agents, mContext, *state, queue)) return;

    // The node is done with its state, so its children need no copy of it.
    AddChildren(node, state, siblings);
}

void ApplyIterator::AddChildren(ISpatialNode& node, TraversalStatePtr& state, IWorldIterator& siblings) {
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
