#pragma once

#include <qel/platform/objects/support/Flags.h>

#include <cstdint>

namespace QEL::Objects {

/// A set of vertex channels.
enum class EVertexFormat : std::uint32_t {
    None = 0,
    Position = 0x1,
    Normal = 0x8,
    Tangent = 0x40,
    Binormal = 0x80,
    PackedColor = 0x400, ///< Four bytes.
    Color = 0x800,       ///< Four floats.
    TexCoord0 = 0x10000, ///< Like the next three, two floats.
    TexCoord1 = 0x20000,
    TexCoord2 = 0x40000,
    TexCoord3 = 0x80000,

    PositionNormal = Position | Normal,
    PositionTexCoord = Position | TexCoord0,
    PositionNormalTexCoord = PositionNormal | TexCoord0,
    /// What the shared buffers of primitives carry, so that any effect can draw them.
    StandardPrimitive = PositionNormalTexCoord | Tangent | Binormal,
};
QEL_FLAGS(EVertexFormat);

/// True when `format` holds every one of `channels`.
constexpr bool HasChannels(EVertexFormat format, EVertexFormat channels) {
    return (format & channels) == channels;
}

} // namespace QEL::Objects
