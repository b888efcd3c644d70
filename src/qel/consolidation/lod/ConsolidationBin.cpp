/*
 * Sorts render items that share a key into two groups: those that can be merged wait in a queue,
 * and the rest are drawn at once through nodes of their own. Consolidate empties the queue into
 * merged nodes, filling one builder per open node and giving the node its new mesh when the
 * builder is full or the queue ends. Remove takes a member out of the queue and the unmerged list
 * directly but only blanks its records in the merged nodes, whose indices UpdateConsolidation then
 * rebuilds. Bin and mapping point at each other with plain pointers, so both sides have to be
 * undone together.
 */
#include <qel/consolidation/lod/ConsolidationBin.h>

#include <qel/consolidation/ItemCopy.h>
#include <qel/consolidation/lod/LODConsolidatedWorld.h>
#include <qel/consolidation/lod/LODConsolidationOption.h>
#include <qel/platform/devices/buffers/Primitives.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/objects/math/ALocale.h>
#include <qel/platform/objects/support/Containers.h>

#include <algorithm>
#include <ranges>

namespace QEL::Graphics {

namespace {

/// A node that draws the item as the walk of `state` would.
AutoPtr<GeometryNode> UnmergedCopy(const TraversalState& state, IRenderItem& item) {
    // The state's scheme and priority come first as defaults, so that values set on the source
    // node itself can replace them below.
    auto copy = NodeWithCopyOf(item, state);
    copy->LocalGraphicScheme(state.LocalGraphicScheme());
    copy->Priority(state.mPriority);
    copy->SetFlags(NodeFlags::MadeByConsolidation);

    if (const ARenderNode* source = state.RenderNode()) {
        if (source->LocalGraphicScheme()) copy->LocalGraphicScheme(source->LocalGraphicScheme());
        if (source->HasAny(NodeFlags::HasPriority)) copy->Priority(source->Priority());
        copy->AttachedStyleGraph(source->AttachedStyleGraph());
        copy->SetFlags(source->Flags() & (NodeFlags::CastsNoShadow | NodeFlags::ReceivesNoShadows));
    }
    return copy;
}

} // namespace

ConsolidationBin::~ConsolidationBin() {
    Clear();
}

ARenderNode* ConsolidationBin::NodeAt(std::size_t position) const {
    if (position < mUnconsolidatedItems.size()) return mUnconsolidatedItems[position].Get();

    // With 3 unmerged and 2 merged nodes, position 4 is merged node 1, and position 5 gives null.
    const std::size_t merged = position - mUnconsolidatedItems.size();
    return merged < mConsolidationNodes.size() ? mConsolidationNodes[merged].Get() : nullptr;
}

// Filing.

bool ConsolidationBin::CanBeConsolidated(const ADrawContext& context, const TraversalState& state,
                                         const IRenderItem& item) {
    const ARenderNode* node = state.RenderNode();
    if (!node || node->HasAny(NodeFlags::NoConsolidation)) return false;

    const EffectInstance* effect = item.EffectInst();
    // The walk's override color is passed along, as it has a say in whether the item counts as
    // transparent.
    if (effect && effect->IsTransparent(context, state.mOverrideColor ? &*state.mOverrideColor : nullptr)) return false;

    return MergeableGeometryOf(item, LODConsolidationOption::Instance().mMaxSourcePrimitives) != nullptr;
}

void ConsolidationBin::Link(ConsolidationMapping& mapping) {
    // A member may bring several items to the same bin, but the two must list each other once,
    // since Remove takes out a single entry.
    if (Contains(mapping.mBins, this)) return;

    mapping.mBins.push_back(this);
    mMappings.push_back(&mapping);
}

AutoPtr<SharedMatrix> ConsolidationBin::MatrixInKeyLocale(const TraversalState& state, const IRenderItem& item) const {
    AutoPtr<SharedMatrix> matrix = state.GetItemMatrix(item);
    if (state.mpLocale == mKey->mLocale) return matrix;

    // The key has the node's locale, from which the groups above it have led the walk away.
    return Make<SharedMatrix>(
        ALocaleStrategy::ConvertMatrix(SharedMatrix::ValuesOf(matrix.Get()), state.mpLocale, mKey->mLocale));
}

bool ConsolidationBin::Add(const ADrawContext& context, const TraversalState& state, IRenderItem& item,
                           ARenderNode& member, ConsolidationMapping& mapping) {
    // A key without a vertex format cannot merge anything, because Consolidate builds its
    // MergedMeshBuilder from that format.
    if (mKey->mVertexFormat && CanBeConsolidated(context, state, item)) {
        Link(mapping);
        mKey->Admit(item);
        mQueue.push_back({&member, &item, SimpleMeshOf(item.RenderGeometry()), MatrixInKeyLocale(state, item)});
        return true;
    }

    const AutoPtr<GeometryNode> copy = UnmergedCopy(state, item);
    copy->SetVoidAttachment(BaseBucketKey::InterfaceID(), mKey.get());
    // With this attachment, ConsolidationMapping::GetFromNode finds the member's mapping from the
    // copy as well. The copy does not own it.
    copy->SetVoidAttachment(ConsolidationMapping::InterfaceID(), &mapping);
    AddWhole(*copy, mapping);
    return false;
}

void ConsolidationBin::AddWhole(ARenderNode& member, ConsolidationMapping& mapping) {
    Link(mapping);
    mUnconsolidatedItems.emplace_back(&member);
    // This record lets Remove find the drawn node again, which for a copy is not the member
    // itself.
    mapping.mItems.push_back({this, &member});
}

// Merging.

void ConsolidationBin::Consolidate() {
    if (mQueue.empty()) return;

    const int limit = LODConsolidationOption::Instance().mMaxNodePrimitives;
    const EPrimitiveType type = ListType(mKey->mPrimitiveType);
    MergedMeshBuilder builder(*mKey->mVertexFormat);
    ConsolidatedNode* open = nullptr;

    // The mesh has to be handed over before the builder is cleared, and the builder must be empty
    // before FindConsolidationNode may load another node's mesh into it.
    const auto close = [&] {
        std::exchange(open, nullptr)->Mesh(builder.ConstructMesh(type));
        builder.Clear();
    };

    for (const QueuedItem& queued : std::exchange(mQueue, {})) {
        const int primitives = queued.mesh->PrimitiveCount();
        // With a limit of 1000, an open node at 900 primitives is closed before an item of 200 is
        // added. An item that alone exceeds the limit still gets a node, because the test needs an
        // open one.
        if (open && CountPrimitives(type, builder.mIndices.IndexCount()) + primitives > limit) close();
        if (!open) open = &FindConsolidationNode(primitives, builder);
        Append(queued, *open, builder);
    }
    // The queue was not empty, so a node is open here.
    close();
}

ConsolidatedNode& ConsolidationBin::FindConsolidationNode(int primitiveCount, MergedMeshBuilder& builder) {
    const int limit = LODConsolidationOption::Instance().mMaxNodePrimitives;

    // The newest nodes are tried first. The count is that of the present mesh, so removed sources
    // still take up room until the indices are rebuilt.
    for (const AutoPtr<ConsolidatedNode>& node : std::views::reverse(mConsolidationNodes)) {
        if (node->PrimitiveCount() + primitiveCount >= limit) continue;

        node->AddOldConsolidation(builder);
        return *node;
    }
    return *mConsolidationNodes.emplace_back(Make<ConsolidatedNode>(*mKey));
}

void ConsolidationBin::Append(const QueuedItem& queued, ConsolidatedNode& node, MergedMeshBuilder& builder) {
    const int firstIndex = builder.mIndices.IndexCount();
    const int firstVertex = builder.mVertices.VertexCount();
    mWorld.AddToConsolidationMesh(*queued.mesh, queued.matrix.Get(), builder,
                                  LODConsolidationOption::Instance().mPageOutSources);

    // Indices are recorded as counts, vertices in bytes. If the builder held 36 indices and 24
    // vertices of stride 32, and the mesh adds 6 and 4, the record reads 36, 6, 768 and 128.
    node.AddSource({.mFirstIndex = firstIndex,
                    .mIndexCount = builder.mIndices.IndexCount() - firstIndex,
                    .mVertexOffset = firstVertex * builder.Stride(),
                    .mVertexBytes = (builder.mVertices.VertexCount() - firstVertex) * builder.Stride(),
                    .mNode = queued.member,
                    .mItem = queued.item});
}

// Removing.

void ConsolidationBin::Unlink(ConsolidationMapping& mapping) {
    std::erase(mapping.mBins, this);
    std::erase_if(mapping.mItems, [this](const ConsolidationMapping::Item& item) { return item.bin == this; });
}

void ConsolidationBin::Remove(const ARenderNode& member, ConsolidationMapping& mapping) {
    for (const AutoPtr<ConsolidatedNode>& node : mConsolidationNodes)
        node->RemoveSourcesOf(member);
    mCompact = false;

    std::erase_if(mQueue, [&](const QueuedItem& queued) { return queued.member == &member; });
    // This has to come before Unlink, which erases the very items that name the nodes to remove.
    for (const ConsolidationMapping::Item& item : mapping.mItems)
        if (item.bin == this) RemoveUnordered(mUnconsolidatedItems, item.node);

    Unlink(mapping);
    RemoveUnordered(mMappings, &mapping);
}

void ConsolidationBin::UpdateConsolidation() {
    if (mCompact) return;

    // A node left without indices, or without a mesh, reports false and is dropped.
    std::erase_if(mConsolidationNodes, [](const auto& node) { return !node->RemoveGapsInIndexBuffer(); });
    mCompact = true;
}

void ConsolidationBin::Clear() {
    // The mappings are unlinked before the nodes are released, since a mapping belongs to its node
    // and could go with the last reference to it.
    for (ConsolidationMapping* mapping : std::exchange(mMappings, {}))
        Unlink(*mapping);

    mUnconsolidatedItems.clear();
    mConsolidationNodes.clear();
    mQueue.clear();
}

} // namespace QEL::Graphics
