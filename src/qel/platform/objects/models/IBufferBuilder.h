#pragma once

#include <qel/platform/objects/math/Vector.h>
#include <qel/platform/objects/models/EPrimitiveType.h>

#include <cstdint>

namespace QEL::Objects {

/// Where a model writes its vertices. A position starts a vertex; the other channels belong to the latest vertex and
/// are dropped when the builder's format lacks them, so a model always writes all that it knows.
class IVertexBufferBuilder {
public:
    virtual ~IVertexBufferBuilder() = default;

    virtual void AddPosition(const vec3f& position) = 0;
    virtual void Normal(const vec3f& normal) = 0;
    virtual void TexCoord2D(int set, const vec2f& coordinate) = 0;

    virtual int VertexCount() const = 0;
    virtual vec3f Position(int vertex) const = 0;

    /// Makes room for so many vertices more, as a model that knows how many it will write may say first.
    virtual void Reserve(int moreVertices) { (void)moreVertices; }
};

/// Where a model writes its indices. They count from the vertex builder's first vertex, not from the model's.
class IIndexBufferBuilder {
public:
    virtual ~IIndexBufferBuilder() = default;

    virtual void AddIndex(std::uint32_t index) = 0;
    virtual void Clear() = 0;

    virtual int IndexCount() const = 0;
    virtual std::uint32_t Index(int position) const = 0;

    /// Makes room for so many indices more.
    virtual void Reserve(int moreIndices) { (void)moreIndices; }

    /// Set by whoever adds indices.
    virtual void PrimitiveType(EPrimitiveType type) = 0;
    virtual EPrimitiveType PrimitiveType() const = 0;

    void AddLine(std::uint32_t a, std::uint32_t b) {
        AddIndex(a);
        AddIndex(b);
    }

    void AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        AddLine(a, b);
        AddIndex(c);
    }
};

} // namespace QEL::Objects
