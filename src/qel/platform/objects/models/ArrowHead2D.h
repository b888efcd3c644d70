#pragma once

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/math/SBox3.h>

#include <span>

namespace QEL::Objects {

class IIndexBufferBuilder;
class IVertexBufferBuilder;

/// A triangular arrow head, parallel to the xy plane and facing +z, whose tip is at its position. It is drawn as its
/// outline and, when filled, as a triangle too. One without a direction or a size has no meshes and an empty box.
template <class T>
class ArrowHead2D final
    : public Prototype<ArrowHead2D<T>, ARefCounted, ByPrecision<T>("ArrowHead2D<float>", "ArrowHead2D<double>")> {
public:
    ArrowHead2D() = default;
    /// `direction` is where the tip points; `width` is that of the base.
    ArrowHead2D(const vec3<T>& position, const vec2<T>& direction, T length, T width, bool filled = true)
        : mPosition(position), mDirection(direction), mLength(length), mWidth(width), mFilled(filled) {}

    const vec3<T>& Position() const { return mPosition; }
    void Position(const vec3<T>& position) { mPosition = position; }
    /// Where the tip points; its length does not count.
    const vec2<T>& Direction() const { return mDirection; }
    void Direction(const vec2<T>& direction) { mDirection = direction; }
    /// From the base to the tip.
    T Length() const { return mLength; }
    void Length(T length) { mLength = length; }
    /// Of the base.
    T Width() const { return mWidth; }
    void Width(T width) { mWidth = width; }
    /// Whether the triangle is drawn beside the outline.
    bool Filled() const { return mFilled; }
    void Filled(bool filled) { mFilled = filled; }

    /// In model coordinates.
    SBox3 BoundingBox() const;

    int MeshCount() const;

    /// Appends mesh i, relative to the position, to the builders at index i: the outline, then the triangle.
    void FillMeshes(std::span<IVertexBufferBuilder* const> vertices,
                    std::span<IIndexBufferBuilder* const> indices) const;

private:
    /// Relative to the position, counter-clockwise from the tip.
    std::array<vec3d, 3> Corners() const;

    vec3<T> mPosition;
    vec2<T> mDirection{1, 0};
    T mLength = 1;
    T mWidth = T(0.5);
    bool mFilled = true;
};

} // namespace QEL::Objects
