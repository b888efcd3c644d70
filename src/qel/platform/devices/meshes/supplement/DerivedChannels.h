#pragma once

#include <qel/platform/devices/buffers/BufferViews.h>

namespace QEL::Devices {

/// The channels of a mesh as MeshSupplement describes them: its own where it has them, else derived when first needed.
class DerivedChannels {
public:
    /// Borrows both. The vertices have positions.
    DerivedChannels(const AVertexBuffer& vertices, const Triangles& triangles);

    /// Writes every channel of a plain buffer that has as many vertices. One of an unknown kind is left alone.
    void Fill(AVertexBuffer& target);

private:
    /// Along u and v of texture set 0.
    struct Frames {
        std::vector<vec3f> tangents;
        std::vector<vec3f> binormals;
    };

    template <class T>
    std::vector<T> Own(EVertexFieldUsage usage) const;

    const std::vector<vec3f>& Normals();
    const std::vector<vec2f>& TexCoords();
    const Frames& TangentFrames();

    const AVertexBuffer& mVertices;
    const Triangles& mTriangles;
    std::vector<vec3f> mPositions;
    std::vector<vec3f> mNormals;
    std::vector<vec2f> mTexCoords;
    Frames mFrames;
};

} // namespace QEL::Devices
