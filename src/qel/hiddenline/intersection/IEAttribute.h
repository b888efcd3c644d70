#pragma once

#include <qel/hiddenline/intersection/IERenderNode.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/toolkit/traversal/Occurrence.h>

#include <atomic>
#include <map>
#include <span>

namespace QEL::Graphics::IntersectionEdges {

struct OccurrencePair;

/// The level at which the node of a state is realized, and its edges are stored.
int EdgeLevelOf(const TraversalState& state);

/// What edges depend on that can change while their node's cache stays.
struct Circumstances {
    /// The state must have a render node.
    explicit Circumstances(const TraversalState& state);

    bool operator==(const Circumstances&) const = default;

    mat4f matrix;
    ALocale* locale;
    /// That of a `GeometryNode`. Only compared.
    AutoPtr<const IRenderGeom> geometry;
};

/// The edges of one occurrence of a node. It holds neither the node nor the groups above it, since those hold it.
class OccurrenceMapEntry {
public:
    struct EdgesMapEntry {
        AutoPtr<IERenderNode> edges;
        int side;
    };

    OccurrenceMapEntry(ARenderNode& node, const Occurrence* occurrence);
    OccurrenceMapEntry(const OccurrenceMapEntry&) = delete;
    OccurrenceMapEntry& operator=(const OccurrenceMapEntry&) = delete;
    /// Unlinks its edge nodes.
    ~OccurrenceMapEntry();

    ARenderNode& Node() const { return mNode; }
    /// Whether all the groups above the node still exist, as `MakeOccurrence` needs.
    bool IsPathAlive() const;
    AutoPtr<Occurrence> MakeOccurrence() const;

    bool IsValid() const { return !mIsInvalid && IsPathAlive(); }
    /// A copy, since walking threads that share the entry may drop unlinked edge nodes from it meanwhile.
    std::vector<EdgesMapEntry> Edges() const;

    /// Takes the outcome of one pair; `edges` is null when nothing crossed.
    void Add(const Circumstances& circumstances, IERenderNode* edges, int side);
    /// Becomes invalid for good unless it was computed in these circumstances, and lets go of unlinked edge nodes.
    /// Any thread may call it.
    void Review(const Circumstances& now);

private:
    ARenderNode& mNode;
    /// Innermost first.
    std::vector<std::weak_ptr<ARenderNode*>> mPath;
    /// Several only where a walk keeps no paths, so that the node's occurrences share the entry.
    std::vector<Circumstances> mComputedFor;
    /// Guarded by the lock: the occurrences of a node share one entry where a walk keeps no paths, and parallel
    /// walkers then review it at once.
    std::vector<EdgesMapEntry> mEdges;
    mutable Threads::SpinMutex mEdgesLock;
    std::atomic<bool> mIsInvalid = false;
};

/// The edges of all the occurrences of a node at one level of detail. It lives in the node's cache, and like that
/// belongs to the thread that visits or changes the node.
class IEAttribute : public Identified<IEAttribute, ARefCounted, "QEL.Graphics.IntersectionEdges.IEAttribute"> {
public:
    /// An entry, and what keeps it alive.
    struct Found {
        explicit operator bool() const { return entry != nullptr; }

        AutoPtr<IEAttribute> attribute;
        const OccurrenceMapEntry* entry = nullptr;
    };

    static const UString* StyleID() { return "IntersectionEdgesStyleAttributes"_id; }

    /// The state's node if that can have edges: it has a cache and triangles, and is no edge node. Else null.
    static ARenderNode* GetNodeFromTraversalState(const TraversalState& state);
    /// The edges of the state's occurrence; false when they are missing or out of date.
    static Found Find(const TraversalState& state);
    /// Files the results of a run with the nodes of the pairs, which nobody may be visiting.
    static void ProcessResults(std::span<const OccurrencePair> pairs);

    void Clear(bool keepValid);

private:
    /// The addresses of a path's groups, innermost first.
    using PathKey = std::vector<const ARenderNode*>;

    /// Also compares a key with an occurrence, so that a lookup allocates nothing.
    struct PathOrder {
        using is_transparent = void;

        static std::strong_ordering Compare(const PathKey& key, const Occurrence* occurrence);
        bool operator()(const PathKey& a, const PathKey& b) const { return a < b; }
        bool operator()(const PathKey& a, const Occurrence* b) const { return Compare(a, b) < 0; }
        bool operator()(const Occurrence* a, const PathKey& b) const { return Compare(b, a) > 0; }
    };

    static IEAttribute* CachedIn(const ARenderNode& node, int lod);
    static IEAttribute& Acquire(ARenderNode& node, int lod);
    OccurrenceMapEntry& AcquireEntry(ARenderNode& node, const Occurrence* occurrence);

    std::map<PathKey, OccurrenceMapEntry, PathOrder> mEntries;
};

} // namespace QEL::Graphics::IntersectionEdges
