/*
 * Sorts what a walk meets into opaque and transparent, node by node. An override effect decides
 * for a whole node at once; without one, or when items are tested by their own effects, the node's
 * items are judged singly and one node may be split between the scene and the list. BeginPass must
 * run first, as it empties the list and reads the two switches that hold for the whole walk.
 */
#include <qel/agents/drawing/TransparencyAgent.h>

#include <qel/agents/drawing/ItemStates.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderItem.h>

namespace QEL::Graphics {

namespace {

// An item without an effect counts as opaque and stays in the scene.
bool IsTransparent(const EffectInstance* effect, const ADrawContext& context, const TraversalState& state) {
    return effect && effect->IsTransparent(context, state.mOverrideColor ? &*state.mOverrideColor : nullptr);
}

} // namespace

TransparencyAgent::TransparencyAgent() : AgentPrototype(TransparencyListID()) {
    Parameters().Declare(TestOriginalObjectID(), false);
    Parameters().Declare(DiscardID(), false);
}

bool TransparencyAgent::BeginPass(ADrawContext& context, IWorld* world, bool multiThreaded) {
    ListingAgent::BeginPass(context, world, multiThreaded);
    List().Clear();

    mTestsOwnEffects = Parameters()[TestOriginalObjectID()]->AsBool();
    mDiscards = Parameters()[DiscardID()]->AsBool();
    return false;
}

EAgentControl TransparencyAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr&) {
    if (!state.RenderNode()) return EAgentControl::Continue;

    const EffectInstance* forAllItems = mTestsOwnEffects ? nullptr : context.OverrideEffect();
    // A node whose slots are all null has nothing opaque either, so it too ends in SkipAgents.
    if (!forAllItems) return SeparateItems(context, state) ? EAgentControl::Continue : EAgentControl::SkipAgents;
    if (!IsTransparent(forAllItems, context, state)) return EAgentControl::Continue;

    if (!mDiscards) SplitIntoItemStates(state, [this](TraversalStatePtr itemState) { SetAside(std::move(itemState)); });
    return EAgentControl::SkipAgents;
}

bool TransparencyAgent::SeparateItems(const ADrawContext& context, TraversalState& state) {
    TraversalStatePtr transparent;
    bool hasOpaque = false;

    for (std::size_t slot = 0; slot < state.mRenderItems.size(); ++slot) {
        AutoPtr<IRenderItem>& item = state.mRenderItems[slot];
        if (!item) continue;

        if (!IsTransparent(item->EffectInst(), context, state)) {
            hasOpaque = true;
        } else if (mDiscards) {
            item.Reset();
        } else {
            if (!transparent) transparent = TraversalState::NewTraversalState(state);
            // Pads the skipped slots with null so that the item keeps its index. With transparent
            // items in slots 1 and 3, the list grows to 1 and then 2 entries, then to 3 and then
            // 4, leaving slot 2 null.
            transparent->mRenderItems.resize(slot);
            transparent->mRenderItems.push_back(std::move(item));
        }
    }

    if (transparent) SetAside(std::move(transparent));
    return hasOpaque;
}

void TransparencyAgent::SetAside(TraversalStatePtr state) {
    // The list outlives the walk, which must not wait for it.
    state->SyncObject(nullptr);
    List().Add(std::move(state));
}

} // namespace QEL::Graphics
