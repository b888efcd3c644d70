#pragma once

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Chooses levels as the agent within does, but drops nothing: bins outlast the view in which a part was too small.
///
/// A run walks the members in the coordinates of their world, which the frame may show through groups. Each node is
/// measured where the frame's camera sees it, as if that walk had placed it; the state keeps the box it had, since
/// what is merged stays in the world's coordinates.
class KeepingLODAgent final : public AAgent {
public:
    /// `placement` and `locale` place the world in the frame; null where it is drawn at the top.
    KeepingLODAgent(AutoPtr<AAgent> inner, AutoPtr<SharedMatrix> placement, ALocale* locale);

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override {
        return mInner->BeginPass(context, world, multiThreaded);
    }

    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    /// The state's box as the frame would have placed it.
    SBox3 PlacedBox(ADrawContext& context, TraversalState& state) const;

    AutoPtr<AAgent> mInner;
    AutoPtr<SharedMatrix> mPlacement;
    ALocale* mLocale;
};

} // namespace QEL::Graphics
