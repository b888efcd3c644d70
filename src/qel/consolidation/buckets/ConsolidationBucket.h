#pragma once

#include <qel/consolidation/buckets/ConsolidationNode.h>
#include <qel/platform/objects/support/FunctionRef.h>
#include <qel/toolkit/cells/BSPCell.h>
#include <qel/toolkit/nodes/FilterNode.h>

#include <unordered_map>

namespace QEL::Graphics {

/// The render items whose keys match, in a tree of their own: first as candidates, then as merged nodes.
class ConsolidationBucket : public NetObjectCountImpl<ConsolidationBucket> {
public:
    ConsolidationBucket(BucketKeyPtr key, ESplitStrategy strategy);
    /// Releases the sources, also of a merged item that a draw context still holds.
    ~ConsolidationBucket();

    BaseBucketKey& Key() const { return *mKey; }
    BSPCell& Cell() const { return *mCell; }
    /// The node under which a walk meets the tree.
    FilterNode& Node() const { return *mNode; }

    /// Whether members came or went since the last merge.
    bool IsDirty() const { return mDirty; }
    void IsDirty(bool dirty) { mDirty = dirty; }

    void Add(CandidateItemNode& candidate);
    /// For a candidate that is not merged.
    void Remove(CandidateItemNode& candidate);

private:
    BucketKeyPtr mKey;
    AutoPtr<BSPCell> mCell;
    AutoPtr<FilterNode> mNode;
    bool mDirty = true;
};

/// Buckets by key.
class ConsolidationBuckets {
public:
    /// The trees of its buckets are split by `strategy`.
    explicit ConsolidationBuckets(ESplitStrategy strategy) : mStrategy(strategy) {}

    /// In the order made, so that frames do not depend on addresses.
    std::span<const std::unique_ptr<ConsolidationBucket>> All() const { return mBuckets; }

    ConsolidationBucket& FindOrAdd(BucketKeyPtr key);
    void Clear();

    /// Splits the tree of each dirty bucket and hands the bucket to `merge`, which answers whether it is empty and can
    /// go.
    void MergeDirty(FunctionRef<bool(ConsolidationBucket&)> merge);

private:
    ESplitStrategy mStrategy;
    std::vector<std::unique_ptr<ConsolidationBucket>> mBuckets;
    std::unordered_multimap<std::uint64_t, ConsolidationBucket*> mByHash;
};

} // namespace QEL::Graphics
