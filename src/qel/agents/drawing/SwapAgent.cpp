/*
 * Fills each state with the render items that its node has cached, plain or stylized. `BeginPass`
 * settles which style graph holds for the pass and drops cached results that the graph could
 * mistake for its own. `Visit` then realizes the node, runs the graph or takes the plain items,
 * and completes the geometry for the effects. Results live in the nodes' caches and outlast the
 * pass, which is why the agent remembers the graphs it used before.
 */
#include <qel/agents/drawing/SwapAgent.h>

#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/support/CodePlacement.h>
#include <qel/stylization/graph/StyleFragment.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/cache/AttributeCache.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace QEL::Graphics {

namespace {

// Copies only what the node itself sets; otherwise the state keeps the value it came with.
void CopyNodeAttributes(const ARenderNode& node, TraversalState& state) {
    if (node.HasAny(NodeFlags::HasPriority)) state.mPriority = node.Priority();
    if (GraphicScheme* scheme = node.LocalGraphicScheme()) state.LocalGraphicScheme(scheme);
    if (node.HasAny(NodeFlags::ReceivesNoShadows)) state.mReceiveShadows = false;
}

/// A render item of the class itself, as most are, is known without asking it for the interface.
IRenderItem* AsRenderItem(ARefCounted* object) {
    if (object && typeid(*object) == typeid(RenderItem)) return static_cast<RenderItem*>(object);
    return InterfaceCast<IRenderItem>(object);
}

// Appends to what the state already holds, and passes over cached objects that are not render
// items.
QEL_PICK_ROAD void AppendCachedItems(TraversalState& state, AttributeLODList& cache, const UString* key, int lod) {
    for (const CacheEntry::Slot& slot : cache.ClosestSlots(state.mAttributeID, key, lod))
        if (IRenderItem* item = AsRenderItem(slot.object.Get())) state.mRenderItems.emplace_back(item);
}

/// The ids under which the graph's fragments, and those of the graphs nested in it, keep their results.
void CollectResultKeys(const FragmentGraph& graph, std::vector<const UString*>& keys) {
    for (const auto& member : graph.GetFragments()) {
        if (const auto* fragment = InterfaceCast<StyleFragment>(member.Get()))
            keys.insert(keys.end(), fragment->DependentOutputs().begin(), fragment->DependentOutputs().end());
        else if (const auto* nested = InterfaceCast<FragmentGraph>(member.Get()))
            CollectResultKeys(*nested, keys);
    }
}

/// Fragments key their results by their names, which graphs of one kind share.
bool ShareResultKeys(const FragmentGraph& one, const FragmentGraph& other) {
    std::vector<const UString*> keys;
    std::vector<const UString*> otherKeys;
    CollectResultKeys(one, keys);
    CollectResultKeys(other, otherKeys);
    // Keys are compared by address, so two equal names match only if they are the same `UString`
    // object.
    return std::ranges::any_of(
        keys, [&](const UString* key) { return std::ranges::find(otherKeys, key) != otherKeys.end(); });
}

// Atomic, since agents on several threads may draw from the one count; the first id is 1.
std::uint64_t NewPassID() {
    static std::atomic<std::uint64_t> sLast = 0;
    return ++sLast;
}

/// Moves what earlier agents put into the state to where the graph's fragments look for it.
void AttachItems(TraversalState& state, AttributeLODList& cache, int lod) {
    if (state.mRenderItems.empty()) return;

    cache.InvalidateInputData(state.mAttributeID, AttributeLODList::AttachedDataID(), lod);
    for (const AutoPtr<IRenderItem>& item : state.mRenderItems)
        cache.AddCache(state.mAttributeID, AttributeLODList::AttachedDataID(), item.Get(), lod, true);
    // The list is about to receive the graph's output; left here, the raw items would be drawn
    // beside what the graph made of them.
    state.mRenderItems.clear();
}

void SwapInStylizedItems(const StyleGraph& graph, StyleGraphContext run) {
    TraversalState& state = *run.state;
    AttributeLODList& cache = *run.attributes;
    const int lod = run.lod;
    AttachItems(state, cache, lod);

    // All outputs are interpreted before any result is collected, so that no list is read while a
    // later output may still change the cache. The items then follow the order of the outputs, and
    // of the keys within each.
    for (int output = 0; output < graph.OutputCount(); ++output)
        graph.Interpret(graph.Output(output), &run);
    for (int output = 0; output < graph.OutputCount(); ++output)
        for (const UString* key : graph.EffectiveOutput(output)->AsStringList())
            AppendCachedItems(state, cache, key, lod);
}

/// Whether indices of the one type may simply be read as the other.
bool IsConvertible(EPrimitiveType from, EPrimitiveType to) {
    using enum EPrimitiveType;
    const auto isPair = [&](EPrimitiveType a, EPrimitiveType b) {
        return (from == a && to == b) || (from == b && to == a);
    };
    return to == PatchList || isPair(LineList, LineListAdjacency) || isPair(TriangleList, TriangleListAdjacency);
}

// Goes by the item's own effect, even when the channels were computed for an override. An item
// without an effect is left alone.
void FitPrimitiveType(IRenderItem& item, IRenderGeom& geometry) {
    const EffectInstance* own = item.EffectInst();
    if (!own) return;

    const EPrimitiveType type = geometry.PrimitiveType();
    const EPrimitiveType required = own->Effect()->RequiredPrimitiveType(type);
    if (required == type) return;

    if (IsConvertible(type, required)) geometry.PrimitiveType(required);
    item.RenderGeometry(&geometry);
}

// With an override the work is done at each visit and the item is not marked as done, because its
// own effect may need other channels once the override is gone.
void ComputeMissingChannels(IRenderItem& item, const EffectInstance* overrideEffect) {
    if (!overrideEffect && !item.NeedsMissingChannels()) return;

    const EffectInstance* effect = overrideEffect ? overrideEffect : item.EffectInst();
    IRenderGeom* geometry = effect ? item.RenderGeometry() : nullptr;
    if (const AVertexFormat* required = geometry ? effect->RequiredVertexFormat() : nullptr)
        geometry->ComputeMissingChannels(*required);

    // Only now: another thread may meet the same item under another node.
    if (!overrideEffect) item.ValidateMissingChannels();
    if (geometry) FitPrimitiveType(item, *geometry);
}

} // namespace

SwapAgent::SwapAgent() : mPassID(NewPassID()) {
    Parameters().Declare(UseStyleGraphID(), true);
    Parameters().Declare(StyleGraphID(), EParameterType::CountedObject);
    Parameters().Declare(ComputeMissingChannelsID(), true);

    for (const AutoPtr<AParameter>& parameter : Parameters())
        parameter->AddKeyword("Stages"_id);
}

// Starts from the default constructor, so that a clone has parameters, a pass id and a graph
// history of its own and takes over only the values.
SwapAgent::SwapAgent(const SwapAgent& other) : SwapAgent() {
    // What the other lacks stays at its default here.
    for (const AutoPtr<AParameter>& parameter : Parameters())
        if (const AParameter* source = other.Parameters()[parameter->Name()]) parameter->CopyValue(*source);
}

SwapAgent::~SwapAgent() = default;

QEL_PICK_ROAD bool SwapAgent::BeginPass(ADrawContext&, IWorld*, bool) {
    mPassID = NewPassID();

    // `mReadStyleGraph` is a bare pointer, so the remembered reads must go stale as soon as the
    // parameter is given another graph.
    if (!mSettingsRead.AreCurrent(Parameters())) {
        // A parameter that a host took away is reported, and its setting is the default for the pass.
        const AParameter* useStyleGraph = SettingParameter(*this, mUseStyleGraphParameter);
        mUsesStyleGraph = !useStyleGraph || useStyleGraph->AsBool();
        const AParameter* computesMissingChannels = SettingParameter(*this, mComputeMissingChannelsParameter);
        mComputesMissingChannels = !computesMissingChannels || computesMissingChannels->AsBool();

        const AParameter* styleGraph = SettingParameter(*this, mStyleGraphParameter);
        mReadStyleGraph = styleGraph ? styleGraph->AsObject<StyleGraph>() : nullptr;
        // A missing one is reported at every pass.
        if (useStyleGraph && computesMissingChannels && styleGraph && styleGraph->HoldsObjectAs<StyleGraph>())
            mSettingsRead.Remember(Parameters());
        else
            mSettingsRead.Forget();
    }

    StyleGraph* graph = mReadStyleGraph;
    AttributeResourceManager& caches = AttributeResourceManager::Instance();
    const auto forget = [&](const StyleGraph* former) {
        // Comes before the erasure, which may release the last reference to the graph.
        caches.InvalidateAllStylizedData(former);
        std::erase_if(mFormerStyleGraphs, [former](const AutoPtr<StyleGraph>& kept) { return kept == former; });
    };
    // `EndPass` clears `mStyleGraph`, so it is set here only if the last pass was never ended.
    if (mStyleGraph && mStyleGraph != graph) forget(mStyleGraph.Get());
    // Nothing to compare while the same graph stays in use, as it is then already the last in the
    // list.
    if (graph && (mFormerStyleGraphs.empty() || mFormerStyleGraphs.back() != graph)) {
        // Their results would pass for those of the new graph, whose fragments would then not run.
        for (std::size_t index = mFormerStyleGraphs.size(); index-- > 0;) {
            // Walks backwards because `forget` erases from the list: with A, B, C, dropping B at 1
            // leaves A at 0, the next to be looked at.
            const StyleGraph* former = mFormerStyleGraphs[index].Get();
            if (former != graph && ShareResultKeys(*former, *graph)) forget(former);
        }
        // A graph that returns moves to the end: A, B becomes B, A. B keeps its results, having no
        // key in common with A.
        std::erase(mFormerStyleGraphs, graph);
        mFormerStyleGraphs.emplace_back(graph);
    }
    mStyleGraph = graph;
    return false;
}

QEL_PICK_ROAD EAgentControl SwapAgent::Visit(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    ARenderNode* node = state.RenderNode();
    if (!node || state.HasAny(TraversalFlags::HeldBack)) return EAgentControl::Continue;

    // Nodes without levels of detail keep their items under the finest one, whatever level is
    // active.
    const int lod = node->HasLODs() ? state.mActiveLOD : kFinestLOD;
    CopyNodeAttributes(*node, state);
    // Has to precede the reading of the cache, so that what realizing puts there is found in the
    // same visit.
    RealizeNode(*node, context, state, extra);

    if (AttributeLODList* cache = node->AttributeList()) {
        node->ApplyAttributes(context, state);
        if (const StyleGraph* graph = StyleGraphFor(*node)) {
            graph->ConnectSymbolEngine(mPassID);
            SwapInStylizedItems(*graph, {&context, &state, cache, lod});
        } else {
            // Here the items of earlier agents stay in the state, ahead of the node's own.
            AppendCachedItems(state, *cache, AttributeLODList::UnstylizedID(), lod);
        }
        // Only after the items have been collected; the state holds references of its own to them.
        cache->ClearTemporary();
    }

    // Covers items from earlier agents too, and nodes that have no cache.
    if (mComputesMissingChannels) {
        for (const AutoPtr<IRenderItem>& item : state.mRenderItems)
            if (item) ComputeMissingChannels(*item, context.OverrideEffect());
    }
    return EAgentControl::Continue;
}

QEL_PICK_ROAD void SwapAgent::EndPass(ADrawContext&, IWorld*) {
    // The list of former graphs still holds the graph, so its results can serve the next pass.
    mStyleGraph.Reset();
}

// Null stands for plain items. The agent's own graph goes before the node's, and switching graphs
// off overrules both.
StyleGraph* SwapAgent::StyleGraphFor(const ARenderNode& node) const {
    if (!mUsesStyleGraph) return nullptr;
    return mStyleGraph ? mStyleGraph.Get() : node.AttachedStyleGraph();
}

void SwapAgent::RealizeNode(ARenderNode& node, ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    node.RealizeNode(context, state, extra);
}

} // namespace QEL::Graphics
