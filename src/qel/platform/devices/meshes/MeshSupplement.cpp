/*
 * Adds channels to vertex buffers, projects texture coordinates and cuts polygons into triangles.
 * ComputeMissingData and AddField both build a separate zeroed buffer for the new channels and let
 * Join attach it, as a stream of its own or interleaved with the rest. ProjectTexCoords instead
 * writes into a channel that must exist already. Each operation runs under WithinMemory and puts
 * its result in place late, so that a failure can leave the arguments alone.
 */
#include <qel/platform/devices/meshes/MeshSupplement.h>

#include <qel/platform/devices/buffers/BufferCache.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferSet.h>
#include <qel/platform/devices/meshes/supplement/DerivedChannels.h>
#include <qel/platform/devices/meshes/supplement/EarClipper.h>
#include <qel/platform/objects/system/ObjModel.h>

#include <new>

namespace QEL::Devices {
namespace {

/// Out of memory, an operation fails as it does for any other cause, leaving its arguments as they were, with a report.
/// `error` lives as long as the process.
template <class Operation>
bool WithinMemory(std::wstring_view error, const Operation& operation) {
    try {
        return operation();
    } catch (const std::bad_alloc&) {
        FoldedErrors::Report(error);
        return false;
    }
}

AutoPtr<AVertexBuffer> ZeroedBuffer(const AVertexFormat& format, int vertexCount) {
    // The bytes are value-initialised and so start at zero. The cast comes before the product,
    // which is therefore formed in std::size_t and not in int.
    return BufferCache::Acquire(format, std::vector<std::byte>(std::size_t(format.SizeInMemory()) * vertexCount));
}

/// Joins the channels of the plain buffer `added` to `vertices`.
bool Join(AutoPtr<AVertexBuffer>& vertices, AVertexBuffer& added, MeshSupplement::EPlacement placement) {
    const bool keepsStreams = placement == MeshSupplement::EPlacement::NewStream;
    // A set that may keep its streams is extended in place, so everyone who holds this set sees
    // the new channels. In the other cases `vertices` is pointed at a new buffer.
    if (auto* set = InterfaceCast<VertexBufferSet>(vertices.Get()); set && keepsStreams)
        return set->AddStreamIfMissing(added);

    const auto joined = Make<VertexBufferSet>();
    for (AVertexBuffer* stream : vertices->Streams().buffers)
        joined->AddStream(*stream);
    // `vertices` has not been changed yet, so refusing here leaves the caller's buffer as it was.
    if (!joined->AddStream(added)) return false;

    if (keepsStreams) {
        vertices = joined;
    } else {
        // The joined set serves only as the source here; its streams are written into one buffer
        // with the combined format.
        VertexBufferBuilder interleaved(*joined->VertexFormat());
        interleaved.AddVertexBuffer(*joined);
        vertices = interleaved.ToVertexBuffer();
    }
    return true;
}

} // namespace

bool MeshSupplement::ComputeMissingData(AutoPtr<AVertexBuffer>& vertices, const AVertexFormat& required,
                                        const AIndexBuffer* indices, EPrimitiveType type, EPlacement placement) {
    return WithinMemory(L"Error in MeshSupplement::ComputeMissingData: out of memory.", [&] {
        // Positions are required even when nothing turns out to be missing.
        if (!vertices || !vertices->StreamOf(EVertexFieldUsage::Position)) return false;

        // Collects what `required` names, the vertices lack and the list does not hold yet. If the
        // vertices have positions only and positions and normals are required, just the normals
        // remain.
        VertexFormat missing;
        for (const VertexField& field : required.Fields())
            if (field.IsUsable() && !vertices->StreamOf(field.Usage()) && !missing.HasField(field.Usage()))
                missing.AppendField(field.Usage(), field.mType);
        // Answered before the triangles are built, which saves that work and lets complete
        // vertices succeed whatever their primitives are.
        if (missing.FieldCount() == 0) return true;

        const Triangles triangles(type, indices, vertices->VertexCount());
        if (!triangles) return false;

        DerivedChannels derived(*vertices, triangles);
        // Whatever Fill does not write stays zero. The existing vertices are joined with this
        // buffer only once it is filled.
        const auto added = ZeroedBuffer(missing, vertices->VertexCount());
        derived.Fill(*added);
        return Join(vertices, *added, placement);
    });
}

bool MeshSupplement::AddField(AutoPtr<AVertexBuffer>& vertices, EVertexFieldUsage usage, EVertexFieldType type,
                              EPlacement placement) {
    return WithinMemory(L"Error in MeshSupplement::AddField: out of memory.", [&] {
        if (!vertices || vertices->StreamCount() == 0 || WordCount(type) == 0) return false;
        // A channel with this usage counts as present even if its type differs from `type`; it is
        // neither converted nor cleared.
        if (vertices->StreamOf(usage)) return true;

        VertexFormat format;
        format.AppendField(usage, type);
        return Join(vertices, *ZeroedBuffer(format, vertices->VertexCount()), placement);
    });
}

bool MeshSupplement::ProjectTexCoords(AVertexBuffer& vertices, const vec3f& origin, const vec3f& uAxis,
                                      const vec3f& vAxis) {
    return WithinMemory(L"Error in MeshSupplement::ProjectTexCoords: out of memory.", [&] {
        const PositionReader positions(&vertices);
        ChannelWriter<vec2f> coordinates(&vertices, EVertexFieldUsage::TexCoord);
        // Both channels are checked before the first write, so a refusal changes no coordinate.
        if (!positions || !coordinates) return false;

        for (int vertex = 0; vertex < positions.Size(); ++vertex) {
            // The axes are not normalised, so their length sets the scale. With the origin (1, 0,
            // 0) and a u axis of (0.5, 0, 0), the position (5, 0, 0) gets u = 2.
            const vec3f offset = positions[vertex] - origin;
            coordinates.Set(vertex, {Dot(offset, uAxis), Dot(offset, vAxis)});
        }
        return true;
    });
}

bool MeshSupplement::TriangulatePolygon(const AVertexBuffer& vertices, std::span<const std::uint32_t> polygon,
                                        std::vector<std::uint32_t>& triangles) {
    return WithinMemory(L"Error in MeshSupplement::TriangulatePolygon: out of memory.", [&] {
        const PositionReader positions(&vertices);
        // Points are listed by their place in the polygon, not by vertex number, and the corners
        // from ClipEars refer to those places.
        std::vector<vec3f> points;
        for (const std::uint32_t vertex : polygon) {
            if (vertex >= std::uint32_t(positions.Size())) return false;
            points.push_back(positions[int(vertex)]);
        }

        std::vector<std::uint32_t> corners = ClipEars(points);
        if (corners.empty()) return false;

        // Turns places back into vertex numbers: in the polygon 7, 9, 4, 2 the corner 2 becomes
        // vertex 4.
        for (std::uint32_t& corner : corners)
            corner = polygon[corner];
        // The result replaces the former contents of `triangles` and is moved in last, so every
        // earlier exit leaves them untouched.
        triangles = std::move(corners);
        return true;
    });
}

} // namespace QEL::Devices
