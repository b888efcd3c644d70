/*
 * Turns a surface model into one render item and files it in the node's cache in place of the old
 * base data. SurfaceStyle::Tessellate picks the effect, has SampleView write the model's sampling
 * into vertex and index builders, and wraps the resulting buffers in a mesh. For a wire view the
 * triangles are rewritten as lines on the way, from the indices or, where there are none, from the
 * order of the vertices.
 */
#include <qel/nodes/surfaces/SurfaceStyle.h>

#include <qel/nodes/primitive/PrimitiveBuffers.h>
#include <qel/nodes/surfaces/ASurfaceNode.h>
#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/context/ADrawContext.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/platform/devices/meshes/IRenderGeom.h>
#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/toolkit/cache/AttributeLODList.h>

#include <optional>

namespace QEL::Graphics {
namespace {

/// The three sides of each triangle of an indexed list, as a line list. An edge that two triangles share comes twice,
/// and a trailing incomplete triple is left out.
IndexBufferBuilder EdgesOf(std::span<const std::uint32_t> triangles) {
    // Three indices become three lines of two indices each, so 6 indices give 12.
    IndexBufferBuilder edges(2 * int(triangles.size()));
    edges.PrimitiveType(EPrimitiveType::LineList);
    // Written as i + 2 because the size is unsigned: size - 2 would wrap round for an empty list.
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        edges.AddLine(triangles[i], triangles[i + 1]);
        edges.AddLine(triangles[i], triangles[i + 2]);
        edges.AddLine(triangles[i + 1], triangles[i + 2]);
    }
    return edges;
}

/// The same for a list that takes its vertices in order, three to a triangle, going round each one.
IndexBufferBuilder EdgesOfUnindexed(int vertexCount) {
    IndexBufferBuilder edges(2 * vertexCount);
    edges.PrimitiveType(EPrimitiveType::LineList);
    for (std::uint32_t i = 0; i + 2 < std::uint32_t(vertexCount); i += 3) {
        edges.AddLine(i, i + 1);
        edges.AddLine(i + 1, i + 2);
        edges.AddLine(i + 2, i);
    }
    return edges;
}

template <class T>
std::optional<PrimitiveBuffers> SampleView(const Surface<T>& surface, ESurfaceView view, float detail) {
    using enum ESurfaceView;
    if (!HasAny(view, Wire | Shaded | ShadedWithNormals)) return std::nullopt;

    // Normals are asked for only when neither Wire nor Shaded is set: Shaded with
    // ShadedWithNormals, 0xA, still gets bare positions.
    VertexBufferBuilder vertices(HasAny(view, Wire | Shaded) ? EVertexFormat::Position : EVertexFormat::PositionNormal);
    IndexBufferBuilder indices;
    if (!surface.GetSamplePoints(vertices, indices, detail, surface.GeometryOffset(),
                                 GlobalPrimitiveSetting::mIsLeftHanded))
        return std::nullopt;

    if (vertices.VertexCount() == 0) return std::nullopt;
    if (!HasAny(view, Wire)) return PrimitiveBuffers::From(vertices, indices, EPrimitiveType::TriangleList);

    // A sampling without indices is a triangle list over its vertices in order.
    const IndexBufferBuilder edges =
        indices.IndexCount() > 0 ? EdgesOf(indices.Indices()) : EdgesOfUnindexed(vertices.VertexCount());
    // One or two vertices pass the check above but make no triangle, and so no edge.
    if (edges.IndexCount() == 0) return std::nullopt;
    return PrimitiveBuffers::From(vertices, edges, EPrimitiveType::LineList);
}

} // namespace

SurfaceStyle::SurfaceStyle(ESurfaceView viewType, EffectInstance* effect)
    : mViewType(viewType), mEffectInstance(effect) {}

SurfaceStyle::~SurfaceStyle() = default;

template <class T>
void SurfaceStyle::Tessellate(const ADrawContext& context, const TraversalState& state, ASurfaceNode<T>& node,
                              float detail) const {
    // The old data goes before any of the checks, so that an early return leaves the node empty
    // and not with an outdated surface.
    AttributeLODList& cache = *node.AttributeList();
    cache.InvalidateInputData(AttributeLODList::BaseDataID(), nullptr);

    EffectInstance* effect = mEffectInstance ? mEffectInstance.Get() : node.EffectInst();
    // An override in the context decides what the buffers are supplemented for, while the item
    // below still gets the effect of the style or the node.
    const EffectInstance* drawing = context.OverrideEffect() ? context.OverrideEffect() : effect;
    const auto* surface = node.template ModelAs<Surface<T>>();
    if (!drawing || !surface) return;

    std::optional<PrimitiveBuffers> buffers = SampleView(*surface, mViewType, detail);
    if (!buffers) return;
    buffers->Supplement(*drawing);

    const auto item = Make<RenderItem>(buffers->ToMeshWithinLimits(context).Get(), effect);
    item->ClippingPlanes(node.ClippingPlanes());
    cache.AddCache(AttributeLODList::BaseDataID(), AttributeLODList::UnstylizedID(), item.Get(),
                   node.RealizationLOD(state));
}

// The template is defined in this source file, so other files can link only against the precisions
// instantiated here.
template void SurfaceStyle::Tessellate(const ADrawContext&, const TraversalState&, ASurfaceNode<float>&, float) const;
template void SurfaceStyle::Tessellate(const ADrawContext&, const TraversalState&, ASurfaceNode<double>&, float) const;

} // namespace QEL::Graphics
