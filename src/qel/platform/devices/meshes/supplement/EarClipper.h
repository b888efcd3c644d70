#pragma once

#include <qel/platform/objects/math/Vector.h>

#include <cstdint>
#include <span>
#include <vector>

namespace QEL::Devices {

/// Cuts a simple polygon that lies in any plane into n - 2 triangles, wound as the polygon is.
/// Answers three corner numbers a triangle; nothing for a polygon that has no area or is found to cross itself.
/// A repeated point, such as a closing one, takes up a triangle without area.
std::vector<std::uint32_t> ClipEars(std::span<const vec3f> polygon);

} // namespace QEL::Devices
