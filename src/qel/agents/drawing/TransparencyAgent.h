#pragma once

#include <qel/agents/drawing/ListingAgent.h>

namespace QEL::Graphics {

/// Moves transparent render items into a list, to be sorted and drawn after the opaque scene. The agents behind it do
/// not see a node that has nothing opaque left.
///
/// Parameters:
/// - "TestTransparencyOfOriginalObject" (false): each item's own effect decides even under an override effect;
/// - "DiscardTransparentObjects" (false): transparent items are dropped rather than listed.
///
/// Result: "TransparencyList", emptied at the start of every pass.
class TransparencyAgent : public AgentPrototype<TransparencyAgent, ListingAgent, "TransparencyAgent"> {
public:
    static const UString* TestOriginalObjectID() { return "TestTransparencyOfOriginalObject"_id; }
    static const UString* DiscardID() { return "DiscardTransparentObjects"_id; }
    static const UString* TransparencyListID() { return "TransparencyList"_id; }

    TransparencyAgent();

    bool BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) override;
    EAgentControl Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

private:
    /// Lists one state in which the transparent items keep their slots. True when an opaque item remains.
    bool SeparateItems(const ADrawContext& context, TraversalState& state);
    void SetAside(TraversalStatePtr state);

    bool mTestsOwnEffects = false;
    bool mDiscards = false;
};

} // namespace QEL::Graphics
