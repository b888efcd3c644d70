#pragma once

#include <qel/platform/objects/math/SBox3.h>

#include <span>

namespace QEL::Objects {

/// The box of those points that are finite.
template <class T>
SBox3 BoxOf(std::span<const vec3<T>> points) {
    SBox3 box;
    for (const vec3<T>& point : points)
        if (IsFinite(point)) box.IncludePoint(point);
    return box;
}

} // namespace QEL::Objects
