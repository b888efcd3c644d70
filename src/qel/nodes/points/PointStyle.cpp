/*
 * Samples a point set once into position vertices and wraps them in render items that carry no
 * effect. The same vertex builder feeds the point list and, for the style with circles, gives the
 * centers around which line rings are built, so both share one origin.
 */
#include <qel/nodes/points/PointStyle.h>

#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/objects/models/APrimitiveContext.h>
#include <qel/platform/objects/models/curves/Circle.h>

namespace QEL::Graphics {
namespace {

constexpr int kCircleSamples = 32;

AutoPtr<IRenderItem> ItemOf(const VertexBufferBuilder& vertices, const IndexBufferBuilder& indices,
                            EPrimitiveType type) {
    return Make<RenderItem>(PrimitiveBuffers::From(vertices, indices, type).ToMesh().Get(), nullptr);
}

AutoPtr<IRenderItem> CirclesAround(const VertexBufferBuilder& centers) {
    ListOfPoints3D<float> ring;
    // Centered at zero with z as its normal, so that each sample is an offset to add to any
    // center.
    Circle<float>({}, PointStyle::kCircleRadius, {0, 0, 1}).GetSamplePoints(kCircleSamples, ring);

    VertexBufferBuilder vertices(EVertexFormat::Position, centers.VertexCount() * kCircleSamples);
    IndexBufferBuilder indices;
    indices.PrimitiveType(EPrimitiveType::LineList);

    for (int center = 0; center < centers.VertexCount(); ++center) {
        const int first = vertices.VertexCount();
        for (const vec3f& offset : ring)
            vertices.AddPosition(centers.Position(center) + offset);
        // Pairs start over at every center, so no line joins two circles: if the ring holds 32
        // points, the second circle starts at vertex 32 and its first line runs from 32 to 33.
        for (int vertex = first + 1; vertex < vertices.VertexCount(); ++vertex)
            indices.AddLine(vertex - 1, vertex);
    }
    return ItemOf(vertices, indices, EPrimitiveType::LineList);
}

} // namespace

template <class T>
void PointStyle::Tessellate(const PointSet<T>& points, ListOfRenderables& items, const vec3d& origin) const {
    if (mStyleType != EType::Points && mStyleType != EType::PointsWithCircles) return;

    VertexBufferBuilder vertices(EVertexFormat::Position, points.PointCount());
    IndexBufferBuilder noIndices;
    points.SamplePoints(vertices, noIndices, {}, {kFinestLOD, origin});

    if (mStyleType == EType::PointsWithCircles) items.push_back(CirclesAround(vertices));
    items.push_back(ItemOf(vertices, noIndices, EPrimitiveType::PointList));
}

// The template's body is visible only here, so another scalar type needs its own line to link.
template void PointStyle::Tessellate(const PointSet<float>&, ListOfRenderables&, const vec3d&) const;
template void PointStyle::Tessellate(const PointSet<double>&, ListOfRenderables&, const vec3d&) const;

} // namespace QEL::Graphics
