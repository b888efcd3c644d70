#include <qel/edges/clipping/Tessellation.h>

#include <qel/edges/contour/KT_Contour_Set.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace QEL::Graphics {

namespace {

/// A triangle whose doubled area is below this share of its longest side squared is taken for the rounding of points on
/// a line (a side that runs back along itself, in float, came out between 1e-9 and 1e-8 of it). It is a tenth of the
/// least that the clip plane builder takes for a whole polygon, so that a thin polygon that it takes keeps its
/// triangles.
constexpr double kLeastRelativeArea = 1e-8;

/// Whether c and d lie strictly on the same side of the line through a and b.
bool cornerStaysConvex(const vec3f& a, const vec3f& b, const vec3f& c, const vec3f& d) {
    return Dot(Cross(b - a, c - b), Cross(b - a, d - b)) > 0;
}

/// Twice the area vector.
vec3d areaOf(const Polygon& polygon) {
    vec3d area;
    for (int i = 0; i < polygon.sides(); ++i)
        area += Cross(vec3d(polygon.vertex(i - 1)), vec3d(polygon[i]));
    return area;
}

/// Whether every corner turns about `normal`, in double: the two corners that a merge makes are judged in float, where
/// a piece as thin as the rounding of its corners may seem to turn either way, and a merge with it fold over.
bool turnsStrictlyAbout(const Polygon& polygon, const vec3d& normal) {
    for (int i = 0; i < polygon.sides(); ++i) {
        const vec3d corner(polygon[i]);
        if (!(Dot(Cross(corner - vec3d(polygon.vertex(i - 1)), vec3d(polygon.vertex(i + 1)) - corner), normal) > 0))
            return false;
    }
    return true;
}

/// The grid that finds the entries near a key: a cell is 2^-14 wide, some sixty times the tolerance, and a key is
/// looked for in every cell within twice the tolerance of it. The cells are shifted by a part of their width so that
/// round coordinates (0, integers, fractions of a power of two) lie inside a cell, not on a boundary.
constexpr double kCellsPerUnit = 0x1p14;
constexpr double kCellShift = 0.371;
constexpr double kSearchReach = 2e-6;

std::int64_t cellOf(double coordinate) {
    // Far coordinates share the cells at the ends, which only makes their lists longer.
    constexpr double kFarthest = 0x1p62;
    return std::int64_t(std::clamp(std::floor(coordinate * kCellsPerUnit + kCellShift), -kFarthest, kFarthest));
}

std::uint64_t mixed(std::uint64_t hash, std::uint64_t value) {
    hash = (hash ^ value) * 0xbf58476d1ce4e5b9;
    return hash ^ (hash >> 31);
}

/// Calls `visit` with the hash of each cell, one in each coordinate, from `low` to `high` (which differ by at most one
/// cell in each).
template <class Visit>
void forEachCell(std::size_t bucket, const std::array<std::int64_t, 6>& low, const std::array<std::int64_t, 6>& high,
                 Visit&& visit) {
    unsigned straddled = 0;
    for (std::size_t i = 0; i < low.size(); ++i)
        straddled |= unsigned(high[i] != low[i]) << i;
    // Every subset of the coordinates that straddle a boundary, from the empty one up.
    for (unsigned up = 0;; up = (up - straddled) & straddled) {
        std::uint64_t hash = bucket;
        for (std::size_t i = 0; i < low.size(); ++i)
            hash = mixed(hash, std::uint64_t((up >> i) & 1U ? high[i] : low[i]));
        visit(hash == 0 ? 1 : hash); // zero marks the free slots of the lookup
        if (up == straddled) return;
    }
}

std::array<double, 6> coordinatesOf(const vec3f& first, const vec3f& second) {
    return {first.x, first.y, first.z, second.x, second.y, second.z};
}

/// +1 when the polygon runs from the one corner to the other, -1 when it runs back.
int directionOf(const Polygon& polygon, int from, int to) {
    return polygon.index(to - 1) == from ? 1 : -1;
}

} // namespace

std::size_t EdgeTable::bucketOf(const VertexPair& key) {
    constexpr float kTwoTo63 = 0x1p63f;
    const auto& [a, b] = key;
    const float sum = 11 * a.x + 17 * a.y + 23 * a.z + 31 * b.x + 37 * b.y + 41 * b.z;
    if (!(sum >= -kTwoTo63 && sum < 2 * kTwoTo63)) return 0;

    return (sum < 0 ? std::uint64_t(std::int64_t(sum)) : std::uint64_t(sum)) % kBucketCount;
}

void EdgeTable::addEdge(const vec3f& a, const vec3f& b, int poly, int indexA, int indexB) {
    if (std::tie(b.x, b.y, b.z) < std::tie(a.x, a.y, a.z)) return addEdge(b, a, poly, indexB, indexA);

    const std::size_t bucketIndex = bucketOf({a, b});
    std::vector<Entry>& bucket = mBuckets[bucketIndex];
    const std::size_t index = find(bucketIndex, {a, b});

    const PolyEdge side{poly, indexA, indexB};
    if (index != bucket.size()) {
        bucket[index].sides[1] = side;
    } else {
        bucket.push_back({{a, b}, {side, PolyEdge()}});
        if (mLookedUp[bucketIndex]) {
            remember(bucketIndex, index);
        } else if (bucket.size() > kScannedAtMost) {
            if (!mLatestIn) {
                mLatestIn = std::make_unique<google::dense_hash_map<std::uint64_t, int>>();
                mLatestIn->set_empty_key(kNoCell);
            }
            mLookedUp[bucketIndex] = true;
            for (std::size_t known = 0; known < bucket.size(); ++known)
                remember(bucketIndex, known);
        }
    }

    const int place = int(mPlaces.size());
    mPlaces.push_back({bucketIndex, index, kFree});
    if (std::size_t(poly) >= mPlacesOf.size()) mPlacesOf.resize(poly + 1);
    PlaceList& list = mPlacesOf[poly];
    (list.last == kFree ? list.first : mPlaces[list.last].next) = place;
    list.last = place;
}

std::size_t EdgeTable::find(std::size_t bucket, const VertexPair& key) const {
    const std::vector<Entry>& entries = mBuckets[bucket];
    if (!mLookedUp[bucket]) {
        return std::size_t(std::ranges::find_if(entries,
                                                [&](const Entry& entry) {
                                                    return isEqualTo(entry.key.first, key.first) &&
                                                           isEqualTo(entry.key.second, key.second);
                                                }) -
                           entries.begin());
    }
    // A coordinate that is not a number, or is infinite, is near nothing.
    if (!IsFinite(key.first) || !IsFinite(key.second)) return entries.size();

    std::array<std::int64_t, 6> low{}, high{};
    const std::array<double, 6> coordinates = coordinatesOf(key.first, key.second);
    for (std::size_t i = 0; i < coordinates.size(); ++i) {
        low[i] = cellOf(coordinates[i] - kSearchReach);
        high[i] = cellOf(coordinates[i] + kSearchReach);
    }
    std::size_t found = entries.size();
    forEachCell(bucket, low, high, [&](std::uint64_t cell) {
        const auto latest = mLatestIn->find(cell);
        if (latest == mLatestIn->end()) return;
        for (int at = latest->second; at != kFree; at = mSightings[at].next) {
            const Sighting& sighting = mSightings[at];
            if (sighting.bucket != bucket || sighting.index >= found) continue;
            const Entry& entry = entries[sighting.index];
            if (isEqualTo(entry.key.first, key.first) && isEqualTo(entry.key.second, key.second))
                found = sighting.index;
        }
    });
    return found;
}

void EdgeTable::remember(std::size_t bucket, std::size_t index) {
    const VertexPair& key = mBuckets[bucket][index].key;
    if (!IsFinite(key.first) || !IsFinite(key.second)) return;

    std::array<std::int64_t, 6> cells{};
    const std::array<double, 6> coordinates = coordinatesOf(key.first, key.second);
    for (std::size_t i = 0; i < coordinates.size(); ++i)
        cells[i] = cellOf(coordinates[i]);
    forEachCell(bucket, cells, cells, [&](std::uint64_t cell) {
        int& latest = mLatestIn->insert({cell, kFree}).first->second;
        mSightings.push_back({bucket, index, latest});
        latest = int(mSightings.size()) - 1;
    });
}

void EdgeTable::recombine(std::vector<Polygon>& polygons, int maxSides) {
    for (std::vector<Entry>& bucket : mBuckets) {
        for (const Entry& entry : bucket) {
            const auto& [p, q] = entry.sides;
            if (q.poly == kFree || q.poly == p.poly) continue;

            if (polygons[p.poly].sides() + polygons[q.poly].sides() - 2 <= maxSides)
                attemptRemoveEdge(polygons, entry.sides);
        }
        bucket.clear();
    }
    mPlacesOf.clear();
    mPlaces.clear();
    mLatestIn.reset();
    mSightings.clear();
    mLookedUp = {};
}

void EdgeTable::attemptRemoveEdge(std::vector<Polygon>& polygons, EdgeSet edge) {
    const auto [slotP, a, b] = edge[0];
    const auto [slotQ, c, d] = edge[1];
    Polygon& p = polygons[slotP];
    Polygon& q = polygons[slotQ];

    const int dirP = directionOf(p, a, b);
    const int dirQ = directionOf(q, c, d);
    if (!cornerStaysConvex(p.vertex(a - dirP), p[a], p[b], q.vertex(c - dirQ))) return;
    if (!cornerStaysConvex(p.vertex(b + dirP), p[b], p[a], q.vertex(d + dirQ))) return;

    Polygon merged;
    merged.reserve(p.size() + q.size() - 2);
    std::vector<int> mapP(p.size());
    std::vector<int> mapQ(q.size());
    const auto append = [&](const vec3f& corner) {
        merged.push_back(corner);
        return merged.sides() - 1;
    };
    const auto goAroundQ = [&](int from, int to, int step) {
        for (int i = q.index(from + step); i != to; i = q.index(i + step))
            mapQ[i] = append(q[i]);
    };

    for (int i = 0; i < p.sides(); ++i) {
        mapP[i] = append(p[i]);
        if (i == a && dirP > 0) goAroundQ(c, d, -dirQ);
        if (i == b && dirP < 0) goAroundQ(d, c, dirQ);
    }
    mapQ[c] = mapP[a];
    mapQ[d] = mapP[b];
    if (!turnsStrictlyAbout(merged, areaOf(p))) return;

    p = std::move(merged);
    q.clear();
    updateEdgeTable(slotP, mapP, slotP);
    updateEdgeTable(slotQ, mapQ, slotP);
}

void EdgeTable::updateEdgeTable(int poly, std::span<const int> newIndices, int newPoly) {
    ++mVisit;
    for (int place = mPlacesOf[poly].first; place != kFree; place = mPlaces[place].next) {
        const Place& at = mPlaces[place];
        // The buckets already offered are empty.
        if (at.index >= mBuckets[at.bucket].size()) continue;
        Entry& entry = mBuckets[at.bucket][at.index];
        // A polygon may have both records of an entry, and so be listed at it twice.
        if (entry.visit == mVisit) continue;
        entry.visit = mVisit;
        for (PolyEdge& side : entry.sides)
            if (side.poly == poly) side = {newPoly, newIndices[side.firstIndex], newIndices[side.secondIndex]};
    }
    if (newPoly == poly) return;

    PlaceList& from = mPlacesOf[poly];
    PlaceList& to = mPlacesOf[newPoly];
    if (from.first == kFree) return;
    (to.last == kFree ? to.first : mPlaces[to.last].next) = from.first;
    to.last = from.last;
    from = {};
}

void Tessellation::triangulate(std::span<const vec3f> points, const vec3f& normal) {
    mNormal = normal;
    mPolygons.clear();
    mPolygons.reserve(points.size());

    Korvi::KT_Contour_Set_Data contours(points, false);
    contours.triangulate_to_simple([this](const vec3f& a, const vec3f& b, const vec3f& c) { addTriangle(a, b, c); });
}

void Tessellation::addTriangle(vec3f a, const vec3f& b, vec3f c) {
    if (isEqualTo(a, b) || isEqualTo(b, c) || isEqualTo(c, a)) return;
    // The triangulation gives triangles without area where the outline runs along a line and back. They cover nothing,
    // and merged into a neighbour they would turn it back on itself: its walls would then enclose nothing.
    const vec3d da = vec3d(a), db = vec3d(b), dc = vec3d(c);
    const double longest = std::max({LengthSquared(db - da), LengthSquared(dc - db), LengthSquared(da - dc)});
    // What it covers of the plane: corners rounded off a line, out of the plane too, give a cross product that is
    // longer than that and turned any way, and a triangle taken by it could be stored turning the wrong way.
    const double turn = Dot(Cross(db - da, dc - db), Normalized(vec3d(mNormal)));
    if (!(std::abs(turn) > kLeastRelativeArea * longest)) return;
    if (turn < 0) std::swap(a, c);

    const int slot = polyCount();
    mPolygons.push_back({a, b, c});
    mEdgeTable.addEdge(a, b, slot, 0, 1);
    mEdgeTable.addEdge(b, c, slot, 1, 2);
    mEdgeTable.addEdge(c, a, slot, 2, 0);
}

} // namespace QEL::Graphics
