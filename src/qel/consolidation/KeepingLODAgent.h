#pragma once

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Chooses levels as the agent within does, but drops nothing: bins outlast the view in which a part was too small.
class KeepingLODAgent final : public AAgent {
public:
    explicit KeepingLODAgent(AutoPtr<AAgent> inner) : mInner(std::move(inner)) {}

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override {
        return mInner->BeginPass(context, world, multiThreaded);
    }

    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override {
        if (mInner->Visit(context, state, extra) == EAgentControl::Prune) {
            state.mFlags = TraversalFlags::Untested;
            state.mActiveLOD = kCoarsestDrawnLOD;
        }
        return EAgentControl::Continue;
    }

private:
    AutoPtr<AAgent> mInner;
};

} // namespace QEL::Graphics
