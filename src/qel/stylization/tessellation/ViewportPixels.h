#pragma once

#include <qel/platform/objects/math/Vector.h>

namespace QEL::Graphics {

constexpr bool HasArea(const vec2i& viewport) {
    return viewport.x > 0 && viewport.y > 0;
}

/// From normalized device coordinates to the pixels of a viewport, from its top left corner. The depth stays, and in a
/// viewport without area so does the whole point.
template <class T>
constexpr vec3<T> ToPixels(const vec3<T>& ndc, const vec2i& viewport) {
    if (!HasArea(viewport)) return ndc;
    return {(ndc.x + 1) * T(viewport.x) / 2, (1 - ndc.y) * T(viewport.y) / 2, ndc.z};
}

} // namespace QEL::Graphics
