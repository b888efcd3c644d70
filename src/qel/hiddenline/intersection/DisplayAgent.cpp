/*
 * Feeds stored edge nodes into a traversal. BeginPass reads the parameters and chooses the effect,
 * Visit looks up the entry of the visited occurrence and returns an iterator over its edges, and
 * EndPass publishes whether an entry was absent or stale. During the visits the agent's members
 * are only read, apart from one atomic flag. The fallback effect is global and has its own mutex,
 * since several agents may ask for it.
 */
#include <qel/hiddenline/intersection/DisplayAgent.h>

#include <qel/hiddenline/intersection/AgentParameters.h>
#include <qel/hiddenline/intersection/IEAttribute.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectCache.h>
#include <qel/platform/devices/effects/stock/SolidEffectInstance.h>
#include <qel/platform/devices/effects/stock/StockEffectNames.h>
#include <qel/stylization/graph/StyleGraph.h>

namespace QEL::Graphics::IntersectionEdges {

namespace {

/// Solid red, for the device that last asked.
struct DefaultEdgeEffect {
    AutoPtr<EffectInstance> For(AVirtualDevice* wanted) {
        const std::lock_guard lock(mutex);
        // Two devices that ask in turn make it anew each time. After a failed creation the effect
        // is null, so the next call tries again.
        if (wanted && (!effect || device.Get() != wanted)) {
            effect = NewEffectInstance<SolidEffectInstance>(wanted, StockEffectNames::Solid());
            if (effect) effect->Color({1, 0, 0});
            device = wanted->Weak();
        }
        return effect;
    }

    std::mutex mutex;
    AutoPtr<SolidEffectInstance> effect;
    WeakDevice device;
};

DefaultEdgeEffect gDefaultEffect;

class EdgeIterator final : public IWorldIterator {
public:
    EdgeIterator(std::vector<OccurrenceMapEntry::EdgesMapEntry> edges, std::uint32_t frame,
                 const IERenderNode::Appearance& appearance)
        : mEdges(std::move(edges)), mFrame(frame), mAppearance(appearance) {}

    void MoveFirst(const vec3f&) override { mNext = 0; }

    ISpatialNode* MoveNext() override {
        while (mNext < mEdges.size()) {
            const auto& [edges, side] = mEdges[mNext++];
            // A refused node is skipped, so null comes only at the end of the list.
            if (edges->HandOut(side, mFrame, mAppearance)) return edges.Get();
        }
        return nullptr;
    }

private:
    std::vector<OccurrenceMapEntry::EdgesMapEntry> mEdges;
    std::uint32_t mFrame;
    IERenderNode::Appearance mAppearance;
    std::size_t mNext = 0;
};

} // namespace

DisplayAgent::DisplayAgent() {
    DeclareAgentParameter(Parameters(), "intersectionEdgesShowEdges"_id, EParameterType::Bool).AsBool(true);
    DeclareAgentParameter(Parameters(), "intersectionEdgesEffectInstance"_id, EParameterType::EffectInstance);
    DeclareAgentParameter(Parameters(), "intersectionEdgesStyleGraph"_id, EParameterType::CountedObject);
    DeclareAgentParameter(Results(), "intersectionEdgesValidity"_id, EParameterType::Bool).AsBool(false);
}

// Copies no pass state, since BeginPass sets all of it.
DisplayAgent::DisplayAgent(const DisplayAgent& source) : Prototype() {
    ShareParameters(source, *this);
}

DisplayAgent::~DisplayAgent() = default;

bool DisplayAgent::BeginPass(ADrawContext& context, IWorld*, bool) {
    mSomeAreMissing = false;
    mShowsEdges = Parameters()["intersectionEdgesShowEdges"_id]->AsBool();
    mStyleGraph = Parameters()["intersectionEdgesStyleGraph"_id]->AsObject<StyleGraph>();
    mEffect = Parameters()["intersectionEdgesEffectInstance"_id]->AsObject<EffectInstance>();

    // The flag travels with the effect, so that an edge node can tell the fallback from an effect
    // set by the host and prefer its own.
    mUsesDefaultEffect = mShowsEdges && !mEffect;
    if (mUsesDefaultEffect) mEffect = gDefaultEffect.For(context.VirtualDevice());
    return false;
}

EAgentControl DisplayAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    if (!mShowsEdges || !IEAttribute::GetNodeFromTraversalState(state)) return EAgentControl::Continue;

    const IEAttribute::Found stored = IEAttribute::Find(state);
    if (!stored) {
        // Relaxed order suffices: visits only ever set the flag, and it guards no other data.
        mSomeAreMissing.store(true, std::memory_order_relaxed);
        return EAgentControl::Continue;
    }

    std::vector<OccurrenceMapEntry::EdgesMapEntry> edges = stored.entry->Edges();
    // An entry may be up to date and yet have no edges, as when its geometry crossed nothing.
    if (context.VirtualDevice() && !edges.empty()) {
        const IERenderNode::Appearance appearance{mEffect.Get(), mUsesDefaultEffect, mStyleGraph.Get()};
        extra = MakeIterator<EdgeIterator>(std::move(edges), context.VirtualDevice()->FrameCounter(), appearance);
    }
    return EAgentControl::Continue;
}

void DisplayAgent::EndPass(ADrawContext&, IWorld*) {
    Results()["intersectionEdgesValidity"_id]->AsBool(!mSomeAreMissing);
}

void DisplayAgent::ReleaseDefaultEffect() {
    // Agents that hold the effect keep their reference; the next call of For with a device makes a
    // new one.
    const std::lock_guard lock(gDefaultEffect.mutex);
    gDefaultEffect.effect.Reset();
}

} // namespace QEL::Graphics::IntersectionEdges
