/*
 * Groups candidates with matching keys, each group in a tree of its own. Whatever enters or leaves
 * a tree marks its bucket dirty, and `MergeDirty` splits and merges just the marked ones.
 */
#include <qel/consolidation/buckets/ConsolidationBucket.h>

#include <qel/consolidation/RawScene.h>

namespace QEL::Graphics {

namespace {

void ReleaseSources(const BSPCell& cell) {
    for (const AutoPtr<ARenderNode>& member : cell.Members())
        if (const auto* merged = InterfaceCast<ConsolidationNode>(member.Get())) merged->RenderItem().TakeSources();

    for (int child = 0; !cell.IsLeaf() && child < cell.ChildCount(); ++child)
        ReleaseSources(*cell.Child(child));
}

} // namespace

ConsolidationBucket::ConsolidationBucket(BucketKeyPtr key, ESplitStrategy strategy)
    : mKey(std::move(key)),
      mCell(Make<BSPCell>(strategy)),
      mNode(MakeSceneNode(mCell, NodeFlags::MadeByConsolidation)) {}

// A merged item refers to its bucket without holding it, and `RemoveSource` writes to that bucket.
// With the links cut here, no candidate can reach the item afterwards.
ConsolidationBucket::~ConsolidationBucket() {
    ReleaseSources(*mCell);
}

void ConsolidationBucket::Add(CandidateItemNode& candidate) {
    candidate.mBucket = this;
    mKey->Admit(candidate.Item());
    mCell->AddMember(&candidate);
    mDirty = true;
}

void ConsolidationBucket::Remove(CandidateItemNode& candidate) {
    candidate.mBucket = nullptr;
    if (!mCell->RemoveFromTree(&candidate)) mCell->RemoveFromAnyCell(candidate);
    mDirty = true;
}

ConsolidationBucket& ConsolidationBuckets::FindOrAdd(BucketKeyPtr key) {
    // Taken before the key is moved away. Keys that share a hash but do not match get a bucket
    // each, so the hash alone does not decide.
    const std::uint64_t hash = key->HashCode();
    for (auto [entry, end] = mByHash.equal_range(hash); entry != end; ++entry)
        if (entry->second->Key().MatchKey(*key)) return *entry->second;

    mBuckets.push_back(std::make_unique<ConsolidationBucket>(std::move(key), mStrategy));
    mByHash.emplace(hash, mBuckets.back().get());
    return *mBuckets.back();
}

void ConsolidationBuckets::Clear() {
    mByHash.clear();
    mBuckets.clear();
}

void ConsolidationBuckets::MergeDirty(FunctionRef<bool(ConsolidationBucket&)> merge) {
    for (std::unique_ptr<ConsolidationBucket>& bucket : mBuckets) {
        if (!bucket->IsDirty()) continue;

        // Cleared before the merge, so that a mark set during it lasts until the next round.
        bucket->IsDirty(false);
        bucket->Cell().SplitCell();
        if (!merge(*bucket)) continue;

        // The index entry is found by address and so goes before the reset. The empty slot stays
        // until the loop is over, since erasing it here would upset the iteration.
        std::erase_if(mByHash, [&](const auto& entry) { return entry.second == bucket.get(); });
        bucket.reset();
    }
    std::erase(mBuckets, nullptr);
}

} // namespace QEL::Graphics
