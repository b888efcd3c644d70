/*
 * Holds the occurrences in two places: a map by key, which finds them and refuses duplicates, and
 * a tree of cells under one filter node, through which they are drawn. Adding enters a node in the
 * map and then in the root cell, from where splits may carry it down. Removal goes straight to the
 * cell that the node names as its owner, without a search from the root.
 */
#include <qel/consolidation/instancing/LODInstancingWorld.h>

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/consolidation/instancing/InstancingAgents.h>
#include <qel/consolidation/instancing/InstancingBinKey.h>
#include <qel/consolidation/instancing/LODInstancingCell.h>
#include <qel/consolidation/instancing/OccurrenceNode.h>
#include <qel/toolkit/nodes/FilterNode.h>

namespace QEL::Graphics::Instancing {

LODInstancingWorld::LODInstancingWorld()
    : mKeyPrototype(std::make_unique<InstancingBinKey>()),
      mAgents(CreateAgents({"DrawFilterAgent"_id, "RealizeBoxAgent"_id, "LODAgent"_id, "SwapAgent"_id})) {
    if (const auto* swap = FindAgent<SwapAgent>(mAgents)) {
        if (AParameter* useStyleGraph = SettingParameter(*swap, SwapAgent::UseStyleGraphID()))
            useStyleGraph->AsBool(false);
    }
    InitializeInternalScenes();
}

LODInstancingWorld::~LODInstancingWorld() = default;

void LODInstancingWorld::InitializeInternalScenes() {
    mRootCell = Make<LODInstancingCell>(*this);
    mRootNode = Make<FilterNode>(mRootCell);
    mRootNode->SetFlags(NodeFlags::Instancing);
}

IteratorPtr LODInstancingWorld::GetIterator(ESceneFilter) {
    return MakeIterator<SingletonIterator>(mRootNode.Get());
}

void LODInstancingWorld::Clear() {
    ClearNotifiers();
    ForgetPlacements(*this);
    InitializeInternalScenes();
    // Emptied after the roots are replaced, as the old cells still write to their occurrences when
    // they end.
    mOccurrences.clear();
    InvalidateWorldBox();
}

AutoPtr<AAgent> LODInstancingWorld::AcquireOccurrenceCreationAgent() {
    const auto agent = InterfaceCast<OccurrenceAgent>(CreateAgent(OccurrenceAgent::InterfaceID()));
    if (agent) agent->World(this);
    return agent;
}

AutoPtr<AAgent> LODInstancingWorld::AcquireOccurrenceRemovalAgent() {
    const auto agent = Make<OccurrenceRemovalAgent>();
    agent->World(this);
    return agent;
}

bool LODInstancingWorld::AddOccurrenceNode(Occurrences::AOccurrenceNode* node) {
    auto* occurrence = InterfaceCast<OccurrenceNode>(node);
    // An occurrence without a scene node is refused, because `FollowSource` and the filling of the
    // bins dereference that node unchecked.
    if (!occurrence || !occurrence->SourceNode()) return false;
    // A second node with a key already present leaves the first in place and does not reach the
    // tree.
    if (!mOccurrences.try_emplace(occurrence->Key(), occurrence).second) return false;

    mRootCell->AddMember(occurrence);
    InvalidateWorldBox();
    return true;
}

void LODInstancingWorld::RemoveOccurrenceNode(OccurrenceNode& node) {
    // Keeps the map's reference until the function returns, so that `node` outlives its removal
    // from the cell.
    const auto held = mOccurrences.extract(node.Key());

    node.StopFollowing();
    if (LODInstancingCell* cell = node.OwningCell()) cell->RemoveMember(&node);
    InvalidateWorldBox();
}

OccurrenceNode* LODInstancingWorld::FindOccurrenceNode(const Occurrences::OccurrenceKey& key) const {
    const auto found = mOccurrences.find(key);
    return found != mOccurrences.end() ? found->second.Get() : nullptr;
}

} // namespace QEL::Graphics::Instancing
