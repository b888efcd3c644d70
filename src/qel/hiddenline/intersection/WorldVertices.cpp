/*
 * Brings the triangles of placed meshes into one coordinate system, builds a tree of boxes over
 * them, and intersects two such sets. Intersect searches the other set's tree with its own overall
 * box, then its own tree with each triangle found, and runs the exact test on what remains.
 * WorldVertexCache keeps the prepared sets between pairs, within a budget of bytes, and builds a
 * set once even when several threads ask for it together.
 */
#include <qel/hiddenline/intersection/WorldVertices.h>

#include <qel/edges/EdgeItems.h>
#include <qel/hiddenline/raster/Mathematics.h>
#include <qel/platform/devices/buffers/BufferViews.h>

#include <optional>

namespace QEL::Graphics::IntersectionEdges {

namespace {

// Neighbours in a mesh touch along shared sides and corners; without this test a self-crossing
// would report those contacts as edges.
bool ShareCorner(const Triangle& a, const Triangle& b, float tolerance) {
    for (const vec3f& ofA : a)
        for (const vec3f& ofB : b)
            if (Mathematics::equivalent(ofA, ofB, tolerance)) return true;
    return false;
}

// Adds in double and rounds once at the end, so a large offset is not itself rounded to single
// precision first.
vec3f Moved(const vec3f& point, const vec3d& offset) {
    return vec3f(vec3d(point) + offset);
}

} // namespace

Devices::SimpleMesh* findTriangles(const Devices::IRenderItem* item, int lod, std::int64_t& total) {
    Devices::SimpleMesh* mesh = TriangleMeshOf(item, lod);
    if (mesh) total += mesh->PrimitiveCount();
    return mesh;
}

// Cuts a list to whole triangles: 12 primitives want 36 corners, but of 32 indices 30 are usable.
// A strip of 12 wants 14 and gets them. The arithmetic is in 64 bits because three times an int
// may not fit into one. When the answer is false, both counts are left unwritten.
bool calculateCounts(int primitives, const Devices::AVertexBuffer* vertexBuffer,
                     const Devices::AIndexBuffer* indexBuffer, int strip, int& vertexCount, int& indexCount) {
    const int vertices = vertexBuffer ? vertexBuffer->VertexCount() : 0;
    const int available = indexBuffer ? indexBuffer->IndexCount() : vertices;
    if (primitives < 1 || available <= 2) return false;

    const std::int64_t wanted = strip ? std::int64_t(primitives) + 2 : 3 * std::int64_t(primitives);
    indexCount = int(std::min<std::int64_t>(wanted, strip ? available : available - available % 3));
    vertexCount = vertices;
    return true;
}

WorldVertices::Bounds WorldVertices::Bounds::Of(const Triangle& triangle, float margin) {
    const auto& [a, b, c] = triangle;
    const vec3f spare(margin, margin, margin);
    return {Min(a, Min(b, c)) - spare, Max(a, Max(b, c)) + spare};
}

// Touching counts as meeting. A triangle that lies flat along an axis has a box of no thickness
// there, and would be missed if the comparisons were strict.
bool WorldVertices::Bounds::Meets(const Bounds& other) const {
    return min.x <= other.max.x && other.min.x <= max.x && min.y <= other.max.y && other.min.y <= max.y &&
           min.z <= other.max.z && other.min.z <= max.z;
}

WorldVertices::WorldVertices(const PlacedMeshes& meshes) {
    // This pass just sizes the reservations. It counts strips as lists, so the sum can be short of
    // what Append adds, and the vectors then grow.
    int vertexTotal = 0, cornerTotal = 0;
    for (const PlacedMesh& placed : meshes) {
        const Devices::SimpleMesh& mesh = *placed.mesh;
        int vertexCount = 0, cornerCount = 0;
        if (!calculateCounts(mesh.PrimitiveCount(), mesh.VertexBuffer(), mesh.IndexBuffer(), 0, vertexCount,
                             cornerCount))
            continue;
        vertexTotal += vertexCount;
        cornerTotal += cornerCount;
    }
    mVertices.reserve(std::size_t(vertexTotal));
    mTriangles.reserve(std::size_t(cornerTotal / 3));

    for (const PlacedMesh& placed : meshes) {
        if (Append(placed)) continue;
        // One unreadable mesh empties the whole set, so that no partial result arises. The tree
        // stays empty too, and Intersect then returns no points.
        mVertices.clear();
        mTriangles.clear();
        return;
    }
    if (!mTriangles.empty()) BuildTree(Root());
}

bool WorldVertices::Append(const PlacedMesh& placed) {
    const Devices::PositionReader positions(placed.mesh->VertexBuffer());
    const Devices::Triangles triangles(*placed.mesh);
    if (!positions || !triangles) return false;

    // The meshes share one vertex array, so indices are shifted: after a mesh of 8 vertices,
    // corner 0 of the next becomes 8.
    const int base = static_cast<int>(mVertices.size());
    for (const vec3f position : positions)
        mVertices.push_back(placed.matrix ? ProjectPoint(position, placed.matrix->Values()) : position);
    // The view reads a strip's every other triangle backwards, (t + 2, t + 1, t); it is turned to begin where the
    // strip's own order begins it, (t, t + 2, t + 1): the same winding, and the same corner for the crossing test to
    // start from, so that its segments come out as the strip's order gives them.
    const bool isStrip = IsStrip(placed.mesh->PrimitiveType());
    for (int t = 0; t < triangles.Size(); ++t) {
        const auto [a, b, c] = triangles[t];
        if (isStrip && t % 2 == 1)
            mTriangles.push_back({base + c, base + a, base + b});
        else
            mTriangles.push_back({base + a, base + b, base + c});
    }
    return true;
}

WorldVertices::Bounds WorldVertices::BuildTree(const Run& run) {
    // Begins with a real triangle, so no value for an empty box is needed. The run must therefore
    // hold at least one, which the constructor checks for the root.
    Bounds bounds = Bounds::Of(TriangleAt(run.begin));
    const auto include = [&](const Bounds& part) { bounds = {Min(bounds.min, part.min), Max(bounds.max, part.max)}; };
    if (run.IsLeaf()) {
        for (int index = run.begin + 1; index < run.end; ++index)
            include(Bounds::Of(TriangleAt(index)));
    } else {
        include(BuildTree(run.Lower()));
        include(BuildTree(run.Upper()));
    }

    // Children are stored before their parent, and the array grows as their numbers require. The
    // boxes are passed by value, so a resize in a deeper call cannot leave a dangling reference.
    if (run.node >= mTree.size()) mTree.resize(run.node + 1);
    mTree[run.node] = bounds;
    return bounds;
}

std::size_t WorldVertices::ByteSize() const {
    return std::span(mVertices).size_bytes() + std::span(mTriangles).size_bytes() + std::span(mTree).size_bytes();
}

Triangle WorldVertices::TriangleAt(int index) const {
    const auto [a, b, c] = mTriangles[index];
    return {mVertices[a], mVertices[b], mVertices[c]};
}

/// Calls `visit(index, triangle)` for the triangles from `first` on whose boxes meet `bounds`.
template <class Visitor>
void WorldVertices::ForEachNear(const Run& run, int first, const Bounds& bounds, const Visitor& visit) const {
    // The first condition skips runs that end before the wanted index, which in a self-crossing
    // have been dealt with from the other side.
    if (run.end <= first || !mTree[run.node].Meets(bounds)) return;

    if (!run.IsLeaf()) {
        ForEachNear(run.Lower(), first, bounds, visit);
        ForEachNear(run.Upper(), first, bounds, visit);
        return;
    }
    for (int index = std::max(run.begin, first); index < run.end; ++index)
        if (const Triangle triangle = TriangleAt(index); Bounds::Of(triangle).Meets(bounds)) visit(index, triangle);
}

std::vector<vec3f> WorldVertices::Intersect(const WorldVertices& other, const vec3d& offset, float tolerance) const {
    if (mTree.empty() || other.mTree.empty()) return {};

    const bool isSelf = &other == this;
    const vec3f spare(tolerance, tolerance, tolerance);
    // The own overall box, moved back into the other set's coordinates, lets that tree be searched
    // as it stands. With own x from 0 to 10 and an offset of 100, the reach is -100 to -90: the
    // other's x of -95 lands at 5.
    const Bounds reach{Moved(mTree.front().min, -offset) - spare, Moved(mTree.front().max, -offset) + spare};

    std::vector<vec3f> points;
    // Takes the triangle by value, since its corners are moved in place.
    other.ForEachNear(other.Root(), 0, reach, [&](int otherIndex, Triangle theirs) {
        for (vec3f& corner : theirs)
            corner = Moved(corner, offset);

        // Within one set, the search begins after the current triangle, so a pair is tested once
        // and no triangle meets itself: 4 triangles give 3 + 2 + 1 = 6 pairs at most.
        ForEachNear(Root(), isSelf ? otherIndex + 1 : 0, Bounds::Of(theirs, tolerance), [&](int, const Triangle& ours) {
            if (isSelf && ShareCorner(ours, theirs, tolerance)) return;

            const TriangleContact contact = tri_tri_intersection_test_3d(ours, theirs);
            // Coplanar contacts carry no segment. The points go in by twos, start and end, which
            // keeps the result a list of separate lines.
            if (contact && !contact.isCoplanar) points.insert(points.end(), {contact.start, contact.end});
        });
    });
    return points;
}

struct WorldVertexCache::Record {
    explicit Record(const PlacedMeshes& meshes) : meshes(&meshes) {}

    // The address is also the key in the index, so the meshes must stay where they are, unchanged,
    // for as long as the cache may be asked for them.
    const PlacedMeshes* meshes;
    std::once_flag built;
    std::optional<WorldVertices> vertices;
    /// Guarded by the cache's mutex.
    std::size_t bytes = 0;
};

std::shared_ptr<const WorldVertices> WorldVertexCache::GetVerts(const PlacedMeshes& meshes) {
    const std::shared_ptr<Record> record = Touch(meshes);
    // Building happens outside the cache's mutex, so threads that want other sets are not held up;
    // those that want this one wait here. The mutex is taken afterwards, for the byte count.
    std::call_once(record->built, [&] {
        record->vertices.emplace(meshes);

        const std::lock_guard lock(mMutex);
        record->bytes = record->vertices->ByteSize();
        mBytesInUse += record->bytes;
        // The set just built is safe from this call, because the local pointer counts as a second
        // owner.
        FreeCache();
    });
    // The pointer leads to the vertices but shares ownership of the record, so a caller that holds
    // it raises the count that FreeCache looks at.
    return {record, &*record->vertices}; // NOLINT(bugprone-unchecked-optional-access): call_once has filled it.
}

std::size_t WorldVertexCache::BytesInUse() const {
    const std::lock_guard lock(mMutex);
    return mBytesInUse;
}

// Keeps the list in order of use, with the latest at the end. Splicing moves an element without
// invalidating the iterator that the index holds to it.
std::shared_ptr<WorldVertexCache::Record> WorldVertexCache::Touch(const PlacedMeshes& meshes) {
    const std::lock_guard lock(mMutex);
    const auto [place, isNew] = mIndex.try_emplace(&meshes);
    if (isNew)
        place->second = mRecords.insert(mRecords.end(), std::make_shared<Record>(meshes));
    else
        mRecords.splice(mRecords.end(), mRecords, place->second);
    return *place->second;
}

// The caller must hold the mutex. Frees from the least recently used on and passes over records
// that someone still holds. With a budget of 100 and sizes 40 (held), 50 and 40, it skips the
// first, drops the 50 and stops at 80. If the held records alone exceed the budget, the total
// stays above it.
void WorldVertexCache::FreeCache() {
    for (auto record = mRecords.begin(); record != mRecords.end() && mBytesInUse > mBudget;) {
        if (record->use_count() > 1) {
            ++record;
            continue;
        }
        mBytesInUse -= (*record)->bytes;
        // The index entry goes first, as its key is read from the record that the next line
        // releases.
        mIndex.erase((*record)->meshes);
        record = mRecords.erase(record);
    }
}

} // namespace QEL::Graphics::IntersectionEdges
