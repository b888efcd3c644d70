#pragma once

#include <qel/agents/lod/ILODStrategy.h>
#include <qel/pipeline/AAgent.h>

namespace QEL::Graphics {

/// Measures the sphere around each world box on the screen, has the strategy choose a level of detail for it, and
/// prunes what is too small to be drawn. Comes after the `RealizeBoxAgent`. In a perspective view a sphere that
/// reaches the eye's plane is measured as one about the eye, however wide the view: it spans the picture, 32768 pixels
/// across, which the default strategy takes as its finest level.
///
/// Parameter: "LOD Strategy", an `ILODStrategy`; at first a `PixelBasedLODStrategy`. With none, levels are inherited.
class LODAgent : public AgentPrototype<LODAgent, AAgent, "LODAgent"> {
public:
    static const UString* StrategyID() { return "LOD Strategy"_id; }

    LODAgent();

    /// Gives the context its LOD scale and screen size.
    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    /// Whether there is a strategy to go by, as of the last `BeginPass`.
    bool LODOn() const { return mStrategy != nullptr; }

    /// The work of a visit: sets the state's metrics and levels, and adds `Invisible` to its flags if it is. A box that
    /// is a point, empty or not finite leaves the state as it is.
    void CalculateLOD(const ADrawContext& context, TraversalState& state, ISpatialNode& node) const;

protected:
    /// Sets the context's LOD scale and screen size for a viewport of that size.
    static void FitToPicture(ADrawContext& context, const vec2i& viewport);

private:
    AutoPtr<ILODStrategy> mStrategy;
    RememberedLookup mStrategyParameter{StrategyID()};
    /// The read that gave `mStrategy`, which the next pass need not make again while it stays current.
    RememberedReads mStrategyRead;
};

} // namespace QEL::Graphics
