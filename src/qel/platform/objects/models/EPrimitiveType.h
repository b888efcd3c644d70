#pragma once

#include <cstdint>

namespace QEL::Objects {

/// How vertices are joined. The values are stored in files; bits above the low twelve mark variants of a type.
enum class EPrimitiveType : std::uint32_t {
    Unknown = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    PatchList = 12,
    LineListAdjacency = 13,
    TriangleListAdjacency = 14,
};

/// The type without its variant bits.
constexpr EPrimitiveType BaseType(EPrimitiveType type) {
    constexpr std::uint32_t kBaseBits = 0xFFF;
    return EPrimitiveType(std::uint32_t(type) & kBaseBits);
}

constexpr bool IsLines(EPrimitiveType type) {
    return BaseType(type) == EPrimitiveType::LineList || BaseType(type) == EPrimitiveType::LineStrip;
}

constexpr bool IsTriangles(EPrimitiveType type) {
    return BaseType(type) == EPrimitiveType::TriangleList || BaseType(type) == EPrimitiveType::TriangleStrip;
}

} // namespace QEL::Objects
