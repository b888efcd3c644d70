#pragma once

#include <qel/consolidation/BaseBucketKey.h>
#include <qel/consolidation/MeshMerging.h>
#include <qel/toolkit/nodes/GeometryNode.h>

namespace QEL::Graphics {

/// Which ranges of a merged mesh belong to which source.
struct SourceMapping final : Identified<SourceMapping, IBaseInterface, "SourceMapping"> {
    /// Null for a node that is not a `ConsolidatedNode`.
    static SourceMapping* Get(const ARenderNode& node) { return InterfaceCast<SourceMapping>(node.Entity()); }

    ConsolidationSources mSources;
    /// The mesh still draws a source that was removed.
    bool mHasIndexGaps = false;
    /// It still holds the vertices of one.
    bool mHasVertexGaps = false;
};

/// One merged mesh of a `ConsolidationBin`. Its entity is its `SourceMapping`, and it also answers for the interfaces
/// of its key. A mesh is only ever replaced, never edited.
class ConsolidatedNode final : public Identified<ConsolidatedNode, GeometryNode, "ConsolidatedNode"> {
public:
    /// Empty, and set up from the key, which is not held.
    explicit ConsolidatedNode(BaseBucketKey& key);
    ~ConsolidatedNode() override;

    void* GetInterface(const UString* id) override;
    bool IsOriginal() const override { return false; }
    void RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) override;

    SimpleMesh* Mesh() const { return SimpleMeshOf(RenderGeometry()); }
    void Mesh(const AutoPtr<SimpleMesh>& mesh);
    int PrimitiveCount() const { return Mesh() ? Mesh()->PrimitiveCount() : 0; }

    void AddSource(ConsolidationSource source) { mMapping.mSources.push_back(std::move(source)); }
    /// Only empties the node's records; the mesh follows with one of the two calls below.
    void RemoveSourcesOf(const ARenderNode& node);

    /// Makes the indices anew without those of removed sources, if there are any. False when none is left.
    bool RemoveGapsInIndexBuffer();
    /// Copies what is left of the mesh into an empty builder, to which the records then refer.
    void AddOldConsolidation(MergedMeshBuilder& builder);

private:
    /// Appends the indices of a source of the present mesh, which then starts at them.
    void MoveIndices(ConsolidationSource& source, IndexBufferBuilder& indices, int shift) const;
    void DropRemovedSources();

    BaseBucketKey& mKey;
    SourceMapping mMapping;
};

} // namespace QEL::Graphics
