/*
 * Gathers the render items of matching keys and draws as many as it can through shared instanced
 * meshes. `Add` either files a copy of an item at once or lets its state wait, and `Instance`
 * turns the waiting states into instancing nodes in batches. Bin and occurrence are linked both
 * ways: the bin holds its members, and each member has a share that lists its slot, copies and
 * segments here. Removal works through that share, and leaves the compacting of instance buffers
 * to `UpdateInstancing`.
 */
#include <qel/consolidation/instancing/InstancingBin.h>

#include <qel/consolidation/ItemCopy.h>
#include <qel/consolidation/instancing/InstanceBufferBuilders.h>
#include <qel/consolidation/instancing/LODInstancingWorld.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/InstancedMesh.h>
#include <qel/platform/objects/support/Containers.h>
#include <qel/toolkit/cells/NodeListIterator.h>

#include <algorithm>

namespace QEL::Graphics::Instancing {

namespace {

bool HasFirstItem(const TraversalState& state) {
    return !state.mRenderItems.empty() && state.mRenderItems.front();
}

AutoPtr<GeometryNode> CopyOfFirstItem(const TraversalState& state) {
    auto copy = NodeWithCopyOf(*state.mRenderItems.front(), state);
    copy->SetFlags(NodeFlags::Realized);
    return copy;
}

} // namespace

InstancingBin::InstancingBin(std::unique_ptr<InstancingBinKey> key) : mKey(std::move(key)) {}

InstancingBin::~InstancingBin() {
    Clear();
}

// Members.

std::vector<OccurrenceNode::Share>::iterator InstancingBin::FindShare(OccurrenceNode& occurrence) const {
    return std::ranges::find(occurrence.mShares, this, &OccurrenceNode::Share::bin);
}

OccurrenceNode::Share& InstancingBin::ShareOf(OccurrenceNode& occurrence) {
    if (const auto share = FindShare(occurrence); share != occurrence.mShares.end()) return *share;

    // The slot is the index that the next line fills, so the share must be pushed before the
    // member. The returned reference lasts until the occurrence's list of shares changes.
    occurrence.mShares.push_back({this, mMembers.size(), {}, {}});
    mMembers.emplace_back(&occurrence);
    return occurrence.mShares.back();
}

// The occurrence must be a member, as the share is used without a test.
void InstancingBin::Unlink(OccurrenceNode& occurrence) {
    const auto share = FindShare(occurrence);
    for (const auto& segment : share->segments)
        segment->Invalidate();

    // The last member will fill the gap, so its share learns the new slot first: removing A from
    // A, B, C gives C slot 0. The slot is copied because erasing the share ends the iterator, and
    // the member goes last because that may release the occurrence.
    const std::size_t slot = share->slot;
    FindShare(*mMembers.back())->slot = slot;
    occurrence.mShares.erase(share);
    RemoveUnorderedAt(mMembers, slot);
}

void InstancingBin::Remove(OccurrenceNode& occurrence) {
    const auto share = FindShare(occurrence);
    if (share == occurrence.mShares.end()) return;

    for (ARenderNode* item : share->items)
        RemoveUnordered(mUninstancedItems, item);
    // Waiting items point to the occurrence without holding it, so they must go before the bin
    // gives up its membership.
    std::erase_if(mWaiting, [&](const WaitingItem& waiting) { return waiting.occurrence == &occurrence; });
    if (!share->segments.empty()) mUpToDate = false;
    Unlink(occurrence);
}

void InstancingBin::Clear() {
    // Unlinking from the back spares moving other members. It also matters in the destructor: an
    // occurrence that outlives the bin must not keep a share that points to it.
    mWaiting.clear();
    while (!mMembers.empty())
        Unlink(*mMembers.back());

    mUninstancedItems.clear();
    mInstancingNodes.clear();
}

// Filing.

bool InstancingBin::CanBeInstanced(const ADrawContext& context, const TraversalState& state) {
    if (!mKey) return false;
    // The result is not used, since only the first call makes an attempt; whether the key has an
    // instanced effect is tested below.
    mKey->RealizeInstancedEffectInst();

    const ARenderNode* node = state.RenderNode();
    const EffectInstance* effect = mKey->InstancedEffectInst();
    if (!effect || !HasFirstItem(state) || !node || !node->HasAny(NodeFlags::InstancingCandidate)) return false;

    // A record has room for neither of these.
    if (state.mpLocale || state.mRenderItems.front()->ClippingPlanes()) return false;
    return !effect->IsTransparent(context, state.mOverrideColor ? &*state.mOverrideColor : nullptr);
}

bool InstancingBin::Add(const ADrawContext& context, TraversalStatePtr state, OccurrenceNode& occurrence) {
    if (!state || !HasFirstItem(*state)) return false;

    if (!CanBeInstanced(context, *state)) {
        AddUninstanced(*CopyOfFirstItem(*state), occurrence);
        return false;
    }
    // Membership keeps the occurrence alive while the waiting item refers to it by plain pointer.
    ShareOf(occurrence);
    mWaiting.push_back({std::move(state), &occurrence});
    return true;
}

void InstancingBin::AddWhole(OccurrenceNode& occurrence) {
    AddUninstanced(occurrence, occurrence);
}

void InstancingBin::AddUninstanced(ARenderNode& node, OccurrenceNode& occurrence) {
    mUninstancedItems.emplace_back(&node);
    ShareOf(occurrence).items.push_back(&node);
}

// Instancing.

void InstancingBin::Instance() {
    UpdateInstancing();

    // The list is moved to a local, so the batches refer to storage that stays put and `mWaiting`
    // is already empty for new items. If the limit were 100, 250 items would make nodes of 100,
    // 100 and 50.
    const std::vector<WaitingItem> waiting = std::exchange(mWaiting, {});
    for (std::span rest = waiting; !rest.empty();) {
        const auto count = std::min<std::size_t>(rest.size(), LODInstancingWorld::kMaxInstancingSize);
        ConstructInstancingNode(rest.first(count));
        rest = rest.subspan(count);
    }
}

void InstancingBin::ConstructInstancingNode(std::span<const WaitingItem> items) {
    const auto node = Make<InstancingNode>();
    VertexBufferBuilder records(*mKey->InstancedVertexFormat(), static_cast<int>(items.size()));
    SBox3 box;
    for (const WaitingItem& waiting : items) {
        // An item for which the builder has no record falls back to a copy, and does not widen the
        // box of the instancing node.
        if (AddToInstancingMesh(waiting, records, node->Item()))
            box.IncludeBox(waiting.state->mWorldBox);
        else
            AddUninstanced(*CopyOfFirstItem(*waiting.state), *waiting.occurrence);
    }
    if (records.VertexCount() == 0) return;

    const auto mesh =
        Make<InstancedMesh>(mKey->PrimitiveType(), mKey->VertexBuffer(), mKey->IndexBuffer(), records.ToVertexBuffer());
    node->RenderGeometry(mesh.Get());
    node->EffectInst(mKey->InstancedEffectInst());
    // Each record carries its own world matrix, so the node must not add another transform.
    node->WorldMatrix(SharedMatrix::Identity());
    node->AttachedStyleGraph(mKey->Style());
    node->WorldBox(box);
    mInstancingNodes.push_back(node);
}

bool InstancingBin::AddToInstancingMesh(const WaitingItem& waiting, VertexBufferBuilder& records,
                                        InstancingItem& item) {
    // The segment is added only after its record, so a failure leaves the two lists paired one to
    // one.
    if (!mKey->InstanceBufferBuilder()->ComputeInstanceData(records, AInstanceBufferBuilder::kAppend,
                                                            mKey->InstancedEffectInst(), *waiting.state))
        return false;

    ShareOf(*waiting.occurrence).segments.emplace_back(&item.AddSegment());
    return true;
}

void InstancingBin::UpdateInstancing() {
    if (std::exchange(mUpToDate, true)) return;

    // Runs backward because removal fills the gap with the last node, which has then been visited
    // already.
    for (std::size_t i = mInstancingNodes.size(); i-- > 0;) {
        auto& node = static_cast<InstancingNode&>(*mInstancingNodes[i]);
        node.Update();
        if (!node.RenderGeometry()) RemoveUnorderedAt(mInstancingNodes, i);
    }
}

InstancingNode* InstancingBin::FindInstancingNode(VertexBufferBuilder& records) const {
    for (const auto& entry : mInstancingNodes) {
        auto& node = static_cast<InstancingNode&>(*entry);
        if (!node.HasFreeSpace()) continue;

        const AVertexBuffer& buffer = *node.Item().Mesh()->InstanceBuffer();
        // Nodes of this bin are built with the one format of the key, so the search ends at a
        // mismatch instead of trying the next node.
        if (buffer.VertexFormat() != records.VertexFormat()) return nullptr;

        records.AddVertexBuffer(buffer);
        return &node;
    }
    return nullptr;
}

IteratorPtr InstancingBin::GetIterator() const {
    return MakeIterator<NodeListIterator>(nullptr, mUninstancedItems, mInstancingNodes);
}

} // namespace QEL::Graphics::Instancing
