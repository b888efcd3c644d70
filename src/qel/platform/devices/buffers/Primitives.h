#pragma once

// How a primitive type groups a run of elements: the indices of a mesh, or its vertices when it has no indices.

#include <qel/platform/objects/Core.h>
#include <qel/platform/objects/models/EPrimitiveType.h>

namespace QEL::Devices {

/// The elements of one primitive; 0 for a type that cannot be drawn.
constexpr int CornerCount(EPrimitiveType type) {
    switch (BaseType(type)) {
        using enum EPrimitiveType;
    case PointList: return 1;
    case LineList:
    case LineStrip: return 2;
    case TriangleList:
    case TriangleStrip: return 3;
    case LineListAdjacency: return 4;
    case TriangleListAdjacency: return 6;
    default: return 0;
    }
}

constexpr bool IsStrip(EPrimitiveType type) {
    return BaseType(type) == EPrimitiveType::LineStrip || BaseType(type) == EPrimitiveType::TriangleStrip;
}

/// The list type that holds the primitives of a strip; any other type itself.
constexpr EPrimitiveType ListType(EPrimitiveType type) {
    if (!IsStrip(type)) return type;
    return IsLines(type) ? EPrimitiveType::LineList : EPrimitiveType::TriangleList;
}

/// The whole primitives in so many elements.
constexpr int CountPrimitives(EPrimitiveType type, int elementCount) {
    const int corners = CornerCount(type);
    if (corners == 0 || elementCount < corners) return 0;
    return IsStrip(type) ? elementCount - corners + 1 : elementCount / corners;
}

/// Which element is a corner of a primitive. The odd triangles of a strip are reversed, so that all wind alike.
constexpr int ElementOf(EPrimitiveType type, int primitive, int corner) {
    if (!IsStrip(type)) return primitive * CornerCount(type) + corner;
    return IsTriangles(type) && primitive % 2 == 1 ? primitive + 2 - corner : primitive + corner;
}

} // namespace QEL::Devices
