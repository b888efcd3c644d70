/*
 * Keeps a cell's members and the node that draws them merged in step. Members come and go through
 * `MemberAdded` and `MemberRemoved`, which update both that node and the mapping on the member,
 * whose `mCell` tells which cell is in charge. `GetIterator` splits first and then gives a drawing
 * walk the node. A split discards what was merged, after which small children may hand their
 * members back while `mIsReclaiming` is set.
 */
#include <qel/consolidation/lod/LODConsolidationCell.h>

#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/consolidation/lod/LODConsolidationOption.h>
#include <qel/platform/objects/strings/Format.h>
#include <qel/platform/objects/support/ScopeGuard.h>

#include <algorithm>

namespace QEL::Graphics {

LODConsolidationCell::LODConsolidationCell(LODConsolidatedWorld& world, BSPCell* parent, int level, int capacity)
    : Identified(parent, level, capacity, ESplitStrategy::Boundaries), mWorld(world) {
    SplitThresholdMultiplier(CapacityFactor(world.Count()));
}

LODConsolidationCell::~LODConsolidationCell() {
    RemoveAllMembers();
}

// All divisions are of integers: a `fullCell` of 100, a divisor of 2 and 1000 nodes give (10 + 1)
// / 2 + 1 = 6. Both `std::max` calls keep a setting of zero from dividing.
int LODConsolidationCell::CapacityFactor(int worldCount) {
    constexpr int kLargestFactor = 255;
    const int fullCell = std::max(1, static_cast<int>(msMedianSplitMinCellCapacity));
    const int divisor = std::max(1, LODConsolidationOption::Instance().mCellCapacityDivisor);

    return std::min(kLargestFactor, (worldCount / fullCell + 1) / divisor + 1);
}

// The strategy is dropped, as the constructor passes `Boundaries` itself. Children must be of this
// class, because `MemberRemoved` casts `Parent()` to it.
AutoPtr<BSPCell> LODConsolidationCell::CreateBSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy) {
    return Make<LODConsolidationCell>(mWorld, parent, level, capacity);
}

IteratorPtr LODConsolidationCell::GetIterator(ESceneFilter filter) {
    if (filter == ESceneFilter::Selection) return BSPCell::GetIterator(filter);

    // Must precede the reading of `mConsolidationNode`, which reclaiming may create during the
    // split.
    SplitCell();
    return MakeIterator<LODCellIterator>(*this, mConsolidationNode.Get());
}

void LODConsolidationCell::MemberAdded(ARenderNode* member) {
    ConsolidationMapping& mapping = ConsolidationMapping::FindOrAdd(*member, mWorld);
    // A member taken over from another cell still sits in that cell's bins or among its new
    // members, and must leave them before `mCell` changes.
    if (mapping.mCell) mapping.mCell->mConsolidationNode->RemoveNode(*member);
    mapping.mCell = this;
    mapping.mIsFiled = false;

    if (!mConsolidationNode) mConsolidationNode = Make<LODConsolidationNode>(*this);
    mConsolidationNode->AddNode(*member);
}

void LODConsolidationCell::MemberRemoved(ARenderNode* member) {
    const ConsolidationMapping* mapping = ConsolidationMapping::GetFromNode(member, &mWorld);
    // When another cell has already taken the member over, the mapping is that cell's and stays.
    if (!mapping || mapping->mCell != this) return;

    // On its way to the parent the member keeps its mapping: splits happen in walks, whose other threads may be
    // reading the member's attachments.
    if (Parent() && static_cast<const LODConsolidationCell*>(Parent())->mIsReclaiming) return;

    mConsolidationNode->RemoveNode(*member);
    ConsolidationMapping::RemoveFromNode(*member, mWorld);
}

void LODConsolidationCell::RemoveAllMembers() {
    // Comes first because it resets the mappings of the members, which the next steps take away.
    if (mConsolidationNode) mConsolidationNode->ClearAllLODs();

    for (const AutoPtr<ARenderNode>& member : Members())
        ConsolidationMapping::RemoveFromNode(*member, mWorld);
    BSPCell::RemoveAllMembers();
}

void LODConsolidationCell::PreSplit() {
    if (mConsolidationNode) mConsolidationNode->ClearAllLODs();
}

void LODConsolidationCell::PostSplit() {
    // The children look at this flag in `MemberRemoved`, so it must be set for the whole of the
    // reclaiming, and only for that.
    const ScopedValue reclaiming(mIsReclaiming, true);
    ReclaimSmallChildren();
}

void LODConsolidationCell::DumpImp() {
    if (!mConsolidationNode) return;

    // A run fills the bins on another thread, so they may be read only once it has ended.
    mWorld.WaitForBackgroundRuns();
    for (int lod = 0; lod < kFinestLOD; ++lod) {
        if (!mConsolidationNode->HasLOD(lod)) continue;

        const ConsolidationBins& bins = mConsolidationNode->Bins(lod);
        DumpLine(Level(), FormatA("LOD Level %d, bin count = %d", lod + 1, int(bins.size())));
        DumpBins(bins);
    }
}

void LODConsolidationCell::DumpBins(const ConsolidationBins& bins) const {
    for (int i = 0; i < std::ssize(bins); ++i) {
        const auto nodes = bins[i]->ConsolidationNodes();
        DumpLine(Level() + 1, FormatA("Bin #%d, consolidation node count = %d, unconsolidated items count = %d.", i,
                                      int(nodes.size()), int(bins[i]->UnconsolidatedItems().size())));

        for (int n = 0; n < std::ssize(nodes); ++n)
            DumpLine(Level() + 2, FormatA("ConsolidatedNode #%d, vertexCount = %d.", n, nodes[n]->PrimitiveCount()));
    }
}

} // namespace QEL::Graphics
