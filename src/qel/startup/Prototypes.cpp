/*
 * Fills the class factory with the library's prototypes and remembers which names to take out
 * again. RegisterPrototypes and code elsewhere, such as the default styles, add through
 * AddFactoryObject, which hands the factory the shared list gRegisteredNames along with the
 * prototype. ClearFactoryOnShutdown walks that list and empties it, after which the same names can
 * be registered anew. The list has no lock, so these functions belong on one thread.
 */
#include <qel/startup/Prototypes.h>

#include <qel/agents/culling/FilterAgents.h>
#include <qel/agents/culling/FrustumAgent.h>
#include <qel/agents/culling/RealizeBoxAgent.h>
#include <qel/agents/debug/CellAgent.h>
#include <qel/agents/debug/DebugRangeAgent.h>
#include <qel/agents/drawing/DrawAgent.h>
#include <qel/agents/drawing/DrawOrderZAgent.h>
#include <qel/agents/drawing/ImageInstanceAgent.h>
#include <qel/agents/drawing/LineIDAgent.h>
#include <qel/agents/drawing/OutputAgent.h>
#include <qel/agents/drawing/SwapAgent.h>
#include <qel/agents/drawing/TextureAgent.h>
#include <qel/agents/drawing/TransparencyAgent.h>
#include <qel/agents/lod/ImposterAgent.h>
#include <qel/agents/lod/LODAgent.h>
#include <qel/agents/occlusion/OcclusionAgent.h>
#include <qel/agents/occlusion/SymbolOcclusionAgent.h>
#include <qel/consolidation/ConsolidationFilterAgent.h>
#include <qel/consolidation/buckets/ConsolidationAgent.h>
#include <qel/consolidation/instancing/InstancingAgents.h>
#include <qel/consolidation/lod/ConsolidationRunAgents.h>
#include <qel/effects/lights/LightAgents.h>
#include <qel/hiddenline/HiddenLineAgents.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/scripting/ScriptPipeRenderer.h>
#include <qel/scripting/lua/LuaFragment.h>
#include <qel/scripting/lua/LuaInterpreter.h>
#include <qel/selection/HWPickBufferStage.h>
#include <qel/selection/SWPickAgent.h>
#include <qel/serialization/fragments/FragmentManager.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/styles/LineStyleCache.h>
#include <qel/toolkit/traversal/SelectionState.h>
#include <qel/toolkit/traversal/TraversalStateList.h>
#include <qel/toolkit/worlds/ARenderList.h>

#include <vector>

namespace QEL::Graphics {

namespace {

// Holds the names this library has to remove, not everything in the factory: a name that a host
// took first is absent, so the host's prototype survives the shut-down.
std::vector<const UString*> gRegisteredNames;

// The name is given separately because it need not be the class name: ARenderList, for example,
// goes in as "RenderList". Further arguments are passed to the constructor of T.
template <class T, class... Arguments>
void Register(const char* name, Arguments&&... arguments) {
    AddFactoryObject(InternA(name), Make<T>(std::forward<Arguments>(arguments)...));
}

} // namespace

// Scripts and stored files use these names, misspellings included.
void RegisterPrototypes() {
    Register<CellAgent>("CellAgent");
    Register<ConsolidationAgent>("ConsolidationAgent");
    Register<ConsolidationFilterAgent>("ConsolidationFilterAgent");
    Register<DebugRangeAgent>("DebugRangeAgent");
    Register<DepthMapAgent>("DepthMapAgent");
    Register<DrawAgent>("DrawAgent");
    Register<DrawFilterAgent>("DrawFilterAgent");
    Register<DrawOrderZAgent>("DrawOrderZAgent");
    Register<EntityAgent>("EntityAgent");
    Register<FrustumAgent>("FrustumAgent");
    Register<HiddenLineAgent>("HiddenLineAgent");
    Register<HWPickAgent>("HWPickAgent");
    Register<ImageInstanceAgent>("ImageInstanceAgent");
    Register<ImposterAgent>("ImposterAgent");
    // The prefixes keep apart classes of the same name: this OccurrenceAgent is the one in the
    // Instancing namespace, while the unqualified one is registered below under
    // "LODConsolidation.". Under one shared name, only the first would get in.
    Register<Instancing::OccurrenceAgent>("Instancing.OccurrenceAgent");
    Register<Instancing::OccurrenceCreationFilterAgent>("Instancing.OccurrenceCreationFilterAgent");
    Register<LightFrustumAgent>("LightFrustumAgent");
    Register<LightOcclusionAgent>("LightOcclusionAgent");
    Register<LineStyleCache>("LineStyleCache");
    Register<LODAgent>("LODAgent");
    Register<OccurrenceAgent>("LODConsolidation.OccurrenceAgent");
    Register<OccurrenceCreationFilterAgent>("LODConsolidation.OccurrenceCreationFilterAgent");
    Register<PreConsolidationAgent>("LODConsolidation.PreConsolidationAgent");
    // The spelling of this key is what lookups must use; correcting it would break scripts and
    // stored files that ask for it.
    Register<LODConsolidationAgent>("LODConsolidation.LODConsoildationAgent");
    Register<OcclusionAgent>("OcclusionAgent");
    Register<OutputAgent>("OutputAgent");
    Register<RealizeBoxAgent>("RealizeBoxAgent");
    Register<RegionCullingAgent>("RegionCullingAgent");
    Register<ARenderList>("RenderList");
    Register<ScriptPipeRenderer>("ScriptPipeRenderer");
    Register<SelectionFilterAgent>("SelectionFilterAgent");
    Register<SelectionLODAgent>("SelectionLODAgent");
    Register<ShadowCastingFilterAgent>("ShadowCastingFilterAgent");
    Register<SwapAgent>("SwapAgent");
    Register<SWPickAgent>("SWPickAgent");
    Register<StylizationEngine>("StylizationEngine");
    Register<SymbolOcclusionAgent>("SymbolOcclusionAgent");
    Register<TextureAgent>("TextureAgent");
    Register<TransparencyAgent>("TransparencyAgent");
    Register<LinesOnlyAgent>("LinesOnlyAgent");
    Register<FacesOnlyAgent>("FacesOnlyAgent");
    Register<LineIDAgent>("LineIDAgent");
    Register<VectorSerializationAgent>("VectorSerializationAgent");
    Register<TraversalStateList>("TraversalStateList");
    // The key contains the namespace with its colons, so a lookup for plain "SelectionState" does
    // not find this entry.
    Register<SelectionState>("QEL::Graphics::SelectionState");
    // The null is the constructor's argument, not a missing prototype.
    Register<SystemFragmentManager>("SystemFragmentManager", nullptr);
    Register<LuaInterpreter>("LuaInterpreter");
    Register<LuaFragment>("LuaFragment");
}

int AddFactoryObject(const UString* name, AutoPtr<IClone> prototype) {
    // A name that is taken stays with whoever took it, also when the library is shut down.
    ObjModel::Factory().AddObject(name, std::move(prototype), gRegisteredNames);
    // With three names remembered, a new one makes this 4, while a name that was taken leaves it
    // at 3. Comparing the result with the earlier count therefore tells whether the prototype went
    // in.
    return static_cast<int>(gRegisteredNames.size());
}

void ClearFactoryOnShutdown() {
    // The exchange empties the shared list before the first removal. The loop runs over the old
    // contents, so a prototype that registers something while it is being destroyed cannot disturb
    // the iteration.
    for (const UString* name : std::exchange(gRegisteredNames, {}))
        ObjModel::Factory().RemoveObject(name);
}

std::span<const UString* const> RegisteredPrototypeNames() {
    // The span looks straight into the list, so it must not be kept across a registration or a
    // clear, either of which may free the storage.
    return gRegisteredNames;
}

} // namespace QEL::Graphics
