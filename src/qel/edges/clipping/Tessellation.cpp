#include <qel/edges/clipping/Tessellation.h>

#include <qel/edges/contour/KT_Contour_Set.h>

#include <algorithm>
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
    const auto known = std::ranges::find_if(
        bucket, [&](const Entry& entry) { return isEqualTo(entry.key.first, a) && isEqualTo(entry.key.second, b); });

    const PolyEdge side{poly, indexA, indexB};
    const auto index = std::size_t(known - bucket.begin());
    if (known != bucket.end())
        known->sides[1] = side;
    else
        bucket.push_back({{a, b}, {side, PolyEdge()}});

    const int place = int(mPlaces.size());
    mPlaces.push_back({bucketIndex, index, kFree});
    if (std::size_t(poly) >= mPlacesOf.size()) mPlacesOf.resize(poly + 1);
    PlaceList& list = mPlacesOf[poly];
    (list.last == kFree ? list.first : mPlaces[list.last].next) = place;
    list.last = place;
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
