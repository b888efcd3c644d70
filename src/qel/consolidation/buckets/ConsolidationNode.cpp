/*
 * Links candidates, their render items and the merged item that draws them, so that one source can
 * be taken out later. `AddSource` sets the links, while `RemoveSource` and `TakeSources` cut them.
 * The node passes its item to the attribute cache and must do so again whenever item or geometry
 * changes.
 */
#include <qel/consolidation/buckets/ConsolidationNode.h>

#include <qel/consolidation/buckets/ConsolidationBucket.h>
#include <qel/platform/objects/math/SharedMatrix.h>
#include <qel/toolkit/cache/AttributeLODList.h>

#include <algorithm>

namespace QEL::Graphics {

CandidateItemNode::CandidateItemNode(IRenderItem& item, ARenderNode& source) : Identified(source), mItem(&item) {
    SetFlags(NodeFlags::MadeByConsolidation);
}

int CandidateItemNode::VertexCountOfLOD(int) const {
    return mItem->RenderGeometry() ? mItem->RenderGeometry()->VertexCount() : 0;
}

void CandidateItemNode::Withdraw() {
    // The merged case is tested first because `mBucket` stays set after merging. The node is
    // passed along since several nodes may share one render item. A candidate that was not filed
    // is left alone.
    if (mMergedInto)
        mMergedInto->RemoveSource(mItem.Get(), &SourceNode());
    else if (mBucket)
        mBucket->Remove(*this);
}

ConsolidationItem::~ConsolidationItem() {
    TakeSources();
}

void ConsolidationItem::AddSource(Source source) {
    source.mItem->ConsolidatedGeom(this);
    source.mCandidate->mMergedInto = this;
    mSources.push_back(std::move(source));
}

void ConsolidationItem::Unlink(const Source& source) {
    // With a shared render item, a later `AddSource` elsewhere may have redirected this link,
    // which must then stay.
    if (source.mItem->ConsolidatedGeom() == this) source.mItem->ConsolidatedGeom(nullptr);
    source.mCandidate->mMergedInto = nullptr;
}

bool ConsolidationItem::RemoveSource(const IRenderItem* item, const ARenderNode* node) {
    const auto source = std::ranges::find_if(
        mSources, [&](const Source& each) { return each.mItem == item && (!node || each.mNode == node); });
    // Emptied records hold a null item, so a search for null could match one of them; hence the
    // test of `item`.
    if (!item || source == mSources.end()) return false;

    // The links are cut before the references that lead to them are dropped. The record itself
    // stays in place.
    Unlink(*source);
    source->mCandidate->mBucket = nullptr;
    source->mCandidate.Reset();
    source->mItem.Reset();
    source->mNode.Reset();

    // The first mark says that the mesh holds stale geometry, the second has the bucket merged
    // again.
    mDirty = true;
    mBucket.IsDirty(true);
    return true;
}

std::vector<ConsolidationItem::Source> ConsolidationItem::TakeSources() {
    // Emptied records go first, as `Unlink` follows their pointers.
    std::erase_if(mSources, [](const Source& source) { return !source.mItem; });
    for (const Source& source : mSources)
        Unlink(source);
    return std::exchange(mSources, {});
}

ConsolidationNode::ConsolidationNode(ConsolidationBucket& bucket)
    : mItem(Make<ConsolidationItem>(bucket)), mKey(bucket.Key()) {
    // The cache must exist before `CacheItem` uses it.
    CreateAttributeCache();
    CacheItem();
    mKey.Dress(*this, *mItem);
}

void* ConsolidationNode::GetInterface(const UString* id) {
    void* own = Identified::GetInterface(id);
    return own ? own : mKey.GetInterface(id);
}

void ConsolidationNode::CacheItem() {
    AttributeLODList& cache = *AttributeList();
    // The old entry is dropped before the item is cached again, and the box is marked stale
    // because it derives from the geometry.
    cache.InvalidateInputData(AttributeLODList::BaseDataID(), nullptr);
    cache.AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), mItem.Get(), kFinestLOD);
    ClearFlags(NodeFlags::WorldBoxValid);
}

void ConsolidationNode::RenderItem(ConsolidationItem& item) {
    if (mItem == &item) return;

    mItem = &item;
    CacheItem();
}

void ConsolidationNode::RenderGeometry(IRenderGeom* geometry) {
    if (geometry != mItem->RenderGeometry()) {
        mItem->RenderGeometry(geometry);
        CacheItem();
    }
    SetFlags(NodeFlags::GeometryRealized);
}

SBox3 ConsolidationNode::WorldBox() {
    if (!HasAny(NodeFlags::WorldBoxValid)) {
        const IRenderGeom* geometry = mItem->RenderGeometry();
        PublishWorldBox(mWorldBox, PlaceBox(geometry ? geometry->ModelBox() : SBox3(), WorldMatrix(), Locale()));
    }
    return mWorldBox;
}

void ConsolidationNode::WorldMatrix(SharedMatrix* matrix, bool) {
    if (matrix == WorldMatrix()) return;

    mItem->WorldMatrix(matrix);
    Locale(mKey.mLocale);
    ClearFlags(NodeFlags::WorldBoxValid);
}

void ConsolidationNode::WorldMatrix(const mat4d& world, ALocaleStrategy* strategy) {
    mItem->WorldMatrix(LocalizeWorldMatrix(world, strategy).Get());
}

} // namespace QEL::Graphics
