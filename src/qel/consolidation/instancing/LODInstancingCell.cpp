/*
 * Keeps a cell's instancing node in step with the cell's members. The node is made with the first
 * member; each arrival is passed on to it and told its owning cell, and each departure is taken
 * out of the bins. When the members go all at once, or are about to be split among children, the
 * bins of all levels are dropped together instead. Any walk but a raw one then meets the
 * instancing node in place of the members.
 */
#include <qel/consolidation/instancing/LODInstancingCell.h>

#include <qel/consolidation/instancing/LODInstancingNode.h>
#include <qel/platform/objects/strings/Format.h>

namespace QEL::Graphics::Instancing {

namespace {

constexpr int kSplitThresholdMultiplier = 16;

OccurrenceNode& AsOccurrence(ARenderNode* member) {
    return static_cast<OccurrenceNode&>(*member);
}

} // namespace

LODInstancingCell::LODInstancingCell(LODInstancingWorld& world, BSPCell* parent, int level, int capacity)
    : Identified(parent, level, capacity, ESplitStrategy::Boundaries), mWorld(world) {
    SplitThresholdMultiplier(kSplitThresholdMultiplier);
}

LODInstancingCell::~LODInstancingCell() {
    RemoveAllMembers();
}

// The strategy asked for is ignored, since the constructor gives every cell `Boundaries`.
AutoPtr<BSPCell> LODInstancingCell::CreateBSPCell(BSPCell* parent, int level, int capacity, ESplitStrategy) {
    return Make<LODInstancingCell>(mWorld, parent, level, capacity);
}

IteratorPtr LODInstancingCell::GetIterator(ESceneFilter filter) {
    if (filter == ESceneFilter::Raw) return BSPCell::GetIterator(filter);

    // Has to come before the iterator is made: a split clears the node's bins through `PreSplit`,
    // and nothing may be walking them then.
    SplitCell();
    return MakeIterator<LODCellIterator>(*this, mInstancingNode.Get());
}

void LODInstancingCell::MemberAdded(ARenderNode* node) {
    if (!mInstancingNode) mInstancingNode = Make<LODInstancingNode>(*this);

    AsOccurrence(node).OwningCell(this);
    mInstancingNode->AddNode(AsOccurrence(node));
}

void LODInstancingCell::MemberRemoved(ARenderNode* node) {
    OccurrenceNode& occurrence = AsOccurrence(node);
    mInstancingNode->RemoveNode(occurrence);
    // Another cell may already have entered itself through its own `MemberAdded`, and that entry
    // must stand.
    if (occurrence.OwningCell() == this) occurrence.OwningCell(nullptr);
}

void LODInstancingCell::RemoveAllMembers() {
    // Done before the base call, while `Members()` still lists them.
    for (const auto& member : Members())
        AsOccurrence(member.Get()).OwningCell(nullptr);

    BSPCell::RemoveAllMembers();
    if (mInstancingNode) mInstancingNode->ClearAllLODs();
}

void LODInstancingCell::PreSplit() {
    if (mInstancingNode) mInstancingNode->ClearAllLODs();
}

/// Counts the levels from 1, and leaves out the finest.
void LODInstancingCell::DumpImp() {
    for (int level = 0; mInstancingNode && level < kFinestLOD; ++level)
        if (mInstancingNode->HasLOD(level)) DumpLevel(level);
}

void LODInstancingCell::DumpLevel(int level) const {
    const InstancingBins& bins = mInstancingNode->Bins(level);
    DumpLine(Level(), FormatA("LOD Level %d, bin count = %d", level + 1, int(bins.size())));

    for (int binNumber = 0; const auto& bin : bins) {
        DumpLine(Level() + 1, FormatA("Bin #%d, instancing node count = %d, uninstanced items count = %d.", binNumber++,
                                      int(bin->InstancingNodes().size()), int(bin->UninstancedItems().size())));

        for (int nodeNumber = 0; const auto& node : bin->InstancingNodes()) {
            // The type is qualified because the cell's own `InstancingNode()` hides its name here.
            const int records = static_cast<const Instancing::InstancingNode&>(*node).InstanceCount();
            DumpLine(Level() + 2, FormatA("InstancingNode #%d, vertexCount = %d.", nodeNumber++, records));
        }
    }
}

} // namespace QEL::Graphics::Instancing
