// Projecting vertices, and clipping in homogeneous coordinates. Polygons are clipped to -w <= z <= w, which keeps
// what lies a little before the near plane; segments to 0 <= z <= w.
#pragma once

#include <qel/hiddenline/raster/Points.h>
#include <qel/platform/objects/math/Matrix.h>
#include <qel/platform/objects/math/XPlaneSet.h>

#include <array>
#include <cstdint>
#include <vector>

namespace QEL::Devices {
class PositionReader;
}

namespace QEL::HLR {

/// Where something lies with respect to a volume.
enum class EContainment : int { Outside = 0, Crossing = 1, Inside = 2 };

/// A vertex in clip space.
struct Vertex {
    Vertex(const vec3f& model, const mat4f& toClipSpace);

    vec4f position;
    /// Two bits for each of x, y and z: the first for below -w, or else the second for above w.
    int outcode = 0;
};

bool insideView(const HPoint& point, bool testsFarPlane);

/// Fills `out`. Answers `Inside` when some vertex is, and `Outside` when all lie beyond one plane, or there are none.
/// With `stopAtInside` it ends at the first vertex inside, and leaves `out` empty.
EContainment projectVertices(const Devices::PositionReader& positions, const mat4f& toClipSpace,
                             std::vector<Vertex>& out, bool stopAtInside);

/// Half-spaces in clip space, each holding the points p with Dot(p, plane) >= 0: the clipping planes of a node, carried
/// into the clip space of the view.
struct ClipPlanes {
    std::array<HPoint, Objects::XPlaneSet<float>::kMaxPlanes> planes{};
    int count = 0;
};

/// The enabled planes of `set`, which are in world coordinates, in the clip space that `worldToClipSpace` leads to.
/// A plane that is not finite there is left out.
ClipPlanes clipPlanesOf(const Objects::XPlaneSet<float>& set, const mat4d& worldToClipSpace);

struct ClipBox {
    vec3d min{-1, -1, -1};
    vec3d max{1, 1, 1};
};

/// A convex polygon whose vertices are x, y, z and w, followed by any further attributes.
struct ClipPolygon {
    /// A triangle cut by the six planes of the view and by eight of a node.
    static constexpr int kMaxVertices = 17;
    static constexpr int kMaxAttributes = 16;
    static constexpr std::uint64_t kPositionOnly = 0xF;
    using Attributes = std::array<double, kMaxAttributes>;

    /// Ignored when the polygon is full.
    void Add(const Attributes& vertex) {
        if (count < kMaxVertices) vertices[count++] = vertex;
    }
    HPoint Position(int index) const {
        const Attributes& vertex = vertices[index];
        return {vertex[0], vertex[1], vertex[2], vertex[3]};
    }

    int count = 0;
    /// Bit k: attribute k is interpolated.
    std::uint64_t mask = kPositionOnly;
    std::array<Attributes, kMaxVertices> vertices{};
};

/// The part of `polygon` where sign * coordinate[axis] <= value * w.
ClipPolygon clipToHalfPlane(const ClipPolygon& polygon, int axis, double sign, double value);

/// The part of `polygon` where Dot(position, plane) >= 0.
ClipPolygon clipToPlane(const ClipPolygon& polygon, const HPoint& plane);

/// Leaves in `polygon` what lies in the box. `Inside`: it is unchanged. `Outside`: nothing is left.
EContainment clipTriangle(ClipPolygon& polygon, const ClipBox& box);

/// Cuts a segment to the view volume; false when nothing is left. Both ends then have a positive w.
bool clipSegment(HPoint& start, HPoint& end);
/// Cuts a segment to the planes; false when nothing is left.
bool clipSegment(HPoint& start, HPoint& end, const ClipPlanes& planes);

} // namespace QEL::HLR
