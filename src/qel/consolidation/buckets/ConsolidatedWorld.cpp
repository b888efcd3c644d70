/*
 * Sorts each added node into the form in which it is drawn, and hands out iterators over the
 * result. `File` chooses the form: left outside, unmerged, parked in the raw LOD scene, or run
 * through the world's own pipeline, whose agent calls back into `AddToConsolidation` or
 * `AddNonConsolidated`. `Withdraw` undoes `File`, and the two notices of a change call them in
 * that order. Buckets collect candidates until `GetIterator` or the host calls `Consolidate`.
 */
#include <qel/consolidation/buckets/ConsolidatedWorld.h>

#include <qel/consolidation/buckets/BucketMerger.h>
#include <qel/consolidation/buckets/ConsolidationAgent.h>
#include <qel/consolidation/buckets/ConsolidationLodNode.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/objects/system/ObjModel.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/changes/ChangeFlags.h>
#include <qel/toolkit/worlds/SingleNodeWorld.h>

namespace QEL::Graphics {

namespace {

/// Whether what the graph makes of a node can be kept, whatever the view.
bool HasLastingResult(StyleGraph& graph) {
    // The merged mesh is copied from one realization, so a result that cannot be cached, or that
    // follows the view, would go stale in it.
    if (!graph.RootOutput() || !graph.RootOutput()->IsCacheable()) return false;

    graph.Initialize();
    return !graph.IsViewDependent();
}

bool MayBeMerged(const ARenderNode& node) {
    if (node.HasAny(NodeFlags::Hidden | NodeFlags::Excluded | NodeFlags::NoConsolidation)) return false;

    StyleGraph* graph = node.AttachedStyleGraph();
    return !node.HasChildren() && (!graph || HasLastingResult(*graph));
}

} // namespace

ConsolidatedWorld::ConsolidatedWorld(AVirtualDevice* device, BucketKeyPtr keyPrototype)
    : mKeyPrototype(keyPrototype ? std::move(keyPrototype) : std::make_unique<BaseBucketKey>()),
      mDrawContext(Make<ADrawContext>(device)),
      mPrimitiveLimit(device ? device->Caps().maxPrimitiveCount : ADeviceCaps().maxPrimitiveCount) {
    // Nodes are realized without a camera, hence the identity matrices; `MayBeMerged` keeps out
    // the graphs that depend on the view.
    mDrawContext->ViewMatrix(SharedMatrix::Identity());
    mDrawContext->ProjMatrix(SharedMatrix::Identity());

    Agents(CreateAgents({"RealizeBoxAgent"_id, "SwapAgent"_id, ConsolidationAgent::InterfaceID()}));
    InitializeInternalScenes();
}

ConsolidatedWorld::~ConsolidatedWorld() {
    ReleaseMembers();
}

// The agent is looked up before the list is moved away. If no agent files or flags a node, `File`
// has it drawn unmerged.
void ConsolidatedWorld::Agents(ListOfAgents agents) {
    if (auto* filing = FindAgent<ConsolidationAgent>(agents)) filing->World(this);
    mPipeline.Agents(std::move(agents));
}

void ConsolidatedWorld::InitializeInternalScenes() {
    mRawScene.Clear();

    mNonConsolidatedScene.Clear();
    mNonConsolidatedSceneNode = MakeSceneNode(&mNonConsolidatedScene.Root(), NodeFlags::MadeByConsolidation);

    mRawLODScene = Make<BSPCell>();
    mRawLODSceneNode = MakeSceneNode(mRawLODScene, NodeFlags::MadeByConsolidation);

    InvalidateWorldBox();
}

void ConsolidatedWorld::ReleaseMembers() {
    // Done while the map still lists the nodes. Unmerged ones lost the flag in
    // `WithdrawCandidates`, and outside ones were not given it here.
    for (const auto& [node, member] : mMembers)
        if (!member.isUnmerged && !member.isOutside) node->ClearFlags(NodeFlags::DrawnByConsolidation);

    mMembers.clear();
    mBuckets.Clear();
    mLodBuckets.Clear();
}

void ConsolidatedWorld::Clear() {
    if (Count() == 0) return;

    ClearNotifiers();
    ForgetPlacements(*this);
    ReleaseMembers();
    InitializeInternalScenes();
}

// Null gives null, since `AddNode` lets no null into the map. Growth of the map does not move its
// elements, so the pointer holds until that node is erased.
ConsolidatedWorld::Member* ConsolidatedWorld::FindMember(const ARenderNode* node) {
    const auto found = mMembers.find(const_cast<ARenderNode*>(node));
    return found != mMembers.end() ? &found->second : nullptr;
}

// Adding.

bool ConsolidatedWorld::AddNode(ARenderNode* node, bool rawScene) {
    // A node added twice has a count of 2 but is filed once. The first `RemoveNode` brings the
    // count to 1 and leaves the node drawn; the second withdraws it.
    if (node && rawScene) {
        if (!NoteDirectAdd(*node)) return false;
        mRawScene.Index().Add(*node);
        ++mMembers[node].count;
        InvalidateWorldBox();
    }

    Member* member = FindMember(node);
    if (member) File(*node, *member);
    return member != nullptr;
}

void ConsolidatedWorld::File(ARenderNode& node, Member& member) {
    if (std::exchange(member.isFiled, true)) return;

    member.isOutside = node.HasAny(NodeFlags::OutsideTrees);
    if (member.isOutside) return;

    if (!MayBeMerged(node) || (node.HasLODs() && !mConsolidateLODs)) {
        AddNonConsolidated(node);
    } else if (node.HasLODs()) {
        member.rawLOD = Make<RawLODNode>(node, *this);
        mRawLODScene->AddMember(member.rawLOD.Get());
    } else {
        // A node that the agent reached but that has no items gets the flag without any
        // candidates, so both are tested below. For one already sent to the unmerged scene, the
        // second call does nothing.
        Realize(node);
        // Such as a node that has no box yet, which the agents pass over.
        if (member.candidates.empty() && !node.HasAny(NodeFlags::DrawnByConsolidation)) AddNonConsolidated(node);
    }
}

void ConsolidatedWorld::Realize(ARenderNode& node) {
    const auto alone = Make<SingleNodeWorld>();
    alone->AddNode(&node);
    mPipeline.Run(*mDrawContext, TraversalState::NewTraversalState(), alone.Get());
}

bool ConsolidatedWorld::AddToConsolidation(const AutoPtr<CandidateItemNode>& candidate, TraversalState&, bool lod) {
    Member* member = FindMember(&candidate->SourceNode());
    if (!member) return false;

    // The key is made from node and item together, so the items of one node may land in different
    // buckets; the member's list finds them all again.
    BucketKeyPtr key = mKeyPrototype->GenerateKey(candidate->SourceNode(), &candidate->Item());
    (lod ? mLodBuckets : mBuckets).FindOrAdd(std::move(key)).Add(*candidate);
    member->candidates.push_back(candidate);
    return true;
}

void ConsolidatedWorld::AddNonConsolidated(ARenderNode& node) {
    Member* member = FindMember(&node);
    if (!member || member->isUnmerged) return;

    // The agents may find out late that a node cannot be merged. Items already filed must leave
    // their buckets first, or they would be drawn twice.
    WithdrawCandidates(node, *member);
    mNonConsolidatedScene.Add(node);
    member->isUnmerged = true;
}

// Removing.

bool ConsolidatedWorld::RemoveNode(ARenderNode* node, bool rawScene) {
    Member* member = FindMember(node);
    if (!member) return false;

    // Withdrawn while the record still tells where the node's parts are. Without `rawScene` the
    // count stays, and `AddNode(node, false)` can file the node again.
    if (!rawScene || member->count == 1) Withdraw(*node, *member);
    if (!rawScene) return true;

    if (--member->count == 0) mMembers.erase(node);
    InvalidateWorldBox();
    const bool removed = mRawScene.Index().Remove(*node);
    if (removed) NoteDirectRemove(*node);
    return removed;
}

void ConsolidatedWorld::Withdraw(ARenderNode& node, Member& member) {
    if (!std::exchange(member.isFiled, false) || member.isOutside) return;

    // A node has candidates or a place in the unmerged scene, not both. A raw LOD node may still
    // exist beside either until it is swept, so it is removed in both cases.
    if (std::exchange(member.isUnmerged, false))
        mNonConsolidatedScene.Remove(node);
    else
        WithdrawCandidates(node, member);
    RemoveRawLOD(member);
}

void ConsolidatedWorld::WithdrawCandidates(ARenderNode& node, Member& member) {
    // The loop keeps the moved list alive, which gives each candidate the reference that its
    // `Withdraw` asks of the caller.
    for (const AutoPtr<CandidateItemNode>& candidate : std::exchange(member.candidates, {}))
        candidate->Withdraw();
    node.ClearFlags(NodeFlags::DrawnByConsolidation);
}

void ConsolidatedWorld::RemoveRawLOD(Member& member) {
    const AutoPtr<ARenderNode> raw = std::exchange(member.rawLOD, nullptr);
    if (raw && !mRawLODScene->RemoveFromTree(raw.Get())) mRawLODScene->RemoveFromAnyCell(*raw);
}

// A raw LOD node only marks itself when it is realized. Taking it out here, after the walk, leaves
// the tree unchanged while the walk is in it.
void ConsolidatedWorld::SweepRawLODScene() {
    for (auto& [node, member] : mMembers)
        if (member.rawLOD && static_cast<const RawLODNode&>(*member.rawLOD).IsRealized()) RemoveRawLOD(member);
}

// Changes.

void ConsolidatedWorld::NodeAboutToChange(ISpatialNode* changing, ChangeFlags flags) {
    ARenderNode* node = changing ? changing->RenderNode() : nullptr;
    Member* member = FindMember(node);
    if (!member) return;

    mRawScene.Index().NodeAboutToChange(*node, flags);
    // After any other change the node is still filed, so `File` returns at once in `NodeChanged`
    // and no mesh is rebuilt.
    if (HasAny(flags, ChangeFlags::AffectingWorldBox | ChangeFlags::AffectingConsolidation)) Withdraw(*node, *member);
}

void ConsolidatedWorld::NodeChanged(ISpatialNode* changed, ChangeFlags flags) {
    ARenderNode* node = changed ? changed->RenderNode() : nullptr;
    if (!node) return;

    mRawScene.Index().NodeChanged(*node);
    Member* member = FindMember(node);
    if (!member) return;

    if (HasAny(flags, ChangeFlags::AffectingWorldBox)) InvalidateWorldBox();
    // Must run before `File` overwrites `isOutside`. A node that gained the flag has a drawn form
    // to take back; for one that lost it, this just resets `isFiled`, so that `File` sorts it
    // anew.
    if (member->isOutside != node->HasAny(NodeFlags::OutsideTrees)) Withdraw(*node, *member);
    File(*node, *member);
}

// Merging.

void ConsolidatedWorld::Consolidate(bool lod) {
    const std::lock_guard lock(mConsolidateMutex);

    (lod ? mLodBuckets : mBuckets).MergeDirty([&](ConsolidationBucket& bucket) {
        BucketMerger merger(*this, bucket);
        return lod ? merger.ConsolidateLODCell(bucket.Cell()) : merger.ConsolidateCell(bucket.Cell());
    });
}

void ConsolidatedWorld::AddToConsolidationMesh(IConsolidateableGeom& mesh, const ARenderNode* node,
                                               const IRenderItem* item, MergedMeshBuilder& builder, bool pageOut) {
    builder.Append(mesh, PlacementOf(node, item).Get(), pageOut);
}

IteratorPtr ConsolidatedWorld::GetIterator(ESceneFilter filter) {
    if (filter == ESceneFilter::Raw) return mRawScene.GetIterator();

    if (filter != ESceneFilter::Drawing && filter != ESceneFilter::All) {
        ObjModel::Error(L"Invalid scene filter for this world.");
        return nullptr;
    }

    // Merging comes first because it may drop emptied buckets, and their nodes must not be
    // collected. With three buckets left, `Drawing` gives four parts and `All` five, the raw tree
    // being last.
    Consolidate(false);

    std::vector<ISpatialNode*> mergedParts;
    for (const auto& bucket : mBuckets.All())
        mergedParts.push_back(&bucket->Node());
    mergedParts.push_back(mNonConsolidatedSceneNode.Get());
    if (filter == ESceneFilter::All) mergedParts.push_back(mRawScene.TreeNode());
    return mRawScene.GetIterator(std::move(mergedParts));
}

} // namespace QEL::Graphics
