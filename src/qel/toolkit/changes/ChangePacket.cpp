/*
 * Gathers the changes requested for one node, merges later packets into them, and applies the
 * result to the node in one go. The flags say which changes are wanted and the stored values say
 * what they are, so a value without its flag has no effect, and a null value with its flag is
 * still a change. Merging settles additions and removals first, because a pending removal decides
 * where the other flags go. Applying then reads the merged flags and values; additions and
 * removals are only reconciled here, not carried out.
 */
#include <qel/toolkit/changes/ChangePacket.h>

#include <qel/nodes/billboard/Billboard.h>
#include <qel/platform/devices/lighting/GraphicScheme.h>
#include <qel/platform/objects/math/XPlaneSet.h>
#include <qel/platform/objects/memory/BlockShelf.h>
#include <qel/stylization/graph/StyleGraph.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/nodes/ARenderNode.h>

#include <array>
#include <utility>

namespace QEL::Graphics {

namespace {

/// Two opposite requests for one node flag.
struct Switch {
    NodeFlags flag;
    /// Wins when a packet carries both.
    ChangeFlags dominant;
    ChangeFlags recessive;
    // False where the node flag is a negative: `MakeSelectable` is dominant and clears
    // `NotSelectable`.
    bool dominantSets;
};

constexpr Switch kSwitches[] = {
    {NodeFlags::HostMark, ChangeFlags::SetHostMark, ChangeFlags::ClearHostMark, true},
    {NodeFlags::Hidden, ChangeFlags::Hide, ChangeFlags::Show, true},
    {NodeFlags::NotSelectable, ChangeFlags::MakeSelectable, ChangeFlags::MakeUnselectable, false},
    {NodeFlags::CastsNoShadow, ChangeFlags::CastShadowOn, ChangeFlags::CastShadowOff, false},
    {NodeFlags::ReceivesNoShadows, ChangeFlags::ReceiveShadowsOn, ChangeFlags::ReceiveShadowsOff, false},
};

/// Every request of a switch: a packet that makes none, as a move, passes them by.
constexpr ChangeFlags kSwitchRequests = [] {
    ChangeFlags all = ChangeFlags::None;
    for (const Switch& request : kSwitches)
        all |= request.dominant | request.recessive;
    return all;
}();

/// The pairs in which a later request replaces an earlier one. Those of shadows are not among them.
constexpr ChangeFlags kReplacedPairs[] = {
    ChangeFlags::Hide | ChangeFlags::Show,
    ChangeFlags::SetHostMark | ChangeFlags::ClearHostMark,
    ChangeFlags::MakeSelectable | ChangeFlags::MakeUnselectable,
    ChangeFlags::HostSwitchOn | ChangeFlags::HostSwitchOff,
};

} // namespace

ChangePacket::ChangePacket(ARenderNode& node) : mNode(&node) {}

void* ChangePacket::operator new(std::size_t size) {
    return BlockShelf::Take(size);
}

void ChangePacket::operator delete(void* block, std::size_t size) noexcept {
    // The block goes back with its size to the shelf that it was taken from, so the two operators
    // have to change together.
    BlockShelf::Give(block, size);
}

ChangePacket::~ChangePacket() = default;

void ChangePacket::NewMatrix(SharedMatrix* matrix) {
    mMatrix = matrix;
    // At most one kind of matrix is kept. `UpdateMatrix` looks at the precise one first, so one
    // left over from before would hide this newer matrix.
    mPreciseMatrix.reset();
}

void ChangePacket::NewDoubleMatrix(const mat4d& matrix, ALocaleStrategy* strategy) {
    mPreciseMatrix = std::make_unique<PreciseMatrix>(PreciseMatrix{matrix, strategy});
    mMatrix.Reset();
}

// The fragment names the only part of the graph that changed; null makes `UpdateStyleGraph` drop
// all stylized data.
void ChangePacket::NewStyleGraph(StyleGraph* graph, StyleFragment* changedFragment) {
    mStyleGraph = graph;
    mStyleFragment = changedFragment;
}

void ChangePacket::NewClippingPlanes(XPlaneSet<float>* planes) {
    mClippingPlanes = planes;
}

void ChangePacket::NewGraphicScheme(GraphicScheme* scheme) {
    mGraphicScheme = scheme;
}

void ChangePacket::NewBillboard(Billboard* billboard) {
    mBillboard = billboard;
}

void ChangePacket::ReferenceNode(ARenderNode* node) {
    mReferenceNode = node;
}

bool ChangePacket::UpdateNode() {
    // The result tells whether a shared matrix was applied or measured anew. A precise matrix
    // reaches the node as well, but answers false.
    const bool moved = HasAny(ChangeFlags::Matrix) && UpdateMatrix();

    if (HasAny(ChangeFlags::GraphicScheme)) mNode->LocalGraphicScheme(mGraphicScheme.Get());
    UpdateSwitches();
    if (HasAny(ChangeFlags::StyleGraph)) UpdateStyleGraph();
    if (HasAny(ChangeFlags::ClippingPlanes)) mNode->ClippingPlanes(mClippingPlanes.Get());
    if (HasAny(ChangeFlags::Billboard)) mNode->AttachedBillboard(mBillboard.Get());
    return moved;
}

bool ChangePacket::UpdateMatrix() {
    if (mPreciseMatrix) {
        mNode->WorldMatrix(mPreciseMatrix->matrix, mPreciseMatrix->strategy);
        return false;
    }
    // Only a node without a locale takes the shortcuts below; one with a locale is given its
    // matrix even if the values are equal.
    if (!mNode->Locale()) {
        const SharedMatrix* const held = mNode->WorldMatrix();
        if (mMatrix == held) {
            if (!held) return false;
            // Its maker may have written into it: the node holds the new values, but its box was measured with the
            // old ones. The node itself takes its own matrix as no change.
            mNode->ClearFlags(NodeFlags::WorldBoxValid);
            return true;
        }
        // A matrix of the same values leaves the node where it is.
        if (mMatrix && held && mNode->WorldMatrixWithoutOriginIs(mMatrix->Values())) return false;
    }
    mNode->WorldMatrix(mMatrix.Get(), true);
    return true;
}

void ChangePacket::UpdateSwitches() {
    if (!HasAny(kSwitchRequests)) return;
    for (const Switch& request : kSwitches) {
        // The dominant request is tested first and the other then ignored: with both
        // `CastShadowOn` and `CastShadowOff`, `CastsNoShadow` is cleared.
        if (HasAny(request.dominant))
            mNode->SetFlags(request.flag, request.dominantSets);
        else if (HasAny(request.recessive))
            mNode->SetFlags(request.flag, !request.dominantSets);
    }
}

void ChangePacket::UpdateStyleGraph() {
    // The cache comes before the new graph is attached, since the full invalidation is handed the
    // graph that the node still has.
    if (AttributeLODList* cache = mNode->AttributeList()) {
        if (mStyleFragment)
            cache->InvalidateStyleFragment(mStyleFragment.Get());
        else
            cache->InvalidateAllStylizedData(mNode->AttachedStyleGraph());
    }
    mNode->AttachedStyleGraph(mStyleGraph.Get());
}

void ChangePacket::MergeChanges(const IChangePacket& laterPacket) {
    const auto* later = InterfaceCast<ChangePacket>(&laterPacket);
    // A packet of another class is passed over, and this one stays as it was.
    if (!later) return;

    // This has to come first, as it may set or cancel the removal that is tested next.
    const ChangeFlags taken = MergeMembership(later->Flags());
    // While the packet removes, the changes wait apart: they go with the removal, or come back when a later addition
    // cancels it, since the node then never leaves.
    if (HasAny(ChangeFlags::Remove))
        mWhileRemoved = Replaced(mWhileRemoved, taken);
    else
        Take(taken);
    MergeValues(*later);
}

ChangeFlags ChangePacket::Replaced(ChangeFlags earlier, ChangeFlags later) {
    // Either request of a pair clears both earlier bits: `Hide | Matrix` followed by `Show` gives
    // `Matrix | Show`. Shadow requests are in no pair, so "on" and "off" can both remain, and
    // `UpdateSwitches` chooses.
    for (const ChangeFlags pair : kReplacedPairs)
        if (Objects::HasAny(later, pair)) earlier &= ~pair;
    return earlier | later;
}

void ChangePacket::Take(ChangeFlags later) {
    Flags(Replaced(Flags(), later));
}

ChangeFlags ChangePacket::MergeMembership(ChangeFlags later) {
    if (Objects::HasAny(later, ChangeFlags::Add)) {
        if (HasAny(ChangeFlags::Remove)) {
            ClearFlags(ChangeFlags::Remove);
            // The node stays after all, so the waiting changes join those from before the removal:
            // `Matrix`, `Remove`, `Hide`, `Add` ends as `Matrix | Hide`. The store is emptied for
            // a possible next removal.
            Take(std::exchange(mWhileRemoved, ChangeFlags::None));
        } else
            SetFlags(ChangeFlags::Add);
    }
    // Tested after the addition, so a later packet that carries both counts as an addition and
    // then a removal. A removal that was pending before is then pending again.
    if (Objects::HasAny(later, ChangeFlags::Remove)) {
        if (HasAny(ChangeFlags::Add))
            Flags(ChangeFlags::None);
        else
            SetFlags(ChangeFlags::Remove);
    }
    // Both bits are settled by now; passing them on would let `Take` bring back a request that was
    // just cancelled.
    return later & ~(ChangeFlags::Add | ChangeFlags::Remove);
}

void ChangePacket::MergeValues(const ChangePacket& later) {
    if (later.HasAny(ChangeFlags::Matrix)) {
        // Going through the setters discards the other kind of matrix. The precise one is copied,
        // so this packet does not depend on the later one.
        if (later.mPreciseMatrix)
            NewDoubleMatrix(later.mPreciseMatrix->matrix, later.mPreciseMatrix->strategy);
        else
            NewMatrix(later.mMatrix.Get());
    }
    if (later.HasAny(ChangeFlags::StyleGraph)) {
        mStyleGraph = later.mStyleGraph;
        // Kept only if both packets name the same fragment. With two different ones, null makes
        // the update invalidate everything, which covers both.
        if (mStyleFragment != later.mStyleFragment) mStyleFragment.Reset();
    }
    // The flag decides and not the pointer, so null planes replace earlier ones too; the same
    // holds for the scheme and the billboard.
    if (later.HasAny(ChangeFlags::ClippingPlanes)) mClippingPlanes = later.mClippingPlanes;
    if (later.HasAny(ChangeFlags::GraphicScheme)) mGraphicScheme = later.mGraphicScheme;
    if (later.HasAny(ChangeFlags::Billboard)) mBillboard = later.mBillboard;
}

} // namespace QEL::Graphics
