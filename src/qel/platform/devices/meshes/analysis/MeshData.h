#pragma once

#include <qel/platform/devices/buffers/BufferViews.h>

namespace QEL::Devices {

class SimpleMesh;

/// How the triangles of a mesh hang together. Vertices are the same when their positions are equal, so seams of
/// duplicated vertices are no borders. Built in time linear in the mesh; immutable, so any thread may read it.
///
/// Corner 3t + k is vertex k of triangle t, and stands for the edge from there to the triangle's next corner. Strips
/// are unrolled. Triangles with two corners in one place, as at a pole or where strips are stitched, are left out.
class MeshData : public Identified<MeshData, ARefCounted, "QEL.Devices.MeshData"> {
public:
    static constexpr int kNoCorner = -1;

    /// Keeps the buffers with the contents that they have now. A mesh of anything but sound triangles has none.
    explicit MeshData(const SimpleMesh& mesh);

    /// Whether the mesh has these very buffers, with unchanged contents, and reads them in the same way.
    bool IsBuiltFrom(const SimpleMesh& mesh) const { return mSource == Source(mesh); }

    const PositionReader& Positions() const { return mPositions; }
    /// Tests false when the mesh has none.
    const ChannelReader<vec3f>& Normals() const { return mNormals; }

    int VertexCount() const { return mPositions.Size(); }
    int CornerCount() const { return int(mCorners.size()); }
    int TriangleCount() const { return CornerCount() / 3; }

    static int NextCorner(int corner) { return corner % 3 == 2 ? corner - 2 : corner + 1; }
    int VertexAt(int corner) const { return mCorners[corner]; }

    /// The lowest-numbered vertex with the same position.
    int Representative(int vertex) const { return mRepresentatives[vertex]; }

    /// The corner of the neighbour that runs along the same edge the other way, or `kNoCorner`. Where more than two
    /// triangles meet at an edge, they pair up in their order.
    int EdgeMatch(int corner) const { return mMatches[corner]; }

private:
    struct Source {
        explicit Source(const SimpleMesh& mesh);
        bool operator==(const Source&) const = default;

        AutoPtr<AVertexBuffer> vertices;
        AutoPtr<AIndexBuffer> indices;
        EPrimitiveType type;
        /// Of the positions, the normals and the indices.
        std::array<std::uint64_t, 3> versions;
    };

    void BindVertices();
    void ListCorners();
    void MatchEdges();

    Source mSource;
    PositionReader mPositions;
    ChannelReader<vec3f> mNormals;
    std::vector<int> mRepresentatives;
    std::vector<int> mCorners;
    std::vector<int> mMatches;
};

/// Attached to a node under its class id, it spares those who need the data of the node's meshes from building it
/// anew. It belongs to the thread that visits or changes the node.
class MeshDataContainer : public Identified<MeshDataContainer, ARefCounted, "QEL.Devices.MeshDataContainer"> {
public:
    /// In place of any earlier data. The mesh is a key only, and is not held.
    void Add(const SimpleMesh& mesh, AutoPtr<MeshData> data);

    /// Null when there is none. Data that no longer fits its mesh is dropped.
    MeshData* Find(const SimpleMesh& mesh);

    int Count() const { return int(mPairs.size()); }

private:
    struct MeshToDataPair {
        const SimpleMesh* mesh;
        AutoPtr<MeshData> data;
    };

    std::vector<MeshToDataPair> mPairs;
};

} // namespace QEL::Devices
