/*
 * Merges nodes with levels of detail in two steps. `RawLODNode` files the items of the first level
 * at which its source is walked. Once these are merged, `ConsolidationLodNode` adds finer levels
 * to its mesh as they are drawn, by realizing the sources again and looking up their items by
 * position in the cache.
 */
#include <qel/consolidation/buckets/ConsolidationLodNode.h>

#include <qel/consolidation/buckets/ConsolidatedWorld.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/LODMesh.h>
#include <qel/toolkit/cache/AttributeLODList.h>

namespace QEL::Graphics {

namespace {

CacheContainer ItemsAt(const ARenderNode& node, int lod) {
    AttributeLODList* cache = node.AttributeList();
    if (!cache) return {};
    return cache->GetCacheContainer(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), lod);
}

} // namespace

void RawLODNode::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    ARenderNode& source = SourceNode();
    source.RealizeNode(context, state, extra);

    // The source is realized on each call, but its items are filed on the first one alone; a
    // second filing would double them.
    if (std::exchange(mRealized, true)) return;
    if (source.ClippingPlanes()) return mWorld.AddNonConsolidated(source);

    const int lod = state.mActiveLOD;
    const vec4f* overrideColor = state.mOverrideColor ? &*state.mOverrideColor : nullptr;
    const CacheContainer items = ItemsAt(source, lod);

    for (int i = 0; i < items.Count(); ++i) {
        auto* item = InterfaceCast<IRenderItem>(items[i]);
        if (!item) continue;

        const EffectInstance* effect = item->EffectInst();
        const SimpleMesh* mesh = SimpleMeshOf(item->RenderGeometry(), lod);
        const bool isOpaque = effect && !effect->IsTransparent(context, overrideColor);
        const bool fits =
            mesh && IsMergeable(mesh->PrimitiveType()) && mesh->PrimitiveCount() < mWorld.PrimitiveLimit();
        // One unfit item sends the whole source to the unmerged scene, which also withdraws the
        // items filed before it. With a limit of 1000 primitives, a mesh of 999 fits and one of
        // 1000 does not. An opaque item without geometry is just skipped.
        if (!isOpaque || (item->RenderGeometry() && !fits)) return mWorld.AddNonConsolidated(source);

        // `i` also counts the entries skipped above, because it has to match the position in the
        // cache.
        if (fits) mWorld.AddToConsolidation(Make<ConsolidationLodRenderItem>(*item, source, lod, i), state, true);
    }
}

void ConsolidationLodNode::AddSourceStats(int lod, int vertexCount) {
    mStats.push_back({lod, vertexCount});
    mMaxLod = std::max(mMaxLod, lod);
}

void ConsolidationLodNode::AddLevel(int lod, AutoPtr<SimpleMesh> mesh) {
    // A copy, since a state that was held back may still draw the present levels.
    const auto* present = InterfaceCast<LODMesh>(RenderItem().RenderGeometry());
    const auto levels = present ? present->Clone() : Make<LODMesh>();

    levels->AddMesh(lod, std::move(mesh));
    RenderGeometry(levels.Get());
}

void ConsolidationLodNode::RealizeNode(ADrawContext& context, TraversalState& state, IteratorPtr& extra) {
    // With a finest level of 2, drawing at 1 or 2 adds nothing and drawing at 3 merges again. The
    // initial -1 lets level 0 through.
    if (state.mActiveLOD > mMaxLod) AppendLODConsolidation(context, state, extra);
}

void ConsolidationLodNode::AppendLODConsolidation(ADrawContext& context, const TraversalState& state,
                                                  IteratorPtr& extra) {
    const int lod = state.mActiveLOD;
    MergedMeshBuilder builder(*Key().mVertexFormat);

    for (const ConsolidationSource& source : RenderItem().Sources()) {
        // The source was removed, and its emptied record remains in the list.
        if (!source.mNode) continue;

        source.mNode->RealizeNode(context, *state.Clone(), extra);
        const CacheContainer items = ItemsAt(*source.mNode, lod);
        if (!items.HoldsObjects()) return;

        // This relies on the source caching its items in the same order at every level.
        const auto* item = InterfaceCast<IRenderItem>(items[source.mItemIndex]);
        SimpleMesh* mesh = item ? SimpleMeshOf(item->RenderGeometry(), lod) : nullptr;
        if (!mesh) continue;

        AddSourceStats(lod, mesh->VertexCount());
        builder.Append(*mesh, PlacementOf(source.mNode.Get(), item).Get(), true);
    }

    if (!builder.IsEmpty()) AddLevel(lod, builder.ConstructMesh(Key().mPrimitiveType));
}

} // namespace QEL::Graphics
