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

/// An edge that two triangles share comes twice.
IndexBufferBuilder EdgesOf(std::span<const std::uint32_t> triangles) {
    IndexBufferBuilder edges(2 * int(triangles.size()));
    edges.PrimitiveType(EPrimitiveType::LineList);
    for (std::size_t i = 0; i + 2 < triangles.size(); i += 3) {
        edges.AddLine(triangles[i], triangles[i + 1]);
        edges.AddLine(triangles[i], triangles[i + 2]);
        edges.AddLine(triangles[i + 1], triangles[i + 2]);
    }
    return edges;
}

template <class T>
std::optional<PrimitiveBuffers> SampleView(const Surface<T>& surface, ESurfaceView view, float detail) {
    using enum ESurfaceView;
    if (!HasAny(view, Wire | Shaded | ShadedWithNormals)) return std::nullopt;

    VertexBufferBuilder vertices(HasAny(view, Wire | Shaded) ? EVertexFormat::Position : EVertexFormat::PositionNormal);
    IndexBufferBuilder indices;
    if (!surface.GetSamplePoints(vertices, indices, detail, surface.GeometryOffset(),
                                 GlobalPrimitiveSetting::mIsLeftHanded))
        return std::nullopt;

    if (HasAny(view, Wire)) indices = EdgesOf(indices.Indices());
    return PrimitiveBuffers::From(vertices, indices, indices.PrimitiveType());
}

} // namespace

SurfaceStyle::SurfaceStyle(ESurfaceView viewType, EffectInstance* effect)
    : mViewType(viewType), mEffectInstance(effect) {}

SurfaceStyle::~SurfaceStyle() = default;

template <class T>
void SurfaceStyle::Tessellate(const ADrawContext& context, const TraversalState& state, ASurfaceNode<T>& node,
                              float detail) const {
    AttributeLODList& cache = *node.AttributeList();
    cache.InvalidateInputData(AttributeLODList::BaseDataID(), nullptr);

    EffectInstance* effect = mEffectInstance ? mEffectInstance.Get() : node.EffectInst();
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

template void SurfaceStyle::Tessellate(const ADrawContext&, const TraversalState&, ASurfaceNode<float>&, float) const;
template void SurfaceStyle::Tessellate(const ADrawContext&, const TraversalState&, ASurfaceNode<double>&, float) const;

} // namespace QEL::Graphics
