/*
 * Cuts the points, lines or triangles of a mesh down to the part on the inner side of a set of
 * planes. The constructor copies the vertices into mRecords and mPositions, which grow together,
 * so that one number finds a vertex in both. ClipGeometry passes each primitive through KeepInside
 * plane by plane and appends what is left to mKept; repeated calls add up. Finish then builds a
 * mesh of the vertices that mKept uses.
 */
#include <qel/platform/devices/meshes/analysis/MeshClipping.h>

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>

#include <algorithm>
#include <tuple>

namespace QEL::Devices {

namespace {

constexpr int kTriangleCorners = 3;

bool IsDirection(const VertexField& field) {
    using enum EVertexFieldUsage;
    const EVertexFieldUsage kind = UsageKind(field.mUsage);
    return field.mType == EVertexFieldType::Float3 && (kind == Normal || kind == Tangent || kind == Binormal);
}

/// Full integers are ids, between which there is nothing.
bool IsBlended(const VertexField& field) {
    // Relies on the order of the enumeration, in which the types before Int1 are the ones to
    // blend.
    return field.IsUsable() && field.mType < EVertexFieldType::Int1;
}

void Blend(const VertexField& field, std::byte* record, const std::byte* towards, float t) {
    std::byte* place = record + field.ByteOffset();
    const vec4f value =
        Lerp(DecodeField(place, field.mType), DecodeField(towards + field.ByteOffset(), field.mType), t);
    // Blending shortens directions: halfway between (1, 0, 0) and (0, 1, 0) lies (0.5, 0.5, 0), of
    // length 0.71.
    EncodeField(place, field.mType, IsDirection(field) ? vec4f(Normalized(value.XYZ()), 0) : value);
}

} // namespace

MeshClipping::MeshClipping(const SimpleMesh& mesh)
    : mType(ListType(BaseType(mesh.PrimitiveType()))),
      mPrimitives(mesh.PrimitiveType(), mesh.IndexBuffer(), mesh.VertexCount()) {
    const AVertexBuffer* source = mesh.VertexBuffer();
    // Leaves mPositions empty, whereupon ClipGeometry does nothing and Finish answers null.
    if (!PositionReader(source) || CornerCount(mType) > kTriangleCorners) return;

    VertexBufferBuilder builder(*source->VertexFormat());
    // Brings all streams into one record per vertex, so that copying mStride bytes copies a whole
    // vertex.
    builder.AddVertexBuffer(*source);
    const AutoPtr<AVertexBuffer> interleaved = builder.ToVertexBuffer();
    const auto contents = interleaved->Snapshot();

    mFormat = interleaved->VertexFormat();
    mStride = mFormat->SizeInMemory();
    mRecords.assign(contents->Bytes().begin(), contents->Bytes().end());
    mPositions.reserve(std::size_t(interleaved->VertexCount()));
    for (const vec3f& position : PositionReader(interleaved.Get()))
        mPositions.push_back(position);
}

void MeshClipping::ClipGeometry(std::span<const Plane<float>> planes) {
    if (mPositions.empty()) return;

    std::vector<Cuts> cuts(planes.size());
    const std::size_t ownCount = mPositions.size();
    // One row per plane: with 100 vertices, vertex 7 of plane 1 is at 107. The table gets its full
    // size before the spans into it are taken, as growing it could move it.
    mDistances.resize(planes.size() * ownCount);
    std::vector<Side> sides;
    sides.reserve(planes.size());
    for (std::size_t i = 0; i < planes.size(); ++i) {
        const std::span<float> ofPlane(mDistances.data() + i * ownCount, ownCount);
        for (std::size_t vertex = 0; vertex < ownCount; ++vertex)
            ofPlane[vertex] = planes[i].Distance(mPositions[vertex]);
        sides.push_back({planes[i], ofPlane, cuts[i]});
    }

    // Each plane can add a corner to a polygon, and a primitive wholly inside keeps its own.
    if (mKept.empty()) mKept.reserve(std::size_t(mPrimitives.Size()) * std::size_t(CornerCount(mType)));
    Corners corners;
    corners.reserve(CornerCount(mType) + planes.size());
    // KeepInside swaps the two vectors, so both need the room.
    mScratch.reserve(corners.capacity());
    for (int primitive = 0; primitive < mPrimitives.Size(); ++primitive) {
        corners.clear();
        for (int corner = 0; corner < CornerCount(mType); ++corner)
            corners.push_back(mPrimitives.Vertex(primitive, corner));

        for (std::size_t i = 0; i < sides.size() && !corners.empty(); ++i)
            KeepInside(sides[i], corners);
        AddPrimitives(corners);
    }
}

void MeshClipping::KeepInside(const Side& side, Corners& corners) {
    const bool isPolygon = CornerCount(mType) == kTriangleCorners;
    // Most primitives lie wholly on the inner side, and stay as they are.
    if (std::ranges::all_of(corners, [&](int corner) { return Distance(side, corner) >= 0; })) return;

    mScratch.clear();
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const int next = corners[(i + 1) % corners.size()];
        const float here = Distance(side, corners[i]);
        const float there = Distance(side, next);
        // A corner on the plane is kept as it is and is no crossing, so no second vertex is made
        // at the same place. Distances 1, 1, -1 give two corners and two cuts, a quad in the old
        // winding.
        const bool crosses = (here > 0 && there < 0) || (here < 0 && there > 0);

        if (here >= 0) mScratch.push_back(corners[i]);
        // A line's second step runs back over the same segment and would cut it twice.
        if (crosses && (isPolygon || i == 0)) mScratch.push_back(Cut(side, corners[i], next));
    }

    // Drops what merely touches the plane: a triangle with distances 0, 0, -1 keeps two corners,
    // which is no triangle.
    if (int(mScratch.size()) < CornerCount(mType)) mScratch.clear();
    corners.swap(mScratch);
}

float MeshClipping::Distance(const Side& side, int vertex) const {
    const auto own = std::size_t(vertex);
    // Vertices made by cuts during this call are numbered beyond the table, so their distance is
    // worked out here.
    return own < side.distances.size() ? side.distances[own] : side.plane.Distance(mPositions[own]);
}

int MeshClipping::Cut(const Side& side, int from, int to) {
    // Both sides of a seam must get the very same point, so the direction goes by position.
    const auto order = [this](int vertex) {
        return std::tie(mPositions[vertex].x, mPositions[vertex].y, mPositions[vertex].z);
    };
    // Vertices on either side of a seam differ in number but not in position. Blending from the
    // other end could round differently and open a crack.
    if (order(to) < order(from)) std::swap(from, to);

    // Primitives that share an edge by number also share the new vertex.
    const auto [cut, isNew] = side.cuts.try_emplace({from, to});
    if (isNew) {
        const float start = Distance(side, from);
        // Distances 3 and -1 give t = 3 / 4. The signs always differ here, so the divisor is not
        // zero.
        cut->second = AddVertexBetween(from, to, start / (start - Distance(side, to)));
    }
    return cut->second;
}

int MeshClipping::AddVertexBetween(int from, int to, float t) {
    const int vertex = int(mPositions.size());
    mPositions.push_back(Lerp(mPositions[from], mPositions[to], t));
    mRecords.resize(mRecords.size() + mStride);

    // Taken only after the resize, which may move the records.
    std::byte* record = mRecords.data() + vertex * mStride;
    // Fields that are not blended, such as ids, keep the value of the vertex that comes first by
    // position.
    std::copy_n(Record(from), mStride, record);
    for (const VertexField& field : mFormat->Fields())
        if (IsBlended(field)) Blend(field, record, Record(to), t);
    return vertex;
}

void MeshClipping::AddPrimitives(const Corners& corners) {
    if (corners.size() <= kTriangleCorners) {
        mKept.insert(mKept.end(), corners.begin(), corners.end());
        return;
    }
    // A triangle cut by planes stays convex, so a fan from its first corner fills it: 5 corners
    // give 0 1 2, 0 2 3 and 0 3 4.
    for (std::size_t i = 2; i < corners.size(); ++i)
        mKept.insert(mKept.end(), {corners[0], corners[i - 1], corners[i]});
}

AutoPtr<SimpleMesh> MeshClipping::Finish() const {
    if (mKept.empty()) return nullptr;

    // Numbered in the order of first use, and counted first, so that the vertices are written into room made once.
    constexpr int kUnused = -1;
    std::vector<int> renumbered(mPositions.size(), kUnused);
    int used = 0;
    for (const int vertex : mKept)
        if (renumbered[vertex] == kUnused) renumbered[vertex] = used++;

    VertexBufferBuilder vertices(*mFormat);
    vertices.Reserve(used);
    IndexBufferBuilder indices(int(mKept.size()));
    for (const int vertex : mKept) {
        // A number equal to the count so far marks a first use. If mKept is 7, 2, 7, 9, the
        // numbers are 0, 1, 0, 2, and the second 7 adds no vertex.
        if (renumbered[vertex] == vertices.VertexCount()) vertices.AddVertices(1, Record(vertex));
        indices.AddIndex(renumbered[vertex]);
    }
    return Make<SimpleMesh>(mType, std::move(vertices).ToVertexBuffer(), indices.ToIndexBuffer());
}

} // namespace QEL::Devices
