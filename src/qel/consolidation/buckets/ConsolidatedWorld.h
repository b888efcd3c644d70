#pragma once

#include <qel/consolidation/RawScene.h>
#include <qel/consolidation/buckets/ConsolidationBucket.h>
#include <qel/pipeline/APipeline.h>
#include <qel/toolkit/worlds/AWorld.h>

#include <mutex>

namespace QEL::Devices {
class AVirtualDevice;
}

namespace QEL::Graphics {

/// A world that draws its leaf nodes as a few large meshes.
///
/// A node is realized when it is added, and its render items are filed in buckets by key; the first walk that asks for
/// the merged scene merges the buckets that changed. Groups, transparent nodes and the like are drawn as they are.
/// A merged node carries `NodeFlags::DrawnByConsolidation`, so it must not stand in another drawn world or group.
///
/// Nodes whose materials are equal in value share a merged mesh. A material that the host edits in place shows in the
/// next frame where all the nodes of its bucket hold that one instance; where they hold several, the mesh draws with a
/// copy, and the edit shows once the edited nodes have changed (a packet with `ChangeFlags::HostAppearance1` will
/// do). It never shows on a node that holds another instance.
class ConsolidatedWorld : public Identified<ConsolidatedWorld, AWorld, "ConsolidatedWorld"> {
public:
    /// Nodes are realized for `device`. Without a key prototype the world takes a plain one.
    explicit ConsolidatedWorld(AVirtualDevice* device, BucketKeyPtr keyPrototype = nullptr);
    ~ConsolidatedWorld() override;

    bool AddNode(ARenderNode* node) override { return AddNode(node, true); }
    bool RemoveNode(ARenderNode* node) override { return RemoveNode(node, true); }
    /// Without `rawScene` only the drawn form of a node of the world is made, or dropped.
    bool AddNode(ARenderNode* node, bool rawScene);
    bool RemoveNode(ARenderNode* node, bool rawScene);

    void Clear() override;
    int Count() const override { return mRawScene.Count(); }
    bool IsConsolidated() const override { return true; }

    /// The merged form is one node for each bucket and one for all that is not merged. Nodes with one of the flags
    /// `OutsideTrees` come last, for every filter. `Selection` is an error, and gives null.
    IteratorPtr GetIterator(ESceneFilter filter) override;
    using AWorld::GetIterator;

    void NodeAboutToChange(ISpatialNode* node, ChangeFlags flags) override;
    void NodeChanged(ISpatialNode* node, ChangeFlags flags) override;

    /// Replaces the agents that realize and file new nodes.
    void Agents(ListOfAgents agents);

    /// The most primitives of one merged mesh; at first what the device can draw at once.
    int PrimitiveLimit() const { return mPrimitiveLimit; }
    void PrimitiveLimit(int limit) { mPrimitiveLimit = limit; }

    /// Merges the dirty ones of the plain buckets, or of the LOD buckets.
    void Consolidate(bool lod);
    const ConsolidationBuckets& Buckets(bool lod = false) const { return lod ? mLodBuckets : mBuckets; }

    // Nodes with levels of detail are drawn unmerged, unless the host takes charge: see ConsolidationLodNode.h.

    /// Whether such nodes, when added from now on, go into the raw LOD scene.
    bool ConsolidateLODs() const { return mConsolidateLODs; }
    void ConsolidateLODs(bool on) { mConsolidateLODs = on; }
    FilterNode& RawLODSceneNode() const { return *mRawLODSceneNode; }
    /// Drops the raw LOD nodes that have been realized.
    void SweepRawLODScene();

    // For the agents. Both ignore nodes that are not the world's.

    virtual bool AddToConsolidation(const AutoPtr<CandidateItemNode>& candidate, TraversalState& state, bool lod);
    /// Has the node drawn as it is, and withdraws what was filed of it.
    void AddNonConsolidated(ARenderNode& node);

    /// Appends one source, placed by its node and item. Both are null for the mesh of an earlier merge.
    virtual void AddToConsolidationMesh(IConsolidateableGeom& mesh, const ARenderNode* node, const IRenderItem* item,
                                        MergedMeshBuilder& builder, bool pageOut);

private:
    /// How one of the world's nodes is drawn.
    struct Member {
        /// How often it was added.
        int count = 0;
        /// False between the two notices of a change that needs it realized again.
        bool isFiled = false;
        bool isOutside = false;
        bool isUnmerged = false;
        std::vector<AutoPtr<CandidateItemNode>> candidates;
        AutoPtr<ARenderNode> rawLOD;
    };

    Member* FindMember(const ARenderNode* node);
    void InitializeInternalScenes();
    void ReleaseMembers();

    void File(ARenderNode& node, Member& member);
    void Realize(ARenderNode& node);
    void Withdraw(ARenderNode& node, Member& member);
    void WithdrawCandidates(ARenderNode& node, Member& member);
    void RemoveRawLOD(Member& member);

    BucketKeyPtr mKeyPrototype;
    AutoPtr<ADrawContext> mDrawContext;
    APipeline mPipeline;
    int mPrimitiveLimit;
    bool mConsolidateLODs = false;

    RawScene mRawScene;
    std::unordered_map<ARenderNode*, Member> mMembers;

    SpatialIndex mNonConsolidatedScene;
    AutoPtr<FilterNode> mNonConsolidatedSceneNode;
    AutoPtr<BSPCell> mRawLODScene;
    AutoPtr<FilterNode> mRawLODSceneNode;

    ConsolidationBuckets mBuckets{ESplitStrategy::TriangleCount};
    ConsolidationBuckets mLodBuckets{ESplitStrategy::Boundaries};
    /// A parallel walk may enter the world through several groups at once.
    std::mutex mConsolidateMutex;
};

} // namespace QEL::Graphics
