#pragma once

#include <qel/platform/devices/meshes/SimpleMesh.h>

#include <vector>

/// Small meshes for tests. Unless told otherwise they are indexed triangle lists with normals and texture coordinates,
/// whose fronts are outside.
namespace QEL::Testing {

/// Positions only; no index buffer when `indices` is empty.
AutoPtr<Devices::SimpleMesh> MeshOf(EPrimitiveType type, const std::vector<vec3f>& positions,
                                    const std::vector<std::uint32_t>& indices = {});

/// A rectangle that faces -z, towards an eye that looks along +z. A picture stands upright on it when y is up.
AutoPtr<Devices::SimpleMesh> QuadMesh(const vec2f& min = {-1, -1}, const vec2f& max = {1, 1}, float z = 0);

/// 24 vertices and 12 triangles.
AutoPtr<Devices::SimpleMesh> BoxMesh(const vec3f& min = {0, 0, 0}, const vec3f& max = {1, 1, 1});

/// `slices` around the y axis, and half as many from pole to pole.
AutoPtr<Devices::SimpleMesh> SphereMesh(const vec3f& center = {}, float radius = 1, int slices = 16);

std::vector<vec3f> PositionsOf(const Devices::SimpleMesh& mesh);

/// The positions of the corners of all primitives, as a list would hold them.
std::vector<vec3f> CornersOf(const Devices::SimpleMesh& mesh);

} // namespace QEL::Testing
