/*
 * Stores one mapping per world on a node, as a singly linked chain whose first link is the node's
 * attachment and owns the rest. Lookup, insertion and removal walk that chain and compare worlds,
 * so a node can be a member of several worlds at once.
 */
#include <qel/consolidation/lod/ConsolidationMapping.h>

namespace QEL::Graphics {

namespace {

ConsolidationMapping* FirstMappingOf(const ARenderNode& node) {
    return node.GetAttachment<ConsolidationMapping>(ConsolidationMapping::InterfaceID());
}

} // namespace

ConsolidationMapping* ConsolidationMapping::GetFromNode(const ARenderNode* node, const LODConsolidatedWorld* world) {
    ConsolidationMapping* mapping = node ? FirstMappingOf(*node) : nullptr;
    while (mapping && mapping->mWorld != world)
        mapping = mapping->mNext.get();
    return mapping;
}

ConsolidationMapping& ConsolidationMapping::FindOrAdd(ARenderNode& node, const LODConsolidatedWorld& world) {
    if (ConsolidationMapping* found = GetFromNode(&node, &world)) return *found;

    auto owned = std::make_unique<ConsolidationMapping>(world);
    ConsolidationMapping& mapping = *owned;

    // The new mapping goes in second place, so the attachment need not change: A, B becomes A, C,
    // B.
    if (ConsolidationMapping* first = FirstMappingOf(node))
        mapping.mNext = std::exchange(first->mNext, std::move(owned));
    else
        node.SetIDeleteAttachment(InterfaceID(), std::move(owned));
    return mapping;
}

void ConsolidationMapping::RemoveFromNode(ARenderNode& node, const LODConsolidatedWorld& world) {
    ConsolidationMapping* mapping = FirstMappingOf(node);
    if (!mapping) return;

    if (mapping->mWorld == &world) {
        // The first link is the attachment itself, so its successor has to take that place.
        if (mapping->mNext)
            node.SetIDeleteAttachment(InterfaceID(), std::move(mapping->mNext));
        else
            node.RemoveAttachment(InterfaceID());
        return;
    }

    // Stops at the link before the one sought, or at the last link if the world has none.
    while (mapping->mNext && mapping->mNext->mWorld != &world)
        mapping = mapping->mNext.get();
    if (mapping->mNext) mapping->mNext = std::move(mapping->mNext->mNext);
}

} // namespace QEL::Graphics
