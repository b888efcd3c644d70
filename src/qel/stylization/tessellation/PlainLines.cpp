// The operations of StylizationEngine on lines without width, and between model and pixels.

#include <qel/nodes/curves/ALineNode.h>
#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/platform/devices/buffers/BufferViews.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/device/AVirtualDevice.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/system/Sys.h>
#include <qel/stylization/engine/StylizationEngine.h>
#include <qel/stylization/tessellation/LineStrips.h>
#include <qel/stylization/tessellation/ViewportPixels.h>
#include <qel/toolkit/cache/AttributeLODList.h>

namespace QEL::Graphics {
namespace {

// Adds a point to a polyline in the making and keeps its lists in step: one point more than
// segments, and `lengths` as running totals. From (0,0), (1,0), (3,0), (3,4) come the points
// (0,0), (3,0), (3,4) and the lengths 3 and 7.
template <class T>
void Extend(TrimmedPolyline<T>& line, const vec3<T>& point) {
    // The first point starts no segment, so the lengths and directions stay empty until a second,
    // distinct one arrives.
    if (line.points.empty()) return line.points.push_back(point);

    const vec2<T> step = (point - line.points.back()).XY();
    const T length = Length(step);
    // Drops a point that differs from the last one in z only, as its direction would be a division
    // by zero. Written as a negation, the test drops a NaN length too.
    if (!(length > 0)) return;

    const vec2<T> direction = step / length;
    // Only an exactly equal direction lengthens the last segment; a nearly straight turn still
    // gets a point of its own. The count is tested first, since `back()` needs an element.
    if (line.SegmentCount() > 0 && direction == line.directions.back()) {
        line.points.back() = point;
        line.lengths.back() += length;
    } else {
        line.points.push_back(point);
        line.lengths.push_back(line.lengths.empty() ? length : line.lengths.back() + length);
        line.directions.push_back(direction);
    }
}

} // namespace

// Appends two vertices for each segment, for a line list rather than a strip: three points give
// four vertices, or six when closed. Two points are not closed, which would draw their one segment
// twice.
template <class T>
void StylizationEngine::Tessellate(const ListOfPoints3D<T>& points, bool closed, VertexBufferBuilder& vertices) {
    const auto add = [&](const vec3<T>& from, const vec3<T>& to) {
        vertices.AddPosition(vec3f(from));
        vertices.AddPosition(vec3f(to));
    };
    // Counting from 1 lets an empty list pass, where `size() - 1` would wrap round.
    for (std::size_t i = 1; i < points.size(); ++i)
        add(points[i - 1], points[i]);
    if (closed && points.size() > 2) add(points.back(), points.front());
}

template <class T>
AutoPtr<IRenderGeom> StylizationEngine::Tessellate(const ListOfPoints3D<T>& points, bool closed) {
    return LineStripOf<T>(points, closed);
}

// Samples the node's curve to the given tolerance and stores the result as the unstylized item for
// the node's current level of detail. A null node, or one whose model is no such curve, is
// ignored.
template <class T>
void StylizationEngine::Tessellate(ADrawContext& context, TraversalState& state, ALineNode<T>* node, float tolerance) {
    const Curve<T>* curve = node ? node->template ModelAs<Curve<T>>() : nullptr;
    if (!curve) return;

    EffectInstance* effect = node->EffectInst();
    const AVertexFormat* required = effect ? effect->RequiredVertexFormat() : nullptr;
    // Only channels that the effect requires and the curve can also supply are sampled; with no
    // required format, positions alone.
    VertexBufferBuilder vertices(required ? required->Channels() & curve->SamplePointChannels()
                                          : EVertexFormat::Position);
    IndexBufferBuilder indices;
    curve->GetSamplePoints(vertices, indices, tolerance, node->GeometryOrigin());
    if (vertices.VertexCount() == 0) return;

    const auto mesh = PrimitiveBuffers::From(vertices, indices, indices.PrimitiveType()).ToMeshWithinLimits(context);
    const auto item = Make<RenderItem>(mesh.Get(), effect, node->WorldMatrix());
    item->ClippingPlanes(node->ClippingPlanes());

    const int lod = node->RealizationLOD(state);
    AttributeLODList& cache = *node->AttributeList();
    // Input data and item are entered under the same `lod`, so the two calls must keep using one
    // value.
    cache.InvalidateInputData(AttributeLODList::BaseDataID(), nullptr, lod);
    cache.AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), item.Get(), lod);
}

// Appends to `points` without clearing them. The mesh is read through its indices as single
// vertices, whatever its own primitive type.
void StylizationEngine::SimpleMeshToPointList(ListOfPoints3D<float>& points, const SimpleMesh& mesh) {
    const PositionReader positions(mesh.VertexBuffer());
    const PrimitiveView<1> vertices(EPrimitiveType::PointList, mesh.IndexBuffer(), positions.Size());
    for (const auto [vertex] : vertices)
        points.push_back(positions[vertex]);
}

// `toClip` must lead from the point's own space all the way to clip space, as no other matrix is
// applied here.
template <class T>
vec3<T> StylizationEngine::TransformToScreen(const ADrawContext& context, const mat4f& toClip, const vec3<T>& point) {
    return ToPixels(ProjectPoint(point, toClip), context.ViewportSize());
}

void StylizationEngine::AddScreenToNDCTransform(const ADrawContext& context, SharedMatrix* matrix) {
    const vec2i viewport = context.ViewportSize();
    // An area of zero would divide by zero below, so the matrix then stays as it is.
    if (!matrix || !HasArea(viewport)) return;

    // The pixel transform stands on the left and so acts before the matrix's former content. Its y
    // is negated because pixels count downwards: in a viewport of 800 by 600, (0,0) becomes
    // (-1,1), (400,300) becomes (0,0) and (800,600) becomes (1,-1).
    const vec2f size(viewport);
    *matrix = mat4f::FromAxes({2 / size.x, 0, 0}, {0, -2 / size.y, 0}, {0, 0, 1}, {-1, 1, 0}) * matrix->Values();
}

// Works on a new matrix made from the context's values. In a viewport without area it is just the
// inverse view-projection.
AutoPtr<SharedMatrix> StylizationEngine::ScreenToWorldMatrix(const ADrawContext& context) {
    const auto matrix = Make<SharedMatrix>(context.InverseViewProjMatrix()->Values());
    AddScreenToNDCTransform(context, matrix.Get());
    return matrix;
}

// Without `toClip` the points are taken as they are. Otherwise each is projected first and
// compared in pixels, so points that fall on the same pixel position merge, even if they lie apart
// in the model.
template <class T>
TrimmedPolyline<T> StylizationEngine::TrimPolyline(const ADrawContext& context, const mat4f* toClip,
                                                   const ListOfPoints3D<T>& points) {
    const vec2i viewport = context.ViewportSize();
    TrimmedPolyline<T> line;
    for (const vec3<T>& point : points)
        Extend(line, toClip ? ToPixels(ProjectPoint(point, *toClip), viewport) : point);
    return line;
}

// Tells whether triangles must be wound the other way to survive culling; without a device or
// culling, no flip is needed. When counter-clockwise is the front and nothing mirrors, `Back`
// gives false and front culling gives true.
bool StylizationEngine::CheckFlipOrientation(const ADrawContext& context, bool inPixels) {
    const AVirtualDevice* device = context.VirtualDevice();
    const ECull cull = device ? device->CullMode() : ECull::None;
    if (cull == ECull::None) return false;

    // A mirroring matrix swaps the two windings, which the inequality expresses. The matrix is
    // built only when `inPixels` is set.
    const bool frontIsCounterClockwise = Sys::FrontIsCounterClockwise() != (inPixels && ScreenToWorldMirrors(context));
    return frontIsCounterClockwise != (cull == ECull::Back);
}

bool StylizationEngine::ScreenToWorldMirrors(const ADrawContext& context) {
    return Mirrors(ScreenToWorldMatrix(context)->Values());
}

// The template bodies are in this source file, so another scalar type needs its own instantiations
// here.
template void StylizationEngine::Tessellate(const ListOfPoints3D<float>&, bool, VertexBufferBuilder&);
template void StylizationEngine::Tessellate(const ListOfPoints3D<double>&, bool, VertexBufferBuilder&);
template AutoPtr<IRenderGeom> StylizationEngine::Tessellate(const ListOfPoints3D<float>&, bool);
template AutoPtr<IRenderGeom> StylizationEngine::Tessellate(const ListOfPoints3D<double>&, bool);
template void StylizationEngine::Tessellate(ADrawContext&, TraversalState&, ALineNode<float>*, float);
template void StylizationEngine::Tessellate(ADrawContext&, TraversalState&, ALineNode<double>*, float);
template vec3f StylizationEngine::TransformToScreen(const ADrawContext&, const mat4f&, const vec3f&);
template vec3d StylizationEngine::TransformToScreen(const ADrawContext&, const mat4f&, const vec3d&);
template TrimmedPolyline<float> StylizationEngine::TrimPolyline(const ADrawContext&, const mat4f*,
                                                                const ListOfPoints3D<float>&);
template TrimmedPolyline<double> StylizationEngine::TrimPolyline(const ADrawContext&, const mat4f*,
                                                                 const ListOfPoints3D<double>&);

} // namespace QEL::Graphics
