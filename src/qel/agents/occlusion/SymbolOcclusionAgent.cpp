/*
 * Replaces the direct drawing of symbols by a test of their quads. `Visit` shares one item between
 * the render list, where it is drawn, and `mHeld`, from which `GetDeferred` later takes its
 * result. `Shows` compares that result with the threshold and notes it in the node. The quads must
 * therefore have been drawn before the deferred states are asked for.
 */
#include <qel/agents/occlusion/SymbolOcclusionAgent.h>

#include <qel/agents/occlusion/QueryList.h>
#include <qel/nodes/symbols/SymbolNode.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/DrawManager.h>
#include <qel/platform/devices/meshes/RenderItem.h>

namespace QEL::Graphics {

/// Draws a symbol's quad into a test, until the result has been taken.
class SymbolOcclusionAgent::OcclusionItem final : public RenderItem, public FixedBlockAllocated {
public:
    using RenderItem::RenderItem;

    void Draw(ADrawContext& context, bool activate) override {
        if (!mTest || !context.VirtualDevice()) return;

        if (activate) context.CurrentItem(this);
        mTest->Draw(*context.VirtualDevice(), [&] { DrawManager::StdDraw(context); });
    }

    /// Null once taken.
    std::optional<std::uint64_t> TakeSamples() {
        if (!mTest) return std::nullopt;
        const std::optional<std::uint64_t> samples = mTest->Samples();
        // Returns the query to the cache and turns any later `Draw` of this item into a no-op.
        mTest.reset();
        return samples;
    }

private:
    std::optional<OcclusionTest> mTest{std::in_place};
};

SymbolOcclusionAgent::SymbolOcclusionAgent() {
    Parameters().Declare(ItemEffectID(), EParameterType::EffectInstance);
    Parameters().Declare(ThresholdID(), 0);
    Parameters().Declare(ViewportIndexID(), 0);
}

SymbolOcclusionAgent::~SymbolOcclusionAgent() = default;

bool SymbolOcclusionAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    mIsActive = SupportsOcclusionQueries(context);
    mEffect = Parameters()[ItemEffectID()]->AsObject<EffectInstance>();
    mThreshold = Parameters()[ThresholdID()]->AsInt();
    mViewportIndex = Parameters()[ViewportIndexID()]->AsInt();
    return false;
}

EAgentControl SymbolOcclusionAgent::Visit(ADrawContext&, TraversalState& state, IteratorPtr&) {
    // Without occlusion queries no symbol is held back, so all of them take the normal path.
    SymbolNode* symbol = mIsActive ? InterfaceCast<SymbolNode>(state.mpNode) : nullptr;
    if (!symbol) return EAgentControl::Continue;

    // Has to come first, as the render item is dereferenced right after.
    symbol->RealizeGeometry();
    const IRenderItem& quad = *symbol->RenderItem();
    EffectInstance* effect = mEffect ? mEffect.Get() : quad.EffectInst();
    const auto item = Make<OcclusionItem>(quad.RenderGeometry(), effect, symbol->WorldMatrix());

    // Cloned before the flag is set, so the state handed on later is not itself marked as held
    // back by this agent.
    mHeld.Add({item, state.Clone()});
    state.mFlags |= TraversalFlags::HeldBack;
    state.mRenderItems.push_back(item);
    return EAgentControl::Continue;
}

TraversalStatePtr SymbolOcclusionAgent::GetDeferred(ADrawContext&) {
    // Handing one on may walk further nodes, so the list can fill again while it is being read.
    for (;;) {
        if (mToRead.empty()) {
            mHeld.MoveTo(mToRead);
            // Reversed so that `pop_back` yields the oldest first without shifting the rest.
            std::ranges::reverse(mToRead);
        }
        if (mToRead.empty()) return nullptr;

        HeldSymbol symbol = std::move(mToRead.back());
        mToRead.pop_back();
        if (Shows(symbol)) return std::move(symbol.state);
    }
}

bool SymbolOcclusionAgent::Shows(HeldSymbol& symbol) const {
    const std::optional<std::uint64_t> samples = symbol.item->TakeSamples();
    // The quad was not drawn or its query could not begin; returning here leaves the node's note
    // untouched.
    if (!samples) return false;

    // The sign check is needed because any count is greater than a negative threshold, which would
    // show every symbol instead of none. With a threshold of 5, 5 samples hide the symbol and 6
    // show it.
    const bool shows = mThreshold >= 0 && std::cmp_greater(*samples, mThreshold);
    static_cast<SymbolNode*>(symbol.state->mpNode)->IsVisibleIn(mViewportIndex, shows);
    return shows;
}

} // namespace QEL::Graphics
