#pragma once

#include <qel/platform/devices/buffers/AIndexBuffer.h>
#include <qel/platform/devices/buffers/AVertexBuffer.h>
#include <qel/platform/objects/models/EPrimitiveType.h>

namespace QEL::Devices {

/// Works out what a mesh lacks. On failure, running out of memory among the causes (reported), each operation answers
/// false and leaves its arguments as they were.
class MeshSupplement {
public:
    /// Where added channels go.
    enum class EPlacement {
        /// Into a new plain buffer, behind copies of the old channels. The old buffer is not touched.
        Interleaved,
        /// Into a stream of their own. A set gains it in place; a plain buffer becomes stream 0 of a new set.
        NewStream,
    };

    /// Adds the channels of `required` that `vertices` lacks; the buffer stays the same when it lacks none.
    /// - Normals are the angle-weighted mean of the triangles that share the vertex, and +z where none does.
    /// - Texture coordinates span the two longest sides of the box, taken in x, y, z order: u rises from 0 to 1 along
    ///   the first, and v falls along the second, so that a picture stands upright in the xy plane.
    /// - Tangents and binormals follow u and v of texture set 0, at right angles to the normal.
    /// - Colours are white.
    /// Fails without positions, and for an index beyond the vertices.
    static bool ComputeMissingData(AutoPtr<AVertexBuffer>& vertices, const AVertexFormat& required,
                                   const AIndexBuffer* indices, EPrimitiveType type,
                                   EPlacement placement = EPlacement::Interleaved);

    /// Adds a channel of zeros, unless there is one of that usage.
    static bool AddField(AutoPtr<AVertexBuffer>& vertices, EVertexFieldUsage usage, EVertexFieldType type,
                         EPlacement placement = EPlacement::Interleaved);

    /// Overwrites texture set 0 with u = (position - origin) . uAxis, and v likewise. Fails without both channels.
    static bool ProjectTexCoords(AVertexBuffer& vertices, const vec3f& origin, const vec3f& uAxis, const vec3f& vAxis);

    /// Cuts the simple polygon through n of the vertices, in any plane, into triangles that are wound as it is:
    /// exactly 3n - 6 vertex numbers. A repeated point, such as a closing one, takes up a triangle without area.
    /// Fails for a polygon that has no area or is found to cross itself.
    static bool TriangulatePolygon(const AVertexBuffer& vertices, std::span<const std::uint32_t> polygon,
                                   std::vector<std::uint32_t>& triangles);
};

} // namespace QEL::Devices
