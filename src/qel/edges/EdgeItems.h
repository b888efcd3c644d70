#pragma once

// What the fragments that turn triangles into lines share.

#include <qel/platform/devices/meshes/RenderItem.h>
#include <qel/platform/devices/meshes/SimpleMesh.h>
#include <qel/toolkit/Forward.h>

namespace QEL::Graphics {

/// The mesh that a render item draws at a level of detail, if that is a simple one with some triangles; else null.
SimpleMesh* TriangleMeshOf(const IRenderItem* item, int lod);

AutoPtr<SimpleMesh> LineListOf(std::span<const vec3f> points);

/// A copy of `source`, which may be null, that draws the lines in solid green.
AutoPtr<RenderItem> MakeEdgeItem(const ADrawContext& context, const RenderItem* source, IRenderGeom& lines);

} // namespace QEL::Graphics
