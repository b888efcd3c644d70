#pragma once

#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/support/FunctionRef.h>

namespace QEL::Objects {

/// One point of a surface. The normal may have any length.
struct SurfaceSample {
    vec3d position;
    vec3d normal;
    vec2d texCoord;
};

/// `count` evenly spaced parameters, the first and last exactly at the ends.
struct SampleRange {
    double from = 0;
    double to = 1;
    int count = 2;

    double operator[](int index) const { return index == count - 1 ? to : from + (to - from) * index / (count - 1); }
    SampleRange Reversed() const { return {to, from, count}; }
};

/// The texture coordinate that shows an image upright when u runs to the right and v upward: row 0 is the top.
inline vec2d UprightTexCoord(double u, double v) {
    return {u, 1 - v};
}

/// Whether a model matrix and offset are finite, and neither flatten nor mirror the unit form.
bool IsSoundPlacement(const mat4d& placement, const vec3d& geometryOffset);

/// Writes grids of samples into a pair of builders, as triangles or as a wire frame, whichever the context asks for.
class SurfaceMesher {
public:
    /// `placement` must be sound. It carries samples to where they lie relative to the model's offset.
    SurfaceMesher(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const mat4d& placement,
                  const vec3d& geometryOffset, const APrimitiveContext& context);

    static EPrimitiveType PrimitiveType(const APrimitiveContext& context);

    /// The front is the side that (a step in u) x (a step in v) points to. Triangles and lines that have collapsed, as
    /// at a pole, are left out. A grid of millions of samples is thinned.
    void AddGrid(SampleRange u, SampleRange v, FunctionRef<SurfaceSample(double u, double v)> evaluate);

    /// The points (u, v, 0), facing +z.
    void AddSquare(const SampleRange& u, const SampleRange& v);

    /// The ring of the plane z = `height` between two radii, over `turns` about the z axis. It faces +z when the radii
    /// fall, and -z when they rise.
    void AddRing(const SampleRange& turns, const SampleRange& radii, double height);

private:
    /// For a grid of so many samples.
    void ReserveFor(int columns, int rows);
    void AddVertex(const SurfaceSample& sample);
    void AddTriangles(int first, int columns, int rows);
    void AddWires(int first, int columns, int rows);
    void AddTriangle(int a, int b, int c);
    void AddLine(int a, int b);
    bool Coincide(int a, int b) const;

    IVertexBufferBuilder& mVertices;
    IIndexBufferBuilder& mIndices;
    mat4d mPlacement;
    mat3d mNormalMatrix;
    bool mWireFrame;
    bool mReverseWinding;
};

} // namespace QEL::Objects
