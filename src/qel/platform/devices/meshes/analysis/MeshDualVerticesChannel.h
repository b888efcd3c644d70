#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <vector>

namespace QEL::Devices {

class MeshData;

/// The silhouette of the smooth surface that a mesh and its normals stand for.
///
/// The dual of a vertex is its tangent plane, and the silhouette runs where the viewer lies in that plane: across
/// triangles, and along those edges where the normals jump from facing the viewer to facing away. On a closed mesh it
/// forms closed curves. Borders are no part of it, and a mesh without normals has none.
///
/// Both functions append a line list. All is in the mesh's coordinates.
class MeshDualVerticesChannel {
public:
    MeshDualVerticesChannel() = delete;

    static void GetPerspSilhouette(const vec3f& eye, std::vector<vec3f>& points, const MeshData& mesh);
    static void GetOrthoSilhouette(const vec3f& direction, std::vector<vec3f>& points, const MeshData& mesh);
};

} // namespace QEL::Devices
