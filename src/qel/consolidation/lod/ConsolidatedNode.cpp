/*
 * Keeps one merged mesh in step with the records of which index and vertex ranges came from which
 * source. RemoveSourcesOf blanks records at once; the mesh follows later, through
 * RemoveGapsInIndexBuffer, which reuses the vertex buffer, or AddOldConsolidation, which also
 * copies the remaining vertices. Both read their ranges from the old mesh, so it must still be set
 * when they run.
 */
#include <qel/consolidation/lod/ConsolidatedNode.h>

#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/nodes/CacheItemAnew.h>

#include <ranges>

namespace QEL::Graphics {

// The key is referenced for the node's whole life, so it has to outlive the node.
ConsolidatedNode::ConsolidatedNode(BaseBucketKey& key) : mKey(key) {
    SetFlags(NodeFlags::NotCulled | NodeFlags::MadeByConsolidation);
    key.Dress(*this, *RenderItem());
    AttachedStyleGraph(key.mStyleGraph.Get());
    SetVoidAttachment(BaseBucketKey::InterfaceID(), &key);
    Entity(&mMapping);
}

ConsolidatedNode::~ConsolidatedNode() {
    // The host's destruction hook runs after the mapping is gone.
    Entity(nullptr);
}

void* ConsolidatedNode::GetInterface(const UString* id) {
    void* own = Identified::GetInterface(id);
    return own ? own : mKey.GetInterface(id);
}

void ConsolidatedNode::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    if (mRealizationCB) mRealizationCB(context, state, extra, this);
}

void ConsolidatedNode::Mesh(const AutoPtr<SimpleMesh>& mesh) {
    RenderGeometry(mesh.Get());
    // The key may have taken a material of its own since the node was dressed, and the new mesh holds its sources.
    RenderItem()->EffectInst(mKey.mEffectInstance.Get());
    CacheItemAnew(*this);
}

void ConsolidatedNode::RemoveSourcesOf(const ARenderNode& node) {
    for (ConsolidationSource& source : mMapping.mSources) {
        if (source.mNode != &node) continue;

        // The blank record has a null mNode, the mark by which DropRemovedSources finds it.
        source = {.mFirstIndex = -1};
        mMapping.mHasIndexGaps = true;
        mMapping.mHasVertexGaps = true;
    }
}

void ConsolidatedNode::DropRemovedSources() {
    std::erase_if(mMapping.mSources, [](const ConsolidationSource& source) { return !source.mNode; });
    // The vertex flag is left alone, since new indices do not rid the vertex buffer of the dropped
    // sources.
    mMapping.mHasIndexGaps = false;
}

void ConsolidatedNode::MoveIndices(ConsolidationSource& source, IndexBufferBuilder& indices, int shift) const {
    const int first = std::exchange(source.mFirstIndex, indices.IndexCount());

    if (const AIndexBuffer* old = Mesh()->IndexBuffer())
        indices.AddIndexRange(*old, first, source.mIndexCount, shift);
    else
        indices.AddUnindexed(source.mIndexCount, first + shift, EPrimitiveType::PointList);
}

bool ConsolidatedNode::RemoveGapsInIndexBuffer() {
    if (!Mesh()) return false;
    if (!mMapping.mHasIndexGaps) return true;

    DropRemovedSources();
    IndexBufferBuilder indices;
    // The shift is 0 because the vertices stay where they are. With A of 6 indices listed before B
    // of 3, B now starts at 0 and A at 3.
    for (ConsolidationSource& source : std::views::reverse(mMapping.mSources))
        MoveIndices(source, indices, 0);
    if (indices.IndexCount() == 0) return false;

    Mesh(Make<SimpleMesh>(Mesh()->PrimitiveType(), Mesh()->VertexBuffer(), indices.ToIndexBuffer()));
    return true;
}

void ConsolidatedNode::AddOldConsolidation(MergedMeshBuilder& builder) {
    if (!Mesh()) return;
    // The builder is empty, so a mesh without gaps can go over whole and the recorded offsets
    // still hold.
    if (!std::exchange(mMapping.mHasVertexGaps, false)) return builder.Append(*Mesh(), nullptr, false);

    DropRemovedSources();
    const int stride = builder.Stride();
    for (ConsolidationSource& source : std::views::reverse(mMapping.mSources)) {
        const int from = source.mVertexOffset / stride;
        const int to = builder.mVertices.AddVertexRange(*Mesh()->VertexBuffer(), from, source.mVertexBytes / stride);

        // With a stride of 32, an offset of 320 gives vertex 10; if that lands at 4, the shift is
        // -6 and index 12 becomes 6.
        MoveIndices(source, builder.mIndices, to - from);
        source.mVertexOffset = to * stride;
    }
}

} // namespace QEL::Graphics
