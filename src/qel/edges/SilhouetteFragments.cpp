/*
 * Draws exact silhouettes in two stages. The data fragment puts meshes with computed normals into
 * copies of their items, which does not depend on the view and can be cached. The filter then
 * searches each mesh for its silhouette as seen by the current viewer, and puts out the lines in
 * place of the mesh. It computes no normals itself, so meshes that lack them must go through the
 * data fragment first.
 */
#include <qel/edges/SilhouetteFragments.h>

#include <qel/edges/EdgeItems.h>
#include <qel/edges/table/Viewer.h>
#include <qel/platform/devices/buffers/FormatCache.h>
#include <qel/platform/devices/meshes/MeshSupplement.h>
#include <qel/platform/devices/meshes/analysis/MeshData.h>
#include <qel/platform/devices/meshes/analysis/MeshDualVerticesChannel.h>
#include <qel/toolkit/nodes/ARenderNode.h>
#include <qel/toolkit/traversal/TraversalState.h>

namespace QEL::Graphics {

namespace {

constexpr int kSilhouetteOnlyInput = 1;

/// Null when the mesh has normals, or cannot be given any.
AutoPtr<RenderItem> CopyWithNormals(const RenderItem& item, const SimpleMesh& mesh) {
    AutoPtr<AVertexBuffer> vertices = mesh.VertexBuffer();
    if (!vertices) return nullptr;

    const AVertexBuffer* original = vertices.Get();
    MeshSupplement::ComputeMissingData(vertices, *AcquireFormat(EVertexFormat::Normal), mesh.IndexBuffer(),
                                       mesh.PrimitiveType());
    // `ComputeMissingData` replaces `vertices` when it makes a new buffer, so an unchanged pointer
    // means that nothing was added and the item can be used as it is.
    if (vertices == original) return nullptr;

    const auto copy = Make<RenderItem>();
    copy->Copy(item);
    // Only the vertices are new. The index buffer is shared with the source mesh, whose item stays
    // untouched.
    copy->RenderGeometry(Make<SimpleMesh>(mesh.PrimitiveType(), vertices, mesh.IndexBuffer()).Get());
    return copy;
}

AutoPtr<MeshData> MeshDataOf(const ARenderNode* node, const SimpleMesh& mesh) {
    auto* container = node ? node->GetAttachment<MeshDataContainer>(MeshDataContainer::InterfaceID()) : nullptr;
    if (MeshData* kept = container ? container->Find(mesh) : nullptr) return kept;
    // Not put into the container, so this analysis lives only as long as the caller holds it.
    return Make<MeshData>(mesh);
}

AutoPtr<RenderItem> GetSilhouette(const StyleGraphContext& context, const RenderItem& item, const SimpleMesh& mesh) {
    if (!mesh.IndexBuffer()) return nullptr;

    const AutoPtr<MeshData> data = MeshDataOf(context.state->RenderNode(), mesh);
    const Viewer viewer(*context.drawContext, SharedMatrix::ValuesOf(context.state->GetItemMatrix(item).Get()));

    std::vector<vec3f> points;
    // In perspective the line of sight differs from face to face, so the search needs the eye
    // point; in an orthographic view one direction serves the whole mesh.
    if (viewer.perspective)
        MeshDualVerticesChannel::GetPerspSilhouette(viewer.eye, points, *data);
    else
        MeshDualVerticesChannel::GetOrthoSilhouette(viewer.direction, points, *data);

    return points.empty() ? nullptr : MakeEdgeItem(*context.drawContext, &item, *LineListOf(points));
}

} // namespace

SilhouetteDataFragment::SilhouetteDataFragment() {
    Name(InterfaceID());
    InternalName(InterfaceID());
    FirstOutputID(InterfaceID());
    Output(0)->IsCacheable(true);
}

bool SilhouetteDataFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) {
    // The result is kept for the cache's level, so that is the level whose mesh it must hold.
    const auto* item = InterfaceCast<RenderItem>(element);
    const SimpleMesh* mesh = TriangleMeshOf(item, context.lod);
    const AutoPtr<RenderItem> copy = mesh ? CopyWithNormals(*item, *mesh) : nullptr;

    // `copy` is null both for other elements and for meshes that need no normals; either way the
    // element itself goes on.
    out.Add(copy ? copy.Get() : element);
    return true;
}

SilhouetteFilterFragment::SilhouetteFilterFragment() {
    Name(InterfaceID());
    InternalName(InterfaceID());
    FirstOutputID(InterfaceID());

    AddInput("silhouetteOnly"_id, AParameter::EType::Bool)->IsUnique(true);
}

bool SilhouetteFilterFragment::ProcessAttribute(StyleGraphContext& context, ARefCounted* element, CacheContainer& out) {
    // Has to come first, for `GetSilhouette` dereferences the draw context.
    if (!context.drawContext) return false;

    const auto* item = InterfaceCast<RenderItem>(element);
    // A triangle mesh never falls through to the branch below, so one without a silhouette is not
    // drawn as it was, whatever "silhouetteOnly" says.
    if (const SimpleMesh* mesh = TriangleMeshOf(item, context.state->mActiveLOD))
        out.Add(GetSilhouette(context, *item, *mesh).Get());
    else if (!EffectiveInput(kSilhouetteOnlyInput)->AsBool())
        out.Add(element);
    return true;
}

} // namespace QEL::Graphics
