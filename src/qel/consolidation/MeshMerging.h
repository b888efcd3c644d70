// What both consolidating worlds do to turn many meshes into one.
#pragma once

#include <qel/platform/devices/buffers/IndexBufferBuilder.h>
#include <qel/platform/devices/buffers/VertexBufferBuilder.h>
#include <qel/platform/devices/meshes/IRenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/toolkit/nodes/ARenderNode.h>

namespace QEL::Graphics {

/// Where the copy of one render item lies in a merged mesh. A source that was removed has neither node nor item.
struct ConsolidationSource {
    int mFirstIndex = 0;
    int mIndexCount = 0;
    /// In vertices in a `ConsolidatedWorld`, in bytes in a `LODConsolidatedWorld`.
    int mVertexOffset = 0;
    int mVertexBytes = 0;
    /// The item's position among those that its node has cached for one level; -1 when that is of no interest.
    int mItemIndex = -1;
    AutoPtr<ARenderNode> mNode;
    AutoPtr<IRenderItem> mItem;
};

using ConsolidationSources = std::vector<ConsolidationSource>;

/// Points, and lists and strips of lines or triangles, without variant bits.
constexpr bool IsMergeable(EPrimitiveType type) {
    return type >= EPrimitiveType::PointList && type <= EPrimitiveType::TriangleStrip;
}

/// The item's geometry if it can be copied into a merged mesh and has at most so many primitives; otherwise null. A
/// mesh with an index beyond its vertices cannot.
IConsolidateableGeom* MergeableGeometryOf(const IRenderItem& item, int maxPrimitives);

/// What places an item of a node that stands at the top of its world; null for the identity. Either may be null.
AutoPtr<SharedMatrix> PlacementOf(const ARenderNode* node, const IRenderItem* item);

/// A merged mesh in the making. It is always a list, with all matrices baked in.
struct MergedMeshBuilder {
    explicit MergedMeshBuilder(const AVertexFormat& format) : mVertices(format) {}

    bool IsEmpty() const { return mVertices.VertexCount() == 0; }
    int Stride() const { return mVertices.VertexFormat()->SizeInMemory(); }

    /// Appends primitives and vertices, or nothing for a mesh without vertices. Channels are converted to the
    /// builder's format. `matrix` may be null.
    void Append(IConsolidateableGeom& mesh, const mat4f* matrix, bool pageOut);
    void Clear();

    /// Null without vertices. Indices are 16 bits wide unless they need more; points that are all taken in order get
    /// none.
    AutoPtr<SimpleMesh> ConstructMesh(EPrimitiveType sourceType) const;

    IndexBufferBuilder mIndices;
    VertexBufferBuilder mVertices;
};

} // namespace QEL::Graphics
