#pragma once

#include <qel/pipeline/AAgent.h>
#include <qel/pipeline/Lanes.h>

namespace QEL::Graphics {

/// Holds every symbol node back while its quad is drawn into an occlusion query, and hands on those that show as
/// deferred states. Each result is also noted in the node, for picking. A symbol whose quad was not drawn is dropped
/// for the pass and keeps its last note. Stands after the `ImposterAgent`, which prunes what is held back, and before
/// the `SwapAgent` and the `DrawAgent`.
///
/// Parameters:
/// - "OcclusionItemEffect" (none): draws the quads in place of each symbol's own effect instance;
/// - "OcclusionThreshold" (0): a symbol shows when more samples pass; a negative one hides them all;
/// - "ViewportIndex" (0): the viewport for which results are noted; none outside 0 to 31.
class SymbolOcclusionAgent : public AgentPrototype<SymbolOcclusionAgent, AAgent, "SymbolOcclusionAgent"> {
public:
    static const UString* ItemEffectID() { return "OcclusionItemEffect"_id; }
    static const UString* ThresholdID() { return "OcclusionThreshold"_id; }
    static const UString* ViewportIndexID() { return "ViewportIndex"_id; }

    SymbolOcclusionAgent();
    ~SymbolOcclusionAgent() override;

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;
    TraversalStatePtr GetDeferred(ADrawContext& context) override;

private:
    class OcclusionItem;

    struct HeldSymbol {
        AutoPtr<OcclusionItem> item;
        TraversalStatePtr state;
    };

    bool Shows(HeldSymbol& symbol) const;

    bool mIsActive = false;
    AutoPtr<EffectInstance> mEffect;
    int mThreshold = 0;
    int mViewportIndex = 0;

    LaneList<HeldSymbol> mHeld;
    /// Taken from `mHeld`, the oldest last.
    std::vector<HeldSymbol> mToRead;
};

} // namespace QEL::Graphics
