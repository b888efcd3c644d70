/*
 * Samples a surface over a grid and writes the vertices and indices that draw it. The constructor
 * fixes placement, winding and mode for the grids that follow. AddGrid stores all vertices of a
 * grid before it adds indices, because the collapse test reads positions back from the vertex
 * builder. AddSquare and AddRing go through AddGrid too, so one mesher can append several pieces
 * to the same builders.
 */
#include <qel/platform/objects/models/surfaces/SurfaceMesher.h>

#include <qel/platform/objects/models/IBufferBuilder.h>
#include <qel/platform/objects/models/surfaces/Revolution.h>
#include <qel/platform/objects/system/ObjModel.h>

namespace QEL::Objects {
namespace {

/// Counts come from files, and their product must not exhaust memory.
constexpr std::int64_t kMaxGridSamples = 1 << 22;

} // namespace

bool IsSoundPlacement(const mat4d& placement, const vec3d& geometryOffset) {
    const double volume = Determinant(placement.Upper3x3());
    // A zero determinant flattens and a negative one mirrors; NaN fails the first comparison, and
    // overflow to infinity the second.
    return volume > 0 && std::isfinite(volume) && IsFinite(placement.Origin() + geometryOffset);
}

SurfaceMesher::SurfaceMesher(IVertexBufferBuilder& vertices, IIndexBufferBuilder& indices, const mat4d& placement,
                             const vec3d& geometryOffset, const APrimitiveContext& context)
    : mVertices(vertices),
      mIndices(indices),
      mPlacement(placement),
      mNormalMatrix(NormalMatrix(placement)),
      mWireFrame(context.Mode() == EPrimitiveMode::Lines),
      // A triangle whose cross product faces the eye runs clockwise in a left-handed view.
      mReverseWinding(context.IsLeftHanded() == ObjModel::mFrontIsCCW) {
    // The offsets are subtracted in double before AddVertex narrows to float: 10000002 against an
    // origin of 10000000 leaves 2.
    mPlacement.Origin(placement.Origin() + (geometryOffset - context.Origin()));
    mIndices.PrimitiveType(PrimitiveType(context));
}

EPrimitiveType SurfaceMesher::PrimitiveType(const APrimitiveContext& context) {
    return context.Mode() == EPrimitiveMode::Lines ? EPrimitiveType::LineList : EPrimitiveType::TriangleList;
}

void SurfaceMesher::AddGrid(SampleRange u, SampleRange v, FunctionRef<SurfaceSample(double, double)> evaluate) {
    // Two int counts could overflow, hence the 64-bit product. 4096 x 2048 exceeds the limit of
    // 4194304 and becomes 2048 x 2048; the ends of the ranges stay, so the grid only gets coarser.
    while (std::int64_t(u.count) * v.count > kMaxGridSamples)
        (u.count > v.count ? u : v).count /= 2;

    // The builder may already hold earlier grids, as a cone's side comes before its end rings, so
    // this grid's indices start here.
    const int first = mVertices.VertexCount();
    ReserveFor(u.count, v.count);
    for (int row = 0; row < v.count; ++row)
        for (int column = 0; column < u.count; ++column)
            AddVertex(evaluate(u[column], v[row]));

    if (mWireFrame)
        AddWires(first, u.count, v.count);
    else
        AddTriangles(first, u.count, v.count);
}

void SurfaceMesher::ReserveFor(int columns, int rows) {
    mVertices.Reserve(columns * rows);
    const int cells = std::max(columns - 1, 0) * std::max(rows - 1, 0);
    // Two triangles a cell, or a line along each of its two sides that start at its corner, and the border's lines.
    mIndices.Reserve(mWireFrame ? 2 * (cells + columns + rows) : 6 * cells);
}

void SurfaceMesher::AddSquare(const SampleRange& u, const SampleRange& v) {
    AddGrid(u, v, [](double x, double y) { return SurfaceSample{{x, y, 0}, {0, 0, 1}, UprightTexCoord(x, y)}; });
}

void SurfaceMesher::AddRing(const SampleRange& turns, const SampleRange& radii, double height) {
    // Has to agree with the winding: at (1, 0) a step in turn goes towards +y and a falling radius
    // towards -x, and their cross product is +z.
    const vec3d normal(0, 0, radii.from > radii.to ? 1 : -1);
    AddGrid(turns, radii, [&](double turn, double radius) {
        const vec2d point = UnitCircle(turn) * radius;
        return SurfaceSample{{point, height}, normal, UprightTexCoord((1 + point.x) / 2, (1 + point.y) / 2)};
    });
}

void SurfaceMesher::AddVertex(const SurfaceSample& sample) {
    mVertices.AddPosition(vec3f(TransformPoint(sample.position, mPlacement)));
    mVertices.Normal(vec3f(Normalized(sample.normal * mNormalMatrix)));
    mVertices.TexCoord2D(0, vec2f(sample.texCoord));
}

void SurfaceMesher::AddTriangles(int first, int columns, int rows) {
    for (int row = 0; row + 1 < rows; ++row) {
        for (int column = 0; column + 1 < columns; ++column) {
            // In a grid three samples wide that starts at vertex 0, the first cell has corner 0
            // and above 3. It gives (0, 1, 4) and (0, 4, 3), both counterclockwise seen from the
            // front.
            const int corner = first + row * columns + column;
            const int above = corner + columns;
            AddTriangle(corner, corner + 1, above + 1);
            AddTriangle(corner, above + 1, above);
        }
    }
}

void SurfaceMesher::AddWires(int first, int columns, int rows) {
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const int corner = first + row * columns + column;
            if (column + 1 < columns) AddLine(corner, corner + 1);
            if (row + 1 < rows) AddLine(corner, corner + columns);
        }
    }
}

void SurfaceMesher::AddTriangle(int a, int b, int c) {
    // Where a row shrinks to a point, each cell beside it loses one triangle and keeps the other.
    if (Coincide(a, b) || Coincide(b, c) || Coincide(c, a)) return;

    if (mReverseWinding) std::swap(b, c);
    mIndices.AddTriangle(a, b, c);
}

void SurfaceMesher::AddLine(int a, int b) {
    if (!Coincide(a, b)) mIndices.AddLine(a, b);
}

bool SurfaceMesher::Coincide(int a, int b) const {
    // Exact equality is enough here, because the positions were narrowed to float when they were
    // stored.
    return mVertices.Position(a) == mVertices.Position(b);
}

} // namespace QEL::Objects
