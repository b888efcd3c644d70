/*
 * Keeps the added nodes in a spatial index and feeds the occurrence worlds by sending one node at
 * a time through an agent pipeline. Adding or changing a node runs the creation pipeline from the
 * top level, while flushing one runs the removal pipeline for a given path. Both go through `Walk`
 * and share one draw context and one staging world. Groups can be followed through `mGroups`,
 * whose notifiers call back into `FlushCaches`. Replacing the worlds releases the old ones first,
 * then rebuilds the agents and adds the outside nodes again.
 */
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>

#include <qel/agents/occurrences/GroupOccurrenceAgent.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/support/ScopeGuard.h>
#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/changes/ChangePacket.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/DrawnByFilterWorlds.h>
#include <qel/toolkit/occurrences/GroupOccurrenceNotifier.h>
#include <qel/toolkit/occurrences/HandOvers.h>
#include <qel/toolkit/traversal/Occurrence.h>
#include <qel/toolkit/worlds/ARenderList.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>

#include <algorithm>
#include <typeinfo>

namespace QEL::Graphics::Occurrences {

OccurrenceFilterWorld::OccurrenceFilterWorld(const ListOfOccurrenceWorld& worlds)
    : mWorlds(worlds),
      mCreation(std::make_unique<APipeline>()),
      mRemoval(std::make_unique<APipeline>()),
      mContext(std::make_unique<ADrawContext>()),
      mStaging(Make<SingleNodeWorld>()) {
    SupportsNotification(true);
    // The nodes as the host added them, also those of a filter world that a group below holds: what this world draws
    // stands for all that lies below it.
    mContext->SceneFilter(ESceneFilter::Raw);
    mContext->ViewMatrix(SharedMatrix::Identity());
    mContext->ProjMatrix(SharedMatrix::Identity());
    Initialize();
    // A plain tally of living filter worlds, which the destructor takes back. Relaxed order is
    // enough for the count itself but orders no other memory.
    DrawnByFilterWorlds::sFilterWorlds.fetch_add(1, std::memory_order_relaxed);
}

OccurrenceFilterWorld::~OccurrenceFilterWorld() {
    ReleaseWorlds();
    DrawnByFilterWorlds::sFilterWorlds.fetch_sub(1, std::memory_order_relaxed);
}

// Builds both agent lists and the groups from `mWorlds`, so it must run again whenever that list
// is replaced.
void OccurrenceFilterWorld::Initialize() {
    // The group agent stands before the box agent, which would keep the groups that have no box from it.
    ListOfAgents creation{CreateAgent("Instancing.OccurrenceCreationFilterAgent"_id), Make<GroupOccurrenceAgent>(this),
                          CreateAgent("RealizeBoxAgent"_id)};
    ListOfAgents removal{Make<GroupOccurrenceRemovalAgent>(*this)};
    mWorldGroups = Make<ARenderList>();

    for (const auto& world : mWorlds) {
        // This claim is what `ReleaseWorlds` later compares to tell whether the world is still
        // ours.
        world->FilterWorld(this);
        creation.push_back(world->AcquireOccurrenceCreationAgent());
        removal.push_back(world->AcquireOccurrenceRemovalAgent());

        const auto group = Make<GroupNode>();
        group->World(world.Get());
        mWorldGroups->Add(group.Get());
    }

    // A null entry stands for an agent that was not supplied. The creation list loses its nulls in
    // `OccurrrenceAgents`.
    std::erase(removal, nullptr);
    mRemoval->Agents(std::move(removal));
    OccurrrenceAgents(std::move(creation));
}

void OccurrenceFilterWorld::ReleaseWorlds() {
    // A world that another filter world has taken over meanwhile is that one's.
    std::erase_if(mWorlds, [this](const auto& world) { return world->FilterWorld() != this; });
    // Runs after the foreign worlds have left the list, so that their contents survive. The
    // qualified call keeps an override in a derived class from running here.
    OccurrenceFilterWorld::Clear();

    for (const auto& world : std::exchange(mWorlds, {}))
        world->FilterWorld(nullptr);
}

void OccurrenceFilterWorld::UpdateWorldList(const ListOfOccurrenceWorld& worlds) {
    ListOfOccurrenceWorld newWorlds = worlds; // `worlds` may be this world's own list.
    // Read before the release, because `Clear` empties `mNodes`.
    const ListOfNodes outside = mNodes.OutsideNodes().Slots();

    ReleaseWorlds();
    mWorlds = std::move(newWorlds);
    Initialize();
    // `Add` rather than `AddNode`, since the release also dropped the notifiers and the nodes must
    // be followed again.
    for (const auto& node : outside)
        Add(node.Get());
}

void OccurrenceFilterWorld::OccurrrenceAgents(ListOfAgents agents) {
    std::erase(agents, nullptr);
    mCreation->Agents(std::move(agents));
}

// Starts the state with `path` as if the walk had come down through those groups; keys taken
// during the walk then name the node's full appearance.
void OccurrenceFilterWorld::Walk(APipeline& pipeline, ARenderNode& node, Occurrence* path) {
    TraversalStatePtr state = TraversalState::NewTraversalState();
    state->mpOccurrence = path;

    mStaging->Add(&node);
    // Empties the staging world even when the run throws, so the next walk finds only its own
    // node.
    const ScopeGuard unstage([this] { mStaging->Clear(); });
    pipeline.Run(*mContext, std::move(state), mStaging.Get());
}

bool OccurrenceFilterWorld::ConstructOccurrenceNode(ARenderNode* node) {
    if (node) Walk(*mCreation, *node, nullptr);
    return node != nullptr;
}

// Each matching group notifier walks the path it stores, and the last call walks the top level. A
// group followed below two parents thus gets two walks with their paths and one with null.
bool OccurrenceFilterWorld::FlushCaches(ARenderNode* node) {
    if (!node) return false;

    // Dropping occurrences may release other references to the node, which is still used below.
    const AutoPtr<ARenderNode> held = node;
    NotifierList::ForEach(*node, [&](DependencyNotifier& notifier) {
        auto* ofGroup = InterfaceCast<GroupOccurrenceNotifier>(&notifier);
        if (ofGroup && ofGroup->Serves(*this)) ofGroup->RemoveNodeImp(*node);
    });
    FlushCaches(*node, nullptr);
    return true;
}

void OccurrenceFilterWorld::FlushCaches(ARenderNode& node, Occurrence* path) {
    Walk(*mRemoval, node, path);
}

bool OccurrenceFilterWorld::AddNode(ARenderNode* node, bool addToTree) {
    // With `addToTree`, a refusal by `NoteDirectAdd` ends the call before any occurrence is made.
    // Without it, the question is not asked.
    if (!node || (addToTree && !NoteDirectAdd(*node))) return false;

    const AutoPtr<ARenderNode> held = node;
    InvalidateWorldBox();
    ConstructOccurrenceNode(node);
    if (addToTree) mNodes.Add(*node);
    return true;
}

bool OccurrenceFilterWorld::RemoveNode(ARenderNode* node) {
    if (!node) return false;

    InvalidateWorldBox();
    if (mNodes.Remove(*node)) {
        NoteDirectRemove(*node);
        return true;
    }

    // Only a node flagged as outside trees earns the warning; for others the miss shows in the
    // result alone.
    if (node->HasAny(NodeFlags::OutsideTrees))
        Sys::Warning(L"Attempting to remove a node that does not exist in this world.");
    return false;
}

bool OccurrenceFilterWorld::Remove(ISpatialNode* spatialNode) {
    ARenderNode* node = spatialNode ? spatialNode->RenderNode() : nullptr;
    if (!node || !SupportsNotification()) return AWorld::Remove(spatialNode);

    const auto held = KeepAlive(*node);
    // Counted first, because the removal ends the notifiers being counted. For a node added three
    // times this gives 3; one copy leaves, and 2 are followed anew.
    const int copies = FollowedCopies(*node);
    if (!AWorld::Remove(spatialNode)) return false;
    if (copies > 1) KeepFollowingCopies(*node, copies - 1);
    return true;
}

int OccurrenceFilterWorld::FollowedCopies(ARenderNode& node) const {
    int copies = 0;
    // A notifier on a top-level group is also made with this world as its owner. The exact type
    // test keeps it, a derived class, from counting as a copy.
    NotifierList::ForEach(node, [&](const DependencyNotifier& notifier) {
        // The occurrence worlds' notifiers name this world as well, but are of classes of their own.
        copies += notifier.IsOwner(this) && typeid(notifier) == typeid(DependencyNotifier);
    });
    return copies;
}

void OccurrenceFilterWorld::KeepFollowingCopies(ARenderNode& node, int copies) {
    for (int copy = 0; copy < copies; ++copy)
        NotifierList::Attach(node, Make<DependencyNotifier>(*this));
    // Stays in scope during the walk. One walk serves however many copies are left.
    const ChangeMark mark(node);
    ConstructOccurrenceNode(&node);
}

// Leaves `mWorlds` and the agents in place, so nodes can be added again at once.
void OccurrenceFilterWorld::Clear() {
    for (const auto& world : mWorlds)
        world->Clear();

    ClearNotifiers();
    ForgetPlacements(*this);
    mGroups.clear();
    mNodes.Clear();
    InvalidateWorldBox();
}

IteratorPtr OccurrenceFilterWorld::GetIterator(ESceneFilter filter) {
    return filter == ESceneFilter::Raw ? mNodes.GetIterator() : mWorldGroups->GetIterator(filter);
}

bool OccurrenceFilterWorld::Draws(const TraversalState& state) const {
    const ARenderNode* node = state.RenderNode();
    if (!node || node->HasChildren()) return true;

    return DrawsLeaf(OccurrenceKey::Of(state));
}

bool OccurrenceFilterWorld::DrawsLeaf(const OccurrenceKey& leaf) const {
    // One taker is enough; with no worlds the answer is false.
    return std::ranges::any_of(mWorlds, [&](const auto& world) { return world->Draws(leaf); });
}

const OccurrenceFilterWorld* OccurrenceFilterWorld::Asked(const IWorld* world) {
    return InterfaceCast<const OccurrenceFilterWorld>(world);
}

void OccurrenceFilterWorld::NodeAboutToChange(ISpatialNode* node, ChangeFlags flags) {
    if (node && node->RenderNode()) mNodes.NodeAboutToChange(*node->RenderNode(), flags);
}

void OccurrenceFilterWorld::NodeChanged(ISpatialNode* spatialNode, ChangeFlags flags) {
    ARenderNode* node = spatialNode ? spatialNode->RenderNode() : nullptr;
    if (!node) return;

    if (IChangePacket::AffectsWorldBox(flags)) InvalidateWorldBox();
    // Walks from the top level with a null path, as for a newly added node.
    ConstructOccurrenceNode(node);
    mNodes.NodeChanged(*node);
}

bool OccurrenceFilterWorld::FollowGroup(const TraversalState& state) {
    const OccurrenceKey key = OccurrenceKey::Of(state);
    if (const auto found = mGroups.find(key); found != mGroups.end() && !found->second.notifier->IsRemoved())
        return false;
    // An entry whose notifier has been removed must go first, since `emplace` would leave an
    // existing key as it is.
    ForgetGroup(key);

    ARenderNode& group = *state.RenderNode();
    Occurrence* path = state.mpOccurrence.Get();
    const auto notifier = Make<GroupOccurrenceNotifier>(OwnerOf(state, *this), *this, path);
    {
        // The lock covers only the attachment, not the work on `mGroups`.
        const auto handOvers = LockHandOversBelow(path);
        NotifierList::Attach(group, notifier);
    }
    // The key holds raw pointers. The new link keeps the group and its path alive for as long as
    // the entry stands, as `OccurrenceMap` demands.
    mGroups.emplace(key, FollowedGroup{Make<Occurrence>(path, group), notifier});
    return true;
}

void OccurrenceFilterWorld::ForgetGroup(const OccurrenceKey& group) {
    // Extracting keeps the entry alive outside the map. The lock is declared later and so released
    // first, before the link and notifier are let go. An unknown key does nothing.
    if (const auto entry = mGroups.extract(group)) {
        const auto handOvers = LockHandOversBelow(group.path);
        entry.mapped().notifier->MarkRemoved();
    }
}

} // namespace QEL::Graphics::Occurrences
