/*
 * Cuts one mesh into parts of at most a given number of vertices, keeping the order of the
 * primitives. Unindexed lists are copied in runs; indexed meshes and strips go through
 * `PartBuilder`, which copies the vertices a part uses and renumbers them from 0. The results
 * become the composite's parts.
 */
#include <qel/platform/devices/meshes/CoherentSplitMesh.h>

#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>

#include <algorithm>

namespace QEL::Devices {
namespace {

/// Numbers the vertices of one part in the order in which its primitives first use them.
class PartBuilder {
public:
    explicit PartBuilder(const AVertexBuffer& source) : mSource(source), mNumbers(source.VertexCount(), kUnused) {}

    int VertexCount() const { return int(mSourceVertices.size()); }

    void AddCorner(int sourceVertex) {
        int& number = mNumbers[sourceVertex];
        // Source vertices 7, 9, 7 become numbers 0, 1, 0, and 7 is copied once.
        if (number == kUnused) {
            number = VertexCount();
            mSourceVertices.push_back(sourceVertex);
        }
        mIndices.AddIndex(std::uint32_t(number));
    }

    /// Starts the next part.
    AutoPtr<SimpleMesh> TakeMesh(EPrimitiveType type) {
        VertexBufferBuilder vertices(*mSource.VertexFormat());
        vertices.AddVerticesAt(mSource, mSourceVertices);
        auto mesh = Make<SimpleMesh>(type, vertices.ToVertexBuffer(), mIndices.ToIndexBuffer());

        // Resets just the entries this part used, so the cost follows the part's size and not that
        // of the whole source. It has to happen before the list is cleared.
        for (const int vertex : mSourceVertices)
            mNumbers[vertex] = kUnused;
        mSourceVertices.clear();
        mIndices.Clear();
        return mesh;
    }

private:
    static constexpr int kUnused = -1;

    const AVertexBuffer& mSource;
    // By source vertex: its number in the present part, or kUnused.
    std::vector<int> mNumbers;
    std::vector<int> mSourceVertices;
    IndexBufferBuilder mIndices;
};

} // namespace

CoherentSplitMesh::CoherentSplitMesh(EPrimitiveType type, const AVertexBuffer& vertices, const AIndexBuffer* indices,
                                     int splitSize) {
    // A type without corners per primitive leaves no parts, and would make the remainder in
    // `SplitInOrder` divide by zero.
    if (CornerCount(type) == 0) return;

    // Room for at least one primitive. With less, `SplitInOrder` would advance by 0 and never end.
    splitSize = std::max(splitSize, CornerCount(type));
    if (indices || IsStrip(type))
        SplitIndexed(type, vertices, indices, splitSize);
    else
        SplitInOrder(type, vertices, splitSize);
}

void CoherentSplitMesh::AddMesh(AutoPtr<SimpleMesh> mesh) {
    if (mesh) mParts.emplace_back(std::move(mesh));
}

void CoherentSplitMesh::SplitInOrder(EPrimitiveType type, const AVertexBuffer& vertices, int splitSize) {
    // For triangles, 250 vertices and a split size of 100 give a total of 249 and parts of 99, 99
    // and 51; the odd vertex is dropped.
    const auto wholePrimitives = [type](int count) { return count - count % CornerCount(type); };
    const int total = wholePrimitives(vertices.VertexCount());

    for (int first = 0; first < total;) {
        const int count = std::min(wholePrimitives(splitSize), total - first);
        VertexBufferBuilder part(*vertices.VertexFormat());
        part.AddVertexRange(vertices, first, count);
        AddMesh(Make<SimpleMesh>(type, part.ToVertexBuffer()));
        first += count;
    }
}

void CoherentSplitMesh::SplitIndexed(EPrimitiveType type, const AVertexBuffer& vertices, const AIndexBuffer* indices,
                                     int splitSize) {
    const PrimitiveReader primitives(type, indices, vertices.VertexCount());
    const int corners = CornerCount(type);

    PartBuilder part(vertices);
    for (int primitive = 0; primitive < primitives.Size(); ++primitive) {
        // Counts all corners as new, even those the part already has: at a split size of 6, a part
        // with 4 vertices is closed before the next triangle, though a shared edge would bring it
        // to just 5. The limit therefore holds without a look-up.
        if (part.VertexCount() + corners > splitSize) AddMesh(part.TakeMesh(ListType(type)));
        for (int corner = 0; corner < corners; ++corner)
            part.AddCorner(primitives.Vertex(primitive, corner));
    }
    // The last part is still open here; without primitives there is none.
    if (part.VertexCount() > 0) AddMesh(part.TakeMesh(ListType(type)));
}

} // namespace QEL::Devices
