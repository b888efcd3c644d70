/*
 * Takes the render items of original nodes out of their states and lists them for the caller,
 * while those of other nodes stay in place.
 */
#include <qel/agents/drawing/OutputAgent.h>

#include <qel/agents/drawing/ItemStates.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

OutputAgent::OutputAgent() : AgentPrototype(OutputID()) {
    Parameters().Declare(ClearOutputsID(), true);
}

bool OutputAgent::BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) {
    ListingAgent::BeginPass(context, world, multiThreaded);
    // Must follow the base call, which may bring in the caller's list; before it, the former list
    // would be emptied instead.
    if (Parameters()[ClearOutputsID()]->AsBool()) List().Clear();
    return false;
}

EAgentControl OutputAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    const ARenderNode* node = state.RenderNode();
    if (node && node->IsOriginal())
        SplitIntoItemStates(state, [this](TraversalStatePtr itemState) { List().Add(std::move(itemState)); });
    return EAgentControl::Continue;
}

} // namespace QEL::Graphics
