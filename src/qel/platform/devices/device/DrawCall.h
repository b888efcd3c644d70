#pragma once

#include <qel/platform/devices/device/resources/BufferStorage.h>
#include <qel/platform/devices/device/resources/StreamLayout.h>

namespace QEL::Devices {

inline constexpr int kMaxVertexStreams = 16;
inline constexpr int kMaxTextureUnits = 16;
inline constexpr int kMaxClipDistances = 8;

/// How vertices are joined. The values are those of the low bits of a mesh's primitive type.
enum class ETopology : std::uint8_t {
    Points = 1,
    Lines = 2,
    LineStrip = 3,
    Triangles = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
    LinesAdjacency,
    LineStripAdjacency,
    TrianglesAdjacency,
    TriangleStripAdjacency,
};

struct VertexStream {
    const BufferStorage* storage = nullptr;
    const StreamLayout* layout = nullptr;
};

/// The geometry of one draw. It borrows everything for the duration of AVirtualDevice::Draw only.
struct DrawCall {
    ETopology topology = ETopology::Triangles;
    /// Where two streams supply one attribute the later holds. With none, the shader works from gl_VertexID.
    std::span<const VertexStream> streams;
    const BufferStorage* indices = nullptr; ///< Null takes the vertices in order.
    EIndexWidth indexWidth = EIndexWidth::Bits16;
    std::uint32_t first = 0; ///< The first index, or the first vertex when there are no indices.
    std::uint32_t count = 0; ///< Of indices, or of vertices.
    std::uint32_t instanceCount = 1;
    /// The world matrix mirrors, which turns the winding of every triangle in the picture over: the other winding is
    /// then the front, so that culling keeps the outside of a solid.
    bool mirrored = false;
    /// Where the states cull back faces, this draw culls none (`ADrawContext::DrawsBothSides`).
    bool bothSides = false;
};

} // namespace QEL::Devices
