/*
 * Finds which triangles of a mesh share an edge, in three passes that each need the one before.
 * Vertices at equal positions are bound to one representative through a hash table, then the
 * triangles are listed as corners, and last the edges are filed by representatives and paired with
 * those that run the other way. The source keeps the buffers with their version numbers, by which
 * the container at the end tells whether stored data still fits its mesh.
 */
#include <qel/platform/devices/meshes/analysis/MeshData.h>

#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/support/ArrayOfSets.h>

#include <algorithm>
#include <bit>

namespace QEL::Devices {

namespace {

std::uint64_t VersionOf(const ABuffer* buffer) {
    return buffer ? buffer->Storage().VersionId() : 0;
}

std::uint64_t VersionOf(const AVertexBuffer* vertices, EVertexFieldUsage usage) {
    return VersionOf(vertices ? vertices->StreamOf(usage) : nullptr);
}

std::size_t HashOf(const vec3f& position) {
    constexpr std::uint64_t kGoldenRatio = 0x9E3779B97F4A7C15;

    std::uint64_t hash = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // Adding zero turns -0 into +0.
        hash = (hash ^ std::bit_cast<std::uint32_t>(position[axis] + 0.0f)) * kGoldenRatio;
        hash ^= hash >> 32;
    }
    return hash;
}

/// An edge as it is filed under the lower of its two vertices.
struct HalfEdge {
    int upperVertex;
    bool runsUp;
    int corner;

    // Sorting compares the members in their order: the upper vertex groups equal edges, false puts
    // those that run down first, and the corner keeps the order of the triangles.
    auto operator<=>(const HalfEdge&) const = default;
};

/// Pairs those that run down to a vertex with those that run up from it to the same place.
void PairUp(std::span<HalfEdge> edges, std::vector<int>& matches) {
    std::ranges::sort(edges);

    for (auto first = edges.begin(); first != edges.end();) {
        const auto goesElsewhere = [&](const HalfEdge& edge) { return edge.upperVertex != first->upperVertex; };
        const auto end = std::find_if(first, edges.end(), goesElsewhere);
        const auto firstUp = std::ranges::find(first, end, true, &HalfEdge::runsUp);

        // Pairing stops at the shorter of the two runs. With corners 2 and 7 running down and 4
        // running up, 2 and 4 match each other and 7 keeps kNoCorner.
        for (auto down = first, up = firstUp; down != firstUp && up != end; ++down, ++up) {
            matches[down->corner] = up->corner;
            matches[up->corner] = down->corner;
        }
        first = end;
    }
}

} // namespace

MeshData::Source::Source(const SimpleMesh& mesh)
    : vertices(mesh.VertexBuffer()),
      indices(mesh.IndexBuffer()),
      type(BaseType(mesh.PrimitiveType())),
      versions{VersionOf(vertices.Get(), EVertexFieldUsage::Position),
               VersionOf(vertices.Get(), EVertexFieldUsage::Normal), VersionOf(indices.Get())} {}

MeshData::MeshData(const SimpleMesh& mesh)
    : mSource(mesh), mPositions(mSource.vertices.Get()), mNormals(mSource.vertices.Get(), EVertexFieldUsage::Normal) {
    if (!mPositions) return;

    BindVertices();
    ListCorners();
    MatchEdges();
}

void MeshData::BindVertices() {
    constexpr int kFree = -1;
    // At least half the slots stay free, so every probe ends, and a power of two lets the mask
    // wrap the index: 3 vertices get 8 slots and mask 7.
    std::vector<int> slots(std::bit_ceil(2 * std::size_t(VertexCount())), kFree);
    const std::size_t mask = slots.size() - 1;

    const auto findOrAdd = [&](int vertex) {
        const vec3f position = mPositions[vertex];
        // A vertex with a NaN or infinite coordinate stands for itself and takes no slot; NaN
        // would match nothing, not even itself.
        if (!IsFinite(position)) return vertex;

        std::size_t slot = HashOf(position) & mask;
        while (slots[slot] != kFree && mPositions[slots[slot]] != position)
            slot = (slot + 1) & mask;
        if (slots[slot] == kFree) slots[slot] = vertex;
        return slots[slot];
    };

    mRepresentatives.resize(VertexCount());
    for (int vertex = 0; vertex < VertexCount(); ++vertex)
        mRepresentatives[vertex] = findOrAdd(vertex);
}

void MeshData::ListCorners() {
    const Triangles triangles(mSource.type, mSource.indices.Get(), VertexCount());
    mCorners.reserve(3 * std::size_t(triangles.Size()));

    const auto coincide = [this](int a, int b) { return Representative(a) == Representative(b); };
    for (const auto [a, b, c] : triangles)
        if (!coincide(a, b) && !coincide(b, c) && !coincide(c, a)) mCorners.insert(mCorners.end(), {a, b, c});
}

void MeshData::MatchEdges() {
    ArrayOfSets<HalfEdge> edges(VertexCount(), [this](const auto& add) {
        for (int corner = 0; corner < CornerCount(); ++corner) {
            const int from = Representative(VertexAt(corner));
            const int to = Representative(VertexAt(NextCorner(corner)));
            // An edge from representative 7 to 3 is filed under 3 as {7, false, corner}, and its
            // neighbour's from 3 to 7 as {7, true, corner}, so both land in one set.
            add(std::min(from, to), {std::max(from, to), from < to, corner});
        }
    });

    mMatches.assign(mCorners.size(), kNoCorner);
    for (int vertex = 0; vertex < VertexCount(); ++vertex)
        PairUp(edges[vertex], mMatches);
}

void MeshDataContainer::Add(const SimpleMesh& mesh, AutoPtr<MeshData> data) {
    std::erase_if(mPairs, [&](const MeshToDataPair& pair) { return pair.mesh == &mesh; });
    if (data) mPairs.push_back({&mesh, std::move(data)});
}

MeshData* MeshDataContainer::Find(const SimpleMesh& mesh) {
    const auto pair = std::ranges::find(mPairs, &mesh, &MeshToDataPair::mesh);
    if (pair == mPairs.end()) return nullptr;
    // The pointer is borrowed: the container's reference goes when the mesh gets other data or
    // fails this check.
    if (pair->data->IsBuiltFrom(mesh)) return pair->data.Get();

    mPairs.erase(pair);
    return nullptr;
}

} // namespace QEL::Devices
