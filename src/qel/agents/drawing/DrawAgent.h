#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/pipeline/Lanes.h>
#include <qel/platform/objects/threads/Parallel.h>

namespace QEL::Graphics {

/// Ends a drawing list: draws the render items of each state. A state that is held back is drawn too, and pruned.
///
/// In a multi-threaded pass the walkers only queue the items and take them out of the state. One task at a time sorts
/// what has been queued and draws it with the pass's own context, while the walk goes on.
///
/// The first pass of the process, or the first after the device of the settings went, hands the system's draw manager
/// the context's device and the sizes of its dynamic buffer sets; later passes leave them.
class DrawAgent : public AgentPrototype<DrawAgent, AAgent, "DrawAgent"> {
public:
    DrawAgent();
    ~DrawAgent() override;

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    /// Both return once all that was queued has been drawn. No state is ever deferred.
    TraversalStatePtr GetDeferred(ADrawContext& context) override;
    void EndPass(ADrawContext& context, IWorld* world) override;

    static void Draw(ADrawContext& context, const TraversalState& state) { state.Draw(context); }

private:
    void Queue(TraversalState& state);
    void StartDrawTask();
    void DrawQueued();
    void Finish();

    /// Borrowed for the length of a multi-threaded pass, and null outside one.
    ADrawContext* mTaskContext = nullptr;
    LaneList<TraversalStatePtr> mQueued;
    std::atomic<bool> mTaskIsRunning = false;
    TaskGroup mTasks;
};

} // namespace QEL::Graphics
