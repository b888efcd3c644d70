#pragma once

#include <cstdint>

namespace QEL::Objects {

/// The layout of one pixel. Channels are named in memory order, lowest address first. The values are stored in files.
enum class EFormat : std::uint32_t {
    Unknown = 0,
    D24S8 = 1,    ///< A 32-bit word: depth in the high 24 bits, stencil in the low 8.
    D24X8 = 2,    ///< A 32-bit word: depth in the high 24 bits.
    D32Float = 3, ///< Floating-point depth.
    R8 = 19,
    A8 = 20, ///< Coverage; sampled as (0, 0, 0, a).
    L8 = 21, ///< Grey; sampled as (l, l, l, 1).
    R16Float = 30,
    R8G8 = 31,
    R32Float = 38,
    R16G16Float = 41,
    R8G8B8A8 = 46,
    R8G8B8X8 = 47, ///< The fourth byte is padding; sampled with alpha 1.
    B8G8R8A8 = 52, ///< The usual format of colour targets and images.
    B8G8R8X8 = 53, ///< The fourth byte is padding; sampled with alpha 1.
    R32G32Float = 55,
    R16G16B16A16Float = 58,
    R16G16B16A16 = 59,
    R32G32B32Float = 62,
    R32G32B32A32Float = 66,
};

} // namespace QEL::Objects
