#pragma once

#include <qel/hiddenline/intersection/TriangleIntersection.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/platform/objects/math/SharedMatrix.h>

#include <list>
#include <mutex>
#include <span>
#include <unordered_map>

namespace QEL::Graphics::IntersectionEdges {

struct PlacedMesh {
    AutoPtr<Devices::SimpleMesh> mesh;
    /// Null is the identity.
    AutoPtr<SharedMatrix> matrix;
};

using PlacedMeshes = std::vector<PlacedMesh>;

/// The item's triangle list or strip at the level, with at least one triangle, or null. Adds its triangle count to
/// `total`.
Devices::SimpleMesh* findTriangles(const Devices::IRenderItem* item, int lod, std::int64_t& total);

/// How many vertices and corner indices hold `primitives` triangles of a mesh with these buffers, as a list
/// (`strip` 0) or as one strip (`strip` 1): the vertex buffer's vertices, and for a list 3 per triangle, for a strip 2
/// more than the triangles, neither beyond the indices there are (for a list, a whole number of triangles of them).
/// The indices there are: the index buffer's, or without one, the vertices. False, with the counts unchanged, for no
/// triangle or fewer than 3 indices.
bool calculateCounts(int primitives, const Devices::AVertexBuffer* vertexBuffer,
                     const Devices::AIndexBuffer* indexBuffer, int strip, int& vertexCount, int& indexCount);

/// The triangles of some meshes where their matrices put them, with a tree of boxes over them. Immutable.
class WorldVertices {
public:
    /// Has no triangles at all when one of the meshes cannot be read.
    explicit WorldVertices(const PlacedMeshes& meshes);

    int TriangleCount() const { return static_cast<int>(mTriangles.size()); }
    /// In the order of the meshes, and within each in the order of its primitives; a strip's every other triangle
    /// turned back to the strip's own winding.
    Triangle TriangleAt(int index) const;
    std::size_t ByteSize() const;

    /// The segments along which `other`, moved by `offset`, crosses these triangles, as pairs of points. Triangles in
    /// one plane give none. Against itself it passes over triangles that share a corner to within `tolerance`.
    std::vector<vec3f> Intersect(const WorldVertices& other, const vec3d& offset, float tolerance) const;

private:
    struct Bounds {
        static Bounds Of(const Triangle& triangle, float margin = 0);
        bool Meets(const Bounds& other) const;

        vec3f min;
        vec3f max;
    };

    /// A node of the tree: it stands for a run of triangles, and its children for the two halves. Neighbours in a
    /// mesh mostly lie close together, so the tree needs no sorting, and yields triangles in their own order.
    struct Run {
        static constexpr int kLeafSize = 4;

        bool IsLeaf() const { return end - begin <= kLeafSize; }
        Run Lower() const { return {2 * node + 1, begin, begin + (end - begin) / 2}; }
        Run Upper() const { return {2 * node + 2, Lower().end, end}; }

        std::size_t node;
        int begin;
        int end;
    };

    bool Append(const PlacedMesh& placed);
    Bounds BuildTree(const Run& run);
    Run Root() const { return {0, 0, TriangleCount()}; }
    template <class Visitor>
    void ForEachNear(const Run& run, int first, const Bounds& bounds, const Visitor& visit) const;

    std::vector<vec3f> mVertices;
    std::vector<std::array<int, 3>> mTriangles;
    std::vector<Bounds> mTree;
};

/// Keeps world vertices, so that a geometry which is in many pairs is transformed once. Over its budget it drops those
/// least recently used, but none that is in use. Thread-safe.
class WorldVertexCache {
public:
    static constexpr std::size_t kDefaultBudget = 16 << 20;

    explicit WorldVertexCache(std::size_t budget = kDefaultBudget) : mBudget(budget) {}

    /// The meshes are known by their address. Their vertices are in use for as long as the answer is held.
    std::shared_ptr<const WorldVertices> GetVerts(const PlacedMeshes& meshes);
    std::size_t BytesInUse() const;

private:
    struct Record;
    using Records = std::list<std::shared_ptr<Record>>;

    std::shared_ptr<Record> Touch(const PlacedMeshes& meshes);
    /// The caller holds the mutex.
    void FreeCache();

    const std::size_t mBudget;
    mutable std::mutex mMutex;
    std::size_t mBytesInUse = 0;
    /// The least recently used first.
    Records mRecords;
    std::unordered_map<const PlacedMeshes*, Records::iterator> mIndex;
};

} // namespace QEL::Graphics::IntersectionEdges
