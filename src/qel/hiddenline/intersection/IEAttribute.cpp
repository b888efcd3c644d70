/*
 * Keeps edges in the cache of the node they belong to, by level of detail and then by the path of
 * groups above it. ProcessResults files the results of a computation; Find looks them up during a
 * walk and invalidates an entry whose circumstances have changed. Such an entry stays in the map
 * until results are next filed with its attribute. Walkers may share an entry, but the map has no
 * lock, so filing must not overlap a walk.
 */
#include <qel/hiddenline/intersection/IEAttribute.h>

#include <qel/hiddenline/intersection/OccurrenceNode.h>
#include <qel/toolkit/cache/AttributeLODList.h>
#include <qel/toolkit/traversal/TraversalState.h>

#include <algorithm>
#include <unordered_set>

namespace QEL::Graphics::IntersectionEdges {

namespace {

/// A reference that ends with the node.
std::weak_ptr<ARenderNode*> WeakReferenceTo(ARenderNode& node) {
    struct Lifeline : IDelete {
        explicit Lifeline(ARenderNode& node) : self(std::make_shared<ARenderNode*>(&node)) {}
        std::shared_ptr<ARenderNode*> self;
    };

    const UString* id = "IntersectionEdges.Lifeline"_id;
    // A second attachment would end the references that earlier entries hold, and their paths
    // would seem dead.
    if (!node.HasAttachment(id)) node.SetIDeleteAttachment(id, std::make_unique<Lifeline>(node));
    return node.GetAttachment<Lifeline>(id)->self;
}

} // namespace

int EdgeLevelOf(const TraversalState& state) {
    return state.RenderNode()->HasLODs() ? state.mActiveLOD : kFinestLOD;
}

Circumstances::Circumstances(const TraversalState& state)
    : matrix(SharedMatrix::ValuesOf(state.mpWorldMatrix.Get())), locale(state.mpLocale) {
    if (const auto* node = InterfaceCast<GeometryNode>(state.RenderNode())) geometry = node->RenderGeometry();
}

OccurrenceMapEntry::OccurrenceMapEntry(ARenderNode& node, const Occurrence* occurrence) : mNode(node) {
    for (; occurrence; occurrence = occurrence->Parent())
        mPath.push_back(WeakReferenceTo(*occurrence->RenderNode()));
}

OccurrenceMapEntry::~OccurrenceMapEntry() {
    // Other holders can outlive this entry, to which Link gave the edge node a reference. The
    // partner's entry drops the node at its next Review.
    for (const EdgesMapEntry& item : mEdges)
        item.edges->Unlink();
}

bool OccurrenceMapEntry::IsPathAlive() const {
    return std::ranges::none_of(mPath, [](const auto& group) { return group.expired(); });
}

AutoPtr<Occurrence> OccurrenceMapEntry::MakeOccurrence() const {
    AutoPtr<Occurrence> occurrence;
    // For a group A above a group B the path is {B, A}, so A is made first and becomes the parent
    // of B.
    for (auto group = mPath.rbegin(); group != mPath.rend(); ++group)
        occurrence = Make<Occurrence>(occurrence.Get(), **group->lock());
    return occurrence;
}

std::vector<OccurrenceMapEntry::EdgesMapEntry> OccurrenceMapEntry::Edges() const {
    const std::lock_guard lock(mEdgesLock);
    return mEdges;
}

void OccurrenceMapEntry::Add(const Circumstances& circumstances, IERenderNode* edges, int side) {
    // Noted even without edges, so that geometry that crosses nothing counts as computed.
    if (std::ranges::count(mComputedFor, circumstances) == 0) mComputedFor.push_back(circumstances);
    if (!edges) return;

    edges->Link(side, *this);
    const std::lock_guard lock(mEdgesLock);
    mEdges.push_back({edges, side});
}

void OccurrenceMapEntry::Review(const Circumstances& now) {
    // One match is enough: an entry computed for matrices M1 and M2 stays valid at M2, but a visit
    // at M3 spoils it for all.
    if (std::ranges::count(mComputedFor, now) == 0) mIsInvalid = true;

    // Not at the moment of unlinking, when another thread may be walking this list.
    const std::lock_guard lock(mEdgesLock);
    std::erase_if(mEdges, [](const EdgesMapEntry& item) { return !item.edges->IsLinked(); });
}

// Must agree with the order of two keys, or lookups would go astray: element by element, with a
// prefix first. The key {A, B} against a path of A alone matches once, finds no parent, and is
// greater.
std::strong_ordering IEAttribute::PathOrder::Compare(const PathKey& key, const Occurrence* occurrence) {
    for (const ARenderNode* group : key) {
        if (!occurrence) return std::strong_ordering::greater;

        const ARenderNode* other = occurrence->RenderNode();
        if (group != other) return std::compare_three_way()(group, other);
        occurrence = occurrence->Parent();
    }
    return occurrence ? std::strong_ordering::less : std::strong_ordering::equal;
}

ARenderNode* IEAttribute::GetNodeFromTraversalState(const TraversalState& state) {
    ARenderNode* node = state.RenderNode();
    if (!node || !node->AttributeList() || InterfaceCast<IERenderNode>(node)) return nullptr;
    return OccurrenceNode::HasTriangles(state, EdgeLevelOf(state)) ? node : nullptr;
}

IEAttribute::Found IEAttribute::Find(const TraversalState& state) {
    // The state must have passed GetNodeFromTraversalState, since neither the node nor its
    // attribute list is checked here.
    IEAttribute* attribute = CachedIn(*state.RenderNode(), EdgeLevelOf(state));
    if (!attribute) return {};

    const auto place = attribute->mEntries.find(state.mpOccurrence.Get());
    if (place == attribute->mEntries.end()) return {};

    OccurrenceMapEntry& entry = place->second;
    entry.Review(Circumstances(state));
    return entry.IsValid() ? Found{attribute, &entry} : Found{};
}

void IEAttribute::ProcessResults(std::span<const OccurrencePair> pairs) {
    std::unordered_set<const IEAttribute*> cleared;
    const auto store = [&](const OccurrenceNode& leaf, IERenderNode* edges, int side) {
        const OccurrenceNode::GeometryNode& geometry = *leaf.Geometry();
        IEAttribute& attribute = Acquire(*geometry.node, geometry.lod);
        // An invalid entry never becomes valid again, and AcquireEntry would return it for the
        // same path, so it must go before results are added.
        if (cleared.insert(&attribute).second) attribute.Clear(true);
        attribute.AcquireEntry(*geometry.node, geometry.occurrence.Get()).Add(geometry.circumstances, edges, side);
    };

    for (const OccurrencePair& pair : pairs) {
        store(*pair.first, pair.result.Get(), 0);
        // For a pair of a geometry with itself, a second call would list the same edge node twice
        // in one entry.
        if (pair.second != pair.first) store(*pair.second, pair.result.Get(), 1);
    }
}

void IEAttribute::Clear(bool keepValid) {
    std::erase_if(mEntries, [&](const auto& item) { return !keepValid || !item.second.IsValid(); });
}

IEAttribute* IEAttribute::CachedIn(const ARenderNode& node, int lod) {
    const auto objects =
        node.AttributeList()->GetCacheContainer(AttributeLODList::BaseDataID(), StyleID(), lod).Slots();
    return objects.empty() ? nullptr : InterfaceCast<IEAttribute>(objects.front().object.Get());
}

IEAttribute& IEAttribute::Acquire(ARenderNode& node, int lod) {
    if (!CachedIn(node, lod)) {
        CacheContainer slot = node.AttributeList()->AddCacheContainer(AttributeLODList::BaseDataID(), StyleID(), lod);
        slot.Clear();
        slot.Add(Make<IEAttribute>().Get());
    }
    return *CachedIn(node, lod);
}

OccurrenceMapEntry& IEAttribute::AcquireEntry(ARenderNode& node, const Occurrence* occurrence) {
    PathKey key;
    for (const Occurrence* level = occurrence; level; level = level->Parent())
        key.push_back(level->RenderNode());
    // An existing entry is returned as it is. Map entries keep their address, on which linked edge
    // nodes rely.
    return mEntries.try_emplace(std::move(key), node, occurrence).first->second;
}

} // namespace QEL::Graphics::IntersectionEdges
