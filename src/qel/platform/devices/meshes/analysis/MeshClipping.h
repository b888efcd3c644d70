#pragma once

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/objects/math/Plane.h>

#include <map>

namespace QEL::Devices {

class SimpleMesh;

/// Collects the parts of a mesh of points, lines or triangles that lie in convex regions. Every channel is carried
/// along, windings are kept, and no caps are made. For one thread at a time.
class MeshClipping {
public:
    /// The mesh is not changed.
    explicit MeshClipping(const SimpleMesh& mesh);

    /// Adds what lies on the inner side of all the planes, or on them. What regions share is added once for each.
    void ClipGeometry(std::span<const Plane<float>> planes);

    /// A list of all that was added, over the vertices that it uses. Null when that is nothing.
    AutoPtr<SimpleMesh> Finish() const;

private:
    using Corners = std::vector<int>;
    /// The vertices that one plane has made, by the ends of the edge that it cut.
    using Cuts = std::map<std::pair<int, int>, int>;

    const std::byte* Record(int vertex) const { return mRecords.data() + vertex * mStride; }

    /// A plane and the distances from it of the mesh's own vertices, which most primitives share with others.
    struct Side {
        const Plane<float>& plane;
        std::span<const float> distances;
        Cuts& cuts;
    };

    void KeepInside(const Side& side, Corners& corners);
    float Distance(const Side& side, int vertex) const;
    int Cut(const Side& side, int from, int to);
    int AddVertexBetween(int from, int to, float t);
    void AddPrimitives(const Corners& corners);

    EPrimitiveType mType;
    PrimitiveReader mPrimitives;
    AutoPtr<AVertexFormat> mFormat;
    std::size_t mStride = 0;

    /// The mesh's vertices, interleaved, and then those made by cuts.
    std::vector<std::byte> mRecords;
    std::vector<vec3f> mPositions;
    Corners mKept;
    Corners mScratch;
    /// Of the mesh's own vertices from the planes of the current region, plane by plane.
    std::vector<float> mDistances;
};

} // namespace QEL::Devices
