/*
 * Walks a bucket's cell tree and, in each cell that holds candidates, replaces the members by
 * merged nodes. A cell first breaks up its dirty merged nodes, then has its children done, and
 * last merges its own members: either in batches up to the primitive limit, or all into one node
 * for a single level. Both ways gather the geometry in a `MergedMeshBuilder` and record in the new
 * node where each source lies, so that a later merge can take the sources out again.
 */
#include <qel/consolidation/buckets/BucketMerger.h>

#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/consolidation/buckets/ConsolidationLodNode.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <algorithm>

namespace QEL::Graphics {

namespace {

/// The finest level that draws the reduced mesh.
constexpr int kReducedLOD = 4;
/// A member is kept in the reduced mesh if it spans more than one such part of the whole along some axis.
constexpr double kPartsOfExtent = 10;
/// A reduced mesh is worth having when it has less than this share of the vertices.
constexpr double kLargestUsefulShare = 0.75;

// Null for a member of neither type as well as for one without a mesh, so callers test the result.
SimpleMesh* MeshOf(ARenderNode& member) {
    if (const auto* candidate = InterfaceCast<CandidateItemNode>(&member)) return candidate->Mesh();
    const auto* merged = InterfaceCast<ConsolidationNode>(&member);
    return merged ? merged->Mesh() : nullptr;
}

bool IsCandidate(const AutoPtr<ARenderNode>& member) {
    return InterfaceCast<CandidateItemNode>(member.Get()) != nullptr;
}

// In a whole of 100 x 20 x 10, a part of 5 x 3 x 0.5 is large, because 30 exceeds 20 along y.
// Exactly a tenth is not enough, and an axis along which the whole is flat never counts.
bool IsLarge(const vec3d& size, const vec3d& wholeSize) {
    const vec3d scaled = size * kPartsOfExtent;
    return scaled.x > wholeSize.x || scaled.y > wholeSize.y || scaled.z > wholeSize.z;
}

double LongestSide(const AutoPtr<ARenderNode>& member) {
    const vec3d size = member->WorldBox().Size();
    return std::max({size.x, size.y, size.z});
}

/// An earlier merged node gives its candidates back, each with the level at which it was realized: the finer levels
/// that the node has built since hold none of the newcomers, and are built again for all of them when they are drawn.
ListOfNodes CandidatesAtTheirLevels(std::span<const AutoPtr<ARenderNode>> members) {
    ListOfNodes candidates;
    for (const AutoPtr<ARenderNode>& member : members) {
        auto* earlier = InterfaceCast<ConsolidationLodNode>(member.Get());
        if (!earlier) {
            candidates.push_back(member);
            continue;
        }
        for (ConsolidationItem::Source& source : earlier->RenderItem().TakeSources())
            candidates.push_back(std::move(source.mCandidate));
    }
    return candidates;
}

} // namespace

bool BucketMerger::ConsolidateCell(BSPCell& cell) {
    return MergeTree(cell, &BucketMerger::MergeUpToLimit);
}

bool BucketMerger::ConsolidateLODCell(BSPCell& cell) {
    return MergeTree(cell, &BucketMerger::MergeByLevel);
}

// Going backwards keeps the indices still to be visited valid after a removal. The candidates are
// added only after the loop, and `MergeTree` then finds them like new ones.
void BucketMerger::HandleDeletedItems(BSPCell& cell) {
    ListOfNodes candidates;
    for (int i = cell.MemberCount() - 1; i >= 0; --i) {
        const auto* merged = InterfaceCast<ConsolidationNode>(cell.Member(i));
        if (!merged || !merged->RenderItem().IsDirty()) continue;

        for (ConsolidationItem::Source& source : merged->RenderItem().TakeSources())
            candidates.push_back(std::move(source.mCandidate));
        cell.RemoveMember(i);
    }
    cell.AddMembers(candidates);
}

bool BucketMerger::MergeTree(BSPCell& cell, ListOfNodes (BucketMerger::*mergeMembers)(Members)) {
    HandleDeletedItems(cell);

    bool isEmpty = cell.MemberCount() == 0;
    // `&=` does not short-circuit, so every child is merged even once the answer is known to be
    // false.
    for (int child = 0; !cell.IsLeaf() && child < cell.ChildCount(); ++child)
        isEmpty &= MergeTree(*cell.Child(child), mergeMembers);

    // Without a candidate there is nothing new to merge, and the existing merged nodes stay as
    // they are.
    if (std::ranges::none_of(cell.Members(), IsCandidate)) return isEmpty;

    if (!IsMergeable(BaseType(mBucket.Key().mPrimitiveType)) || !mBucket.Key().mVertexFormat) {
        ObjModel::Error(L"Unsupported primitive type for consolidation.");
        return false;
    }

    // The merge reads the cell's own list through a span, so the members may be removed only when
    // the result is complete.
    const ListOfNodes merged = (this->*mergeMembers)(cell.Members());
    cell.RemoveAllMembers();
    cell.AddMembers(merged);
    return false;
}

ListOfNodes BucketMerger::MergeUpToLimit(Members members) {
    ListOfNodes result;
    ListOfNodes batch;
    std::int64_t batchPrimitives = 0;

    for (const AutoPtr<ARenderNode>& member : members) {
        if (const auto* merged = InterfaceCast<ConsolidationNode>(member.Get()); merged && merged->IsFull()) {
            result.push_back(member);
            continue;
        }

        const SimpleMesh* mesh = MeshOf(*member);
        const int primitives = mesh ? mesh->PrimitiveCount() : 0;
        // With a limit of 1000, members of 600, 300 and 200 primitives give a full node of 900 and
        // a new batch that starts with the 200. A member that exceeds the limit by itself still
        // gets in, as the first of its batch.
        if (batchPrimitives > 0 && batchPrimitives + primitives > mWorld.PrimitiveLimit()) {
            const AutoPtr<ConsolidationNode> full = MergeIntoNode(std::exchange(batch, {}));
            full->MarkFull();
            result.push_back(full);
            batchPrimitives = 0;
        }

        batch.push_back(member);
        batchPrimitives += primitives;
    }

    // The batch is not empty here: `MergeTree` saw at least one candidate, and a member that
    // closes a batch starts the next.
    result.push_back(MergeIntoNode(batch));
    return result;
}

AutoPtr<ConsolidationNode> BucketMerger::MergeIntoNode(Members members) {
    const BaseBucketKey& key = mBucket.Key();
    auto node = Make<ConsolidationNode>(mBucket);

    MergedMeshBuilder builder(*key.mVertexFormat);
    for (const AutoPtr<ARenderNode>& member : members)
        Absorb(*member, node->RenderItem(), builder);

    node->RenderGeometry(GenerateLODMesh(members, builder.ConstructMesh(key.mPrimitiveType)).Get());
    return node;
}

ListOfNodes BucketMerger::MergeByLevel(Members members) {
    const BaseBucketKey& key = mBucket.Key();
    const auto node = Make<ConsolidationLodNode>(mBucket);

    MergedMeshBuilder builder(*key.mVertexFormat);
    for (const AutoPtr<ARenderNode>& member : CandidatesAtTheirLevels(members)) {
        const SimpleMesh* mesh = MeshOf(*member);
        if (const auto* candidate = InterfaceCast<ConsolidationLodRenderItem>(member.Get()))
            node->AddSourceStats(candidate->LOD(), mesh ? mesh->VertexCount() : 0);

        Absorb(*member, node->RenderItem(), builder);
    }

    // The level is asked for only after every candidate has added its stats. The primitive limit
    // plays no part here; one mesh takes them all.
    node->AddLevel(node->EffectiveMaxLod(), builder.ConstructMesh(key.mPrimitiveType));
    return {node};
}

void BucketMerger::Absorb(ARenderNode& member, ConsolidationItem& target, MergedMeshBuilder& builder) {
    // Both counts must be read before the append moves them on.
    const int firstIndex = builder.mIndices.IndexCount();
    const int firstVertex = builder.mVertices.VertexCount();
    AppendGeometry(member, builder, true);

    if (const auto* merged = InterfaceCast<ConsolidationNode>(&member)) {
        // Positions were relative to the earlier mesh. If the builder held 300 indices and 100
        // vertices, a source at index 60 and vertex 20 now lies at 360 and 120.
        for (ConsolidationItem::Source& source : merged->RenderItem().TakeSources()) {
            source.mFirstIndex += firstIndex;
            source.mVertexOffset += firstVertex;
            target.AddSource(std::move(source));
        }
    } else if (auto* candidate = InterfaceCast<CandidateItemNode>(&member)) {
        const SimpleMesh* mesh = candidate->Mesh();
        const auto* atLevel = InterfaceCast<ConsolidationLodRenderItem>(candidate);

        // The offset counts vertices but the size counts bytes: 24 new vertices with a stride of
        // 32 make 768. A candidate without a mesh is still recorded, with a size of 0.
        target.AddSource({{.mFirstIndex = firstIndex,
                           .mIndexCount = mesh && mesh->IndexBuffer() ? mesh->IndexBuffer()->IndexCount() : 0,
                           .mVertexOffset = firstVertex,
                           .mVertexBytes = (builder.mVertices.VertexCount() - firstVertex) * builder.Stride(),
                           .mItemIndex = atLevel ? atLevel->ItemIndex() : -1,
                           .mNode = &candidate->SourceNode(),
                           .mItem = &candidate->Item()},
                          candidate});
    }
}

void BucketMerger::AppendGeometry(ARenderNode& member, MergedMeshBuilder& builder, bool pageOut) {
    SimpleMesh* mesh = MeshOf(member);
    if (!mesh) return;

    // The vertices of an earlier merge are in place already.
    if (const auto* candidate = InterfaceCast<CandidateItemNode>(&member))
        mWorld.AddToConsolidationMesh(*mesh, &candidate->SourceNode(), &candidate->Item(), builder, pageOut);
    else
        mWorld.AddToConsolidationMesh(*mesh, nullptr, nullptr, builder, false);
}

AutoPtr<IRenderGeom> BucketMerger::GenerateLODMesh(Members members, const AutoPtr<SimpleMesh>& mesh) {
    if (!mesh || members.size() < 2) return mesh;

    const vec3d wholeSize = mesh->ModelBox().Size();
    MergedMeshBuilder reduced(*mesh->VertexFormat());
    for (const AutoPtr<ARenderNode>& member : members)
        if (IsLarge(member->WorldBox().Size(), wholeSize)) AppendGeometry(*member, reduced, false);

    // For a mesh of 1000 vertices, 750 or more in the reduced one mean that no coarse level is
    // made.
    if (reduced.mVertices.VertexCount() >= kLargestUsefulShare * mesh->VertexCount()) return mesh;
    // When no member is large, the longest one stands in for all, so that the coarse level is not
    // empty.
    if (reduced.IsEmpty()) AppendGeometry(**std::ranges::max_element(members, {}, LongestSide), reduced, false);

    const auto levels = Make<LODMesh>();
    // The full mesh is entered at the finest level and again at 5, just above the reduced mesh at
    // 4.
    levels->AddMesh(kFinestLOD, mesh);
    levels->AddMesh(kReducedLOD + 1, mesh);
    levels->AddMesh(kReducedLOD, reduced.ConstructMesh(mesh->PrimitiveType()));
    return levels;
}

} // namespace QEL::Graphics
