/*
 * Draws each state at once in a single-threaded pass. In a multi-threaded one, visits split states
 * into a queue that a background task drains in sorted batches, and the end of the pass waits for
 * that task and draws the rest.
 */
#include <qel/agents/drawing/DrawAgent.h>

#include <qel/agents/drawing/ItemStates.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/toolkit/traversal/TraversalStateList.h>

namespace QEL::Graphics {

namespace {

/// Three sets of 16 MiB of vertices, 1 MiB of indices, 16 MiB of instance data and 4 MiB of constants.
constexpr DynamicBufferSettings kDynamicBuffers{3, 0x1000000, 0x100000, 0x1000000, 0x400000, 0, 0};

} // namespace

DrawAgent::DrawAgent() = default;

DrawAgent::~DrawAgent() = default;

bool DrawAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    // This pointer also selects the mode: while it is null, nothing is queued and finishing does
    // nothing.
    mTaskContext = context.MultiThreaded() ? &context : nullptr;
    mTaskIsRunning = false;
    if (AVirtualDevice* device = context.VirtualDevice(); device && Sys::mDrawManager->DynamicBufferSetCount() == 0)
        Sys::mDrawManager->SetDynamicBuffers(*device, kDynamicBuffers);
    return true;
}

EAgentControl DrawAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    if (mTaskContext)
        Queue(state);
    else
        Draw(context, state);
    return state.HasAny(TraversalFlags::HeldBack) ? EAgentControl::Prune : EAgentControl::Continue;
}

TraversalStatePtr DrawAgent::GetDeferred(ADrawContext&) {
    Finish();
    return nullptr;
}

void DrawAgent::EndPass(ADrawContext&, IWorld*) {
    Finish();
    // Cleared only after finishing, because drawing the queue dereferences it.
    mTaskContext = nullptr;
}

void DrawAgent::Queue(TraversalState& state) {
    if (state.mRenderItems.empty()) return;

    SplitIntoItemStates(state, [this](TraversalStatePtr itemState) { mQueued.Add(std::move(itemState)); });
    StartDrawTask();
}

void DrawAgent::StartDrawTask() {
    // Reading first leaves the flag's cache line shared while the task runs.
    if (mTaskIsRunning.load(std::memory_order_relaxed) || mTaskIsRunning.exchange(true)) return;

    mTasks.Run([this] {
        DrawQueued();
        mTaskIsRunning = false;
    });
}

void DrawAgent::DrawQueued() {
    TraversalStateList batch;
    batch.mSortMode = TraversalStateList::ESortMode::ByItemKey;
    batch.mParallelSort = true;

    std::vector<TraversalStatePtr> states;
    // Each round takes what was queued while the previous batch was drawn, until a round finds
    // nothing. Items are therefore sorted within a batch, not across the whole pass.
    for (mQueued.MoveTo(states); !states.empty(); mQueued.MoveTo(states)) {
        for (TraversalStatePtr& state : states)
            batch.Add(std::move(state));
        states.clear();

        batch.Sort();
        batch.Draw(*mTaskContext);
        batch.Clear();
    }
}

void DrawAgent::Finish() {
    if (!mTaskContext) return;

    // The wait comes first, so that the task and this thread do not draw with the same context at
    // once.
    mTasks.Wait();
    // A state may have been queued just as the task was ending.
    DrawQueued();
}

} // namespace QEL::Graphics
