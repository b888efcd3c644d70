#include <qel/consolidation/lod/LODConsolidatedWorld.h>

#include <qel/agents/drawing/SwapAgent.h>
#include <qel/consolidation/lod/ConsolidationNotifiers.h>
#include <qel/consolidation/lod/OccurrenceAgents.h>
#include <qel/consolidation/lod/OccurrenceNode.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/toolkit/changes/ChangeFlags.h>
#include <qel/toolkit/changes/ChangeMark.h>
#include <qel/toolkit/changes/DependencyNotifier.h>
#include <qel/toolkit/changes/NotifierList.h>
#include <qel/toolkit/nodes/GroupNode.h>
#include <qel/toolkit/occurrences/HandOvers.h>
#include <qel/toolkit/occurrences/OccurrenceFilterWorld.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>

namespace QEL::Graphics {

using Occurrences::OccurrenceKey;

namespace {

/// A cell that has not yet been walked, and holds more members than this, is split rather than searched.
constexpr int kMostMembersToScan = 9999;

bool PassesThrough(const Occurrence* path, const ARenderNode& node) {
    for (const Occurrence* link = path; link; link = link->Parent())
        if (link->RenderNode() == &node) return true;
    return false;
}

} // namespace

LODConsolidatedWorld::LODConsolidatedWorld(BucketKeyPtr keyPrototype)
    : mKeyPrototype(keyPrototype ? std::move(keyPrototype) : std::make_unique<BaseBucketKey>()),
      mRealizeAgents(CreateAgents({"DrawFilterAgent"_id, "RealizeBoxAgent"_id, "LODAgent"_id, "SwapAgent"_id})),
      mDrawContext(Make<ADrawContext>()) {
    Agents(CreateAgents(
        {OccurrenceCreationFilterAgent::InterfaceID(), "RealizeBoxAgent"_id, OccurrenceAgent::InterfaceID()}));
    mRemovalPipeline.Agents({LODConsolidatedWorld::AcquireOccurrenceRemovalAgent()});

    // Styles are applied to the merged meshes, in the frame.
    for (const AutoPtr<AAgent>& agent : mRealizeAgents)
        if (AParameter* usesStyles = agent->Parameters()[SwapAgent::UseStyleGraphID()]) usesStyles->AsBool(false);

    mDrawContext->ViewMatrix(SharedMatrix::Identity());
    mDrawContext->ProjMatrix(SharedMatrix::Identity());
    mDrawContext->SceneFilter(ESceneFilter::Raw);

    AWorld::SupportsNotification(true);
    InitializeInternalScenes();
}

LODConsolidatedWorld::~LODConsolidatedWorld() {
    // `mBackgroundRuns`, the first member to go, waits for the runs.
    ClearNotifiers();
}

void LODConsolidatedWorld::InitializeInternalScenes() {
    mRawScene.Clear();
    mConsolidatedScene = Make<LODConsolidationCell>(*this);
    mConsolidatedSceneNode = MakeSceneNode(mConsolidatedScene, NodeFlags::MadeByConsolidation);
    InvalidateWorldBox();
}

void LODConsolidatedWorld::Clear() {
    WaitForBackgroundRuns();
    ClearNotifiers();
    ForgetPlacements(*this);
    InitializeInternalScenes();
    mOutsideOccurrences.Clear();
    mFollowed.clear();
    mExtraCopies.clear();
    mUnfollowed.clear();
}

void LODConsolidatedWorld::Agents(ListOfAgents agents) {
    for (const AutoPtr<AAgent>& agent : agents)
        if (auto* creating = InterfaceCast<OccurrenceAgent>(agent.Get())) creating->World(this);
    mCreationPipeline.Agents(std::move(agents));
}

void LODConsolidatedWorld::RealizeAgents(ListOfAgents agents) {
    mRealizeAgents = std::move(agents);
}

AutoPtr<AAgent> LODConsolidatedWorld::AcquireOccurrenceCreationAgent() {
    const auto agent = InterfaceCast<OccurrenceAgent>(CreateAgent(OccurrenceAgent::InterfaceID()));
    if (agent) agent->World(this);
    return agent;
}

AutoPtr<AAgent> LODConsolidatedWorld::AcquireOccurrenceRemovalAgent() {
    const auto agent = Make<OccurrenceRemovalAgent>();
    agent->World(this);
    return agent;
}

IteratorPtr LODConsolidatedWorld::GetIterator(ESceneFilter filter) {
    if (filter == ESceneFilter::Raw) return mRawScene.GetIterator();

    if (filter < ESceneFilter::Raw || filter > ESceneFilter::All) {
        ObjModel::Error(L"Invalid scene filter.");
        return mRawScene.GetIterator({});
    }

    // The raw scene first, then the merged one.
    std::vector<ISpatialNode*> parts;
    if (filter == ESceneFilter::All) parts.push_back(mRawScene.TreeNode());
    parts.push_back(mConsolidatedSceneNode.Get());
    for (const AutoPtr<ARenderNode>& occurrence : mOutsideOccurrences.Slots())
        if (occurrence) parts.push_back(occurrence.Get());
    return mRawScene.GetIterator(std::move(parts));
}

// The nodes that the host adds.

bool LODConsolidatedWorld::AddNode(ARenderNode* node) {
    if (!node) return false;

    const ChangeMark mark(*node);
    return AddNode(node, true, true);
}

bool LODConsolidatedWorld::AddNode(ARenderNode* node, bool addToScene, bool makeOccurrences) {
    if (!node) return false;

    const bool isOutside = node->HasAny(NodeFlags::OutsideTrees);
    // A node kept outside the trees is drawn as it is, from the raw scene, even where the caller adds only its
    // occurrences.
    const bool entersRawScene = addToScene || isOutside;
    if (entersRawScene && !NoteDirectAdd(*node)) return false;

    WaitForBackgroundRuns();
    const bool isHeld = IsFollowed({node, nullptr}) || (!mUnfollowed.empty() && mUnfollowed.contains(node));
    if (addToScene && !isOutside && isHeld) ++mExtraCopies[node];
    if (entersRawScene) mRawScene.Index().Add(*node);
    const std::size_t followedBefore = mFollowed.size();
    if (makeOccurrences && !isOutside) Walk(mCreationPipeline, *node, nullptr);
    // A node whose box is no number is passed over by the walk, and followed only once a change gives it one.
    if (addToScene && !isOutside && !isHeld && mFollowed.size() == followedBefore) mUnfollowed.insert(node);

    InvalidateWorldBox();
    return true;
}

bool LODConsolidatedWorld::RemoveNode(ARenderNode* node) {
    if (!node) return false;

    const auto held = KeepAlive(*node);
    if (mRawScene.Index().Remove(*node)) {
        NoteDirectRemove(*node);
        KeepFollowingCopies(*node);
        return true;
    }

    if (node->HasAny(NodeFlags::OutsideTrees))
        Sys::Warning(L"Attempting to remove a node that does not exist in this world.");
    return false;
}

void LODConsolidatedWorld::KeepFollowingCopies(ARenderNode& node) {
    const auto copies = mExtraCopies.find(&node);
    if (copies == mExtraCopies.end()) {
        mUnfollowed.erase(&node);
        return;
    }

    // The removal of one copy has ended the notifiers of all: those that the other copies had are hung again, and
    // their member is made anew, unless the node has left the trees since.
    const int left = copies->second;
    if (left == 1)
        mExtraCopies.erase(copies);
    else
        --copies->second;
    for (int copy = 0; copy < left; ++copy)
        NotifierList::Attach(node, Make<DependencyNotifier>(*this));
    if (node.HasAny(NodeFlags::OutsideTrees)) return;

    const ChangeMark mark(node);
    Walk(mCreationPipeline, node, nullptr);
}

void LODConsolidatedWorld::NodeAboutToChange(ISpatialNode* node, ChangeFlags flags) {
    WaitForBackgroundRuns();
    if (node && node->RenderNode()) mRawScene.Index().NodeAboutToChange(*node->RenderNode(), flags);
}

void LODConsolidatedWorld::NodeChanged(ISpatialNode* changed, ChangeFlags flags) {
    ARenderNode* node = changed ? changed->RenderNode() : nullptr;
    if (!node) return;

    mRawScene.Index().NodeChanged(*node);
    if (HasAny(flags, ChangeFlags::AffectingWorldBox)) InvalidateWorldBox();

    // Any change may come with the node having moved into the trees, or out of them.
    const bool hasOccurrences = IsFollowed({node, nullptr});
    if (node->HasAny(NodeFlags::OutsideTrees)) {
        // It is drawn as it is from now on, and not also as a member.
        if (hasOccurrences) {
            RemoveOccurrence({node, nullptr});
            FlushCaches(*node, nullptr);
        }
    } else if (!hasOccurrences || HasAny(flags, ChangeFlags::AffectingConsolidation)) {
        Walk(mCreationPipeline, *node, nullptr);
    }
}

// Occurrences.

void LODConsolidatedWorld::Walk(APipeline& pipeline, ARenderNode& node, Occurrence* path) {
    TraversalStatePtr state = TraversalState::NewTraversalState();
    state->mpOccurrence = path;

    const auto alone = Make<SingleNodeWorld>();
    alone->AddNode(&node);
    pipeline.Run(*mDrawContext, std::move(state), alone.Get());
}

void LODConsolidatedWorld::FlushCaches(ARenderNode* node) {
    if (!node) return;

    // By their paths rather than by a walk, since the groups that a filter world follows carry no notifiers of ours.
    // Each value keeps its own key alive.
    std::vector<OccurrenceKey> below;
    for (const auto& [key, followed] : mFollowed)
        if (PassesThrough(key.path, *node)) below.push_back(key);
    for (const OccurrenceKey& key : below)
        RemoveOccurrence(key);
}

void LODConsolidatedWorld::FlushCaches(ARenderNode& node, Occurrence* path) {
    Walk(mRemovalPipeline, node, path);
}

ARefCounted& LODConsolidatedWorld::HolderBelow(const Occurrence* path) {
    if (const BaseGroupNode* group = path ? path->Group() : nullptr; group && group->World()) return *group->World();
    if (FilterWorld()) return *FilterWorld();
    return *this;
}

bool LODConsolidatedWorld::IsFollowed(const OccurrenceKey& key) const {
    const auto found = mFollowed.find(key);
    return found != mFollowed.end() && !found->second.notifier->IsRemoved();
}

void LODConsolidatedWorld::Follow(ARenderNode& node, Occurrence* path, Followed followed) {
    // A notifier that ended with its source leaves its entry behind.
    RemoveOccurrence({&node, path});

    {
        const auto handOvers = LockHandOversBelow(path);
        NotifierList::Attach(node, followed.notifier);
    }
    mFollowed.emplace(OccurrenceKey{&node, path}, std::move(followed));
}

/// From the leaves up, since the agents pass over a group that has no box.
void LODConsolidatedWorld::FollowGroups(Occurrence* path) {
    for (Occurrence* link = path; link && !IsFollowed({link->RenderNode(), link->Parent()}); link = link->Parent()) {
        const auto notifier = Make<ConsolidationGroupNotifier>(HolderBelow(link->Parent()), *this, link->Parent());
        Follow(*link->RenderNode(), link->Parent(), {.notifier = notifier, .group = link});
    }
}

void LODConsolidatedWorld::AddOccurrence(const TraversalState& state) {
    if (IsFollowed(OccurrenceKey::Of(state))) return;

    WaitForBackgroundRuns();
    ARenderNode& node = *state.RenderNode();
    Occurrence* path = state.mpOccurrence.Get();

    Followed followed;
    if (path) {
        const auto occurrence = Make<OccurrenceNode>(state);
        followed = {Make<OccurrenceConsolidationNotifier>(HolderBelow(path), *this, *occurrence), occurrence};
    } else {
        followed = {Make<ConsolidationNotifier>(HolderBelow(path), *this, nullptr), &node};
    }

    ARenderNode& member = *followed.member;
    Follow(node, path, std::move(followed));
    AddToConsolidation(member);

    // A filter world follows the groups itself.
    if (!FilterWorld()) FollowGroups(path);
}

bool LODConsolidatedWorld::AddOccurrenceNode(Occurrences::AOccurrenceNode* node) {
    if (!InterfaceCast<OccurrenceNode>(node)) return false;

    WaitForBackgroundRuns();
    AddToConsolidation(*node);
    return true;
}

bool LODConsolidatedWorld::RemoveOccurrence(const OccurrenceKey& key) {
    const auto entry = mFollowed.extract(key);
    if (!entry) return false;

    WaitForBackgroundRuns();
    const Followed& followed = entry.mapped();
    {
        const auto handOvers = LockHandOversBelow(key.path);
        followed.notifier->MarkRemoved();
    }
    if (followed.member) RemoveFromConsolidation(*followed.member);
    return followed.member != nullptr;
}

void LODConsolidatedWorld::AddToConsolidation(ARenderNode& member) {
    if (member.HasAny(NodeFlags::OutsideTrees))
        mOutsideOccurrences.Add(member);
    else
        mConsolidatedScene->AddMember(&member);
}

void LODConsolidatedWorld::RemoveFromConsolidation(ARenderNode& member) {
    const ConsolidationMapping* mapping = ConsolidationMapping::GetFromNode(&member, this);
    if (!mapping) {
        mOutsideOccurrences.Remove(member);
        mOutsideOccurrences.Compress();
        return;
    }

    if (mapping->mCell->MemberCount() > kMostMembersToScan) mapping->mCell->SplitCell();
    mapping->mCell->RemoveMember(&member);
}

// Runs.

void LODConsolidatedWorld::RunInBackground(std::function<void()> run) {
    mHasBackgroundRuns = true;
    mBackgroundRuns.Run(std::move(run));
}

void LODConsolidatedWorld::WaitForBackgroundRuns() {
    if (mHasBackgroundRuns.exchange(false)) mBackgroundRuns.Wait();
}

void LODConsolidatedWorld::AddToConsolidationMesh(IConsolidateableGeom& mesh, const mat4f* matrix,
                                                  MergedMeshBuilder& builder, bool pageOut) {
    builder.Append(mesh, matrix, pageOut);
}

} // namespace QEL::Graphics
