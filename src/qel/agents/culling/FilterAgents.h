#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/platform/objects/models/EPrimitiveType.h>

namespace QEL::Graphics {

/// Heads a drawing list: has each node realize its attributes, then prunes it if it is not to be drawn. Sets the
/// context's scene filter to `Drawing`, where it stays after the pass.
class DrawFilterAgent : public AgentPrototype<DrawFilterAgent, AAgent, "DrawFilterAgent"> {
public:
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Prunes the nodes that cast no shadow.
class ShadowCastingFilterAgent : public AgentPrototype<ShadowCastingFilterAgent, AAgent, "ShadowCastingFilterAgent"> {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
};

/// Empties the slots of a node's render items that are not of one kind of primitive. The agents behind it do not see
/// a node that has none of that kind.
class PrimitiveFilterAgent : public AAgent {
public:
    bool BeginPass(ADrawContext&, IWorld*, bool) override { return false; }
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    virtual bool Keeps(EPrimitiveType type) const = 0;
};

class FacesOnlyAgent : public AgentPrototype<FacesOnlyAgent, PrimitiveFilterAgent, "FacesOnlyAgent"> {
    bool Keeps(EPrimitiveType type) const override { return IsTriangles(type); }
};

class LinesOnlyAgent : public AgentPrototype<LinesOnlyAgent, PrimitiveFilterAgent, "LinesOnlyAgent"> {
    bool Keeps(EPrimitiveType type) const override { return IsLines(type); }
};

} // namespace QEL::Graphics
