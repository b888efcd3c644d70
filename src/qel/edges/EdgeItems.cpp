/*
 * Picks out the meshes that the edge fragments can work on, and wraps the line points they get
 * back in items to draw.
 */
#include <qel/edges/EdgeItems.h>

#include <qel/platform/devices/buffers/Primitives.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/effects/EffectInstance.h>
#include <qel/stylization/graph/StyleFragment.h>

namespace QEL::Graphics {

SimpleMesh* TriangleMeshOf(const IRenderItem* item, int lod) {
    SimpleMesh* mesh = item ? SimpleMeshOf(item->RenderGeometry(), lod) : nullptr;
    if (!mesh || mesh->PrimitiveCount() == 0) return nullptr;
    // Meshes of points or lines have primitives too, so the count alone does not settle it.
    return ListType(BaseType(mesh->PrimitiveType())) == EPrimitiveType::TriangleList ? mesh : nullptr;
}

AutoPtr<SimpleMesh> LineListOf(std::span<const vec3f> points) {
    VertexBufferBuilder vertices;
    vertices.AddVertices(int(points.size()), points.data());
    // Without an index buffer, points pair up in order: four points make two separate lines.
    return Make<SimpleMesh>(EPrimitiveType::LineList, vertices.ToVertexBuffer());
}

AutoPtr<RenderItem> MakeEdgeItem(const ADrawContext& context, const RenderItem* source, IRenderGeom& lines) {
    constexpr std::uint32_t kGreen = 0xFF00FF00;

    const auto item = Make<RenderItem>();
    // Copied first, for the setters below must replace the source's geometry and effect.
    if (source) item->Copy(*source);
    item->RenderGeometry(&lines);
    item->EffectInst(StyleFragment::AcquireEffectInst(context, kGreen).Get());
    return item;
}

} // namespace QEL::Graphics
