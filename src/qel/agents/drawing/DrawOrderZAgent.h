#pragma once

#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Stands before the draw agent in the lists of two-dimensional drawing, which name it. It passes every node as it
/// is: a depth by draw order is given by the effect that draws, see `SolidEffectInstance::UseDrawOrderZ`.
class DrawOrderZAgent : public AgentPrototype<DrawOrderZAgent, AAgent, "DrawOrderZAgent"> {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext&, TraversalState&, IteratorPtr&) override { return EAgentControl::Continue; }
};

} // namespace QEL::Graphics
