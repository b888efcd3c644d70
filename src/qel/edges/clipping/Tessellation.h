#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <sparsehash/dense_hash_map>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace QEL::Graphics {

/// Whether two points of an outline count as one.
inline bool isEqualTo(const vec3f& a, const vec3f& b) {
    return IsNear(a, b, 1e-6f);
}

/// Corners in order, the first not repeated.
class Polygon : public std::vector<vec3f> {
public:
    using vector::vector;

    int sides() const { return int(size()); }
    /// Both take positions cyclically, from -1 on.
    int index(int i) const { return (i + sides()) % sides(); }
    const vec3f& vertex(int i) const { return (*this)[index(i)]; }
};

/// The edges of a set of convex polygons, each with the polygons on its two sides.
///
/// Edges are offered for removal in the order of the table, so the hash and the bucket count decide which pieces
/// come out.
class EdgeTable {
public:
    /// Polygon `poly` has an edge from its corner `indexA`, which is `a`, to its corner `indexB`.
    void addEdge(const vec3f& a, const vec3f& b, int poly, int indexA, int indexB);

    /// Merges neighbours as long as they stay strictly convex and within the limit, and empties the table. A polygon
    /// that is merged into another stays in its slot, empty.
    void recombine(std::vector<Polygon>& polygons, int maxSides);

private:
    static constexpr int kBucketCount = 41;
    static constexpr int kFree = -1;
    /// A bucket is searched one entry at a time up to this size.
    static constexpr std::size_t kScannedAtMost = 128;
    /// No cell hashes to this (see forEachCell).
    static constexpr std::uint64_t kNoCell = 0;

    /// In the order of x, then y, then z.
    struct VertexPair {
        vec3f first;
        vec3f second;
    };
    /// Where a polygon has the two points of a pair.
    struct PolyEdge {
        int poly = kFree;
        int firstIndex = 0;
        int secondIndex = 0;
    };
    using EdgeSet = std::array<PolyEdge, 2>;
    struct Entry {
        VertexPair key;
        EdgeSet sides;
        /// The last renumbering that came by it.
        unsigned visit = 0;
    };
    /// Where an entry lies in the table, and the next place in the same polygon's list.
    struct Place {
        std::size_t bucket;
        std::size_t index;
        int next;
    };
    /// The ends of a polygon's list of places, which a merge joins without copying.
    struct PlaceList {
        int first = kFree;
        int last = kFree;
    };

    /// An entry in the lookup by position, and the next one whose cells hash alike.
    struct Sighting {
        std::size_t bucket;
        std::size_t index;
        int next;
    };

    static std::size_t bucketOf(const VertexPair& key);
    /// The first entry of the bucket, in its order, whose points are those of the key within the tolerance; the
    /// bucket's size when there is none.
    std::size_t find(std::size_t bucket, const VertexPair& key) const;
    void remember(std::size_t bucket, std::size_t index);
    void attemptRemoveEdge(std::vector<Polygon>& polygons, EdgeSet edge);
    void updateEdgeTable(int poly, std::span<const int> newIndices, int newPoly);

    std::array<std::vector<Entry>, kBucketCount> mBuckets;
    /// The entries by the cells of a grid that their six coordinates lie in, the grid much coarser than the tolerance:
    /// a search looks at the one cell or the few cells next to a boundary that the key may match in, not at the whole
    /// bucket. Each list runs from the latest entry back. A bucket enters the lookup when it outgrows a search one
    /// entry at a time; the lookup is made when the first bucket does, and held apart so that a table moves without
    /// fail.
    std::array<bool, kBucketCount> mLookedUp{};
    std::unique_ptr<google::dense_hash_map<std::uint64_t, int>> mLatestIn;
    std::vector<Sighting> mSightings;
    /// For each polygon, the entries that it has had a record in, so that a merge renumbers only those of its two
    /// polygons rather than the whole table.
    std::vector<PlaceList> mPlacesOf;
    std::vector<Place> mPlaces;
    unsigned mVisit = 0;
};

/// Cuts one planar polygon, filled even-odd, into convex pieces: `triangulate` once, then `recombine`.
class Tessellation {
public:
    /// Every piece turns counter-clockwise about the normal.
    void triangulate(std::span<const vec3f> points, const vec3f& normal);
    void recombine(int maxSides) { mEdgeTable.recombine(mPolygons, maxSides); }

    /// Counts the slots, the emptied ones included.
    int polyCount() const { return int(mPolygons.size()); }
    const Polygon& poly(int slot) const { return mPolygons[slot]; }

private:
    void addTriangle(vec3f a, const vec3f& b, vec3f c);

    vec3f mNormal;
    EdgeTable mEdgeTable;
    std::vector<Polygon> mPolygons;
};

} // namespace QEL::Graphics
