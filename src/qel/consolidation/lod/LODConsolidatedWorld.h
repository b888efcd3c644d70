#pragma once

#include <qel/consolidation/RawScene.h>
#include <qel/consolidation/lod/LODConsolidationCell.h>
#include <qel/pipeline/APipeline.h>
#include <qel/platform/objects/threads/Parallel.h>
#include <qel/toolkit/occurrences/AOccurrenceWorld.h>
#include <qel/toolkit/occurrences/OccurrenceKey.h>

#include <unordered_map>
#include <unordered_set>

namespace QEL::Graphics {

class DependencyNotifier;

/// A world that draws merged meshes in place of its many small nodes, those under groups included.
///
/// Every appearance of a leaf is a member of a spatial tree. Each cell merges its members when a frame first draws it
/// at some level of detail, so a walk needs an `LODAgent` to see merged meshes; picking walks the members. An edit
/// costs only the cell that it touches. `LODConsolidationOption` has the limits.
///
/// It is filled like any world, or fed by an `OccurrenceFilterWorld`. Groups must follow their children if those are
/// to change. It needs the started toolkit. Every change first waits for the merges that run in the background.
///
/// A material that the host edits in place shows as in a `ConsolidatedWorld`: in the next frame where every member of a
/// merged mesh holds that one instance, else once the edited members have changed; never on another member.
class LODConsolidatedWorld
    : public Identified<LODConsolidatedWorld, Occurrences::AOccurrenceWorld, "LODConsolidatedWorld"> {
public:
    /// Without a key prototype the world takes a plain one.
    explicit LODConsolidatedWorld(BucketKeyPtr keyPrototype = nullptr);
    ~LODConsolidatedWorld() override;

    bool AddNode(ARenderNode* node) override;
    /// Occurrences are made only at and below nodes that carry `NodeFlags::Changing`.
    bool AddNode(ARenderNode* node, bool addToScene, bool makeOccurrences);
    /// Leaves the occurrences to their notifiers, which `Remove` tells. A node that was added several times stays, and
    /// is followed, until its last copy leaves.
    bool RemoveNode(ARenderNode* node) override;

    /// Also drops the occurrences that a filter world has fed.
    void Clear() override;
    /// Of the nodes that were added, not of their occurrences.
    int Count() const override { return mRawScene.Count(); }
    bool IsConsolidated() const override { return true; }

    /// Ignored: the world cannot do without its notifiers, also as the child world of a group.
    void SupportsNotification(bool) override {}
    using AWorld::SupportsNotification;

    /// `Drawing` and `Selection` both give the tree of occurrences and then the occurrences that stand outside it;
    /// `All` gives the raw scene before those. Nodes with one of the flags `OutsideTrees` come last, for every filter.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using AWorld::GetIterator;

    void NodeAboutToChange(ISpatialNode* node, ChangeFlags flags) override;
    void NodeChanged(ISpatialNode* node, ChangeFlags flags) override;

    /// Replaces the agents of the walk that makes occurrences.
    void Agents(ListOfAgents agents);
    /// The agents that realize members for merging; every run has clones of them.
    const ListOfAgents& RealizeAgents() const { return mRealizeAgents; }
    void RealizeAgents(ListOfAgents agents);

    const BaseBucketKey& KeyPrototype() const { return *mKeyPrototype; }
    /// Until the next `Clear`.
    LODConsolidationCell& ConsolidatedScene() const { return *mConsolidatedScene; }

    /// For the thread that changes the scene, outside walks.
    void WaitForBackgroundRuns();

    // Occurrences.

    AutoPtr<AAgent> AcquireOccurrenceCreationAgent() override;
    AutoPtr<AAgent> AcquireOccurrenceRemovalAgent() override;
    /// Takes an `OccurrenceNode` as a member, without following its changes; any other is refused.
    bool AddOccurrenceNode(Occurrences::AOccurrenceNode* node) override;

    /// Makes a member for the state's node on the state's path, unless there is one, and follows the node's changes.
    void AddOccurrence(const TraversalState& state);
    /// Stops following that appearance of a node. True when a member stood for it.
    bool RemoveOccurrence(const Occurrences::OccurrenceKey& key);

    /// Drops the occurrences below the node, on every path that leads to it; each is made again when its node, or a
    /// group above it, next changes. Those of the node itself stay, in the care of its own notifiers.
    void FlushCaches(ARenderNode* node);
    /// Drops the occurrences at and below the node on one path, which is null at the top level.
    void FlushCaches(ARenderNode& node, Occurrence* path);

    // For runs, on any thread.

    void RunInBackground(std::function<void()> run);
    /// Appends one source. `matrix` may be null. A subclass that overrides this waits for the runs in its destructor.
    virtual void AddToConsolidationMesh(IConsolidateableGeom& mesh, const mat4f* matrix, MergedMeshBuilder& builder,
                                        bool pageOut);

private:
    /// One appearance of a node whose changes the world follows.
    struct Followed {
        AutoPtr<DependencyNotifier> notifier;
        /// What stands for a leaf in the consolidated scene, or beside it.
        AutoPtr<ARenderNode> member;
        /// A group, and the path above it.
        AutoPtr<Occurrence> group;
    };

    void InitializeInternalScenes();
    void Walk(APipeline& pipeline, ARenderNode& node, Occurrence* path);
    /// After one copy of a member at the top has been removed, follows those that are left.
    void KeepFollowingCopies(ARenderNode& node);

    bool IsFollowed(const Occurrences::OccurrenceKey& key) const;
    void Follow(ARenderNode& node, Occurrence* path, Followed followed);
    void FollowGroups(Occurrence* path);
    /// The world that holds a node whose groups are `path`.
    ARefCounted& HolderBelow(const Occurrence* path);

    void AddToConsolidation(ARenderNode& member);
    void RemoveFromConsolidation(ARenderNode& member);

    BucketKeyPtr mKeyPrototype;
    APipeline mCreationPipeline;
    APipeline mRemovalPipeline;
    ListOfAgents mRealizeAgents;
    AutoPtr<ADrawContext> mDrawContext;

    RawScene mRawScene;
    /// The members at the top that were added more than once, with the number of their copies beyond the first.
    std::unordered_map<const ARenderNode*, int> mExtraCopies;
    /// The members at the top that the walk that added them did not follow, so that a further copy counts as one.
    std::unordered_set<const ARenderNode*> mUnfollowed;
    Occurrences::OccurrenceMap<Followed> mFollowed;
    AutoPtr<LODConsolidationCell> mConsolidatedScene;
    AutoPtr<FilterNode> mConsolidatedSceneNode;
    RenderNodeList mOutsideOccurrences;

    TaskGroup mBackgroundRuns;
    std::atomic<bool> mHasBackgroundRuns = false;
};

} // namespace QEL::Graphics
