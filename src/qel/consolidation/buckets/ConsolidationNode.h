// The members of a bucket's tree: candidates, which wait to be merged, and the nodes that draw them once they are.
#pragma once

#include <qel/consolidation/BaseBucketKey.h>
#include <qel/consolidation/MeshMerging.h>
#include <qel/platform/devices/meshes/RenderItem.h>

namespace QEL::Graphics {

class ConsolidationBucket;
class ConsolidationItem;

/// A node that takes its box and matrix from another one, which it holds.
class AStandInNode : public ARenderNode {
public:
    ARenderNode& SourceNode() const { return *mSourceNode; }

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override { return mSourceNode->WorldBox(); }
    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return mSourceNode->WorldMatrix(); }

protected:
    explicit AStandInNode(ARenderNode& source) : mSourceNode(&source) { Locale(source.Locale()); }

private:
    AutoPtr<ARenderNode> mSourceNode;
};

/// Stands for one mergeable render item of a node.
class CandidateItemNode : public Identified<CandidateItemNode, AStandInNode, "CandidateItemNode">,
                          public FixedBlockAllocated {
public:
    CandidateItemNode(IRenderItem& item, ARenderNode& source);

    IRenderItem& Item() const { return *mItem; }
    /// What is to be copied; may be null.
    virtual IConsolidateableGeom* Mesh() const { return SimpleMeshOf(mItem->RenderGeometry()); }

    bool IsOriginal() const override { return false; }
    void RealizeNode(ADrawContext&, TraversalState&, IteratorPtr&) override {}
    int VertexCountOfLOD(int lod) const override;

    /// Takes the item out of consolidation, whether it is merged or still waiting. The caller holds a reference.
    void Withdraw();

private:
    friend class ConsolidationBucket;
    friend class ConsolidationItem;

    AutoPtr<IRenderItem> mItem;
    /// Null until it is filed.
    ConsolidationBucket* mBucket = nullptr;
    /// Null while it waits. The render item's own link cannot serve, since several nodes may share one item.
    ConsolidationItem* mMergedInto = nullptr;
};

/// Draws a merged mesh, and knows what went into it.
class ConsolidationItem : public RenderItem, public FixedBlockAllocated {
public:
    struct Source : ConsolidationSource {
        AutoPtr<CandidateItemNode> mCandidate;
    };

    /// The bucket is not held.
    explicit ConsolidationItem(ConsolidationBucket& bucket) : mBucket(bucket) {}
    ~ConsolidationItem() override;

    /// In the order merged.
    const std::vector<Source>& Sources() const { return mSources; }
    /// Whether the mesh holds the geometry of a source that was removed.
    bool IsDirty() const { return mDirty; }

    /// Links the source's candidate and render item to this item.
    void AddSource(Source source);
    /// Empties the first record of the item, which keeps its ranges, and marks this item and its bucket dirty. With a
    /// node, only a record of that node counts. False when there is none.
    bool RemoveSource(const IRenderItem* item, const ARenderNode* node = nullptr);
    /// Unlinks the sources that are left and hands them over.
    std::vector<Source> TakeSources();

private:
    void Unlink(const Source& source);

    std::vector<Source> mSources;
    ConsolidationBucket& mBucket;
    bool mDirty = false;
};

/// The node of one merged mesh. It also answers for the interfaces of its bucket's key.
class ConsolidationNode : public Identified<ConsolidationNode, ARenderNode, "ConsolidationNode">,
                          public FixedBlockAllocated {
public:
    /// With an empty item that is set up from the bucket's key. The bucket is not held.
    explicit ConsolidationNode(ConsolidationBucket& bucket);

    void* GetInterface(const UString* id) override;

    ConsolidationItem& RenderItem() const { return *mItem; }
    void RenderItem(ConsolidationItem& item);
    void RenderGeometry(IRenderGeom* geometry);
    /// The merged mesh at its finest level; may be null.
    SimpleMesh* Mesh() const { return SimpleMeshOf(mItem->RenderGeometry()); }

    /// A full node has reached the primitive limit, and stays as it is until it loses a source.
    bool IsFull() const { return HasAny(NodeFlags::NoConsolidation); }
    void MarkFull() { SetFlags(NodeFlags::NoConsolidation); }

    bool IsOriginal() const override { return false; }
    void RealizeNode(ADrawContext&, TraversalState&, IteratorPtr&) override {}

    using ARenderNode::WorldBox;
    SBox3 WorldBox() override;

    using ARenderNode::WorldMatrix;
    SharedMatrix* WorldMatrix() const override { return mItem->WorldMatrix(); }
    /// The matrix maps into the key's locale.
    void WorldMatrix(SharedMatrix* matrix, bool foldOrigin = true) override;
    void WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) override;

protected:
    const BaseBucketKey& Key() const { return mKey; }

private:
    void CacheItem();

    AutoPtr<ConsolidationItem> mItem;
    BaseBucketKey& mKey;
    SBox3 mWorldBox;
};

} // namespace QEL::Graphics
